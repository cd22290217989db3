// CSockClient: one TCP connection of the socket library, shared by the
// console and the updater. Single-threaded and polled: a connect is started
// without waiting, data to send is only queued, and the transfer happens in
// poll passes that the owner drives one at a time (CheckSockets) or until a
// goal is reached (Pump). Received bytes collect in recvList; an optional
// reply handler decides after every receive whether the reply is complete.
//
// Threads: a CSockClient belongs to the thread that uses it (the programs'
// user-interface thread). Pump blocks that thread: up to 5 s a pass and up
// to the 30 s idle time-out with a silent peer.
//
// Errors are returned (1 success, 0 failure, small codes from ConnectToHost)
// and, when a log target is attached, written to it. Nothing is shown.
// Every send uses MSG_NOSIGNAL: a peer that has closed never kills the
// program.
#pragma once
#include <cstdint>

#include "BlockList.h"

namespace net {

class CSockLog;

class CSockClient {
public:
    using ReplyHandler = int32_t (*)(CSockClient& connection);

    CSockClient();
    ~CSockClient();
    CSockClient(const CSockClient&) = delete;
    CSockClient& operator=(const CSockClient&) = delete;

    // Closes the socket and empties the buffers (single buffers keep their
    // memory); timedOut and writable become 0, error and running stay.
    void Reset();
    // Starts a connect to `host` (a name or a dotted IPv4 address). Returns
    // 0 when the connect is under way, else the code of the step that
    // failed: 1 buffer or name, 2 socket, 3 TCP_NODELAY, 4 blocking mode,
    // 9 refused at once, 10/11 buffer sizes not readable.
    int ConnectToHost(const char* host, uint16_t port);
    // Queues bytes to send. 0 without a socket (even for length 0) or when
    // memory runs out; what was queued before stays queued.
    int SetSendData(const void* bytes, uint32_t length);
    // SetSendData of a zero-terminated text without its terminator.
    int SetSendText(const char* text);
    // One send of the queued bytes; 1 also when nothing waits. 0 on a send
    // error.
    int SendData();
    // One receive into the free space of the receive buffer; 0 on an error or
    // when the peer has closed (both clear writable).
    int RecvData();
    // One poll pass with a time-out of `seconds` (0: just look). 0 when the
    // socket reported an exception or a send or receive failed (error = 1).
    // A connect that fails in the background is an exception: the socket is
    // never marked writable.
    int CheckSockets(int seconds);
    // Drives the connection: with untilSent, until nothing is left to send
    // (the socket stays open); without, until the reply handler declares the
    // reply complete. Gives up after idleTimeout seconds without traffic.
    // Closes the socket when it ends if closeAfterPump is set. 1 success.
    int Pump(int untilSent);

    // Places `count` received bytes in the receive buffer exactly as one
    // receive would, and runs the reply handler. For parsers under test and
    // the fuzzers; returns 0 when the buffer cannot grow.
    int AcceptReceived(const void* bytes, uint32_t count);
    // True while something waits to be sent.
    bool HasPendingSend() const;

    uint32_t deadline;  // seconds since 1970 (low 32 bits) after which Pump gives up
    CSockLog* log;      // null: messages are dropped
    int socket;         // -1 when there is none
    int32_t running;
    int32_t closeAfterPump;
    ReplyHandler replyHandler;
    uint32_t sendBufferSize;  // SO_SNDBUF after connecting (kept, not used)
    uint32_t recvBufferSize;  // SO_RCVBUF after connecting (kept, not used)
    int32_t sendGrowth;
    int32_t recvGrowth;
    uint32_t minRecvSpace;
    CBlockList recvList;
    CBlockList sendList;
    uint8_t singleSendBuffer;  // 0: send queue mode; 1: one growing send buffer
    uint8_t singleRecvBuffer;  // 0: receive chain mode; 1: one growing receive buffer
    uint32_t sendFill;         // single send buffer: bytes filled
    int32_t idleTimeout;       // seconds
    uint32_t timedOut;
    uint32_t error;
    int32_t writable;  // the socket has been reported writable: the connection is up
    void* owner;       // for the reply handler

private:
    void CloseSocket();
    // The pass saw the background connect fail: logs the exception with
    // the connect's own error.
    int ConnectFailed();
    // Room for the next receive: a pointer to it and its size, growing the
    // buffer as the mode requires. Null when memory runs out.
    uint8_t* ReceiveSpace(uint32_t* space);
    void Received(uint32_t count);

    // The connect started by ConnectToHost has not yet been seen to
    // complete; connectErrno is its error once it has failed.
    bool connecting = false;
    int connectErrno = 0;
};

// Seconds since 1970, low 32 bits: the clock of the idle deadline.
uint32_t NowSeconds();

}  // namespace net
