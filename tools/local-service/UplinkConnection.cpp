#include "UplinkConnection.h"

#include <shout/shout.h>

#include <string>

namespace service {

void InitUplinks() { shout_init(); }

bool UplinkConnection::Fail(const char* what, int code) {
    error_ = std::string(what) + ": " + (shout_ ? shout_get_error(shout_) : "libshout") + " (" +
             std::to_string(code) + ")";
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
        !check(shout_set_port(shout_, url_.SourcePort()), "port") ||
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
    int code = shout_open(shout_);
    if (code == SHOUTERR_SUCCESS || code == SHOUTERR_BUSY || code == SHOUTERR_RETRY) return true;
    return Fail("connect", code);
}

int UplinkConnection::Progress() {
    if (!shout_) return -1;
    int code = shout_get_connected(shout_);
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
    if (!shout_) return;
    shout_close(shout_);
    shout_free(shout_);
    shout_ = nullptr;
}

}  // namespace service
