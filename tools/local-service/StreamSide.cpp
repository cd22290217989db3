#include "StreamSide.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TextFunctions.h"

namespace service {

namespace {

// The answer of the probe and the listener query: a status line, a blank
// line and a short body, in one send so that the body arrives with the head.
Outcome SendPlain(int fd, const std::string& body) {
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
    SendAll(fd, reply.data(), reply.size());
    return {200, body.size()};
}

}  // namespace

long StreamSide::ListenersOf(const std::string& xml, const std::string& mount) {
    size_t source = xml.find("<source mount=\"" + XmlEscape(mount) + "\"");
    if (source == std::string::npos) return 0;
    size_t end = xml.find("</source>", source);
    size_t listeners = xml.find("<listeners>", source);
    if (listeners == std::string::npos || (end != std::string::npos && listeners > end)) return 0;
    return strtol(xml.c_str() + listeners + strlen("<listeners>"), nullptr, 10);
}

Outcome StreamSide::Answer(Request& request) {
    const std::string& target = request.target;
    size_t dot = target.rfind('.');
    if (target.size() < 2 || target[0] != '/' || dot == std::string::npos || dot < 2)
        return SendSimple(request.fd, 404, "Not Found", "no such mount\n");
    std::string id = target.substr(1, dot - 1);
    std::string kind = target.substr(dot);
    if (gateway_) {
        if (kind == ".rnx") {
            // The console's login fails at the probe (no space in the body)
            // when the server would refuse the source.
            if (!gateway_->CheckLogin(request, id).empty()) {
                std::string reply = "HTTP/1.0 502 Bad Gateway\r\nContent-Type: text/plain\r\n\r\nrefused";
                SendAll(request.fd, reply.data(), reply.size());
                return {502, 7};
            }
            return Probe(request, id);
        }
        if (kind == ".mp3") return gateway_->Relay(request, id);
        if (kind == ".nln") return SendPlain(request.fd, std::to_string(gateway_->Listeners(id)));
        return SendSimple(request.fd, 404, "Not Found", "no such mount\n");
    }
    if (kind == ".rnx") return Probe(request, id);
    if (!icecastUp_) return SendSimple(request.fd, 503, "Service Unavailable", "the streaming server is not running\n");
    if (kind == ".mp3") return Relay(request);
    if (kind == ".nln") return Listeners(request, id);
    return SendSimple(request.fd, 404, "Not Found", "no such mount\n");
}

Outcome StreamSide::Probe(Request& request, const std::string& id) {
    auto found = offsets_.find(id);
    long offset = found == offsets_.end() ? 0 : found->second;
    return SendPlain(request.fd, std::to_string(offset) + " ");
}

Outcome StreamSide::Relay(Request& request) {
    int ice = ConnectLoopback(icecast_.Port());
    if (ice < 0) return SendSimple(request.fd, 503, "Service Unavailable", "the streaming server is not running\n");
    // The head as the console sent it, line by line, then what came after it.
    std::string head = request.method + " " + request.target + " " + request.version + "\r\n";
    for (const auto& [name, value] : request.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    head += request.rest;
    Outcome outcome{200, request.rest.size()};
    if (!SendAll(ice, head.data(), head.size())) {
        close(ice);
        return {502, 0};
    }
    // Both directions until either side ends: the stream to Icecast, and
    // Icecast's answer (and anything else it says) back to the console.
    char buffer[65536];
    pollfd both[2] = {{request.fd, POLLIN, 0}, {ice, POLLIN, 0}};
    for (;;) {
        if (poll(both, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bool done = false;
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = recv(both[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                done = n == 0 || (errno != EINTR && errno != EAGAIN);
                continue;
            }
            if (!SendAll(both[1 - i].fd, buffer, size_t(n))) done = true;
            if (i == 0) outcome.bytes += uint64_t(n);
        }
        if (done) break;
    }
    // The console learns of the end at its next send: its connection closes
    // here, in Serve.
    shutdown(ice, SHUT_RDWR);
    close(ice);
    return outcome;
}

std::string StreamSide::AdminPage(const std::string& path) {
    int fd = ConnectLoopback(icecast_.Port());
    if (fd < 0) return "";
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string user = icecast_.AdminUser() + ":" + icecast_.AdminPassword();
    std::string credential(size_t(net::Base64Length(uint32_t(user.size()), 0)), '\0');
    credential.resize(net::Base64Encode(reinterpret_cast<const uint8_t*>(user.data()), uint32_t(user.size()),
                                        credential.data(), 0));
    std::string request = "GET " + path + " HTTP/1.0\r\nAuthorization: Basic " + credential + "\r\n\r\n";
    std::string reply;
    if (SendAll(fd, request.data(), request.size())) {
        char buffer[16384];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, size_t(n));
    }
    close(fd);
    size_t body = reply.find("\r\n\r\n");
    if (reply.compare(0, 12, "HTTP/1.0 200") != 0 && reply.compare(0, 12, "HTTP/1.1 200") != 0) return "";
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

Outcome StreamSide::Listeners(Request& request, const std::string& id) {
    std::string stats = AdminPage("/admin/stats");
    return SendPlain(request.fd, std::to_string(ListenersOf(stats, "/" + id + ".mp3")));
}

}  // namespace service
