// One source connection to the DJ's server through libshout, never
// blocking: connecting, logging in and sending make progress on each call,
// so that the thread that owns it keeps reading the console meanwhile.
// One owner thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "UplinkUrl.h"

struct shout;

namespace service {

// The stream as the server is to show it; texts in UTF-8.
struct StreamInfo {
    std::string mount;  // "/ID.mp3" for Icecast
    std::string password;
    std::string name, genre, description, url;
    unsigned bitrateKbps = 0, sampleRate = 0, channels = 0;
    bool isPublic = true;
};

class UplinkConnection {
public:
    UplinkConnection(const UplinkUrl& url, std::string caFile) : url_(url), caFile_(std::move(caFile)) {}
    ~UplinkConnection() { Close(); }
    UplinkConnection(const UplinkConnection&) = delete;
    UplinkConnection& operator=(const UplinkConnection&) = delete;

    // Starts connecting and logging in as `info`. False (with Error() set)
    // when it failed at once.
    bool Begin(const StreamInfo& info);
    // 1 logged in, 0 still on the way, -1 failed (Error() says why).
    int Progress();
    // Sends (or queues inside libshout) `length` bytes; false when the
    // connection has failed.
    bool Send(const uint8_t* bytes, size_t length);
    // Pushes queued bytes on; false when the connection has failed.
    bool Push();
    // Bytes waiting to go.
    size_t Queued() const;
    void Close();
    std::string Error() const { return error_; }

private:
    bool Fail(const char* what, int code);
    // Runs a libshout call that may open its socket, noting the socket of a
    // TLS connection.
    template <class Call>
    int Noting(Call call);

    UplinkUrl url_;
    std::string caFile_;
    shout* shout_ = nullptr;
    std::string error_;
    int socket_ = -1;            // libshout's socket, once known (TLS only)
    uint16_t socketPort_ = 0;    // its local port, to know it is still ours
    bool connected_ = false;
};

// One-time libshout set-up; call before the first connection.
void InitUplinks();

}  // namespace service
