// CHttpClient: one HTTP/1.1 exchange at a time over a CSockClient. Parses a
// URL, sends a request with a fixed set of default header lines, parses the
// response as it arrives (status line, up to 63 header lines, a body framed
// by Content-Length, chunked coding or the server's close), keeps cookies
// from Set-Cookie lines and follows up to six redirects.
//
// Threads: one client belongs to one thread; Request blocks it for the whole
// exchange (each silent stretch up to the connection's 30 s idle time-out).
// Failures return 0 and, with a log attached, leave a line in it.
#pragma once
#include <cstdint>

#include "BlockList.h"
#include "SockClient.h"

namespace net {

class CSockLog;

// One stored cookie: the whole data of one cookieStore block. Four 16-bit
// lengths, then domain, path, name and value, each zero-terminated. The
// block is d + p + n + v + 12 bytes long.
struct CookieRecord {
    uint16_t domainLength;
    uint16_t pathLength;
    uint16_t nameLength;
    uint16_t valueLength;
    // Then domain\0path\0name\0value\0 from offset 8.

    const char* Domain() const { return reinterpret_cast<const char*>(this) + 8; }
    const char* Path() const { return Domain() + domainLength + 1; }
    const char* Name() const { return Path() + pathLength + 1; }
    const char* Value() const { return Name() + nameLength + 1; }
};

static_assert(sizeof(CookieRecord) == 8, "the texts follow the four lengths");

class CHttpClient {
public:
    static constexpr int kMaxHeaders = 63;
    static constexpr uint32_t kUrlSize = 1024;
    static constexpr uint32_t kHostSize = 256;
    static constexpr int kMaxRedirects = 6;

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // GET (bodyLength 0) or POST `url`; extraHeaders are complete lines, each
    // ending in "\r\n", sent unchanged (they replace the default lines they
    // name). Returns the status of the final response, or 0 for a URL over
    // 1,023 characters, another scheme or https, a failed connect, a
    // response that does not complete, a redirect target too long, or a
    // seventh redirect. Afterwards status, reason, FindHeader, body and
    // bodyLength describe the final response.
    int16_t Request(const char* extraHeaders, const char* url, const void* body, uint32_t bodyLength,
                    const char* cookieText);
    // Index of the first header whose name contains `name`, ignoring ASCII
    // case; -1 when none does.
    int FindHeader(const char* name) const;
    const char* HeaderName(int index) const { return headers[index][0]; }
    const char* HeaderValue(int index) const { return headers[index][1]; }

    // The connection's reply handler: parses what has arrived and returns 1
    // once the response is complete.
    static int32_t OnHttpData(CSockClient& connection);
    // Collects the body into one zero-terminated piece; `final` also joins
    // the chunks of a chunked body.
    void FinishBody(bool final);
    // The end of one exchange (Request steps after the pump): stores the
    // cookies and returns the status to act on, or 0. `completed` says
    // whether the reply handler declared the response complete.
    int16_t EndExchange(bool completed);
    // Forgets the previous response before a new one arrives.
    void ResetResponse();
    void StoreSetCookies();
    void BuildCookieHeader();

    uint32_t headerEnd;
    int32_t chunked;
    uint32_t chunkStart;
    int32_t untilClose;
    char* path;
    const char* cookieText;
    CBlockList bodyList;
    CSockLog* log;
    CSockClient connection;
    char url[kUrlSize];
    char host[kHostSize];
    char* cookieLine;
    CBlockList cookieStore;
    const char* statusLine;
    int16_t status;
    const char* reason;
    uint16_t headerCount;
    const char* headers[kMaxHeaders][2];
    const uint8_t* body;
    uint32_t bodyLength;

private:
    // Parses the URL in `url` into host, port and path; false when the
    // client cannot request it.
    bool ParseUrl(uint16_t* port);
    int32_t ParseResponse();
    // Parses the status line and header lines once the header is complete;
    // false while it is not (or when the status line has no reason part).
    bool ParseHeader();
    // Joins the receive list into one zero-terminated block and points the
    // header fields into it again.
    uint8_t* JoinReceived();
    void PointHeaders(const uint8_t* base);
    bool QueueRequest(const char* extraHeaders, const void* bodyBytes, uint32_t length);
    void StoreCookie(const char* domain, const char* cookiePath, const char* name, const char* value);

    // Offsets into the joined receive buffer behind the pointer fields, so
    // that a join that moves the bytes can point them again.
    uint32_t reasonOffset_ = 0;
    uint32_t headerOffsets_[kMaxHeaders][2] = {};
    bool headerParsed_ = false;
    bool unknownCoding_ = false;
};

}  // namespace net
