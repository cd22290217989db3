/*
 * Relays TCP connections on the loopback interface between a client and a server listening on
 * serverPort, timing the bytes the client sends. Start binds the listener and starts an accept
 * thread; each accepted client gets its own relay thread with its own connection to the server.
 * Once a client's request head ends, and only if it starts with SOURCE or PUT, the rest of its
 * bytes go to a BurstDetector with their arrival time. Arrival times and detected onsets are kept
 * under resultsMutex_ and copied out by Onsets and Arrivals. Stop sets stopping_, and every thread
 * notices it within its 200 ms poll timeout.
 */
#include "ServerTap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "BurstDetector.h"
#include "TestSignal.h"

namespace onair {

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(port);
    return where;
}

bool SendAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL makes a peer that has closed return an error here instead of raising
        // SIGPIPE.
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

void NoDelay(int fd) {
    int one = 1;
    // Turns off Nagle's delay so small writes go on at once and arrive close to when they were
    // sent.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

bool ServerTap::Start(uint16_t port, uint16_t serverPort) {
    serverPort_ = serverPort;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where = Loopback(port);
    socklen_t size = sizeof where;
    // getsockname reads back the port actually bound, so a port of 0 lets the kernel choose one
    // and port_ reports it.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
        return false;
    }
    port_ = ntohs(where.sin_port);
    stopping_ = false;
    acceptor_ = std::thread(&ServerTap::Accept, this);
    return true;
}

// The acceptor is joined before the swap, so no relay thread can be added after relays_ has been
// taken.
void ServerTap::Stop() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        relays.swap(relays_);
    }
    for (auto& t : relays) t.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
}

std::vector<double> ServerTap::Onsets() const {
    std::lock_guard<std::mutex> hold(resultsMutex_);
    return onsets_;
}

std::vector<double> ServerTap::Arrivals() const {
    std::lock_guard<std::mutex> hold(resultsMutex_);
    return arrivals_;
}

void ServerTap::Accept() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The timeout lets the loop recheck stopping_ even when no client connects.
        if (poll(&p, 1, 200) <= 0) continue;
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> hold(mutex_);
        relays_.emplace_back(&ServerTap::Relay, this, client);
    }
}

// Both directions until either side ends. The source's bytes are stamped
// the moment they are received, before they go on.
void ServerTap::Relay(int client) {
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = Loopback(serverPort_);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        if (server >= 0) close(server);
        close(client);
        return;
    }
    NoDelay(client);
    NoDelay(server);
    BurstDetector detector;
    std::string head;
    bool headDone = false, stream = false;
    uint8_t buffer[65536];
    pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool done = false;
    while (!done && !stopping_) {
        if (poll(both, 2, 200) <= 0) continue;
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = recv(both[i].fd, buffer, sizeof buffer, 0);
            const double arrived = Now();
            if (n <= 0) {
                // Zero is an orderly close by that side; any error other than EINTR or EAGAIN also
                // ends both directions.
                done = n == 0 || (errno != EINTR && errno != EAGAIN);
                continue;
            }
            // Bytes are forwarded before they are inspected, so the analysis adds no delay to the
            // relay.
            if (!SendAll(both[1 - i].fd, buffer, size_t(n))) done = true;
            if (i != 0) continue;
            const uint8_t* body = buffer;
            size_t length = size_t(n);
            if (!headDone) {
                const size_t before = head.size();
                head.append(reinterpret_cast<const char*>(buffer), length);
                const size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos) {
                    // A head over 16384 bytes with no blank line is given up on; stream stays
                    // false, so nothing on this connection is analysed.
                    if (head.size() > 16384) headDone = true;  // no request of ours
                    continue;
                }
                headDone = true;
                stream = head.compare(0, 7, "SOURCE ") == 0 || head.compare(0, 4, "PUT ") == 0;
                // Skips what belongs to the head in this chunk: if 10 head bytes came earlier and
                // the blank line ends at offset 50 of head, body starts 44 bytes into buffer.
                body += end + 4 - before;
                length -= end + 4 - before;
            }
            if (!stream || length == 0) continue;
            std::vector<double> found = detector.Feed(body, length, arrived);
            std::lock_guard<std::mutex> hold(resultsMutex_);
            arrivals_.push_back(arrived);
            onsets_.insert(onsets_.end(), found.begin(), found.end());
        }
    }
    shutdown(server, SHUT_RDWR);
    close(server);
    close(client);
}

}  // namespace onair
