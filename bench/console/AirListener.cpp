/*
 * Opens a loopback TCP connection to a mount, sends an HTTP/1.0 GET and waits for a reply head
 * holding " 200". A background thread then reads the stream, counts its bytes, optionally copies
 * them to a file and feeds them to a BurstDetector. Onsets are appended under the mutex, which
 * Onsets also takes to copy them. Start retries until the timeout; Stop sets the flag and joins
 * the thread. MatchBursts pairs written burst times with those onsets.
 */
#include "AirListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "BurstDetector.h"
#include "TestSignal.h"

namespace onair {

namespace {

// Returns a connected socket, or -1 after closing any socket whose connect failed.
int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and reads the reply head; true on 200.
bool Tune(int fd, const std::string& mount) {
    const std::string request = "GET /" + mount + " HTTP/1.0\r\nUser-Agent: onair-measure\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
    std::string head;
    char c;
    // Reads one byte at a time so nothing after the blank line is consumed; stream bytes are left
    // for Run. Each byte waits at most 3 s, and the head is capped at 8192 bytes.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0 || recv(fd, &c, 1, 0) != 1) return false;
        head += c;
    }
    return head.find(" 200") != std::string::npos;
}

}  // namespace

bool AirListener::Start(uint16_t port, const std::string& mount, int timeoutMs, const std::string& copy) {
    const double end = Now() + timeoutMs / 1000.0;
    while (Now() < end) {
        int fd = Connect(port);
        if (fd >= 0 && Tune(fd, mount)) {
            stopping_ = false;
            // The thread owns the copy file and closes it; a failed fopen yields nullptr, so
            // nothing is copied.
            thread_ = std::thread(&AirListener::Run, this, fd, copy.empty() ? nullptr : fopen(copy.c_str(), "wb"));
            return true;
        }
        if (fd >= 0) close(fd);
        usleep(200000);
    }
    return false;
}

void AirListener::Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<double> AirListener::Onsets() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return onsets_;
}

void AirListener::Run(int fd, FILE* copy) {
    BurstDetector detector;
    uint8_t buffer[16384];
    while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        // The 200 ms poll lets Stop be noticed even when no data arrives.
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // End of stream or a read error ends the thread.
        if (n <= 0) break;
        const double arrived = Now();
        bytes_ += uint64_t(n);
        if (copy) fwrite(buffer, 1, size_t(n), copy);
        std::vector<double> found = detector.Feed(buffer, size_t(n), arrived);
        frames_ = detector.Frames();
        if (!found.empty()) {
            std::lock_guard<std::mutex> hold(mutex_);
            onsets_.insert(onsets_.end(), found.begin(), found.end());
        }
    }
    if (copy) fclose(copy);
    close(fd);
}

namespace {
constexpr double kStampSlack = 0.002;
}  // namespace

std::vector<double> MatchBursts(const std::vector<double>& written, const std::vector<double>& onsets, double from,
                                double to, int* missed) {
    std::vector<double> latencies;
    *missed = 0;
    for (double w : written) {
        if (w < from || w >= to) continue;
        // A recorder can have the burst as the pipe source reads it: the
        // two stamps are taken on different threads, a little apart.
        auto first = std::lower_bound(onsets.begin(), onsets.end(), w - kStampSlack);
        // lower_bound needs onsets in ascending order, which arrival order gives. For w = 10.000,
        // an onset at 9.999 gives a latency of -0.001; if the first onset is at 11.2, the burst is
        // missed.
        if (first != onsets.end() && *first - w < 1.0)
            latencies.push_back(*first - w);
        else
            ++*missed;
    }
    return latencies;
}

}  // namespace onair
