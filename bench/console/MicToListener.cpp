// The delay from the microphone to a listener under ./run's set-up: the
// private sound server with its virtual microphone (a null sink fed by a
// tone player, its monitor remapped as the source "mic"), the console at a
// new installation's quality, the local service with its own Icecast, and
// listeners of the mount.
//
// A 1 kHz beep is played into the microphone's feed every three seconds,
// over its 440 Hz tone. Each beep is timed where it comes out of the
// microphone (a recorder of "mic" with 10 ms fragments), where its first MP3
// frame reaches a listener's socket (the live edge), and where a real player
// (mpg123 through ALSA's pulse plugin, with its own buffer) makes it heard
// in the null output "out" (a recorder of its monitor). The player listens
// three times: tuned in before the DJ talks; tuned in late, when Icecast's
// burst of the past fills its buffer first; and tuned in late with a small
// device buffer (--devbuffer 0.1), as a listener who wants little delay
// would set it. Tuned in before the talk, at the same moment, two players
// set for little delay listen too, each into a null output of its own:
// mpg123 with no seek buffer and a 50 ms device buffer, and ffmpeg reading
// with no input buffering or probing, playing through a 50 ms buffer.
// Whatever Icecast sends a listener at once when it tunes in (its burst of
// the past) stays between the live show and that listener for as long as
// it listens; the socket listener prints how much that was.
//   QT_QPA_PLATFORM=offscreen build/bench/mic_to_listener [beeps per player]
// TSBDJ_TEST_SOUND_SERVER / TSBDJ_TEST_SOUND_RATE choose the server, as in
// the tests.
#include <QApplication>
#include <QTest>

#include <mpg123.h>
#include <netinet/in.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "MemoryProfile.h"
#include "Peers.h"
#include "Resources.h"
#include "ScriptedMessageBox.h"
#include "SoundResources.h"
#include "SoundSystem.h"
#include "TempDir.h"
#include "TestPulseServer.h"
#include "TsbdjApp.h"
#include "TsbdjDlg.h"
#include "WinInfo.h"

namespace {

using enum ConsoleControls::Id;

constexpr double kBeepPeriod = 3.0;
constexpr double kBeepSeconds = 0.15;
constexpr double kBeepHz = 1000;
constexpr double kThreshold = 2500;  // 1 kHz amplitude that counts as a beep

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Amplitude of `hz` in a mono block (Goertzel).
double Amplitude(const int16_t* x, size_t n, double hz, int rate) {
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(n);
}

// Times when the beep begins in a stream of mono blocks: a block above the
// threshold after at least a second below it.
class OnsetDetector {
public:
    void Block(const int16_t* x, size_t n, int rate, double at) {
        const bool loud = Amplitude(x, n, kBeepHz, rate) > kThreshold;
        std::lock_guard lock(mutex_);
        if (loud && at - lastLoud_ > 1.0) onsets_.push_back(at);
        if (loud) lastLoud_ = at;
    }
    std::vector<double> Onsets() const {
        std::lock_guard lock(mutex_);
        return onsets_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> onsets_;
    double lastLoud_ = -1e9;
};

// Records a source of the server in 10 ms mono fragments and times the beeps.
class Recorder {
public:
    Recorder(const std::string& server, const std::string& source, int rate) : rate_(rate) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), 1};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(rate / 100 * 2);
        stream_ = pa_simple_new(server.c_str(), "mic_to_listener", PA_STREAM_RECORD, source.c_str(), "probe",
                                &spec, nullptr, &attr, nullptr);
        if (stream_) thread_ = std::thread([this] { Run(); });
    }
    ~Recorder() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    bool Ok() const { return stream_ != nullptr; }
    OnsetDetector detector;

private:
    void Run() {
        std::vector<int16_t> block(size_t(rate_ / 100));
        while (!stopping_) {
            if (pa_simple_read(stream_, block.data(), block.size() * 2, nullptr) < 0) return;
            detector.Block(block.data(), block.size(), rate_, Now() - 0.01);
        }
    }
    int rate_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// Plays silence and a beep every kBeepPeriod into the microphone's feed.
class Beeper {
public:
    Beeper(const std::string& server, int rate) : rate_(rate) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), 1};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(rate / 50 * 2);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        stream_ = pa_simple_new(server.c_str(), "mic_to_listener", PA_STREAM_PLAYBACK, "mic_feed", "beeps", &spec,
                                nullptr, &attr, nullptr);
        if (stream_) thread_ = std::thread([this] { Run(); });
    }
    ~Beeper() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    bool Ok() const { return stream_ != nullptr; }

private:
    void Run() {
        const size_t piece = size_t(rate_ / 100);
        const uint64_t period = uint64_t(kBeepPeriod * rate_), beep = uint64_t(kBeepSeconds * rate_);
        std::vector<int16_t> block(piece);
        for (uint64_t frame = 0; !stopping_; frame += piece) {
            for (size_t i = 0; i < piece; ++i) {
                const uint64_t f = frame + i;
                block[i] = f % period < beep ? int16_t(12000 * std::sin(2 * M_PI * kBeepHz * double(f) / rate_)) : 0;
            }
            if (pa_simple_write(stream_, block.data(), block.size() * 2, nullptr) < 0) return;
        }
    }
    int rate_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// Reads the mount from Icecast, decodes each MP3 frame as it arrives and
// times the beeps by the arrival of the bytes that completed their frame.
class SocketListener {
public:
    // Seconds of sound that arrived within 0.1 s of the first: what Icecast
    // sent at once, the past a player tuned in then plays before the live
    // show, and stays behind by.
    double BurstSeconds() const { return burstSeconds_; }
    // How the stream arrived after that: the median size of a piece (bytes
    // arriving within 20 ms of each other) and the median time between them.
    std::pair<size_t, double> Pieces() const {
        std::lock_guard lock(mutex_);
        std::vector<size_t> sizes;
        std::vector<double> gaps;
        for (size_t i = 1; i < pieces_.size(); ++i) {
            sizes.push_back(pieces_[i].second);
            gaps.push_back(pieces_[i].first - pieces_[i - 1].first);
        }
        if (sizes.empty()) return {0, 0};
        std::sort(sizes.begin(), sizes.end());
        std::sort(gaps.begin(), gaps.end());
        return {sizes[sizes.size() / 2], gaps[gaps.size() / 2]};
    }

    SocketListener(uint16_t port, const std::string& mount) {
        mpg123_init();
        decoder_ = mpg123_new(nullptr, nullptr);
        mpg123_open_feed(decoder_);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string request = "GET /" + mount + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (!peers::SendText(fd_, request)) return;
        thread_ = std::thread([this] { Run(); });
    }
    ~SocketListener() {
        stopping_ = true;
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        mpg123_delete(decoder_);
    }
    OnsetDetector detector;

private:
    void Run() {
        std::string head;
        char buffer[4096];
        bool body = false;
        while (!stopping_) {
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            const double at = Now();
            const char* data = buffer;
            size_t size = size_t(n);
            if (!body) {
                head.append(buffer, size_t(n));
                size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                body = true;
                std::string rest = head.substr(end + 4);
                mpg123_feed(decoder_, reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
                size = 0;
            }
            if (size) {
                mpg123_feed(decoder_, reinterpret_cast<const unsigned char*>(data), size);
                std::lock_guard lock(mutex_);
                if (firstSoundAt_ == 0 || at - firstSoundAt_ < 1.0) {
                } else if (!pieces_.empty() && at - lastPieceAt_ < 0.02) {
                    pieces_.back().second += size;
                } else {
                    pieces_.push_back({at, size});
                }
                lastPieceAt_ = at;
            }
            off_t frame;
            unsigned char* audio;
            size_t bytes;
            int result;
            while ((result = mpg123_decode_frame(decoder_, &frame, &audio, &bytes)) != MPG123_NEED_MORE &&
                   result != MPG123_ERR) {
                if (result == MPG123_NEW_FORMAT) {
                    long rate;
                    int channels, encoding;
                    mpg123_getformat(decoder_, &rate, &channels, &encoding);
                    rate_ = int(rate);
                    channels_ = channels;
                    continue;
                }
                if (!bytes || !rate_) continue;
                const auto* samples = reinterpret_cast<const int16_t*>(audio);
                std::vector<int16_t> mono(bytes / 2 / size_t(channels_));
                for (size_t i = 0; i < mono.size(); ++i) mono[i] = samples[i * size_t(channels_)];
                if (firstSoundAt_ == 0) firstSoundAt_ = at;
                if (at - firstSoundAt_ < 0.1) burstSeconds_ += double(mono.size()) / rate_;
                detector.Block(mono.data(), mono.size(), rate_, at);
            }
        }
    }
    mpg123_handle* decoder_ = nullptr;
    int fd_ = -1;
    int rate_ = 0;
    int channels_ = 1;
    double firstSoundAt_ = 0;
    double lastPieceAt_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::pair<double, size_t>> pieces_;  // arrival, bytes
    std::atomic<double> burstSeconds_{0};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// For each microphone onset in [from, to), the delay to the first onset
// after it at the other end (within 8 s).
std::vector<double> Delays(const std::vector<double>& mic, const std::vector<double>& far, double from, double to) {
    std::vector<double> delays;
    for (double t : mic) {
        if (t < from || t >= to) continue;
        auto it = std::lower_bound(far.begin(), far.end(), t);
        if (it != far.end() && *it - t < 8.0) delays.push_back(*it - t);
    }
    return delays;
}

void Print(const char* what, std::vector<double> delays, int expected) {
    if (delays.empty()) {
        printf("%-58s no beep arrived (of %d)\n", what, expected);
        return;
    }
    std::sort(delays.begin(), delays.end());
    printf("%-58s median %4.0f ms  min %4.0f  max %4.0f  (%zu of %d beeps)\n", what,
           delays[delays.size() / 2] * 1000, delays.front() * 1000, delays.back() * 1000, delays.size(), expected);
}

}  // namespace

int main(int argc, char** argv) {
    const int beeps = argc > 1 ? std::max(2, atoi(argv[1])) : 6;
    signal(SIGPIPE, SIG_IGN);
    QApplication qt(argc, argv);
    InitImageResources();

    TestPulseServer pulse;
    if (pulse.Address().empty()) {
        fprintf(stderr, "no sound server\n");
        return 1;
    }
    setenv("PULSE_SERVER", pulse.Address().c_str(), 1);  // for the player's ALSA pulse plugin
    const int rate = pulse.Rate();
    TempDir site;
    peers::LocalService service(site.Path(), {}, site.File("service.err"));
    if (!service.Ok() || !service.WaitForIcecast()) {
        fprintf(stderr, "the local service did not start\n%s\n", service.Output().c_str());
        return 1;
    }

    // The console as a new installation opens it under ./run.
    snd::SoundSystem sound = snd::OpenSoundSystem(pulse.Address());
    ConsoleBackends backends{
        [&] { return SoundBackends{sound.endpoints.get(), *sound.waveIn, *sound.mixer, *sound.monitorOutput}; },
        ProgramResources()};
    backends.streamHost = "127.0.0.1";
    backends.streamPort = service.Port();
    TempDir runtime;
    plat::SystemClock clock;
    plat::MemoryProfile profile;
    plat::RecordingShell shell;
    plat::ScriptedMessageBox messages;
    plat::DlLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, "/x/tsbdj", runtime.Path()};
    profile.WriteString("Config", "InstallDir", TSBDJ_BIN_DIR);
    CTsbdjApp app(platform, backends);
    if (!LoadSettings(app.settings, profile, shell, messages, "/x/tsbdj")) return 1;
    app.OpenSound();
    app.mixBuffer = new int16_t[CTsbdjApp::kMixBufferBytes / 2];
    CTsbdjDlg dlg(app);
    app.mainWindow = &dlg;
    dlg.Create();
    dlg.show();

    auto run = [&](double seconds) {
        const double end = Now() + seconds;
        while (Now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            usleep(5000);
        }
    };
    // Null outputs of their own for the players set for little delay.
    for (const char* sink : {"small", "fast"}) {
        pid_t pactl = peers::Spawn({"sh", "-c",
                                    std::string("pactl load-module module-null-sink sink_name=") + sink +
                                        " rate=" + std::to_string(rate) + " >/dev/null"});
        peers::WaitExit(pactl, 10000);
    }
    Recorder mic(pulse.Address(), "mic", rate);
    Recorder heard(pulse.Address(), "out.monitor", rate);
    Recorder heardSmall(pulse.Address(), "small.monitor", rate);
    Recorder heardFast(pulse.Address(), "fast.monitor", rate);
    if (!mic.Ok() || !heard.Ok() || !heardSmall.Ok() || !heardFast.Ok()) {
        fprintf(stderr, "cannot record from the sound server\n");
        return 1;
    }
    const std::string mount = "bench.mp3";
    const std::string url = "http://127.0.0.1:" + std::to_string(service.IcecastPort()) + "/" + mount;
    dlg.SetItemText(kProgramName, "遅れの測定");
    dlg.SetItemText(kServerId, "bench");
    dlg.SetItemText(kServerPass, "tsbdj");
    auto click = [&](int id) { QTest::mouseClick(dlg.Item(id), Qt::LeftButton); };
    click(kBroadcast);
    if (!app.engine.onAir) {
        fprintf(stderr, "the console did not go on air: %s\n", messages.shown.empty() ? "" : messages.shown.back().c_str());
        return 1;
    }
    run(1.0);
    SocketListener socket(service.IcecastPort(), mount);
    pid_t player = peers::Spawn({"mpg123", "-q", "-o", "alsa", "-a", "pulse", url});
    pid_t smallPlayer =
        peers::Spawn({"mpg123", "-q", "--no-seekbuffer", "--devbuffer", "0.05", "-o", "pulse", "-a", "small", url});
    pid_t fastPlayer = peers::Spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-fflags", "nobuffer", "-flags",
                                     "low_delay", "-probesize", "32", "-analyzeduration", "0", "-i", url, "-f",
                                     "pulse", "-buffer_duration", "50", "-device", "fast", "bench"});
    run(2.0);
    if (dlg.talkNotice) dlg.talkNotice->close();  // the DJ closes the notice, then talks
    click(kTalk);

    Beeper beeper(pulse.Address(), rate);
    const double early = Now();
    run(beeps * kBeepPeriod);
    for (pid_t p : {player, smallPlayer, fastPlayer}) kill(p, SIGTERM);
    for (pid_t p : {player, smallPlayer, fastPlayer}) peers::WaitExit(p, 5000);
    const double late = Now();
    player = peers::Spawn({"mpg123", "-q", "-o", "alsa", "-a", "pulse", url});
    run(beeps * kBeepPeriod + 2.0);
    kill(player, SIGTERM);
    peers::WaitExit(player, 5000);
    // A player that keeps a small device buffer (0.1 s), tuned in late too.
    const double small = Now();
    player = peers::Spawn({"mpg123", "-q", "--devbuffer", "0.1", "-o", "alsa", "-a", "pulse", url});
    run(beeps * kBeepPeriod + 2.0);
    kill(player, SIGTERM);
    peers::WaitExit(player, 5000);
    const double end = Now();

    messages.answers = {plat::kIdNo};
    click(kBroadcast);  // off air
    app.engine.onAir = false;
    app.input->Stop();
    app.mainWindow = nullptr;

    const auto micOnsets = mic.detector.Onsets();
    printf("Microphone to listener under ./run's set-up (%s at %d Hz, the console's default quality):\n",
           pulse.Server().empty() ? "the default server" : pulse.Server().c_str(), rate);
    Print("mic -> first MP3 frame at a listener's socket", Delays(micOnsets, socket.detector.Onsets(), early, end),
          int(micOnsets.size()));
    printf("%-58s %.2f s of sound\n", "sound the socket listener got at once when it tuned in", socket.BurstSeconds());
    const auto [pieceBytes, pieceGap] = socket.Pieces();
    printf("%-58s %zu bytes every %.0f ms\n", "then the stream came to the socket in pieces of", pieceBytes,
           pieceGap * 1000);
    Print("mic -> heard from mpg123, tuned in before the talk",
          Delays(micOnsets, heard.detector.Onsets(), early, late - 1), beeps);
    Print("mic -> heard from mpg123 --no-seekbuffer --devbuffer 0.05, before",
          Delays(micOnsets, heardSmall.detector.Onsets(), early, late - 1), beeps);
    Print("mic -> heard from ffmpeg -fflags nobuffer (50 ms out), before",
          Delays(micOnsets, heardFast.detector.Onsets(), early, late - 1), beeps);
    Print("mic -> heard from mpg123, tuned in late (Icecast's burst)",
          Delays(micOnsets, heard.detector.Onsets(), late + 2, small - 1), beeps);
    Print("mic -> heard from mpg123 --devbuffer 0.1, tuned in late",
          Delays(micOnsets, heard.detector.Onsets(), small + 2, end), beeps);
    return 0;
}
