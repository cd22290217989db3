/*
 * Runs one polled TCP client connection. ConnectToHost resolves an IPv4 address and starts a
 * connect that finishes in the background. SetSendData only queues bytes. CheckSockets runs one
 * poll pass that notes the end of the connect, sends with SendData and receives with RecvData.
 * Pump repeats those passes until the send queue is empty or the reply handler clears running, and
 * stops on an error or once the idle deadline passes. Each direction keeps its bytes in a
 * CBlockList, either as a chain of blocks or as one block that is replaced by a larger copy when
 * it runs short.
 */
#include "SockClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "SockLog.h"

namespace net {

namespace {
// Extra bytes added each time a buffer grows. A single buffer starts at twice this, 131072 bytes.
constexpr uint32_t kDefaultGrowth = 65536;
}

// Pump compares against this value through a signed difference, so the 32-bit truncation does no
// harm when it wraps.
uint32_t NowSeconds() { return uint32_t(time(nullptr)); }

// Both directions start in chain mode. closeAfterPump is 1, so Pump closes the socket when it ends
// unless the owner clears it.
CSockClient::CSockClient()
    : deadline(0),
      log(nullptr),
      socket(-1),
      running(0),
      closeAfterPump(1),
      replyHandler(nullptr),
      sendBufferSize(0),
      recvBufferSize(0),
      sendGrowth(kDefaultGrowth),
      recvGrowth(kDefaultGrowth),
      minRecvSpace(256),
      singleSendBuffer(0),
      singleRecvBuffer(0),
      sendFill(0),
      idleTimeout(30),
      timedOut(0),
      error(0),
      writable(0),
      owner(nullptr) {}

// Reset keeps the memory of single buffers, so both lists are cleared afterwards to release it.
CSockClient::~CSockClient() {
    Reset();
    recvList.Clear();
    sendList.Clear();
}

// Clearing connecting and connectErrno keeps a later pass from treating the next socket as a
// connect still under way.
void CSockClient::CloseSocket() {
    if (socket != -1) close(socket);
    socket = -1;
    connecting = false;
    connectErrno = 0;
}

// In single-buffer mode the block survives and only its position and sendFill are rewound, so the
// next connection reuses the allocation. In chain mode every block is freed.
void CSockClient::Reset() {
    CloseSocket();
    sendBufferSize = 0;
    recvBufferSize = 0;
    if (singleSendBuffer) {
        if (sendList.head) sendList.head->position = 0;
        sendFill = 0;
    } else {
        sendList.Clear();
    }
    if (singleRecvBuffer) {
        if (recvList.head) recvList.head->position = 0;
    } else {
        recvList.Clear();
    }
    timedOut = 0;
    writable = 0;
}

int CSockClient::ConnectToHost(const char* host, uint16_t port) {
    Reset();
    // Single buffers are allocated before the name lookup, so a memory failure returns code 1, the
    // same code as an unknown host.
    if (singleSendBuffer && !sendList.head) {
        if (!sendList.Append(2 * uint32_t(sendGrowth))) return 1;
        sendFill = 0;
    }
    if (singleRecvBuffer && !recvList.head) {
        if (!recvList.Append(2 * uint32_t(recvGrowth))) return 1;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The hints allow only IPv4 stream results, so the first result's ai_addr is a sockaddr_in and
    // copying sizeof address bytes fits.
    if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        if (found) freeaddrinfo(found);
        if (log) LogPrintf(log, 107, "ConnectToHost: Can't get the host.");
        return 1;
    }
    sockaddr_in address{};
    memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    // getaddrinfo was given no service, so the port comes from the argument here.
    address.sin_family = AF_INET;
    address.sin_port = htons(port);

    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket == -1) {
        if (log) LogPrintf(log, 131, "ConnectToHost: Can't create a socket.");
        return 2;
    }
    int one = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        if (log) LogPrintf(log, 146, "ConnectToHost: Can't set NODELAY.");
        CloseSocket();
        return 3;
    }
    int nonBlocking = 1;
    if (ioctl(socket, FIONBIO, &nonBlocking) != 0) {
        if (log) LogPrintf(log, 166, "ConnectToHost: Can't set NONBLOCK.");
        CloseSocket();
        return 4;
    }
    // EINPROGRESS means the connect continues in the background. Any other error is an immediate
    // failure, code 9.
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        if (log) LogPrintf(log, 172, "ConnectToHost: Can't connect. Err: %s, IP: %s", strerror(errno), host);
        CloseSocket();
        return 9;
    }
    // Back to blocking mode; the connect completes in the background and the
    // first poll that reports the socket writable marks the connection up.
    nonBlocking = 0;
    if (ioctl(socket, FIONBIO, &nonBlocking) != 0) {
        if (log) LogPrintf(log, 178, "ConnectToHost: Can't set NONBLOCK.");
        CloseSocket();
        return 4;
    }
    int size = 0;
    socklen_t sizeLength = sizeof size;
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &sizeLength) != 0) {
        if (log) LogPrintf(log, 210, "ConnectToHost: Can't obtain socket send buffer size.");
        CloseSocket();
        return 10;
    }
    sendBufferSize = uint32_t(size);
    sizeLength = sizeof size;
    if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength) != 0) {
        if (log) LogPrintf(log, 216, "ConnectToHost: Can't obtain socket recv buffer size.");
        CloseSocket();
        return 11;
    }
    recvBufferSize = uint32_t(size);
    // While connecting is set, CheckSockets also watches POLLOUT, so the end of the connect is
    // seen even when nothing is queued.
    connecting = true;
    return 0;
}

// In chain mode each call appends its own block of exactly `length` bytes. In single mode bytes go
// after sendFill. When they do not fit, a block of old length + growth + length replaces the old
// one. Example: a 131072-byte block with sendFill 131000 and 100 new bytes has 72 free, so a
// 196708-byte block takes its place. The sizes are summed in 64 bits, so a total past UINT32_MAX
// fails instead of wrapping.
int CSockClient::SetSendData(const void* bytes, uint32_t length) {
    if (socket == -1) {
        if (log) LogPrintf(log, kNoCode, "SetSendData: Already disconnected.");
        return 0;
    }
    // Zero bytes succeed without touching the buffers, but only after the socket check.
    if (length == 0) return 1;
    if (!singleSendBuffer) {
        Block* block = sendList.Append(length);
        if (!block) {
            if (log) LogPrintf(log, kNoCode, "SetSendData: Not enough memory.");
            return 0;
        }
        memcpy(block->data, bytes, length);
        return 1;
    }
    Block* block = sendList.head;
    if (!block) {
        uint64_t size = uint64_t(uint32_t(sendGrowth)) + length;
        block = size <= UINT32_MAX ? sendList.Append(uint32_t(size)) : nullptr;
        if (!block) {
            if (log) LogPrintf(log, kNoCode, "SetSendData: Not enough memory.");
            return 0;
        }
        sendFill = 0;
    } else if (block->length - sendFill < length) {
        uint64_t size = uint64_t(block->length) + uint32_t(sendGrowth) + length;
        Block* grown = size <= UINT32_MAX ? sendList.Append(uint32_t(size)) : nullptr;
        if (!grown) {
            if (log) LogPrintf(log, kNoCode, "SetSendData: Not enough memory.");
            return 0;
        }
        // The bytes already sent are copied too, so the copied send position still points at the
        // same unsent byte.
        memcpy(grown->data, block->data, sendFill);
        grown->position = block->position;
        sendList.Remove(block);
        block = grown;
    }
    memcpy(block->data + sendFill, bytes, length);
    sendFill += length;
    return 1;
}

int CSockClient::SetSendText(const char* text) { return SetSendData(text, uint32_t(strlen(text))); }

bool CSockClient::HasPendingSend() const {
    const Block* head = sendList.head;
    if (!head) return false;
    // In chain mode SendData removes each drained block, so any remaining block holds unsent
    // bytes.
    return singleSendBuffer ? head->position < sendFill : true;
}

int CSockClient::SendData() {
    Block* head = sendList.head;
    if (!head) return 1;
    uint32_t end = singleSendBuffer ? sendFill : head->length;
    if (head->position >= end) return 1;
    // In queue mode everything queued goes out in one call, however many
    // blocks (a tick's MP3 frames) it spans: the bytes on the wire are the
    // same, the system calls fewer.
    iovec pieces[64];
    // At most 64 blocks go in one call. Later blocks wait for the next SendData.
    int count = 0;
    if (singleSendBuffer) {
        pieces[count++] = {head->data + head->position, end - head->position};
    } else {
        for (Block* b = head; b && count < 64; b = b->next)
            if (b->position < b->length) pieces[count++] = {b->data + b->position, b->length - b->position};
    }
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = size_t(count);
    // Non-blocking send even though the socket is in blocking mode: the
    // poll said there is room, and a peer that stops reading must not hang
    // the thread inside send.
    ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        // A full socket buffer or an interrupted call counts as success with nothing sent.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
        if (log) LogPrintf(log, kNoCode, "SendData: Send error.(%s)", strerror(errno));
        return 0;
    }
    deadline = NowSeconds() + uint32_t(idleTimeout);
    if (singleSendBuffer) {
        head->position += uint32_t(sent);
        // Once everything is sent, the buffer is rewound so new data starts at offset 0 again.
        if (head->position >= sendFill) {
            head->position = 0;
            sendFill = 0;
        }
        return 1;
    }
    // The sent count is taken from the blocks in order. Example: blocks with 100 and 50 unsent
    // bytes and 120 sent: the first is removed and the second's position moves to 20.
    uint32_t left = uint32_t(sent);
    while (left > 0 && sendList.head) {
        Block* b = sendList.head;
        uint32_t taken = b->length - b->position < left ? b->length - b->position : left;
        b->position += taken;
        left -= taken;
        if (b->position >= b->length) sendList.Remove(b);
    }
    return 1;
}

// In chain mode a new block of recvGrowth is appended when the tail has fewer than minRecvSpace
// free bytes. In single mode the block is replaced by one recvGrowth larger that holds the
// received bytes. Example: length 131072, position 130900: 172 < 256 free, so a 196608-byte block
// takes over. If that allocation fails, the old block stays and null is returned.
uint8_t* CSockClient::ReceiveSpace(uint32_t* space) {
    Block* block;
    if (!singleRecvBuffer) {
        block = recvList.tail;
        if (!block || block->length - block->position < minRecvSpace) block = recvList.Append(uint32_t(recvGrowth));
    } else {
        block = recvList.head;
        if (!block) {
            block = recvList.Append(2 * uint32_t(recvGrowth));
        } else if (block->length - block->position < minRecvSpace) {
            uint64_t size = uint64_t(block->length) + uint32_t(recvGrowth);
            Block* grown = size <= UINT32_MAX ? recvList.Append(uint32_t(size)) : nullptr;
            if (grown) {
                memcpy(grown->data, block->data, block->position);
                grown->position = block->position;
                recvList.Remove(block);
            }
            block = grown;
        }
    }
    if (!block) return nullptr;
    // The last byte of a block is never filled, so that a parser can always
    // put a terminating zero after the received bytes.
    uint32_t free = block->length - block->position;
    // Fewer than two free bytes leave nothing once the terminator byte is kept back, so this is
    // reported like a memory failure.
    if (free < 2) return nullptr;
    *space = free - 1;
    return block->data + block->position;
}

void CSockClient::Received(uint32_t count) {
    // This is the block ReceiveSpace handed out: the head in single mode, the tail in chain mode.
    Block* block = singleRecvBuffer ? recvList.head : recvList.tail;
    block->position += count;
    deadline = NowSeconds() + uint32_t(idleTimeout);
    // A nonzero answer from the handler ends Pump's loop at its next check.
    if (replyHandler && replyHandler(*this)) running = 0;
}

int CSockClient::RecvData() {
    uint32_t space = 0;
    uint8_t* into = ReceiveSpace(&space);
    if (!into) {
        if (log) LogPrintf(log, kNoCode, "RecvData: Not enough memory for recv buffer.");
        return 0;
    }
    ssize_t count = recv(socket, into, space, MSG_DONTWAIT);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
        writable = 0;
        if (log) LogPrintf(log, kNoCode, "RecvData: Recv error.(%s)", strerror(errno));
        return 0;
    }
    // Zero bytes means the peer closed. The log shows the head block's size, its fill and its
    // first four bytes read as a little-endian number.
    if (count == 0) {
        writable = 0;
        if (log) {
            const Block* head = recvList.head;
            unsigned long length = head ? head->length : 0;
            unsigned long position = head ? head->position : 0;
            unsigned long first = 0;
            if (head && head->position > 4)
                first = uint32_t(head->data[0]) | uint32_t(head->data[1]) << 8 | uint32_t(head->data[2]) << 16 |
                        uint32_t(head->data[3]) << 24;
            LogPrintf(log, kNoCode, "RecvData: Be disconnected. (BS:%lu, RP:%lu, CL:0x%lx)", length, position, first);
        }
        return 0;
    }
    Received(uint32_t(count));
    return 1;
}

int CSockClient::AcceptReceived(const void* bytes, uint32_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    // Each chunk is limited to the space of one ReceiveSpace call, so a large input grows the
    // buffer step by step and the handler runs once per chunk.
    while (count > 0) {
        uint32_t space = 0;
        uint8_t* into = ReceiveSpace(&space);
        if (!into) return 0;
        uint32_t n = count < space ? count : space;
        memcpy(into, from, n);
        Received(n);
        from += n;
        count -= n;
    }
    return 1;
}

int CSockClient::ConnectFailed() {
    // SO_ERROR is read only once and kept, so repeated calls report the same error. An unreadable
    // or zero code is reported as ECONNREFUSED.
    if (!connectErrno) {
        int code = 0;
        socklen_t length = sizeof code;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &code, &length) != 0 || code == 0) code = ECONNREFUSED;
        connectErrno = code;
    }
    errno = connectErrno;
    if (log) LogPrintf(log, kNoCode, "CheckSockets: Exception error. (%s)", strerror(errno));
    error = 1;
    return 0;
}

int CSockClient::CheckSockets(int seconds) {
    // poll in place of select: the same three sets, without a limit on the
    // descriptor number. A socket that is gone counts as a failed select.
    if (socket == -1) return 1;
    pollfd entry{};
    entry.fd = socket;
    // While the connect is under way the pass also watches for its end, so
    // that a refusal is told apart from a failure of an established
    // connection even when nothing waits to be sent.
    bool sending = HasPendingSend();
    entry.events = POLLIN | POLLPRI | (sending || connecting ? POLLOUT : 0);
    int ready = poll(&entry, 1, seconds * 1000);
    // A time-out, a poll failure or POLLNVAL returns 1 having done nothing, which leaves the
    // decision to Pump's deadline.
    if (ready <= 0 || (entry.revents & POLLNVAL)) return 1;
    bool failed = entry.revents & (POLLERR | POLLHUP);
    if (connecting) {
        // A failed background connect lands in the exception set, as
        // select reports it; the socket was never writable.
        if (failed) return ConnectFailed();
        // POLLOUT without an error means the background connect has completed.
        if (entry.revents & POLLOUT) connecting = false;
    }
    if (entry.revents & POLLPRI) {
        if (log) LogPrintf(log, kNoCode, "CheckSockets: Exception error. (%s)", strerror(errno));
        error = 1;
        return 0;
    }
    // select reports a failed or closed socket as readable and writable;
    // the receive or send then tells why.
    if (sending && (entry.revents & (POLLOUT | POLLERR | POLLHUP))) {
        // Once set, writable is cleared only by a failed or ended receive, or by Reset.
        writable = 1;
        if (!SendData()) {
            error = 1;
            return 0;
        }
    }
    // On POLLERR or POLLHUP the receive still runs, so recv reports the error or the close.
    if ((entry.revents & POLLIN) || failed) {
        if (!RecvData()) {
            error = 1;
            return 0;
        }
    }
    return 1;
}

// Each round makes a pass that only looks, then checks the send goal, then makes a pass that waits
// up to 5 s, then checks the deadline. A 0 is returned on an error, on a time-out, or when the
// socket is gone with sending unfinished.
int CSockClient::Pump(int untilSent) {
    deadline = NowSeconds() + uint32_t(idleTimeout);
    error = 0;
    running = 1;
    for (;;) {
        if (socket == -1) {
            // Nothing can move without a socket: fail now rather than
            // waiting out the idle time-out.
            error = 1;
            // Without a socket, untilSent still returns 1 when nothing waits to be sent, although
            // error is set.
            if (untilSent && !HasPendingSend()) return 1;
            break;
        }
        CheckSockets(0);
        if (untilSent && !HasPendingSend()) return 1;
        if (error || !running) break;
        CheckSockets(5);
        if (error || !running) break;
        // The signed difference survives the 32-bit wrap. Example: deadline 100, now 131 gives 31,
        // so the time-out applies.
        if (int32_t(NowSeconds() - deadline) > 0) {
            running = 0;
            timedOut = 1;
            break;
        }
    }
    if (closeAfterPump) CloseSocket();
    return !timedOut && !error ? 1 : 0;
}

}  // namespace net
