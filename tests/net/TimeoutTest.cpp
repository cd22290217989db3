// The 30-second idle time-out with real time: a peer that accepts and then
// never sends a byte. The connection layer and the HTTP client wait side by
// side, so the test takes one time-out, not two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HttpClient.h"
#include "Peers.h"
#include "SockClient.h"

using namespace net;

namespace {

int32_t NeverComplete(CSockClient&) { return 0; }

// Holds each connection open without answering until the test ends.
struct SilentPeer {
    std::atomic<bool> done{false};
    peers::ScriptedServer server{[this](int fd, int) {
        peers::ReadHead(fd, 1000);
        while (!done) usleep(50000);
    }};
    ~SilentPeer() { done = true; }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

TEST(IdleTimeout, SilentPeerEndsPumpAndRequestAfterThirtySeconds) {
    SilentPeer peer;
    auto start = std::chrono::steady_clock::now();

    std::thread http([&] {
        CHttpClient client;
        std::string url = "http://127.0.0.1:" + std::to_string(peer.server.Port()) + "/tsdjinstall/_tsdj.version.txt";
        EXPECT_EQ(client.Request("", url.c_str(), nullptr, 0, nullptr), 0);
        EXPECT_EQ(client.connection.timedOut, 1u);
        EXPECT_EQ(client.status, 0);
        EXPECT_GE(Seconds(start), 30.0);
    });

    CSockClient client;
    client.replyHandler = &NeverComplete;
    EXPECT_EQ(client.ConnectToHost("127.0.0.1", peer.server.Port()), 0);
    client.SetSendText("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Pump(0), 0);
    double took = Seconds(start);
    EXPECT_EQ(client.timedOut, 1u);
    EXPECT_EQ(client.error, 0u);
    EXPECT_EQ(client.socket, -1);
    EXPECT_GE(took, 30.0);
    EXPECT_LT(took, 40.0);
    http.join();
}
