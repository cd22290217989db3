#include "UplinkUrl.h"

#include <cstdlib>

namespace service {

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool PercentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || Hex(in[i + 1]) < 0 || Hex(in[i + 2]) < 0) return false;
        out += char(Hex(in[i + 1]) << 4 | Hex(in[i + 2]));
        i += 2;
    }
    return out.find('\0') == std::string::npos;
}

}  // namespace

namespace {

// "host:port", with an IPv6 address in brackets.
std::string Authority(const std::string& host, uint16_t port) {
    std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return name + ":" + std::to_string(port);
}

}  // namespace

std::string UplinkUrl::Printable() const {
    std::string scheme = kind == Kind::Shoutcast ? "shoutcast" : tls ? "icecast+tls" : "icecast";
    std::string who = kind == Kind::Shoutcast ? "" : user + "@";
    return scheme + "://" + who + Authority(host, port) + mount;
}

std::string UplinkUrl::ListenUrl(const std::string& forMount) const {
    return std::string(tls ? "https" : "http") + "://" + Authority(host, port) + forMount;
}

bool ParseUplinkUrl(const std::string& text, UplinkUrl& url, std::string& why) {
    url = UplinkUrl{};
    size_t colon = text.find("://");
    if (colon == std::string::npos) {
        why = "no scheme (icecast://, icecast+tls:// or shoutcast://)";
        return false;
    }
    std::string scheme = text.substr(0, colon);
    if (scheme == "icecast") {
    } else if (scheme == "icecast+tls") {
        url.tls = true;
    } else if (scheme == "shoutcast") {
        url.kind = UplinkUrl::Kind::Shoutcast;
    } else {
        why = "unknown scheme \"" + scheme + "\"";
        return false;
    }
    std::string rest = text.substr(colon + 3);
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash);
    if (path.find_first_of("?#") != std::string::npos) {
        why = "a query or fragment has no meaning here";
        return false;
    }
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        size_t split = credentials.find(':');
        std::string user = credentials.substr(0, split);
        std::string password = split == std::string::npos ? "" : credentials.substr(split + 1);
        if (!PercentDecode(user, url.user) || !PercentDecode(password, url.password)) {
            why = "bad percent-encoding in the user or password";
            return false;
        }
        if (url.user.empty()) url.user = "source";
    }
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) {
            why = "unclosed [ in the host";
            return false;
        }
        url.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                why = "junk after the host";
                return false;
            }
            portText = authority.substr(close + 2);
        }
    } else {
        size_t portColon = authority.rfind(':');
        url.host = authority.substr(0, portColon);
        if (portColon != std::string::npos) portText = authority.substr(portColon + 1);
    }
    if (url.host.empty()) {
        why = "no host";
        return false;
    }
    if (!portText.empty() || authority.back() == ':') {
        char* end = nullptr;
        long port = strtol(portText.c_str(), &end, 10);
        if (portText.empty() || *end || port < 1 || port > 65535 ||
            (url.kind == UplinkUrl::Kind::Shoutcast && port == 65535)) {
            why = "bad port \"" + portText + "\"";
            return false;
        }
        url.port = uint16_t(port);
    }
    if (path.size() > 1) url.mount = path;
    return true;
}

}  // namespace service
