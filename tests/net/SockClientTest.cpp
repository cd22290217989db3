// CSockClient against loopback peers of our own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Peers.h"
#include "SockClient.h"
#include "SockLog.h"
#include "TempDir.h"

using namespace net;

namespace {

// Puts the log file in its own temporary directory; dir is declared first, so it is built before
// the log and destroyed after it.
struct Logged {
    TempDir dir;
    CSockLog log;
    Logged() { log.path = dir.File("sock.log"); }
    std::string Text() { return TempDir::Read(log.path); }
};

// Completes once the peer has sent `want` bytes.
int32_t WantTenBytes(CSockClient& c) { return c.recvList.SumPositions() >= 10 ? 1 : 0; }
// Never reports a complete reply, so a pump using it ends only through a close, an error or a
// timeout.
int32_t NeverComplete(CSockClient&) { return 0; }

}  // namespace

// An unresolvable name gives 1 and an address refused at once gives 9; both leave socket at -1.
TEST(SockClient, ConnectCodesForAnUnknownNameAndRefusedConnects) {
    Logged l;
    CSockClient client;
    client.log = &l.log;
    EXPECT_EQ(client.ConnectToHost("no-such-host.invalid", 80), 1);
    EXPECT_EQ(client.socket, -1);

    // An address the system refuses at once.
    EXPECT_EQ(client.ConnectToHost("255.255.255.255", 80), 9);
    EXPECT_EQ(client.socket, -1);

    std::string text = l.Text();
    // Matching starts at "]" because the bracketed time before it varies.
    EXPECT_NE(text.find("](107) ConnectToHost: Can't get the host.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("](172) ConnectToHost: Can't connect. Err: Network is unreachable, IP: 255.255.255.255\n"),
              std::string::npos)
        << text;
}

// A closed loopback port: the connect starts, and the refusal shows up in
// the exception set of the next pass, whether or not something waits to be
// sent. The socket is never taken for writable, so nothing is delivered on
// it.
TEST(SockClient, ARefusedConnectIsAnExceptionAndNeverWritable) {
    // Run once with nothing queued and once with data waiting, since queued data makes the pass
    // wait for writability as well.
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "something queued" : "nothing queued");
        Logged l;
        CSockClient client;
        client.log = &l.log;
        client.replyHandler = &NeverComplete;
        // FreePort returns a port nobody listens on; ConnectToHost still returns 0 with a valid
        // socket and buffer sizes, because the refusal only arrives later.
        ASSERT_EQ(client.ConnectToHost("127.0.0.1", peers::FreePort()), 0);
        EXPECT_NE(client.socket, -1);
        EXPECT_GT(client.sendBufferSize, 0u);
        EXPECT_GT(client.recvBufferSize, 0u);
        if (queued) {
            ASSERT_EQ(client.SetSendText("SOURCE /x.mp3 ICE/1.0\r\n"), 1);
        }
        int result = 1;
        // Up to 100 passes of CheckSockets(1), stopping at the first that returns 0; the refusal
        // is expected well within that.
        for (int pass = 0; pass < 100 && result; ++pass) result = client.CheckSockets(1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(client.error, 1u);
        EXPECT_EQ(client.writable, 0);

        // Pump gives up on it at once, and the socket goes.
        EXPECT_EQ(client.Pump(queued ? 1 : 0), 0);
        // timedOut stays 0, so the failure comes from the error flag and not from waiting too
        // long.
        EXPECT_EQ(client.timedOut, 0u);
        EXPECT_EQ(client.writable, 0);
        EXPECT_EQ(client.socket, -1);

        std::string text = l.Text();
        EXPECT_NE(text.find("] CheckSockets: Exception error. (Connection refused)\n"), std::string::npos) << text;
        // Neither SendData nor RecvData appears in the log, so no send or receive was tried on the
        // refused socket.
        EXPECT_EQ(text.find("SendData"), std::string::npos) << text;
        EXPECT_EQ(text.find("RecvData"), std::string::npos) << text;
    }
}

TEST(SockClient, SetSendDataWithoutASocketAndWithNothingToSend) {
    Logged l;
    CSockClient client;
    client.log = &l.log;
    // Without a socket both calls are refused, even for zero bytes, nothing is queued, and each
    // writes one line.
    EXPECT_EQ(client.SetSendData("x", 0), 0);
    EXPECT_EQ(client.SetSendText("hello"), 0);
    EXPECT_EQ(client.sendList.count, 0);
    // The first 10 characters are the "[hh:mm:ss]" prefix; comparing from there on and rebuilding
    // the second line with the same prefix checks two identical lines without fixing the time.
    EXPECT_EQ(l.Text().substr(10), " SetSendData: Already disconnected.\n" + l.Text().substr(0, 10) +
                                       " SetSendData: Already disconnected.\n");

    peers::ScriptedServer server([](int fd, int) { peers::ReadHead(fd, 2000); });
    ASSERT_EQ(client.ConnectToHost("127.0.0.1", server.Port()), 0);
    // Once connected, zero bytes count as success but add nothing to the send list.
    EXPECT_EQ(client.SetSendData("x", 0), 1);
    EXPECT_EQ(client.sendList.count, 0);

    // Pump(1) with nothing queued: one look, success, the socket stays open.
    EXPECT_EQ(client.Pump(1), 1);
    EXPECT_NE(client.socket, -1);
}

TEST(SockClient, SingleSendBufferGrowsKeepingWhatWasQueued) {
    peers::ScriptedServer server([](int fd, int) { peers::ReadHead(fd, 2000); });
    CSockClient client;
    client.singleSendBuffer = 1;
    ASSERT_EQ(client.ConnectToHost("127.0.0.1", server.Port()), 0);
    // In single-send mode the connect already allocates one block of 131072 bytes.
    ASSERT_NE(client.sendList.head, nullptr);
    EXPECT_EQ(client.sendList.head->length, 131072u);

    std::vector<uint8_t> first(100000), second(70000);
    for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i * 7);
    for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(i * 13 + 1);
    ASSERT_EQ(client.SetSendData(first.data(), uint32_t(first.size())), 1);
    // A nonzero position stands for bytes already sent; growing the buffer must keep it so they
    // are not sent again.
    client.sendList.head->position = 1234;  // as if that much had been sent
    ASSERT_EQ(client.SetSendData(second.data(), uint32_t(second.size())), 1);

    const Block* grown = client.sendList.head;
    ASSERT_EQ(client.sendList.count, 1);
    // The 170000 queued bytes overflow 131072; the grown length 266608 is 131072 + 70000 + 65536,
    // the old length plus the new piece plus 65536.
    EXPECT_EQ(grown->length, 266608u);
    EXPECT_EQ(grown->position, 1234u);
    // sendFill counts every byte queued, 100000 + 70000, including those marked as sent.
    EXPECT_EQ(client.sendFill, 170000u);
    EXPECT_EQ(memcmp(grown->data, first.data(), first.size()), 0);
    EXPECT_EQ(memcmp(grown->data + first.size(), second.data(), second.size()), 0);
}

TEST(SockClient, QueuedPiecesLeaveInOrderAndTheReplyHandlerEndsThePump) {
    // The server answers with the first four bytes of the request and ten more, 14 bytes in one
    // send.
    peers::ScriptedServer server([](int fd, int) {
        std::string head = peers::ReadHead(fd, 5000);
        peers::SendText(fd, head.substr(0, 4) + "-REPLY" + "....");
        peers::ReadHead(fd, 2000);
    });
    // Both chained buffers and single buffers are tried against the same server.
    for (uint8_t single : {0, 1}) {
        CSockClient client;
        client.singleSendBuffer = single;
        client.singleRecvBuffer = single;
        client.replyHandler = &WantTenBytes;
        ASSERT_EQ(client.ConnectToHost("127.0.0.1", server.Port()), 0);
        ASSERT_EQ(client.SetSendText("ABCD"), 1);
        ASSERT_EQ(client.SetSendText(" more"), 1);
        ASSERT_EQ(client.SetSendText("\r\n\r\n"), 1);
        // Pump(0) runs until the reply handler reports 1; the three pieces must leave in order as
        // "ABCD more\r\n\r\n" for the echo to start with "ABCD".
        EXPECT_EQ(client.Pump(0), 1) << int(single);
        EXPECT_EQ(client.writable, 1);
        EXPECT_EQ(client.socket, -1);  // closeAfterPump
        client.recvList.Join(true, true, true);
        // STREQ reads the joined head as a C string, so the join must leave one block ending in a
        // zero byte.
        EXPECT_STREQ(reinterpret_cast<const char*>(client.recvList.head->data), "ABCD-REPLY....");
        EXPECT_FALSE(client.HasPendingSend());
    }
}

TEST(SockClient, PeerClosingFirstFailsThePumpWithTheDisconnectMessage) {
    peers::ScriptedServer server([](int fd, int) {
        peers::ReadHead(fd, 5000);
        // The server closes after these 10 bytes while NeverComplete is still waiting, so the
        // close counts as a failure.
        peers::SendText(fd, "HTTP/1.1 2");  // ten bytes, then the close
        usleep(100000);
    });
    Logged l;
    CSockClient client;
    client.log = &l.log;
    client.replyHandler = &NeverComplete;
    ASSERT_EQ(client.ConnectToHost("127.0.0.1", server.Port()), 0);
    client.SetSendText("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Pump(0), 0);
    EXPECT_EQ(client.timedOut, 0u);
    EXPECT_EQ(client.error, 1u);
    EXPECT_EQ(client.writable, 0);
    EXPECT_EQ(client.socket, -1);
    // The log line gives the receive buffer size, the 10 bytes received and a word in hex.
    EXPECT_NE(l.Text().find("] RecvData: Be disconnected. (BS:65536, RP:10, CL:0x50545448)\n"), std::string::npos)
        << l.Text();
}

TEST(SockClient, PumpUntilSentKeepsTheSocketOpenAndANoticedCloseOnlyClearsWritable) {
    peers::ScriptedServer server([](int fd, int) { peers::ReadHead(fd, 5000); });
    CSockClient client;
    ASSERT_EQ(client.ConnectToHost("127.0.0.1", server.Port()), 0);
    ASSERT_EQ(client.SetSendText("SOURCE /x ICE/1.0\r\n\r\n"), 1);
    // Pump(1) returns once the data is sent; the socket stays open and writable stays 1.
    EXPECT_EQ(client.Pump(1), 1);
    EXPECT_NE(client.socket, -1);
    EXPECT_EQ(client.writable, 1);

    // The server has gone: a later look notices the close, the result stays 1.
    for (int look = 0; look < 250 && client.writable; ++look) {
        usleep(20000);
        EXPECT_EQ(client.Pump(1), 1);
    }
    EXPECT_EQ(client.writable, 0);

    // Frames queued for a peer that has gone make the next pump fail, and no
    // signal ends the program.
    std::vector<uint8_t> frame(417, 0xFF);
    int failures = 0;
    // closeAfterPump is cleared before each pump, so a successful pump keeps the socket for the
    // next frame; the loop stops at the first failure, which must come within 50 frames.
    for (int i = 0; i < 50 && !failures; ++i) {
        client.SetSendData(frame.data(), uint32_t(frame.size()));
        client.closeAfterPump = 0;
        if (!client.Pump(1)) ++failures;
    }
    EXPECT_EQ(failures, 1);
}

TEST(SockClient, ResetEmptiesBuffersAndAConnectionCanBeReused) {
    peers::ScriptedServer server([](int fd, int) {
        peers::ReadHead(fd, 5000);
        peers::SendText(fd, "0123456789");
        peers::ReadHead(fd, 2000);
    });
    CSockClient client;
    client.singleRecvBuffer = 1;
    client.replyHandler = &WantTenBytes;
    // Each round reconnects the same client; the single receive buffer must start at position 0,
    // so a reconnect rewinds it, and the server sees three connections.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(client.ConnectToHost("127.0.0.1", server.Port()), 0);
        ASSERT_EQ(client.recvList.head->position, 0u);
        client.SetSendText("x\r\n\r\n");
        ASSERT_EQ(client.Pump(0), 1);
        EXPECT_EQ(client.recvList.head->position, 10u);
        // Ten bytes fit, so the single buffer keeps its initial 131072 bytes.
        EXPECT_EQ(client.recvList.head->length, 131072u);
    }
    client.Reset();
    EXPECT_EQ(client.recvList.count, 1);  // the single buffer keeps its memory
    EXPECT_EQ(client.recvList.head->position, 0u);
    EXPECT_EQ(client.writable, 0);
    EXPECT_EQ(server.Connections(), 3);
}

TEST(SockClient, SingleReceiveBufferGrowsInSteps) {
    const size_t size = 300000;
    peers::ScriptedServer server([size](int fd, int) {
        peers::ReadHead(fd, 5000);
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = char('a' + i % 26);
        peers::SendText(fd, data);
    });
    CSockClient client;
    client.singleRecvBuffer = 1;
    client.replyHandler = &NeverComplete;
    ASSERT_EQ(client.ConnectToHost("127.0.0.1", server.Port()), 0);
    client.SetSendText("x\r\n\r\n");
    EXPECT_EQ(client.Pump(0), 0);  // ends with the close
    ASSERT_EQ(client.recvList.count, 1);
    const Block* b = client.recvList.head;
    EXPECT_EQ(b->position, size);
    // 300000 bytes exceed the initial 131072, and the length must grow only by whole steps of
    // 65536 beyond it; for example 131072 + 3 * 65536 = 327680 would pass this check and the one
    // for a free byte.
    EXPECT_EQ((b->length - 131072) % 65536, 0u);
    EXPECT_GE(b->length - b->position, 1u);
    // Every 4099th byte is sampled, so positions fall at many offsets in the 26-letter cycle and
    // across the growth points.
    for (size_t i = 0; i < size; i += 4099) ASSERT_EQ(b->data[i], uint8_t('a' + i % 26)) << i;
}
