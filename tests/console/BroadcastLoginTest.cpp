// Broadcast control against a scripted streaming server on loopback: the
// login, what reaches the server tick by tick, the recording beside it, the
// listener display, and a server that drops the stream.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "BroadcastFixture.h"
#include "FrameDelivery.h"
#include "Peers.h"
#include "StreamSourceAccess.h"

namespace {

using Check = BroadcastControl::Check;

class BroadcastLogin : public BroadcastFixture {
protected:
    // The server's scripts end when the console closes its connections.
    void TearDown() override {
        source.Disconnect();
        net::StreamSourceAccess::ListenerPoll(source).Reset();
    }

    // A server that answers the probe as for an ordinary programme, keeps
    // every byte of the source stream, and answers listener queries with
    // `counts` in turn. `dropStream` closes the stream after its head.
    void Serve(std::deque<long> counts = {}, bool dropStream = false) {
        listenerCounts = std::move(counts);
        server = std::make_unique<peers::ScriptedServer>([this, dropStream](int fd, int) {
            std::string head = peers::ReadHead(fd);
            const size_t end = head.find("\r\n\r\n");
            const std::string rest = end == std::string::npos ? "" : head.substr(end + 4);
            server->Record(head.substr(0, end));
            if (head.find(".rnx ") != std::string::npos) {
                peers::SendText(fd, "HTTP/1.0 200 OK\r\n\r\n0 ");
            } else if (head.find(".nln ") != std::string::npos) {
                std::lock_guard hold(mutex);
                long count = listenerCounts.empty() ? 0 : listenerCounts.front();
                if (!listenerCounts.empty()) listenerCounts.pop_front();
                peers::SendText(fd, "HTTP/1.0 200 OK\r\n\r\n" + std::to_string(count));
            } else if (!dropStream) {
                Keep(rest);
                char buffer[4096];
                for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) Keep(std::string(buffer, size_t(n)));
                std::lock_guard hold(mutex);
                streamClosed = true;
            }
        });
    }
    void Keep(const std::string& bytes) {
        std::lock_guard hold(mutex);
        streamed += bytes;
    }
    std::string Streamed() {
        std::lock_guard hold(mutex);
        return streamed;
    }
    // The request heads, once the server has read `count` (waits, bounded).
    std::vector<std::string> Heads(size_t count) {
        for (int i = 0; i < 500 && server->Requests().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server->Requests();
    }
    // Waits (bounded) until the server has seen the stream end.
    bool StreamClosed() {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard hold(mutex);
                if (streamClosed) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The button pressed in with fields that pass, up to the login's end.
    bool Start() {
        std::string refusal;
        return control->Prepare({"深夜のラジオ", "dj01", "secret"}, refusal) == Check::Accepted && control->GoOnAir();
    }

    // Console ticks of 30 ms of the clock for `ms`. While a listener query
    // is out the clock stands still (for at most 5 s of real time), so a
    // server slowed by a loaded machine still answers before the next query.
    // Returns the listener texts in the order they changed.
    std::vector<std::string> Ticks(uint32_t ms) {
        std::vector<std::string> shown;
        for (uint32_t t = 0; t < ms; t += 30) {
            BroadcastTick tick = control->Tick();
            for (int wait = 0; wait < 500 && source.ListenerQueryOpen(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                tick = control->Tick();
            }
            if (!tick.listeners.empty() && (shown.empty() || shown.back() != tick.listeners))
                shown.push_back(tick.listeners);
            clock.Advance(30);
        }
        return shown;
    }

    std::unique_ptr<peers::ScriptedServer> server;
    std::mutex mutex;
    std::deque<long> listenerCounts;  // guarded by mutex, as are the two below
    std::string streamed;
    bool streamClosed = false;
};

TEST_F(BroadcastLogin, OnAirTheOutputReachesTheServerByteForByteAndTheRecordingHoldsTheSame) {
    Serve();
    Control(server->Port());
    settings.recordEnabled = true;
    maxListeners = 9;
    Encoded(Frames(1, 9));  // made before the start: belongs to no broadcast
    clock.Advance(777);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(engine.onAir);
    EXPECT_EQ(onAirStartTime, clock.Now());
    EXPECT_EQ(maxListeners, 0);
    EXPECT_EQ(encoded.count, 0);
    EXPECT_TRUE(monitor.Resync());
    const std::vector<std::string> heads = Heads(2);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1].rfind("SOURCE /dj01.mp3 ICE/1.0\r\n", 0), 0u) << heads[1];
    EXPECT_NE(heads[1].find("ice-name: "), std::string::npos);

    const std::string blocks[] = {Frames(2, 1), Frames(1, 2), Frames(3, 3)};
    Encoded(blocks[0]);
    Encoded(blocks[1]);
    EXPECT_FALSE(control->Tick().lost);
    Encoded(blocks[2]);
    EXPECT_FALSE(control->Tick().lost);
    EXPECT_EQ(encoded.count, 0);
    EXPECT_EQ(sentBytes, 6u * 417);

    EXPECT_TRUE(control->Stop());
    EXPECT_FALSE(engine.onAir);
    ASSERT_TRUE(StreamClosed());
    EXPECT_EQ(Streamed(), blocks[0] + blocks[1] + blocks[2]);
    EXPECT_EQ(TempDir::Read(recordFilePath), Streamed());
}

TEST_F(BroadcastLogin, AFailedLoginLeavesEverythingAsItWasAndTheNextTriesTheServerAsItIsThen) {
    Control(peers::FreePort());
    Encoded(Frames(1, 1));
    ASSERT_FALSE(Start());
    EXPECT_FALSE(engine.onAir);
    EXPECT_EQ(encoded.count, 1);
    EXPECT_FALSE(monitor.Resync());
    EXPECT_EQ(onAirStartTime, 0u);
    // The server has moved (a local service started again elsewhere).
    Serve();
    port = server->Port();
    EXPECT_TRUE(Start());
    EXPECT_EQ(Heads(2).size(), 2u);
}

TEST_F(BroadcastLogin, TheListenerDisplayShowsEachCountWithTheBroadcastsPeak) {
    Serve({12, 5, 7, 30});
    Control(server->Port());
    ASSERT_TRUE(Start());
    EXPECT_EQ(Ticks(25000), (std::vector<std::string>{"現在 12 / 最高 12", "現在 5 / 最高 12", "現在 7 / 最高 12"}));
    EXPECT_EQ(maxListeners, 12);
    control->Stop();
    EXPECT_TRUE(Ticks(15000).empty());
    EXPECT_EQ(Heads(5).size(), 2u + 3u);
}

TEST_F(BroadcastLogin, ARecordingThatCannotBeWrittenIsToldOnceWhileTheFramesGoOut) {
    Serve();
    // The record folder is a file: nothing can be created in it.
    settings.recordFolder = records.Write("not-a-folder", "x") + "/";
    settings.recordEnabled = true;
    Control(server->Port());
    ASSERT_TRUE(Start());
    Encoded(Frames(2, 4));
    const BroadcastTick first = control->Tick();
    EXPECT_EQ(first.recordFailure, RecordFileMessage(recordFilePath));
    Encoded(Frames(2, 5));
    EXPECT_EQ(control->Tick().recordFailure, "");
    control->Stop();
    ASSERT_TRUE(StreamClosed());
    EXPECT_EQ(Streamed(), Frames(2, 4) + Frames(2, 5));
}

TEST_F(BroadcastLogin, AServerThatDropsTheStreamEndsTheBroadcast) {
    Serve({}, true);
    Control(server->Port());
    ASSERT_TRUE(Start());
    // The loss shows at the first send or flush after the server's close.
    int ticks = 0;
    bool lost = false;
    while (!lost && ticks < 500) {
        Encoded(Frames(4, ticks));
        lost = control->Tick().lost;
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(lost);
    EXPECT_FALSE(engine.onAir);
    EXPECT_EQ(encoded.count, 0);
    EXPECT_TRUE(monitor.Resync());
    EXPECT_FALSE(source.Connected());
}

}  // namespace
