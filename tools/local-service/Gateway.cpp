/*
 * Relays one console source connection to the uplink server and answers login probes. Relay builds
 * a Run, which registers a shared Relayed record, answers the console, then loops: it polls the
 * console socket, cuts the bytes into frames, and drives the uplink through Connecting, Up and
 * Waiting with backoff. Frames are sent only while Up and lightly queued, and are otherwise
 * dropped. Every Relayed field is written under mutex_, which StatusPage also holds while reading;
 * Unregister moves a record to finished_. CheckLogin uses its own short-lived connection with a
 * deadline and never touches the relay map.
 */
#include "Gateway.h"

#include <iconv.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "FrameCutter.h"
#include "IcecastProcess.h"
#include "Loopback.h"

namespace service {

namespace {

// Accumulates 6 bits per known character and emits a byte once 8 or more are pending; characters
// outside the alphabet, including '=' padding and whitespace, are skipped. Example: "QQ==" gives
// 0x410 after two Qs (count 12), then emits 0x410 >> 4 = 0x41, which is 'A', and leaves count at
// 4. Older bits shift out of the 32-bit word, but only the low bits are ever read.
std::string Base64Decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) continue;
        bits = bits << 6 | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char(bits >> count & 0xff);
        }
    }
    return out;
}

// "key=value" out of "ice-samplerate=44100;ice-bitrate=96;ice-channels=2".
unsigned AudioInfo(const std::string& info, const std::string& key) {
    // Returns 0 when the key is absent; strtoul stops at the ';' after the digits. Example: for
    // "ice-channels" (12 characters), the value starts 13 characters after the match, which reads
    // "2".
    size_t at = info.find(key + "=");
    if (at == std::string::npos) return 0;
    return unsigned(strtoul(info.c_str() + at + key.size() + 1, nullptr, 10));
}

double Seconds(Gateway::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Example: loginTimeoutMs 1500 / 1000.0 prints as "1.5".
std::string OneDecimal(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

// notifier_ takes log_, and stats_ reads options_ after the move; both work because the header
// declares those members, and so initialises them, earlier.
Gateway::Gateway(GatewayOptions options, std::function<void(const std::string&)> log)
    : options_(std::move(options)),
      log_(std::move(log)),
      notifier_(log_),
      stats_(options_.url, options_.caFile) {
    InitUplinks();
}

// The output buffer allows three bytes per input byte, which a one- or two-byte CP932 character
// never exceeds in UTF-8. After iconv rejects a byte (EILSEQ) or stops mid-character (EINVAL), the
// loop skips that byte and retries; any other error stops the loop. If the converter cannot be
// opened, the text is returned unchanged.
std::string Gateway::ToUtf8(const std::string& cp932) {
    iconv_t convert = iconv_open("UTF-8", "CP932");
    if (convert == iconv_t(-1)) return cp932;
    std::string out(cp932.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(cp932.data());
    size_t inLeft = cp932.size();
    char* to = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(convert, &in, &inLeft, &to, &outLeft) != size_t(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        ++in;  // a byte that is no CP932 is left out
        --inLeft;
    }
    iconv_close(convert);
    // outLeft is the unused tail of the buffer, so this keeps only the bytes written.
    out.resize(out.size() - outLeft);
    return out;
}

// A mount in the URL applies to every id; otherwise id "abc" gets "/abc.mp3".
std::string Gateway::MountFor(const std::string& id) const {
    return options_.url.mount.empty() ? "/" + id + ".mp3" : options_.url.mount;
}

// A password in the URL takes precedence. Otherwise the result is the text after the first ':' of
// a Basic credential, or "" when the header is not Basic or has no colon. Example: "Basic dTpw"
// decodes to "u:p", which gives "p".
std::string Gateway::PasswordFor(const Request& request) const {
    if (!options_.url.password.empty()) return options_.url.password;
    std::string authorization = request.Header("Authorization");
    if (authorization.compare(0, 6, "Basic ") != 0) return "";
    std::string credential = Base64Decode(authorization.substr(6));
    size_t colon = credential.find(':');
    return colon == std::string::npos ? "" : credential.substr(colon + 1);
}

// The ice-bitrate header wins; when it is missing or not a number it parses to 0, and the bitrate
// comes from ice-audio-info instead. isPublic is true whenever ice-public is anything but "0".
StreamInfo Gateway::InfoFrom(const Request& request, const std::string& id) const {
    StreamInfo info;
    info.mount = MountFor(id);
    info.password = PasswordFor(request);
    info.name = ToUtf8(request.Header("ice-name"));
    info.genre = ToUtf8(request.Header("ice-genre"));
    info.description = ToUtf8(request.Header("ice-description"));
    info.url = ToUtf8(request.Header("ice-url"));
    std::string audio = request.Header("ice-audio-info");
    info.bitrateKbps = unsigned(strtoul(request.Header("ice-bitrate").c_str(), nullptr, 10));
    if (!info.bitrateKbps) info.bitrateKbps = AudioInfo(audio, "ice-bitrate");
    info.sampleRate = AudioInfo(audio, "ice-samplerate");
    info.channels = AudioInfo(audio, "ice-channels");
    info.isPublic = request.Header("ice-public") != "0";
    return info;
}

// For a Shoutcast uplink, the statistics are read under the URL's mount, whatever mount the stream
// itself uses.
std::string Gateway::StatsMount(const std::string& mount) const {
    return options_.url.kind == UplinkUrl::Kind::Shoutcast ? options_.url.mount : mount;
}

// Only refusals are logged; "" means the server accepted the source.
std::string Gateway::CheckLogin(const Request& probe, const std::string& id) {
    std::string why = TryLogin(probe, id);
    if (!why.empty()) log_("gateway: login of " + id + " at " + options_.url.Printable() + " refused: " + why);
    return why;
}

// Opens a throwaway UplinkConnection and polls Progress every 5 ms until it leaves 0 (1 means
// accepted, anything else failed) or loginTimeoutMs passes. A Begin that fails skips the loop with
// progress -1. With the default 1500 ms, the timeout text reads "within 1.5 s".
std::string Gateway::TryLogin(const Request& probe, const std::string& id) {
    StreamInfo info = InfoFrom(probe, id);
    UplinkConnection check(options_.url, options_.caFile);
    auto deadline = Clock::now() + std::chrono::milliseconds(options_.loginTimeoutMs);
    int progress = check.Begin(info) ? 0 : -1;
    while (progress == 0) {
        progress = check.Progress();
        if (progress != 0) break;
        if (Clock::now() > deadline) {
            check.Close();
            return "no answer from " + options_.url.Printable() + " within " +
                   OneDecimal(options_.loginTimeoutMs / 1000.0) + " s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (progress == 1) return "";
    std::string why = check.Error();
    // A successful statistics read of the mount (a value >= 0) means some source is already live
    // there; otherwise the password or the mount permission is blamed.
    if (why.find("refused the login") != std::string::npos) {
        // The server does not say which; its statistics do.
        std::string statsMount = StatsMount(info.mount);
        if (!statsMount.empty() && RemoteStats::ReadOnce(options_.url, options_.caFile, statsMount, 400) >= 0)
            why += " (the mount " + info.mount + " is already in use there)";
        else
            why += " (wrong password, or the mount is not open to this source)";
    }
    return why;
}

// The record is keyed by its own address, so two relays of the same id can coexist. The shared_ptr
// keeps it alive for both the Run and the page.
std::shared_ptr<Gateway::Relayed> Gateway::Register(const std::string& id, const std::string& mount,
                                                    const std::string& peer) {
    auto relayed = std::make_shared<Relayed>();
    relayed->id = id;
    relayed->mount = mount;
    relayed->peer = peer;
    relayed->state = "接続中";
    relayed->since = time(nullptr);
    std::lock_guard<std::mutex> hold(mutex_);
    relays_[relayed.get()] = relayed;
    return relayed;
}

// Moves the record to finished_, replacing any earlier finished relay with the same id.
void Gateway::Unregister(const std::shared_ptr<Relayed>& relayed) {
    std::lock_guard<std::mutex> hold(mutex_);
    relays_.erase(relayed.get());
    finished_[relayed->id] = relayed;
}

// Negative counts from stats_ are reported as 0.
long Gateway::Listeners(const std::string& id) const {
    long count = stats_.Listeners(StatsMount(MountFor(id)));
    return count < 0 ? 0 : count;
}

// One relay: the console's bytes in, whole frames out to the uplink, and
// the uplink's comings and goings.
class Gateway::Run {
public:
    // where_ appends info_.mount to the printable URL only for a non-Shoutcast URL without a mount
    // of its own, that is, when the mount was derived from the id. Register comes last, once info_
    // is built.
    Run(Gateway& gateway, Request& request, const std::string& id)
        : g_(gateway),
          request_(request),
          info_(gateway.InfoFrom(request, id)),
          uplink_(gateway.options_.url, gateway.options_.caFile),
          where_(gateway.options_.url.Printable() + (gateway.options_.url.kind == UplinkUrl::Kind::Shoutcast
                                                         ? ""
                                                         : (gateway.options_.url.mount.empty() ? info_.mount : ""))) {
        relayed_ = g_.Register(id, info_.mount, request.peer);
    }

    // Bytes that arrived with the request head (rest) are fed before the loop so none are lost. At
    // that point Attempt has left state_ as Connecting or Waiting, so they count as dropped.
    Outcome Go() {
        g_.stats_.Watch(g_.StatsMount(info_.mount));
        // The console never reads this; a server would say it.
        SendAll(request_.fd, "HTTP/1.0 200 OK\r\n\r\n", 19);
        downSince_ = Clock::now();
        Attempt();
        Feed(reinterpret_cast<const uint8_t*>(request_.rest.data()), request_.rest.size());
        bool consoleEnded = Loop();
        uplink_.Close();
        g_.stats_.Unwatch(g_.StatsMount(info_.mount));
        // A relay that ends while down records its outage length, and down is cleared so the page
        // shows a finished length rather than a running one.
        Set([&](Relayed& r) {
            r.state = consoleEnded ? "終了" : "終了 (上限を超えた障害)";
            if (r.down) r.lastOutageSeconds = Seconds(Clock::now() - r.downSince);
            r.down = false;
        });
        g_.Unregister(relayed_);
        if (!consoleEnded) {
            // Ends the console's broadcast: its next send fails.
            shutdown(request_.fd, SHUT_RDWR);
        }
        g_.log_("gateway: " + info_.mount + " ended (" + (consoleEnded ? "the console stopped" : "outage limit") +
                "), " + std::to_string(relayed_->bytesSent) + " bytes sent, " +
                std::to_string(relayed_->reconnects) + " reconnects");
        return {200, relayed_->bytesIn};
    }

private:
    // Attempt moves Waiting to Connecting, Up() moves to Up, and Lost and Failed return to Waiting
    // through Wait.
    enum class State { Connecting, Up, Waiting };

    // Every write to the shared Relayed goes through here, under the gateway mutex that StatusPage
    // also holds.
    template <class F>
    void Set(F change) {
        std::lock_guard<std::mutex> hold(g_.mutex_);
        change(*relayed_);
    }

    // Returns true when the console ended the connection, false when the
    // outage limit did.
    bool Loop() {
        uint8_t buffer[65536];
        for (;;) {
            // The poll timeout paces the state machine: 5 ms while Up with bytes queued so Push
            // drains quickly, 200 ms while Up and idle, and 10 ms otherwise so retry times and
            // connect deadlines are noticed promptly.
            int wait = state_ == State::Up ? (uplink_.Queued() ? 5 : 200) : 10;
            pollfd console{request_.fd, POLLIN, 0};
            int ready = poll(&console, 1, wait);
            // A poll error other than EINTR, an orderly close (0), or a recv error other than
            // EAGAIN or EINTR all count as the console ending.
            if (ready < 0 && errno != EINTR) return true;
            if (ready > 0) {
                ssize_t n = recv(request_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0) return true;
                if (n < 0 && errno != EAGAIN && errno != EINTR) return true;
                if (n > 0) Feed(buffer, size_t(n));
            }
            auto now = Clock::now();
            switch (state_) {
                case State::Up:
                    if (!uplink_.Push()) Lost(uplink_.Error());
                    else Watchdog(now);
                    break;
                case State::Connecting: {
                    // Progress 1 means up and a negative value means failed. A connection still at
                    // 0 past the 5 s deadline set by Attempt is closed and handled as a failure.
                    int progress = uplink_.Progress();
                    if (progress == 1) Up();
                    else if (progress < 0) Failed(uplink_.Error());
                    else if (now > connectDeadline_) {
                        uplink_.Close();
                        Failed("no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s");
                    }
                    break;
                }
                case State::Waiting:
                    if (now >= retryAt_) Attempt();
                    break;
            }
            // downSince_ is set in Go and again in Lost, and is checked only while not Up.
            // Example: with the default 300 s limit, an uplink that never accepts ends the relay
            // about 300 s after Go.
            if (state_ != State::Up && now - downSince_ > std::chrono::seconds(g_.options_.outageLimitSeconds)) {
                std::string text = "配信サーバーに " + std::to_string(g_.options_.outageLimitSeconds) +
                                   " 秒つながらなかったため、放送を終了しました。";
                g_.log_("gateway: " + info_.mount + " down for more than " +
                        std::to_string(g_.options_.outageLimitSeconds) + " s: ending the broadcast");
                g_.notifier_.Notify("放送を終了しました", text);
                return false;
            }
        }
    }

    // A frame goes to the uplink only while Up with less than kMaxQueued (64 KiB) queued;
    // otherwise its bytes count as dropped. A failed Send calls Lost, which leaves Up, so the
    // remaining frames of this chunk are dropped too. Bytes the cutter still holds count in
    // bytesIn but in neither sent nor dropped.
    void Feed(const uint8_t* bytes, size_t length) {
        if (!length) return;
        uint64_t sent = 0, dropped = 0;
        cutter_.Feed(bytes, length, [&](const uint8_t* frame, size_t frameLength) {
            if (state_ == State::Up && uplink_.Queued() < kMaxQueued) {
                if (uplink_.Send(frame, frameLength)) {
                    sent += frameLength;
                    return;
                }
                Lost(uplink_.Error());
            }
            dropped += frameLength;
        });
        Set([&](Relayed& r) {
            r.bytesIn += length;
            r.bytesSent += sent;
            r.bytesDropped += dropped;
        });
    }

    // The deadline is set before Begin, so Connecting is timed from here. A Begin that fails at
    // once goes straight to Failed and a backoff wait.
    void Attempt() {
        connectDeadline_ = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        if (uplink_.Begin(info_)) state_ = State::Connecting;
        else Failed(uplink_.Error());
    }

    // Resets the backoff to 250 ms and restarts the stall watch. The first success only marks the
    // relay as sending; each later one counts a reconnect and reports the time since downSince_.
    void Up() {
        state_ = State::Up;
        backoffMs_ = kFirstRetryMs;
        lastFailure_.clear();
        lastQueued_ = 0;
        lastProgress_ = Clock::now();
        if (!everUp_) {
            everUp_ = true;
            g_.log_("gateway: " + info_.mount + " on air at " + where_);
            Set([&](Relayed& r) {
                r.state = "送出中";
                r.down = false;
            });
            return;
        }
        double down = Seconds(Clock::now() - downSince_);
        g_.log_("gateway: " + info_.mount + " uplink back after " + OneDecimal(down) + " s");
        g_.notifier_.Notify("配信サーバーに再接続しました",
                            where_ + "\n途切れていた時間: " + OneDecimal(down) + " 秒");
        Set([&](Relayed& r) {
            r.state = "送出中";
            r.down = false;
            ++r.reconnects;
            r.lastOutageSeconds = down;
        });
    }

    // Ignored unless Up, so a Send failure in Feed followed by a Push failure in the same pass
    // reports one loss, not two.
    void Lost(const std::string& why) {
        if (state_ != State::Up) return;
        uplink_.Close();
        downSince_ = Clock::now();
        g_.log_("gateway: " + info_.mount + " uplink lost: " + why + "; reconnecting");
        g_.notifier_.Notify("配信サーバーとの接続が切れました", where_ + "\n再接続しています (" + why + ")");
        Set([&](Relayed& r) {
            r.state = "再接続中";
            r.lastError = why;
            r.down = true;
            r.downSince = downSince_;
        });
        Wait();
    }

    // A reason is logged only when it differs from the previous one, so a server that keeps
    // refusing for the same reason fills the log once; Up clears lastFailure_.
    void Failed(const std::string& why) {
        if (why != lastFailure_) {
            g_.log_("gateway: " + info_.mount + " cannot log in to " + where_ + ": " + why);
            lastFailure_ = why;
        }
        Set([&](Relayed& r) {
            r.state = everUp_ ? "再接続中" : "接続中";
            r.lastError = why;
        });
        Wait();
    }

    // The backoff doubles up to kRetryCapMs: waits of 250 ms, then 500 ms, then 1000 ms for every
    // later retry until Up resets it.
    void Wait() {
        state_ = State::Waiting;
        retryAt_ = Clock::now() + std::chrono::milliseconds(backoffMs_);
        backoffMs_ = std::min(backoffMs_ * 2, kRetryCapMs);
    }

    // A connection that takes nothing for long has failed, even if TCP has
    // not noticed yet.
    void Watchdog(Clock::time_point now) {
        // Progress means the queue emptied or shrank since the last pass. Example: queued sizes of
        // 30000, 30000, then 31000 keep lastProgress_ fixed, and after 10 s with no progress the
        // uplink is lost.
        size_t queued = uplink_.Queued();
        if (queued == 0 || queued < lastQueued_) lastProgress_ = now;
        lastQueued_ = queued;
        if (now - lastProgress_ > std::chrono::milliseconds(kStallMs))
            Lost("nothing taken for " + std::to_string(kStallMs / 1000) + " s");
    }

    Gateway& g_;
    Request& request_;
    StreamInfo info_;
    UplinkConnection uplink_;
    std::string where_;
    std::shared_ptr<Relayed> relayed_;
    FrameCutter cutter_;
    State state_ = State::Waiting;
    bool everUp_ = false;
    int backoffMs_ = kFirstRetryMs;
    // downSince_ is when the current outage, or the relay itself, began; retryAt_ belongs to
    // Waiting and connectDeadline_ to Connecting.
    Clock::time_point downSince_, retryAt_, connectDeadline_, lastProgress_;
    size_t lastQueued_ = 0;
    std::string lastFailure_;
};

// Runs on the caller's thread and returns only when the relay ends.
Outcome Gateway::Relay(Request& request, const std::string& id) {
    Run run(*this, request, id);
    return run.Go();
}

std::string Gateway::StatusPage() const {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"UTF-8\">"
        "<meta http-equiv=\"refresh\" content=\"5\"><title>Tsubame DJ 配信状況</title>"
        "<style>body{font-family:sans-serif}table{border-collapse:collapse}"
        "td,th{border:1px solid #999;padding:2px 8px}</style></head><body>\n"
        "<h1>配信状況</h1>\n<p>配信サーバー: " +
        XmlEscape(options_.url.Printable()) + " (障害の上限 " + std::to_string(options_.outageLimitSeconds) +
        " 秒)</p>\n<table>\n<tr><th>ID</th><th>マウント</th><th>状態</th><th>送信バイト</th><th>捨てたバイト</th>"
        "<th>再接続</th><th>聴取者</th><th>最後の障害</th><th>障害の長さ (秒)</th><th>開始</th></tr>\n";
    // The page head is built before the mutex is taken. Rows list live relays first, then finished
    // ones, and a relay still down shows a running outage length.
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::shared_ptr<Relayed>> rows;
    for (const auto& [key, relayed] : relays_) rows.push_back(relayed);
    for (const auto& [id, relayed] : finished_) rows.push_back(relayed);
    if (rows.empty()) page += "<tr><td colspan=\"10\">放送はありません</td></tr>\n";
    for (const auto& r : rows) {
        char started[32];
        tm local{};
        // localtime_r is used because the page can be built on any thread.
        localtime_r(&r->since, &local);
        strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
        page += "<tr class=\"relay\"><td>" + XmlEscape(r->id) + "</td><td>" + XmlEscape(r->mount) + "</td><td class=\"state\">" +
                XmlEscape(r->state) + "</td><td class=\"sent\">" + std::to_string(r->bytesSent) + "</td><td>" +
                std::to_string(r->bytesDropped) + "</td><td class=\"reconnects\">" + std::to_string(r->reconnects) +
                "</td><td class=\"listeners\">" + std::to_string(Listeners(r->id)) + "</td><td class=\"error\">" +
                XmlEscape(r->lastError) + "</td><td class=\"outage\">" +
                (r->down ? "続いている: " + OneDecimal(Seconds(Clock::now() - r->downSince))
                         : OneDecimal(r->lastOutageSeconds)) +
                "</td><td>" +
                started + "</td></tr>\n";
    }
    page += "</table>\n</body></html>\n";
    return page;
}

}  // namespace service
