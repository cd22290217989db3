#include "UplinkConnection.h"

#include <dirent.h>
#include <netinet/in.h>
#include <shout/shout.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>
#include <string>

namespace service {

namespace {

// Taken around every libshout call that may open a TLS connection's socket.
std::mutex claimMutex;

uint16_t LocalPort(int fd) {
    sockaddr_storage where{};
    socklen_t length = sizeof where;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
    if (where.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    if (where.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port);
    return 0;
}

// The process's open TCP sockets with their local ports (a number that
// libshout closes and opens again names another socket).
std::set<std::pair<int, uint16_t>> TcpSockets() {
    std::set<std::pair<int, uint16_t>> sockets;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return sockets;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        int fd = atoi(entry->d_name);
        struct stat info {};
        if (fd == dirfd(fds) || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        int type = 0, domain = 0;
        socklen_t length = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
        length = sizeof domain;
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) continue;
        if (domain == AF_INET || domain == AF_INET6) sockets.insert({fd, LocalPort(fd)});
    }
    closedir(fds);
    return sockets;
}

}  // namespace

void InitUplinks() { shout_init(); }

bool UplinkConnection::Fail(const char* what, int code) {
    std::string text = shout_ ? shout_get_error(shout_) : "";
    if (text.empty() || text == "No error") {
        switch (code) {
            case SHOUTERR_NOCONNECT: text = "Couldn't connect"; break;
            case SHOUTERR_SOCKET: text = "Socket error"; break;
            case SHOUTERR_NOTLS: text = "TLS requested but not supported by peer"; break;
            default: text = "libshout error";
        }
    }
    error_ = std::string(what) + ": " + text + " (" + std::to_string(code) + ")";
    if (code == SHOUTERR_NOLOGIN) error_ += ": the server refused the login";
    if (code == SHOUTERR_TLSBADCERT) error_ += ": the server's certificate is not trusted";
    Close();
    return false;
}

bool UplinkConnection::Begin(const StreamInfo& info) {
    Close();
    error_.clear();
    shout_ = shout_new();
    if (!shout_) {
        error_ = "out of memory";
        return false;
    }
    auto check = [this](int code, const char* what) { return code == SHOUTERR_SUCCESS || Fail(what, code); };
    const bool shoutcast = url_.kind == UplinkUrl::Kind::Shoutcast;
    std::string bitrate = std::to_string(info.bitrateKbps);
    std::string rate = std::to_string(info.sampleRate);
    std::string channels = std::to_string(info.channels);
    if (!check(shout_set_host(shout_, url_.host.c_str()), "host") ||
        !check(shout_set_port(shout_, url_.port), "port") ||
        !check(shout_set_protocol(shout_, shoutcast ? SHOUT_PROTOCOL_ICY : SHOUT_PROTOCOL_HTTP), "protocol") ||
        !check(shout_set_content_format(shout_, SHOUT_FORMAT_MP3, SHOUT_USAGE_AUDIO, nullptr), "format") ||
        !check(shout_set_tls(shout_, url_.tls ? SHOUT_TLS_RFC2818 : SHOUT_TLS_DISABLED), "tls") ||
        !check(shout_set_password(shout_, info.password.c_str()), "password") ||
        !check(shout_set_agent(shout_, "TsubameDJ-local-service"), "agent") ||
        !check(shout_set_public(shout_, info.isPublic ? 1 : 0), "public") ||
        !check(shout_set_nonblocking(shout_, 1), "nonblocking"))
        return false;
    if (!shoutcast) {
        if (!check(shout_set_user(shout_, url_.user.c_str()), "user") ||
            !check(shout_set_mount(shout_, info.mount.c_str()), "mount"))
            return false;
    }
    if (url_.tls && !caFile_.empty() && !check(shout_set_ca_file(shout_, caFile_.c_str()), "CA file")) return false;
    // Empty texts are left out rather than sent as empty headers.
    const std::pair<const char*, const std::string*> meta[] = {{SHOUT_META_NAME, &info.name},
                                                               {SHOUT_META_GENRE, &info.genre},
                                                               {SHOUT_META_DESCRIPTION, &info.description},
                                                               {SHOUT_META_URL, &info.url}};
    for (const auto& [key, value] : meta)
        if (!value->empty() && !check(shout_set_meta(shout_, key, value->c_str()), "stream information")) return false;
    if (info.bitrateKbps && !check(shout_set_audio_info(shout_, SHOUT_AI_BITRATE, bitrate.c_str()), "audio info"))
        return false;
    if (info.sampleRate && !check(shout_set_audio_info(shout_, SHOUT_AI_SAMPLERATE, rate.c_str()), "audio info"))
        return false;
    if (info.channels && !check(shout_set_audio_info(shout_, SHOUT_AI_CHANNELS, channels.c_str()), "audio info"))
        return false;
    int code = Noting([this] { return shout_open(shout_); });
    if (code == SHOUTERR_SUCCESS || code == SHOUTERR_BUSY || code == SHOUTERR_RETRY) return true;
    return Fail("connect", code);
}

// libshout ends a TLS connection with a close_notify, after which Icecast
// 2.4.4 keeps the source (and its mount) forever, spinning; a connection
// that simply ends is let go at once. So for TLS the gateway notes which
// socket libshout opens, and shuts it down before libshout closes the
// connection. libshout makes its socket (after one for asking the server
// what it can do) inside shout_open and shout_get_connected, which run here
// until the login is through, under a lock that every connection takes for
// them: a TCP socket that is new after the call is libshout's (more than
// one, say a statistics request made at that very moment, and the
// connection keeps no socket and closes as libshout does).
template <class Call>
int UplinkConnection::Noting(Call call) {
    if (!url_.tls || connected_) return call();
    std::lock_guard<std::mutex> hold(claimMutex);
    auto before = TcpSockets();
    int code = call();
    std::vector<std::pair<int, uint16_t>> opened;
    for (const auto& socket : TcpSockets())
        if (!before.count(socket)) opened.push_back(socket);
    if (opened.size() == 1) {
        socket_ = opened[0].first;
        socketPort_ = opened[0].second;
    }
    connected_ = code == SHOUTERR_CONNECTED;
    return code;
}

int UplinkConnection::Progress() {
    if (!shout_) return -1;
    int code = Noting([this] { return shout_get_connected(shout_); });
    if (code == SHOUTERR_CONNECTED) return 1;
    if (code == SHOUTERR_BUSY || code == SHOUTERR_RETRY) return 0;
    Fail("login", code);
    return -1;
}

bool UplinkConnection::Send(const uint8_t* bytes, size_t length) {
    if (!shout_) return false;
    int code = shout_send(shout_, bytes, length);
    if (code == SHOUTERR_SUCCESS || code == SHOUTERR_BUSY || code == SHOUTERR_RETRY) return true;
    return Fail("send", code);
}

bool UplinkConnection::Push() {
    if (!shout_) return false;
    if (shout_queuelen(shout_) <= 0) return true;
    int code = shout_send(shout_, nullptr, 0);
    if (code == SHOUTERR_SUCCESS || code == SHOUTERR_BUSY || code == SHOUTERR_RETRY) return true;
    return Fail("send", code);
}

size_t UplinkConnection::Queued() const {
    if (!shout_) return 0;
    ssize_t queued = shout_queuelen(shout_);
    return queued > 0 ? size_t(queued) : 0;
}

void UplinkConnection::Close() {
    connected_ = false;
    if (socket_ >= 0) {
        if (LocalPort(socket_) == socketPort_) shutdown(socket_, SHUT_RDWR);
        socket_ = -1;
    }
    if (!shout_) return;
    shout_close(shout_);
    shout_free(shout_);
    shout_ = nullptr;
}

}  // namespace service
