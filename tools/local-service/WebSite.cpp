#include "WebSite.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace service {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string ContentType(const std::string& file) {
    size_t dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
    if (ext == "txt") return "text/plain";
    if (ext == "html" || ext == "htm") return "text/html; charset=UTF-8";
    if (ext == "css") return "text/css";
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

std::string WebSite::FileFor(const std::string& target) const {
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path[0] != '/') return "";
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0) {
            decoded += char(HexValue(path[i + 1]) << 4 | HexValue(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    // No zero bytes, and no segment that climbs out of the root.
    if (decoded.find('\0') != std::string::npos) return "";
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        if (decoded.compare(start, end - start, "..") == 0) return "";
        start = end + 1;
    }
    return root_ + decoded;
}

Outcome WebSite::Answer(Request& request) {
    bool headOnly = request.method == "HEAD";
    std::string file = FileFor(request.target);
    if (file.empty()) return SendSimple(request.fd, 400, "Bad Request", "bad path\n", headOnly);
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        file += file.back() == '/' ? "index.html" : "/index.html";
    }
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        return SendSimple(request.fd, 404, "Not Found", "not found\n", headOnly);
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + ContentType(file) +
                       "\r\nContent-Length: " + std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n";
    Outcome outcome{200, 0};
    if (SendAll(request.fd, head.data(), head.size()) && !headOnly) {
        off_t offset = 0;
        while (offset < info.st_size) {
            ssize_t sent = sendfile(request.fd, fd, &offset, size_t(info.st_size - offset));
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) break;
        }
        outcome.bytes = uint64_t(offset);
    }
    close(fd);
    return outcome;
}

}  // namespace service
