// fake-icecast -c CONFIG: a stand-in for Icecast 2.4's start-up, run by
// IcecastProcess in place of icecast2. Like Icecast it listens on the
// configuration's port at once, sets up its statistics a moment later, and
// crashes on a connection that comes before then. The first time it runs
// with TSBDJ_FAKE_ICECAST_MARK naming a file that is not there yet, it
// makes the file and takes a second to set up, as Icecast can on a busy
// machine; otherwise it is ready at once. Once ready, every request is
// answered with statistics that list the counters Icecast's list ends with.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The text between the first <tag> and </tag> of `xml`, or "".
std::string Element(const std::string& xml, const std::string& tag) {
    size_t begin = xml.find("<" + tag + ">");
    if (begin == std::string::npos) return "";
    begin += tag.size() + 2;
    size_t end = xml.find("</" + tag + ">", begin);
    return end == std::string::npos ? "" : xml.substr(begin, end - begin);
}

int Listen(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 16) != 0) return -1;
    return fd;
}

// Slow the first time the mark file is named and missing.
bool SlowThisTime() {
    const char* mark = getenv("TSBDJ_FAKE_ICECAST_MARK");
    if (!mark || !*mark || access(mark, F_OK) == 0) return false;
    std::ofstream(mark) << "started slowly\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "-c") != 0) {
        fprintf(stderr, "usage: fake-icecast -c CONFIG\n");
        return 2;
    }
    std::stringstream config;
    config << std::ifstream(argv[2]).rdbuf();
    const int port = atoi(Element(config.str(), "port").c_str());
    int listener = port > 0 ? Listen(uint16_t(port)) : -1;
    if (listener < 0) {
        fprintf(stderr, "fake-icecast: cannot listen on the port of %s\n", argv[2]);
        return 1;
    }

    const auto ready = std::chrono::steady_clock::now() + std::chrono::milliseconds(SlowThisTime() ? 1000 : 0);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ready - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) == 1) {
            fprintf(stderr, "fake-icecast: a connection before the statistics were set up\n");
            _exit(70);
        }
    }

    // Until it is ended: each request gets the statistics.
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        char request[4096];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) == 1 && recv(fd, request, sizeof request, 0) < 0) {
        }
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<?xml version=\"1.0\"?>\n<icestats><connections>0"
            "</connections><listener_connections>0</listener_connections></icestats>\n";
        if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
        }
        close(fd);
    }
}
