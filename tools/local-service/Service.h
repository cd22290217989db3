// The local service's connection side: one listening socket, one thread per
// accepted connection, the request head read and handed to the handler
// registered for its method (GET and HEAD for the web site; the streaming
// side registers SOURCE). Every request leaves one line in the log.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Loopback.h"

namespace service {

struct Request {
    int fd = -1;            // the connection; the handler may keep using it
    std::string peer;       // "address:port" of the client
    std::string method;     // "GET", "SOURCE", ...
    std::string target;     // as sent, query included
    std::string version;    // "HTTP/1.1", "ICE/1.0", ...
    std::vector<std::pair<std::string, std::string>> headers;
    std::string rest;       // bytes that arrived after the blank line

    // The value of the first header with this name (ASCII case ignored), or "".
    std::string Header(const std::string& name) const;
};

// What a handler reports for the log line.
struct Outcome {
    int status = 0;       // 0: nothing was answered
    uint64_t bytes = 0;   // body bytes sent
};

using Handler = std::function<Outcome(Request&)>;

class Service {
public:
    // Binds and listens on "address:port" (port 0 picks a free one).
    // False, with a reason on standard error, when it cannot.
    bool Listen(const std::string& addressAndPort);
    // The address and port actually bound.
    std::string BoundAddress() const { return bound_; }
    void Handle(const std::string& method, Handler handler) { handlers_[method] = std::move(handler); }
    // Accepts connections until the process ends.
    void Run();

    // Writes one line to standard output, whole, from any thread.
    void Log(const std::string& line);

private:
    void Serve(int fd, std::string peer);

    int listener_ = -1;
    std::string bound_;
    std::map<std::string, Handler> handlers_;
    std::mutex logMutex_;
};

// Sends a complete response with a small text body.
Outcome SendSimple(int fd, int status, const std::string& reason, const std::string& body, bool headOnly = false);

}  // namespace service
