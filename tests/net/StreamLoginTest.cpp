// Login and the listener query on the wire, against scripted servers on
// loopback: the probe and login bytes line by line, the artist-programme
// check, replies the probe must accept or refuse, a refusal after the login,
// and the listener query's schedule and counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeClock.h"
#include "FrameDelivery.h"
#include "Peers.h"
#include "ScriptedMessageBox.h"
#include "StreamSource.h"

using net::CStreamSource;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// A streaming server that answers the probe with `probeReply` and records
// every request head; a source login is read until the console closes it.
peers::ScriptedServer* ProbeServer(const std::string& probeReply, const std::string& loginReply = "") {
    static peers::ScriptedServer* server;
    server = new peers::ScriptedServer([probeReply, loginReply](int fd, int) {
        std::string head = peers::ReadHead(fd);
        server->Record(head);
        if (head.find(".rnx ") != std::string::npos) {
            peers::SendText(fd, probeReply);
        } else if (head.find(".mp3 ") != std::string::npos) {
            if (!loginReply.empty()) {
                peers::SendText(fd, loginReply);
                return;
            }
            peers::ReadUntilClosed(fd);
        }
    });
    return server;
}

}  // namespace

class StreamLogin : public testing::Test {
protected:
    void SetUp() override {
        auto& s = source.settings;
        s.serverId = "djtaro";
        s.serverPass = "secret";
        s.programName = "Evening talk";
        s.programUrl = "http://example.jp/";
        s.programUrl4bbs = "http://example.jp/bbs/";
        s.programGenre = "Talk";
        s.programDesc = "Every night";
        s.bitrateKbps = 64;
        s.sampleRate = 44100;
        s.channelMode = 1;
    }
    void TearDown() override {
        source.Disconnect();
        delete server;
    }
    int Login(const std::string& probeReply, const std::string& loginReply = "") {
        server = ProbeServer(probeReply, loginReply);
        return source.Login("127.0.0.1", server->Port());
    }
    // The request heads the server has seen, once `count` have arrived.
    std::vector<std::string> Requests(size_t count) {
        for (int i = 0; i < 200 && server->Requests().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server->Requests();
    }

    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    CStreamSource source{clock, messages};
    peers::ScriptedServer* server = nullptr;
};

TEST_F(StreamLogin, AnOrdinaryProgrammeSendsTheProbeThenTheSourceLoginLineByLine) {
    ASSERT_EQ(Login("HTTP/1.0 200 OK\r\n\r\n0 "), 1);
    EXPECT_EQ(source.programOffset, 0);
    EXPECT_TRUE(source.Connected());
    std::vector<std::string> requests = Requests(2);
    ASSERT_EQ(requests.size(), 2u);
    // Base64 of "source:secret".
    EXPECT_EQ(Lines(requests[0]), (std::vector<std::string>{
                                      "SOURCE /djtaro.rnx ICE/1.0\r\n",
                                      "content-type: audio/mpeg\r\n",
                                      "Authorization: Basic c291cmNlOnNlY3JldA==\r\n",
                                      "ice-bitrate: 64\r\n",
                                      "ice-audio-info: ice-samplerate=44100;ice-bitrate=64;ice-channels=1\r\n",
                                      "\r\n",
                                  }));
    EXPECT_EQ(Lines(requests[1]), (std::vector<std::string>{
                                      "SOURCE /djtaro.mp3 ICE/1.0\r\n",
                                      "content-type: audio/mpeg\r\n",
                                      "Authorization: Basic c291cmNlOnNlY3JldA==\r\n",
                                      "ice-name: Evening talk\r\n",
                                      "ice-url: http://example.jp/\r\n",
                                      "ice-url4bbs: http://example.jp/bbs/\r\n",
                                      "ice-genre: Talk\r\n",
                                      "ice-bitrate: 64\r\n",
                                      "ice-private: 0\r\n",
                                      "ice-public: 1\r\n",
                                      "ice-description: Every night\r\n",
                                      "ice-audio-info: ice-samplerate=44100;ice-bitrate=64;ice-channels=1\r\n",
                                      "\r\n",
                                  }));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StreamLogin, ListenerQueriesGoToTheAddressTheLoginReachedWithoutANameLookup) {
    server = ProbeServer("HTTP/1.0 200 OK\r\n\r\n0 ", "");
    ASSERT_EQ(source.Login("localhost", server->Port()), 1);
    EXPECT_EQ(source.host, "localhost");
    EXPECT_EQ(source.ListenerHost(), "127.0.0.1");
    // A login that fails leaves no address behind.
    source.Disconnect();
    EXPECT_EQ(source.Login("localhost", peers::FreePort()), 0);
    EXPECT_EQ(source.ListenerHost(), "localhost");
}

TEST_F(StreamLogin, AnEmptyPasswordStillSendsTheCredentialOfThePrefixAlone) {
    source.settings.serverPass.clear();
    ASSERT_EQ(Login("HTTP/1.0 200 OK\r\n\r\n0 "), 1);
    for (const auto& request : Requests(2)) EXPECT_EQ(Lines(request)[2], "Authorization: Basic c291cmNlOg==\r\n");
}

TEST_F(StreamLogin, JapaneseProgrammeTextsGoOutAsCp932) {
    auto& s = source.settings;
    s.programName = "テスト放送";
    s.programGenre = "トーク";
    s.programDesc = "毎晩～お話し";
    ASSERT_EQ(Login("HTTP/1.0 200 OK\r\n\r\n0 "), 1);
    std::vector<std::string> login = Lines(Requests(2).at(1));
    ASSERT_EQ(login.size(), 13u);
    EXPECT_EQ(login[3], "ice-name: \x83\x65\x83\x58\x83\x67\x95\xfa\x91\x97\r\n");
    EXPECT_EQ(login[6], "ice-genre: \x83\x67\x81\x5b\x83\x4e\r\n");
    EXPECT_EQ(login[10], "ice-description: \x96\x88\x94\xd3\x81\x60\x82\xa8\x98\x62\x82\xb5\r\n");
}

TEST_F(StreamLogin, AnArtistProgrammeAt96kStereo44100LogsInAndKeepsItsOffset) {
    auto& s = source.settings;
    s.bitrateKbps = 96;
    s.channelMode = 2;
    ASSERT_EQ(Login("HTTP/1.0 200 OK\n\n3600 "), 1);
    EXPECT_EQ(source.programOffset, 3600);
    EXPECT_TRUE(messages.shown.empty());
    std::vector<std::string> requests = Requests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Lines(requests[1])[7], "ice-bitrate: 96\r\n");
}

TEST_F(StreamLogin, AnArtistProgrammeInAnotherFormatShowsTheMessageAndSendsNoLogin) {
    ASSERT_EQ(Login("HTTP/1.0 200 OK\r\n\r\n3600 "), 0);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{
                                  "アーティストプログラムへの接続は、\n96kbps/44100Hz/Stereoの設定にしてください。"}));
    EXPECT_FALSE(source.Connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server->Connections(), 1);
}

// A server that flushes its reply header before it writes the body: the
// probe reads on until the body holds its number and the space after it.
TEST_F(StreamLogin, AProbeAnswerWrittenInPiecesIsReadUntilItsNumberAndSpace) {
    auto& s = source.settings;
    s.bitrateKbps = 96;
    s.channelMode = 2;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        int32_t offset;
    } cases[] = {
        {"header, then body", {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", "0 "}, 0},
        {"header, then the number in two pieces", {"HTTP/1.0 200 OK\r\n\r\n", "\t36", "00", " and more"}, 3600},
        {"header cut, then the rest with the number, then its space", {"HTTP/1.0 200 OK\r\n", "\r\n42", " "}, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces = c.pieces;
        server = new peers::ScriptedServer([pieces](int fd, int) {
            std::string head = peers::ReadHead(fd);
            if (head.find(".rnx ") != std::string::npos) {
                for (const auto& piece : pieces) {
                    peers::SendText(fd, piece);
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                }
                return;
            }
            peers::ReadUntilClosed(fd);
        });
        EXPECT_EQ(source.Login("127.0.0.1", server->Port()), 1);
        EXPECT_EQ(source.programOffset, c.offset);
        source.Disconnect();
        delete server;
        server = nullptr;
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StreamLogin, ProbeAnswersThatFailTheLoginWithoutAMessage) {
    struct Case {
        const char* name;
        std::string reply;
    } cases[] = {
        {"a number without a space", "HTTP/1.0 200 OK\r\n\r\n3600"},
        {"closed before the header ends", "HTTP/1.0 200 OK\r\n"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Login(c.reply), 0);
        EXPECT_FALSE(source.Connected());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(server->Connections(), 1);
        delete server;
        server = nullptr;
    }
    EXPECT_TRUE(messages.shown.empty());
    // And nobody listening at all.
    EXPECT_EQ(source.Login("127.0.0.1", peers::FreePort()), 0);
}

TEST_F(StreamLogin, AValueTooLongForItsLineIsCutAndTheLinesAfterItStayWhole) {
    source.settings.programDesc.clear();
    for (int i = 0; i < 700; ++i) source.settings.programDesc += "話";
    ASSERT_EQ(Login("HTTP/1.0 200 OK\r\n\r\n0 "), 1);
    std::vector<std::string> login = Lines(Requests(2).at(1));
    ASSERT_EQ(login.size(), 13u);
    EXPECT_EQ(login[10].size(), 17u + 1004u + 2u);
    EXPECT_EQ(login[10].substr(17, 4), "\x98\x62\x98\x62");
    EXPECT_EQ(login[11], "ice-audio-info: ice-samplerate=44100;ice-bitrate=64;ice-channels=1\r\n");
    EXPECT_EQ(login[12], "\r\n");
}

TEST_F(StreamLogin, ARefusalAfterTheLoginShowsUpAsALostConnection) {
    ASSERT_EQ(Login("HTTP/1.0 200 OK\r\n\r\n0 ", "HTTP/1.0 401 Authentication Required\r\n\r\n"), 1);
    std::string frame(417, '\x01');
    frame[0] = '\xff', frame[1] = '\xfb', frame[2] = '\x90', frame[3] = '\x64';
    Recording notRecording;
    bool lost = false;
    for (int tick = 0; tick < 100 && !lost; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
        lost = !DeliverEncoded(source, notRecording, data, uint32_t(frame.size())) || !source.Flush();
    }
    EXPECT_TRUE(lost);
    EXPECT_EQ(EndLostBroadcast(source, notRecording), 0);
}

// ---------------------------------------------------------------------------

class ListenerQueryTest : public testing::Test {
protected:
    void Start(uint32_t clockStart) {
        clock = std::make_unique<plat::FakeClock>(clockStart);
        source = std::make_unique<CStreamSource>(*clock, messages);
        source->settings.serverId = "djtaro";
        source->settings.serverPass = "secret";
        server = std::make_unique<peers::ScriptedServer>([this](int fd, int index) {
            server->Record(peers::ReadHead(fd));
            const char* counts[] = {"12", "5", "7", "9"};
            peers::SendText(fd, std::string("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n") + counts[index % 4]);
        });
        source->host = "127.0.0.1";
        source->port = server->Port();
    }
    // Console ticks of 30 ms of the clock for `ms`; records what the
    // listener display would show. While a query is out the clock stands
    // still (for at most 5 s of real time), so a server slowed by a loaded
    // machine still answers before the next query replaces its connection.
    void Ticks(uint32_t ms, bool onAir) {
        for (uint32_t t = 0; t < ms; t += 30) {
            source->ListenerQuery(onAir);
            for (int wait = 0; wait < 500 && QueryOut(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                source->ListenerQuery(onAir);
            }
            long count;
            if (onAir && source->ListenerReply(&count)) {
                if (count > maxListeners) maxListeners = count;
                std::string text = net::ListenerText(count, maxListeners);
                if (shown.empty() || shown.back() != text) shown.push_back(text);
            }
            clock->Advance(30);
        }
    }

    // A query connection is open and its answer not yet complete.
    bool QueryOut() const { return source->ListenerQueryOpen(); }

    plat::ScriptedMessageBox messages;
    std::unique_ptr<plat::FakeClock> clock;
    std::unique_ptr<CStreamSource> source;
    std::unique_ptr<peers::ScriptedServer> server;
    long maxListeners = 0;
    std::vector<std::string> shown;
};

TEST_F(ListenerQueryTest, OneRequestPerTenSecondsOnAirNoneOffAirAndThePeakKept) {
    Start(5000);
    Ticks(15000, false);
    EXPECT_EQ(server->Connections(), 0);
    Ticks(25000, true);
    EXPECT_EQ(server->Connections(), 3);
    std::vector<std::string> requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "SOURCE /djtaro.nln HTTP/1.0\r\ncontent-type: audio/mpeg\r\n"
                           "Authorization: Basic c291cmNlOnNlY3JldA==\r\n\r\n");
    EXPECT_EQ(shown, (std::vector<std::string>{"現在 12 / 最高 12", "現在 5 / 最高 12", "現在 7 / 最高 12"}));
    Ticks(30000, false);
    EXPECT_EQ(server->Connections(), 3);
}

TEST_F(ListenerQueryTest, TheScheduleHoldsAcrossTheWrapOfTheMillisecondClock) {
    Start(0xFFFFFFFFu - 4000);
    Ticks(25000, true);
    EXPECT_EQ(server->Connections(), 3);
}

TEST_F(ListenerQueryTest, NoServerLeavesTheDisplayAsItWas) {
    Start(1000);
    source->port = peers::FreePort();
    Ticks(12000, true);
    EXPECT_TRUE(shown.empty());
}

// A count belongs to the broadcast it was asked in. A DJ who starts again
// soon after a stop (or a lost connection) must not see the last
// broadcast's count, nor take it into the new peak: the next login forgets
// the answer and any query still open.
TEST_F(ListenerQueryTest, ALoginForgetsTheCountAndTheQueryOfTheBroadcastBefore) {
    Start(1000);
    server = std::make_unique<peers::ScriptedServer>([](int fd, int) {
        std::string head = peers::ReadHead(fd);
        if (head.find(".rnx ") != std::string::npos) {
            peers::SendText(fd, "HTTP/1.0 200 OK\r\n\r\n0 ");
        } else if (head.find(".nln ") != std::string::npos) {
            peers::SendText(fd, "HTTP/1.0 200 OK\r\n\r\n12");
        } else {
            peers::ReadUntilClosed(fd);  // the source connection
        }
    });
    ASSERT_EQ(source->Login("127.0.0.1", server->Port()), 1);
    Ticks(1000, true);
    ASSERT_EQ(shown, std::vector<std::string>{"現在 12 / 最高 12"});

    // Stopped, and on air again within the ten seconds: nothing to read
    // until a query of the new broadcast has been answered.
    source->Disconnect();
    ASSERT_EQ(source->Login("127.0.0.1", server->Port()), 1);
    long count = 0;
    EXPECT_EQ(source->ListenerReply(&count), 0) << "the last broadcast's count, " << count;

    // Stopped while a query is out: the next login does not carry it on.
    clock->Advance(net::CStreamSource::kListenerPollMs);
    source->ListenerQuery(true);
    ASSERT_TRUE(QueryOut());
    source->Disconnect();
    ASSERT_EQ(source->Login("127.0.0.1", server->Port()), 1);
    EXPECT_FALSE(QueryOut());
    EXPECT_EQ(source->ListenerReply(&count), 0) << "the last broadcast's count, " << count;
    source->Disconnect();
}

// Queries that hang: one whose connect is never answered (its SYNs are
// dropped) and one that a server accepts and never answers. Neither holds
// the tick: every call returns at once, the query is given up after its own
// limit, the next waits a full interval after that, and the display keeps
// the last count it showed.
TEST_F(ListenerQueryTest, AQueryThatHangsNeverHoldsTheTickAndTheDisplayKeepsItsText) {
    peers::UnansweredPort unanswered;
    ASSERT_NE(unanswered.Port(), 0) << "no port whose connects go unanswered";
    peers::ScriptedServer silent([](int fd, int) { peers::ReadUntilClosed(fd); });
    Start(1000);
    Ticks(1000, true);
    const std::vector<std::string> answered = {"現在 12 / 最高 12"};
    ASSERT_EQ(shown, answered);

    struct Case {
        const char* name;
        uint16_t port;
    } cases[] = {{"connect never answered", unanswered.Port()}, {"accepted, never answered", silent.Port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->port = c.port;
        // 30 s of ticks: queries start 10 s after the last one began or
        // was given up, and each is given up after 5 s: two go out.
        for (uint32_t t = 0; t < 30000; t += 30) {
            auto before = std::chrono::steady_clock::now();
            source->ListenerQuery(true);
            auto took = std::chrono::steady_clock::now() - before;
            ASSERT_LT(took, std::chrono::seconds(3)) << "the query held the tick at " << t << " ms";
            long count;
            if (source->ListenerReply(&count) && net::ListenerText(count, maxListeners) != shown.back())
                shown.push_back(net::ListenerText(count, maxListeners));
            clock->Advance(30);
        }
        EXPECT_EQ(shown, answered);
    }
    for (int i = 0; i < 300 && silent.Connections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(silent.Connections(), 2);

    // A server that answers again is heard at the next query.
    source->port = server->Port();
    Ticks(11000, true);
    EXPECT_EQ(shown.size(), 2u);
}
