// The local service as a gateway to the DJ's own server. The console's
// stream source logs in to the local service, which relays to a "remote"
// Icecast 2 on loopback (its own source password, a TLS port with a
// certificate made here, a Shoutcast-compatible port), while curl listens on
// the remote. The remote is killed and started again under a broadcast; a
// private session bus carries the desktop notifications.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeClock.h"
#include "FrameDelivery.h"
#include "Recording.h"
#include "FrameHeader.h"
#include "IcecastProcess.h"
#include "Loopback.h"
#include "Peers.h"
#include "RemoteStats.h"
#include "ScriptedMessageBox.h"
#include "StreamSource.h"
#include "TempDir.h"
#include "UplinkUrl.h"

namespace {

constexpr const char* kRemotePassword = "remote-secret";
constexpr const char* kShoutcastMount = "/sc.mp3";
constexpr uint32_t kTickMs = 120;  // sound per tick; a tick takes about a quarter of that

using Clock = std::chrono::steady_clock;

int64_t MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A port whose successor is free too (a Shoutcast-compatible port takes
// sources one above).
uint16_t FreePortPair() {
    for (int i = 0; i < 50; ++i) {
        uint16_t port = peers::FreePort();
        if (port && port < 65535 && service::ConnectLoopback(uint16_t(port + 1)) < 0) {
            // Nothing listens there; bind it to be sure it is ours to use.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(uint16_t(port + 1));
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool free = bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
            close(fd);
            if (free) return port;
        }
    }
    return 0;
}

// The programme: a 440 Hz tone as MP3 frames, made by sox and lame.
std::vector<std::string> ToneFrames(const TempDir& dir) {
    std::string path = dir.File("tone.mp3");
    std::string cmd = "sox -n -r 44100 -c 2 -b 16 -t wav - synth 20 sine 440 vol 0.5 2>/dev/null | "
                      "lame --quiet -b 96 -t - '" + path + "'";
    std::vector<std::string> frames;
    if (system(cmd.c_str()) != 0) return frames;
    std::string mp3 = TempDir::Read(path);
    size_t at = 0;
    while (at + 4 <= mp3.size()) {
        uint32_t word = FrameHeaderWord(reinterpret_cast<const uint8_t*>(mp3.data() + at));
        if (!IsLayer3Frame(word)) break;
        uint32_t length = ParseFrameHeader(word).frameLength;
        if (at + length > mp3.size()) break;
        frames.push_back(mp3.substr(at, length));
        at += length;
    }
    return frames;
}

// Everything an HTTP GET returns (curl), "" on failure.
std::string Get(const std::string& url, const std::string& extra = "") {
    std::string cmd = "curl -s --max-time 5 " + extra + " '" + url + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

}  // namespace

class Gateway : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        frames = ToneFrames(dir);
        ASSERT_GT(frames.size(), 500u);
        // A self-signed certificate for 127.0.0.1: the TLS port's, and the
        // gateway's and curl's only trusted one.
        std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=DNS:127.0.0.1,IP:127.0.0.1 -keyout '" +
                          dir.File("key.pem") + "' -out '" + dir.File("ca.pem") + "' 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        dir.Write("icecast.pem", TempDir::Read(dir.File("ca.pem")) + TempDir::Read(dir.File("key.pem")));

        remoteOptions.port = peers::FreePort();
        remoteOptions.sourcePassword = kRemotePassword;
        remoteOptions.tlsPort = peers::FreePort();
        remoteOptions.certificate = dir.File("icecast.pem");
        remoteOptions.shoutcastPort = FreePortPair();
        remoteOptions.shoutcastMount = kShoutcastMount;
        remoteOptions.utf8Texts = true;
        ASSERT_TRUE(remote.Start(remoteOptions));

        auto& s = source.settings;
        s.serverId = "dj";
        s.serverPass = "console-password";  // the uplink URLs name the remote's
        s.programName = "試験放送";
        s.programGenre = "トーク";
        s.programDesc = "ゲートウェイの試験";
        s.programUrl = "http://example.org/dj";
        s.bitrateKbps = 96;
        s.sampleRate = 44100;
        s.channelMode = 2;
        recording.SetPath(dir.File("recording.mp3"));
    }
    void TearDown() override {
        source.Disconnect();
        if (gateway) {
            gateway->Stop();
            if (HasFailure()) ADD_FAILURE() << "gateway output:\n" << gateway->Output();
        }
        remote.Stop();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    std::string Plain() const { return "127.0.0.1:" + std::to_string(remote.Port()); }
    std::string IcecastUrl(const std::string& password = kRemotePassword) const {
        return "icecast://source:" + password + "@" + Plain();
    }

    void StartGateway(const std::string& uplink, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--uplink", uplink, "--settings", dir.File("service.conf")};
        args.insert(args.end(), extra.begin(), extra.end());
        gateway = std::make_unique<peers::LocalService>(dir.Path(), args, dir.File("service.err"));
        ASSERT_TRUE(gateway->Ok()) << gateway->Output() << TempDir::Read(dir.File("service.err"));
    }

    // One console tick: the next kTickMs of frames delivered and flushed,
    // the listener query. False when the console's connection is lost.
    bool Tick() {
        std::string block;
        for (uint32_t ms = 0; ms < kTickMs; ms += 26) block += frames[next++ % frames.size()];
        const auto* data = reinterpret_cast<const uint8_t*>(block.data());
        bool ok = DeliverEncoded(source, recording, data, uint32_t(block.size())) && source.Flush();
        if (ok) sent += block;
        source.ListenerQuery(true);
        long count;
        if (source.ListenerReply(&count)) listeners = count;
        clock.Advance(kTickMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return ok;
    }
    bool TickFor(int ms) {
        auto start = Clock::now();
        while (MillisSince(start) < ms)
            if (!Tick()) return false;
        return true;
    }

    // The body of the gateway's answer to the console's listener query.
    std::string ListenerAnswer() {
        int fd = service::ConnectLoopback(gateway->Port());
        if (fd < 0) return "";
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        peers::SendText(fd, "SOURCE /" + source.settings.serverId + ".nln HTTP/1.0\r\n\r\n");
        std::string reply;
        char buffer[512];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, size_t(n));
        close(fd);
        size_t body = reply.find("\r\n\r\n");
        return body == std::string::npos ? "" : reply.substr(body + 4);
    }

    // The remote's listener count of `mount` from its statistics; -1 when
    // the mount is not there.
    long RemoteListeners(const std::string& mount) {
        service::UplinkUrl url;
        std::string why;
        service::ParseUplinkUrl(IcecastUrl(), url, why);
        return service::RemoteStats::ReadOnce(url, "", mount, 2000);
    }

    TempDir dir;
    std::vector<std::string> frames;
    size_t next = 0;
    service::IcecastOptions remoteOptions;
    service::IcecastProcess remote;
    std::unique_ptr<peers::LocalService> gateway;
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    net::CStreamSource source{clock, messages};
    Recording recording;
    std::string sent;
    long listeners = -1;
};

// Over plain Icecast, TLS and the Shoutcast-compatible port, a listener on
// the remote hears exactly what the console sent, the remote shows the
// programme's texts, and its listener count reaches the console.
TEST_F(Gateway, RelaysTheProgrammeByteForByteWithItsTexts) {
    struct Case {
        const char* name;
        std::string uplink, listen, caFile, mount;
    } cases[] = {
        {"icecast", IcecastUrl(), "http://" + Plain() + "/dj.mp3", "", "/dj.mp3"},
        {"icecast+tls",
         "icecast+tls://source:" + std::string(kRemotePassword) + "@127.0.0.1:" + std::to_string(remoteOptions.tlsPort),
         "https://127.0.0.1:" + std::to_string(remoteOptions.tlsPort) + "/dj.mp3", dir.File("ca.pem"),
         "/dj.mp3"},
        {"shoutcast",
         "shoutcast://:" + std::string(kRemotePassword) + "@127.0.0.1:" + std::to_string(remoteOptions.shoutcastPort) +
             kShoutcastMount,
         "http://" + Plain() + kShoutcastMount, "", kShoutcastMount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartGateway(c.uplink, {"--uplink-ca", dir.File("ca.pem")});
        sent.clear();
        listeners = -1;
        ASSERT_EQ(source.Login("127.0.0.1", gateway->Port()), 1) << gateway->Log();
        ASSERT_TRUE(TickFor(1000));

        std::string heard = dir.File(std::string(c.name) + ".heard.mp3");
        std::vector<std::string> curl = {"curl", "-s", "-N", "--max-time", "60", "-o", heard, c.listen};
        if (!c.caFile.empty()) curl.insert(curl.end() - 1, {"--cacert", c.caFile});
        pid_t listener = peers::Spawn(curl);
        // On until the console has shown the listener, at least 8 s.
        auto start = Clock::now();
        while (MillisSince(start) < 8000 || (listeners < 1 && MillisSince(start) < 30000)) ASSERT_TRUE(Tick());
        EXPECT_EQ(listeners, 1) << "the remote's listener count did not reach the console";

        std::string json = Get("http://" + Plain() + "/status-json.xsl");
        EXPECT_NE(json.find("\"server_name\":\"試験放送\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"genre\":\"トーク\""), std::string::npos) << json;

        source.Disconnect();
        EXPECT_TRUE(peers::WaitExit(listener, 15000)) << "the listener did not end with the programme";
        std::string got = TempDir::Read(heard);
        ASSERT_GT(got.size(), 40000u) << "the listener heard too little";
        size_t at = sent.find(got.substr(0, 4096));
        ASSERT_NE(at, std::string::npos) << "what the listener heard is not what the console sent";
        EXPECT_TRUE(sent.compare(at, got.size(), got) == 0);
        EXPECT_EQ(recording.Close(), 1);
        gateway->Stop();
        gateway.reset();
        // The remote frees the mount once the gateway has gone.
        for (int i = 0; i < 100 && RemoteListeners(c.mount) >= 0; ++i) usleep(50000);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// The console's own "cannot connect" path, at once: its login fails at the
// probe, and the service's log says why.
TEST_F(Gateway, RefusedOrUnreachableServersFailTheConsolesLoginWithinTwoSeconds) {
    uint16_t closed = peers::FreePort();
    struct Case {
        const char* name;
        std::string uplink, id, logged;
    } cases[] = {
        {"wrong password", IcecastUrl("wrong"), "dj", "wrong password"},
        {"mount in use", IcecastUrl(), "busy", "already in use"},
        {"closed port", "icecast://source:x@127.0.0.1:" + std::to_string(closed), "dj", "refused:"},
        {"untrusted certificate",
         "icecast+tls://source:" + std::string(kRemotePassword) + "@127.0.0.1:" + std::to_string(remoteOptions.tlsPort),
         "dj", "refused:"},
    };
    // Someone else is on air on the mount "busy".
    StartGateway(IcecastUrl());
    std::unique_ptr<peers::LocalService> keeper = std::move(gateway);
    net::CStreamSource other(clock, messages);
    other.settings = source.settings;
    other.settings.serverId = "busy";
    Recording notRecording;
    ASSERT_EQ(other.Login("127.0.0.1", keeper->Port()), 1);
    for (int i = 0; i < 20; ++i) {
        std::string frame = frames[i];
        const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
        ASSERT_EQ(DeliverEncoded(other, notRecording, data, uint32_t(frame.size())), 1);
        ASSERT_EQ(other.Flush(), 1);
    }
    for (int i = 0; i < 100 && RemoteListeners("/busy.mp3") < 0; ++i) usleep(50000);
    ASSERT_GE(RemoteListeners("/busy.mp3"), 0);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartGateway(c.uplink);
        source.settings.serverId = c.id;
        auto start = Clock::now();
        EXPECT_EQ(source.Login("127.0.0.1", gateway->Port()), 0);
        EXPECT_LT(MillisSince(start), 2000);
        EXPECT_FALSE(source.Connected());
        std::string log = gateway->Log();
        EXPECT_NE(log.find("refused:"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        gateway->Stop();
    }
    EXPECT_TRUE(messages.shown.empty());
    other.Disconnect();
}

// The remote killed and started again under a broadcast: the console goes
// on as if nothing happened, the gateway is back on the remote soon after
// the remote accepts again, and the DJ was told both ways.
TEST_F(Gateway, KeepsTheConsoleOnAirThroughARemoteRestartAndTellsTheDj) {
    peers::SessionBus bus(dir.Path());
    ASSERT_TRUE(bus.Ok());
    peers::NotificationServer desktop(bus.Address());
    ASSERT_TRUE(desktop.Ok());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    StartGateway(IcecastUrl());
    ASSERT_EQ(source.Login("127.0.0.1", gateway->Port()), 1);
    ASSERT_TRUE(TickFor(2000));
    ASSERT_GE(RemoteListeners("/dj.mp3"), 0);
    // A listener, counted by the remote and so by the gateway.
    pid_t early = peers::Spawn({"curl", "-s", "-N", "--max-time", "60", "-o", dir.File("early.mp3"),
                                "http://" + Plain() + "/dj.mp3"});
    auto counting = Clock::now();
    while (ListenerAnswer() != "1" && MillisSince(counting) < 15000) ASSERT_TRUE(Tick());
    ASSERT_EQ(ListenerAnswer(), "1");

    kill(remote.Pid(), SIGKILL);
    remote.Stop();
    EXPECT_TRUE(TickFor(4000)) << "the console was told of the outage";
    EXPECT_TRUE(desktop.WaitFor("接続が切れました", 5000));
    // The remote's statistics cannot be read now: the last count stands.
    EXPECT_EQ(ListenerAnswer(), "1");
    peers::WaitExit(early, 5000);

    ASSERT_TRUE(remote.Start(remoteOptions));  // returns once it accepts
    auto accepting = Clock::now();
    int64_t back = -1;
    while (MillisSince(accepting) < 10000 && back < 0) {
        ASSERT_TRUE(Tick()) << "the console was told of the outage";
        if (RemoteListeners("/dj.mp3") >= 0) back = MillisSince(accepting);
    }
    ASSERT_GE(back, 0) << "the gateway did not come back";
    EXPECT_LT(back, 2000);
    printf("[ figure ] on the remote again %lld ms after it accepted\n", static_cast<long long>(back));

    // A listener who tunes in again hears the programme go on.
    std::string heard = dir.File("after.mp3");
    pid_t listener = peers::Spawn({"curl", "-s", "-N", "--max-time", "60", "-o", heard,
                                   "http://" + Plain() + "/dj.mp3"});
    ASSERT_TRUE(TickFor(4000));
    EXPECT_TRUE(desktop.WaitFor("再接続しました", 5000));
    source.Disconnect();
    peers::WaitExit(listener, 15000);
    std::string got = TempDir::Read(heard);
    ASSERT_GT(got.size(), 20000u);
    size_t at = sent.find(got.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(sent.compare(at, got.size(), got) == 0);

    bool toldDowntime = false;
    for (const auto& shown : desktop.Notifications())
        if (shown.summary.find("再接続しました") != std::string::npos)
            toldDowntime = shown.body.find("途切れていた時間: ") != std::string::npos;
    EXPECT_TRUE(toldDowntime);
    std::string page = Get("http://127.0.0.1:" + std::to_string(gateway->Port()) + "/status");
    EXPECT_NE(page.find("<td class=\"reconnects\">1</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<td class=\"outage\">0.0</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<td class=\"error\"></td>"), std::string::npos) << page;
    // The recording, written by the console, has all of it.
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_TRUE(TempDir::Read(recording.Path()) == sent);
}

// An uplink down longer than the limit ends the console's connection, as a
// lost connection; the DJ is told why.
TEST_F(Gateway, AnOutageLongerThanTheLimitEndsTheConsolesConnection) {
    peers::SessionBus bus(dir.Path());
    ASSERT_TRUE(bus.Ok());
    peers::NotificationServer desktop(bus.Address());
    ASSERT_TRUE(desktop.Ok());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    StartGateway(IcecastUrl(), {"--outage-limit", "3"});
    ASSERT_EQ(source.Login("127.0.0.1", gateway->Port()), 1);
    ASSERT_TRUE(TickFor(1500));
    kill(remote.Pid(), SIGKILL);
    remote.Stop();
    auto down = Clock::now();
    bool lost = false;
    while (!lost && MillisSince(down) < 20000) lost = !Tick();
    ASSERT_TRUE(lost);
    EXPECT_GE(MillisSince(down), 3000);
    EXPECT_EQ(EndLostBroadcast(source, recording), 1);
    EXPECT_TRUE(desktop.WaitFor("放送を終了しました", 5000));
    std::string page = Get("http://127.0.0.1:" + std::to_string(gateway->Port()) + "/status");
    EXPECT_NE(page.find("上限"), std::string::npos) << page;
}

// A master and a relay: the gateway streams to the master, a second Icecast
// relays the mount, and a listener on the relay hears the programme.
TEST_F(Gateway, AListenerOnARelayOfTheMasterHearsTheProgramme) {
    StartGateway(IcecastUrl() + "/chain.mp3");
    ASSERT_EQ(source.Login("127.0.0.1", gateway->Port()), 1);
    ASSERT_TRUE(TickFor(1000));
    service::IcecastOptions relayOptions;
    relayOptions.port = peers::FreePort();
    relayOptions.sourcePassword = "relay-only";
    relayOptions.relayMasterPort = remote.Port();
    relayOptions.relayMount = "/chain.mp3";
    service::IcecastProcess relay;
    ASSERT_TRUE(relay.Start(relayOptions));
    std::string url = "http://127.0.0.1:" + std::to_string(relay.Port()) + "/chain.mp3";
    // The relay picks the mount up within a few seconds.
    bool relayed = false;
    for (int i = 0; i < 200 && !relayed; ++i) {
        ASSERT_TRUE(Tick());
        relayed = Get("http://127.0.0.1:" + std::to_string(relay.Port()) + "/status-json.xsl").find("/chain.mp3") !=
                  std::string::npos;
    }
    ASSERT_TRUE(relayed);
    std::string heard = dir.File("relay.mp3");
    pid_t listener = peers::Spawn({"curl", "-s", "-N", "--max-time", "60", "-o", heard, url});
    ASSERT_TRUE(TickFor(6000));
    source.Disconnect();
    peers::WaitExit(listener, 20000);
    std::string got = TempDir::Read(heard);
    ASSERT_GT(got.size(), 30000u);
    size_t at = sent.find(got.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(sent.compare(at, got.size(), got) == 0);
    relay.Stop();
}
