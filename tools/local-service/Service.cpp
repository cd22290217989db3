/*
 * Serves HTTP on an IPv4 address. Listen binds the socket, and Run accepts each connection and
 * serves it on a detached thread. Serve reads the request head, parses it and hands the Request to
 * the handler registered for its method. The handler answers on the socket and returns an Outcome;
 * Serve then closes the socket and logs one line through Log, which serializes output across
 * threads. The detached threads use this Service, so it has to outlive every connection.
 */
#include "Service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <thread>

namespace service {

namespace {

// A request head larger than this is refused.
constexpr size_t kMaxHead = 64 * 1024;
constexpr int kHeadTimeoutSeconds = 30;

// Spaces and tabs are removed at the start. At the end carriage returns are removed too, so a CRLF
// line loses its \r.
std::string Trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Splits the head (without the blank line) into the request line and headers.
bool ParseHead(const std::string& head, Request& request) {
    // In "GET /a HTTP/1.1" the first space ends the method and the second ends the target. With a
    // single space, the target runs to the end of the line and the version stays empty. Header
    // lines without a colon are skipped, and repeated headers are all kept in order.
    size_t lineEnd = head.find('\n');
    std::string line = Trim(head.substr(0, lineEnd));
    size_t first = line.find(' ');
    if (first == std::string::npos) return false;
    size_t second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    request.version = second == std::string::npos ? "" : line.substr(second + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 1;
    while (pos < head.size()) {
        size_t end = head.find('\n', pos);
        if (end == std::string::npos) end = head.size();
        std::string headerLine = head.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = headerLine.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(Trim(headerLine.substr(0, colon)), Trim(headerLine.substr(colon + 1)));
    }
    return !request.method.empty() && !request.target.empty();
}

const char* ReasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        default: return "Unknown";
    }
}

}  // namespace

std::string Request::Header(const std::string& name) const {
    // Names compare without regard to case, and the first of repeated headers wins. A missing
    // header gives "", as does an empty value.
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "";
}

Outcome SendSimple(int fd, int status, const std::string& reason, const std::string& body, bool headOnly) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                       "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    SendAll(fd, head.data(), head.size());
    if (!headOnly) SendAll(fd, body.data(), body.size());
    // bytes counts only the body, and is 0 when only the head was to be sent.
    return {status, headOnly ? 0 : body.size()};
}

bool Service::Listen(const std::string& addressAndPort) {
    size_t colon = addressAndPort.rfind(':');
    if (colon == std::string::npos) {
        fprintf(stderr, "local-service: --listen wants ADDRESS:PORT, not %s\n", addressAndPort.c_str());
        return false;
    }
    std::string address = addressAndPort.substr(0, colon);
    char* end = nullptr;
    long port = strtol(addressAndPort.c_str() + colon + 1, &end, 10);
    if (*end || port < 0 || port > 65535 || colon + 1 == addressAndPort.size()) {
        fprintf(stderr, "local-service: bad port in %s\n", addressAndPort.c_str());
        return false;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        fprintf(stderr, "local-service: %s is not an IPv4 address\n", address.c_str());
        return false;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 64) != 0) {
        fprintf(stderr, "local-service: cannot listen on %s: %s\n", addressAndPort.c_str(), strerror(errno));
        return false;
    }
    socklen_t length = sizeof where;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
    bound_ = std::string(text) + ":" + std::to_string(ntohs(where.sin_port));
    return true;
}

void Service::Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(logMutex_);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    printf("[%s] %s\n", stamp, line.c_str());
    fflush(stdout);
}

void Service::Run() {
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                // With descriptors exhausted, the pending connection stays queued and accept would
                // fail again at once. The 100 ms pause keeps the loop from spinning. Any other
                // error ends Run.
                if (errno == EMFILE || errno == ENFILE) usleep(100000);
                continue;
            }
            fprintf(stderr, "local-service: accept failed: %s\n", strerror(errno));
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        std::string peer = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
        std::thread(&Service::Serve, this, fd, std::move(peer)).detach();
    }
}

void Service::Serve(int fd, std::string peer) {
    // A client that never finishes its head is dropped after a while.
    timeval limit{kHeadTimeoutSeconds, 0};
    // SO_RCVTIMEO makes each recv wait at most 30 s. A timeout ends the loop just as a closed
    // connection does.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string received;
    size_t headEnd = std::string::npos;
    size_t breakLength = 0;
    char buffer[4096];
    while (headEnd == std::string::npos && received.size() < kMaxHead) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, size_t(n));
        // A blank line of CRLFs or of bare LFs is accepted, whichever comes first. breakLength
        // records its size, so the body starts right after it. The whole buffer is searched again
        // after every recv, because the blank line may straddle two reads.
        size_t crlf = received.find("\r\n\r\n");
        size_t lf = received.find("\n\n");
        if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
            headEnd = crlf;
            breakLength = 4;
        } else if (lf != std::string::npos) {
            headEnd = lf;
            breakLength = 2;
        }
    }
    Request request;
    request.fd = fd;
    request.peer = peer;
    Outcome outcome;
    std::string requestLine;
    if (headEnd == std::string::npos) {
        // Only a head that filled kMaxHead (64 KiB) gets an answer here. A peer that closed or
        // timed out is only logged.
        if (received.size() >= kMaxHead) {
            outcome = SendSimple(fd, 431, ReasonFor(431), "request head too large\n");
            // Read on a little before closing, so that the unread rest of the
            // head does not reset the connection before the answer arrives.
            shutdown(fd, SHUT_WR);
            timeval linger{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger);
            ssize_t n = 0;
            for (size_t drained = 0; drained < kMaxHead && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                drained += size_t(n);
        }
        requestLine = received.empty() ? "(nothing)" : "(incomplete head)";
    } else {
        std::string head = received.substr(0, headEnd);
        // rest holds body bytes that arrived with the head, which a handler has to take before
        // reading the socket further.
        request.rest = received.substr(headEnd + breakLength);
        requestLine = Trim(head.substr(0, head.find('\n')));
        if (!ParseHead(head, request)) {
            outcome = SendSimple(fd, 400, ReasonFor(400), "bad request\n");
        } else {
            timeval none{0, 0};
            // The head's timeout is lifted, so a handler's own reads on the socket can wait
            // indefinitely.
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
            auto it = handlers_.find(request.method);
            if (it != handlers_.end()) outcome = it->second(request);
            else outcome = SendSimple(fd, 501, ReasonFor(501), "method not implemented\n");
        }
    }
    // Serve owns the socket and closes it once the handler has returned.
    close(fd);
    Log(peer + " \"" + requestLine + "\" " + std::to_string(outcome.status) + " " + std::to_string(outcome.bytes));
}

}  // namespace service
