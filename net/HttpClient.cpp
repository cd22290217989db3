/*
 * Performs one HTTP/1.1 exchange at a time over a CSockClient. Request copies the URL, then loops:
 * ParseUrl splits it into host, port and path, BuildCookieHeader composes the Cookie line, the
 * response state is reset, the connection is made and QueueRequest writes the request text. During
 * the pump, OnHttpData, installed as the connection's reply handler, hands the arrived bytes to
 * ParseResponse, which parses the header in place inside the joined receive buffer. It keeps
 * offsets so that PointHeaders can aim the header pointers again after each join. EndExchange
 * stores the Set-Cookie lines and picks the status, and a 3xx status with a Location header
 * rewrites the URL for the next pass.
 */
#include "HttpClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SockLog.h"
#include "TextFunctions.h"

namespace net {

namespace {

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The caller must pass a hex digit; upper and lower case give the same value, so 'c' and 'C' both
// give 12.
uint32_t HexDigit(uint8_t c) {
    if (c <= '9') return c - '0';
    if (c >= 'a') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Leading decimal digits (after spaces) as an unsigned number, held at
// UINT32_MAX when larger: a length that does not fit never completes.
uint32_t ParseLength(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    // The 64-bit accumulator cannot wrap, because value is at most UINT32_MAX before each step;
    // "4294967296" reaches its last digit and returns UINT32_MAX.
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + uint32_t(*text - '0');
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return uint32_t(value);
}

// statusLine and reason point here instead of null until a status line has been parsed.
const char kEmpty[] = "";

}  // namespace

CHttpClient::CHttpClient()
    : headerEnd(0),
      chunked(0),
      chunkStart(0),
      untilClose(0),
      path(nullptr),
      cookieText(nullptr),
      log(nullptr),
      url{},
      host{},
      cookieLine(nullptr),
      statusLine(kEmpty),
      status(0),
      reason(kEmpty),
      headerCount(0),
      headers{},
      body(nullptr),
      bodyLength(0) {
    // path starts at the empty url, so the cookie code never reads a null path before a URL is
    // parsed.
    path = url;
    connection.owner = this;
    connection.replyHandler = &CHttpClient::OnHttpData;
}

CHttpClient::~CHttpClient() {
    // cookieLine comes from strdup in BuildCookieHeader, so it is released with free.
    free(cookieLine);
    cookieStore.Clear();
    bodyList.Clear();
}

int CHttpClient::FindHeader(const char* name) const {
    for (int i = 0; i < headerCount; ++i)
        if (FindTextNoCase(headers[i][0], name)) return i;
    return -1;
}

void CHttpClient::ResetResponse() {
    // headerCount 0 hides the stale header pointers, and headerParsed_ false makes ParseResponse
    // parse a fresh header.
    headerCount = 0;
    status = 0;
    headerEnd = 0;
    bodyLength = 0;
    untilClose = 0;
    chunked = 0;
    chunkStart = 0;
    bodyList.Clear();
    body = nullptr;
    statusLine = kEmpty;
    reason = kEmpty;
    headerParsed_ = false;
    unknownCoding_ = false;
}

bool CHttpClient::ParseUrl(uint16_t* port) {
    char* p;
    if (strncmp(url, "http://", 7) == 0) {
        p = url + 7;
        *port = 80;
    } else {
        // "https://" is recognised (port 443) but there is no secure
        // transport to carry it; every other scheme is refused as well.
        return false;
    }
    uint32_t n = 0;
    while (p[n] && p[n] != ':' && p[n] != '/') {
        // The n + 1 check leaves room for the terminator, so a host is at most 255 characters.
        if (n + 1 >= kHostSize) return false;
        // No host name holds a space or control byte; one decoded from a
        // redirect would end the Host line early.
        if (static_cast<unsigned char>(p[n]) <= 0x20 || p[n] == 0x7F) return false;
        host[n] = p[n];
        ++n;
    }
    host[n] = 0;
    if (n == 0) return false;
    char* rest = p + n;
    bool needSlash = *rest == 0;
    if (*rest == ':') {
        ++rest;
        uint32_t value = 0;
        int digits = 0;
        // The value is refused as soon as it passes 65535; a port of 0, or ':' with no digits, is
        // refused at the next check.
        for (; *rest >= '0' && *rest <= '9'; ++rest, ++digits) {
            value = value * 10 + uint32_t(*rest - '0');
            if (value > 65535) return false;
        }
        if (digits == 0 || value == 0) return false;
        *port = uint16_t(value);
        // The path starts at the first slash after the port digits.
        rest = strchr(rest, '/');
        if (!rest) {
            rest = url + strlen(url);
            needSlash = true;
        }
    }
    if (needSlash) {
        // A URL without a path asks for "/".
        size_t length = strlen(url);
        // There must be room for both the slash and the terminator inside url.
        if (length + 1 >= kUrlSize) return false;
        url[length] = '/';
        url[length + 1] = 0;
        rest = url + length;
    }
    path = rest;
    return true;
}

namespace {

// Writes `path` as a request target: a redirect's target is percent-decoded
// into the URL, so spaces, control bytes and DEL are written out escaped
// again; a decoded CR LF must never end the request line early.
void WriteRequestTarget(const char* path, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        if (*p <= 0x20 || *p == 0x7F) {
            *out++ = '%';
            *out++ = kHex[*p >> 4];
            *out++ = kHex[*p & 15];
        } else {
            *out++ = char(*p);
        }
    }
    *out = 0;
}

}  // namespace

bool CHttpClient::QueueRequest(const char* extraHeaders, const void* bodyBytes, uint32_t length) {
    char line[kUrlSize + 64];
    bool ok = true;
    // ok short-circuits, so once one SetSendText fails nothing more is queued and the false result
    // is returned.
    auto text = [&](const char* t) { ok = ok && connection.SetSendText(t); };
    auto unless = [&](const char* name, const char* t) {
        if (!FindText(extraHeaders, name)) text(t);
    };
    // Each byte can become three ("%20" for a space), so the target needs three times the URL
    // size.
    char target[kUrlSize * 3];
    WriteRequestTarget(path, target);
    // A nonzero body length selects POST.
    text(length ? "POST " : "GET ");
    text(target);
    text(" HTTP/1.1\r\n");
    unless("Accept: ", "Accept: */*\r\n");
    unless("Accept-Language: ", "Accept-Language: ja,en-us;q=0.5\r\n");
    unless("Accept-Encoding: ", "Accept-Encoding: identity\r\n");
    unless("User-Agent: ", "User-Agent: Mozilla/4.0 (compatible; KYSockLib)\r\n");
    unless("Connection: ", "Connection: close\r\n");
    // host holds fewer than 256 characters, so the Host line fits in line.
    snprintf(line, sizeof line, "Host: %s\r\n", host);
    unless("Host: ", line);
    if (extraHeaders) text(extraHeaders);
    // cookieLine already ends in "\r\n".
    if (cookieLine) text(cookieLine);
    if (length) {
        unless("Content-Type: ", "Content-Type: application/x-www-form-urlencoded\r\n");
        snprintf(line, sizeof line, "Content-Length: %lu\r\n", static_cast<unsigned long>(length));
        unless("Content-Length: ", line);
        // The blank line ends the header before the body bytes are queued.
        text("\r\n");
        ok = ok && connection.SetSendData(bodyBytes, length);
    } else {
        text("\r\n");
    }
    return ok;
}

int16_t CHttpClient::Request(const char* extraHeaders, const char* requestUrl, const void* requestBody,
                             uint32_t requestBodyLength, const char* requestCookieText) {
    connection.owner = this;
    connection.replyHandler = &CHttpClient::OnHttpData;
    // The length is checked before strcpy, because url holds at most 1,023 characters plus the
    // terminator.
    if (!requestUrl || strlen(requestUrl) >= kUrlSize) return 0;
    strcpy(url, requestUrl);
    cookieText = requestCookieText;
    statusLine = kEmpty;
    int redirects = 0;
    for (;;) {
        uint16_t port = 0;
        // Parsed again on each pass, because a redirect rewrites url.
        if (!ParseUrl(&port)) return 0;
        BuildCookieHeader();
        // The connect empties the receive buffer the last response points into.
        ResetResponse();
        if (connection.ConnectToHost(host, port) != 0) return 0;
        if (!QueueRequest(extraHeaders, requestBody, requestBodyLength)) {
            connection.Reset();
            return 0;
        }
        int ok = connection.Pump(0);
        int16_t result = EndExchange(ok != 0);
        // Only 3xx statuses are followed; 0 and every other status go straight back to the caller.
        if (result < 300 || result > 399) return result;

        int index = FindHeader("Location");
        if (index < 0) return result;
        // The target points into the receive buffer, which the next connect empties, so it is
        // copied into url here.
        const char* target = headers[index][1];
        size_t length = strlen(target);
        if (length >= kUrlSize) return 0;
        if (target[0] == '/') {
            // Same scheme, host and port; a new path.
            size_t prefix = size_t(path - url);
            if (prefix + length >= kUrlSize) return 0;
            memmove(path, target, length + 1);
        } else {
            // An absolute target replaces the whole URL; the next ParseUrl refuses any scheme but
            // http.
            memmove(url, target, length + 1);
        }
        PercentDecode(url);
        if (log) LogPrintf(log, kNoCode, "Location: %s", url);
        // Six redirects are followed: the seventh 3xx response takes redirects to 7 and returns 0.
        if (++redirects == kMaxRedirects + 1) return 0;
    }
}

int16_t CHttpClient::EndExchange(bool completed) {
    // Cookies are stored from every response, redirects and failures included, before the status
    // is judged.
    StoreSetCookies();
    int16_t result = 0;
    if (completed) {
        result = status;
    } else if (untilClose && status != 0) {
        // The body ended with the server's close.
        FinishBody(true);
        // The joined body is zero-terminated, so its length is measured up to the first zero byte.
        bodyLength = body ? uint32_t(strlen(reinterpret_cast<const char*>(body))) : 0;
        result = status;
    }
    if (result == 0) {
        // A failed exchange leaves no half-parsed body behind (while a chunk
        // is parsed, bodyLength counts what is still missing of it).
        body = nullptr;
        bodyLength = 0;
    }
    return result;
}

int32_t CHttpClient::OnHttpData(CSockClient& connection) {
    // owner leads from the connection back to the client that owns it.
    return static_cast<CHttpClient*>(connection.owner)->ParseResponse();
}

uint8_t* CHttpClient::JoinReceived() {
    CBlockList& list = connection.recvList;
    list.Join(true, true, true);
    // The parse works only on one contiguous block; null means the bytes are not in one piece yet.
    if (!list.head || list.head != list.tail) return nullptr;
    // The join may move the bytes, so the header pointers are aimed again at the new block.
    PointHeaders(list.head->data);
    return list.head->data;
}

void CHttpClient::PointHeaders(const uint8_t* base) {
    if (!headerParsed_) return;
    const char* text = reinterpret_cast<const char*>(base);
    statusLine = text;
    reason = text + reasonOffset_;
    for (int i = 0; i < headerCount; ++i) {
        headers[i][0] = text + headerOffsets_[i][0];
        headers[i][1] = text + headerOffsets_[i][1];
    }
    // A chunked body lives in bodyList and does not move with the receive buffer; an unset body
    // stays null.
    if (!chunked && body) body = base + headerEnd;
}

bool CHttpClient::ParseHeader() {
    uint8_t* base = JoinReceived();
    if (!base) return false;
    // position counts the bytes held in the joined block.
    uint32_t total = connection.recvList.head->position;

    // The header ends at the first line feed followed by a line feed, or by
    // a carriage return and a line feed.
    uint32_t end = 0;
    for (uint32_t i = 0; i < total && !end; ++i) {
        if (base[i] != '\n') continue;
        if (i + 1 < total && base[i + 1] == '\n') end = i + 2;
        else if (i + 2 < total && base[i + 1] == '\r' && base[i + 2] == '\n') end = i + 3;
    }
    if (!end) return false;

    // Status line: version, a space, the code, a space, the reason. Both
    // spaces must lie on the status line itself.
    uint32_t lineEnd = 0;
    while (base[lineEnd] != '\r' && base[lineEnd] != '\n') ++lineEnd;
    uint32_t first = 0;
    while (first < lineEnd && base[first] != ' ') ++first;
    if (first >= lineEnd) return false;
    uint32_t second = first + 1;
    while (second < lineEnd && base[second] != ' ') ++second;
    if (second >= lineEnd) return false;
    // The zeros end statusLine at the version and end the digits of the code.
    base[first] = 0;
    base[second] = 0;
    uint32_t code = 0;
    // Example: "200" gives 200; "99999" stops after its last digit with code above 32767, so
    // status becomes 0.
    for (uint32_t i = first + 1; i < second && base[i] >= '0' && base[i] <= '9' && code <= 32767; ++i)
        code = code * 10 + uint32_t(base[i] - '0');
    status = int16_t(code <= 32767 ? code : 0);
    headerEnd = end;
    // The reason runs from after the second space up to the line break that the next loop zeroes.
    reasonOffset_ = second + 1;

    // Header lines: line breaks become zeros; each line after a break is one
    // header, its name ending at the first colon.
    headerCount = 0;
    bool afterBreak = false;
    // The scan starts in the reason part; the first break after it marks the start of the first
    // header line. Runs of breaks collapse into one, and lines past the 63rd are dropped.
    for (uint32_t i = second + 1; i < end; ++i) {
        if (base[i] == '\r' || base[i] == '\n') {
            base[i] = 0;
            afterBreak = true;
        } else if (afterBreak) {
            afterBreak = false;
            if (headerCount < kMaxHeaders) headerOffsets_[headerCount++][0] = i;
        }
    }
    char* text = reinterpret_cast<char*>(base);
    for (int h = 0; h < headerCount; ++h) {
        char* name = text + headerOffsets_[h][0];
        // The value skips leading spaces and is trimmed on the right; a line without a colon gets
        // an empty value that points at its own terminator.
        char* colon = strchr(name, ':');
        char* value;
        if (colon) {
            *colon = 0;
            value = colon + 1;
            while (*value == ' ') ++value;
            TrimRight(value);
        }
        TrimLeft(name);
        TrimRight(name);
        if (!colon) value = name + strlen(name);
        headerOffsets_[h][1] = uint32_t(value - text);
    }
    headerParsed_ = true;
    PointHeaders(base);

    body = nullptr;
    bodyLength = 0;
    chunked = 0;
    untilClose = 0;
    // Content-Length is checked before Transfer-Encoding; body stays null here until FinishBody
    // sets it.
    int length = FindHeader("Content-Length");
    if (length >= 0) {
        bodyLength = ParseLength(headers[length][1]);
        return true;
    }
    int coding = FindHeader("Transfer-Encoding");
    if (coding >= 0) {
        if (FindTextNoCase(headers[coding][1], "chunked")) {
            chunked = 1;
        } else {
            if (log) LogPrintf(log, kNoCode, "Unknown encoding: %s(%d)\n", headers[coding][1], 219);
            // ParseResponse then declares the response complete at once, with a null body.
            unknownCoding_ = true;
            return true;
        }
    }
    // Without Content-Length or chunked coding, the body runs until the server closes.
    untilClose = 1;
    body = base + headerEnd;
    return true;
}

int32_t CHttpClient::ParseResponse() {
    CBlockList& received = connection.recvList;
    if (!headerParsed_) {
        // Fewer than three bytes cannot hold a header yet.
        if (received.SumPositions() <= 2) return 0;
        if (!ParseHeader()) return 0;
        if (unknownCoding_) return 1;
    }
    uint32_t total = received.SumPositions();

    // Example: with headerEnd 100 and "5\r\nhello\r\n0\r\n\r\n" after it, size 5 and chunkStart
    // 103 copy "hello" into bodyList. The remaining "\r\n0\r\n\r\n" moves down to offset 100, and
    // the next pass finds size 0 and ends the body.
    while (chunked) {
        if (bodyLength == 0) {
            // The next size line starts at headerEnd (after the line break
            // that closed the previous chunk's data).
            uint8_t* base = JoinReceived();
            if (!base) return 0;
            total = received.head->position;
            uint32_t i = headerEnd;
            while (i < total && !IsHexDigit(base[i])) ++i;
            uint32_t j = i;
            while (j < total && base[j] != '\r' && base[j] != '\n') ++j;
            // No line break yet means the size line is incomplete, so the parse waits for more
            // bytes.
            if (j >= total) return 0;
            uint64_t size = 0;
            for (uint32_t k = i; k < j && IsHexDigit(base[k]); ++k) {
                size = size * 16 + HexDigit(base[k]);
                // The size is held one above UINT32_MAX, so the later comparison still sees it as
                // too large.
                if (size > UINT32_MAX) size = UINT32_MAX + uint64_t(1);
            }
            uint32_t start;
            if (base[j] == '\n') {
                start = j + 1;
            } else {
                // A carriage return as the last byte so far: its line feed
                // may still be on the way.
                if (j + 1 >= total) return 0;
                start = base[j + 1] == '\n' ? j + 2 : j + 1;
            }
            if (size == 0) {
                FinishBody(true);
                return 1;
            }
            // A size beyond 32 bits is held at the largest one: it never
            // completes, and the server's close ends the body.
            bodyLength = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
            chunkStart = start;
        }
        // Waits until the whole chunk has arrived; the 64-bit sum cannot wrap.
        if (uint64_t(total) < uint64_t(chunkStart) + bodyLength) return 0;
        // A non-final FinishBody only joins the receive list, leaving the single block checked
        // next.
        FinishBody(false);
        Block* joined = received.head;
        if (!joined || joined != received.tail) return 0;
        Block* chunk = bodyList.Append(bodyLength);
        if (!chunk) return 0;
        memcpy(chunk->data, joined->data + chunkStart, bodyLength);
        chunk->position = chunk->length;
        uint32_t after = chunkStart + bodyLength;
        uint32_t moved = total - after;
        // Compacting puts the next size line at headerEnd, where the next pass looks for it.
        memmove(joined->data + headerEnd, joined->data + after, moved);
        joined->position = headerEnd + moved;
        total = joined->position;
        // Until the final join, body points at the first chunk only.
        body = bodyList.head->data;
        bodyLength = 0;
    }

    if (!untilClose) {
        // Waits for headerEnd plus the announced length; the 64-bit sum cannot wrap.
        if (uint64_t(total) < uint64_t(headerEnd) + bodyLength) return 0;
        FinishBody(true);
        // Bytes past the announced length are not part of the body.
        if (body) const_cast<uint8_t*>(body)[bodyLength] = 0;
        return 1;
    }
    return 0;  // the body ends when the server closes
}

void CHttpClient::FinishBody(bool final) {
    if (!connection.recvList.head) return;
    uint8_t* base = JoinReceived();
    if (!base) return;
    // For Content-Length and close framing, the body is the part of the joined receive buffer that
    // follows the header.
    if (!chunked) {
        body = base + headerEnd;
    } else if (final) {
        // Only the final call merges the chunks into one block, whose position is the body length.
        bodyList.Join(true, true, true);
        if (bodyList.head) {
            body = bodyList.head->data;
            bodyLength = bodyList.head->position;
        }
    }
}

void CHttpClient::StoreCookie(const char* domain, const char* cookiePath, const char* name, const char* value) {
    size_t d = strlen(domain), p = strlen(cookiePath), n = strlen(name), v = strlen(value);
    // Each length must fit a 16-bit field of CookieRecord.
    if (d > UINT16_MAX || p > UINT16_MAX || n > UINT16_MAX || v > UINT16_MAX) {
        if (log) LogPrintf(log, kNoCode, "value not found: %s.(%d)", value, 407);
        return;
    }
    for (Block* b = cookieStore.head; b; b = b->next) {
        const auto* stored = reinterpret_cast<const CookieRecord*>(b->data);
        // A stored cookie whose name contains the new name, ignoring case, is removed first; only
        // the first such cookie goes.
        if (FindTextNoCase(stored->Name(), name)) {
            cookieStore.Remove(b);
            break;
        }
    }
    // The 12 extra bytes are the 8 bytes of lengths plus four terminators; "h", "/", "a" and "1"
    // need 16 bytes.
    Block* block = cookieStore.Append(uint32_t(d + p + n + v + 12));
    if (!block) return;
    auto* record = reinterpret_cast<CookieRecord*>(block->data);
    record->domainLength = uint16_t(d);
    record->pathLength = uint16_t(p);
    record->nameLength = uint16_t(n);
    record->valueLength = uint16_t(v);
    char* text = reinterpret_cast<char*>(block->data) + 8;
    memcpy(text, domain, d + 1);
    memcpy(text + d + 1, cookiePath, p + 1);
    memcpy(text + d + p + 2, name, n + 1);
    memcpy(text + d + p + n + 3, value, v + 1);
    // position serves as the flag that BuildCookieHeader sets for cookies it sends.
    block->position = 0;
}

void CHttpClient::StoreSetCookies() {
    for (int h = 0; h < headerCount; ++h) {
        if (!FindTextNoCase(headers[h][0], "Set-Cookie")) continue;
        // Example: "id=7; path=/a; secure" keeps name id, value 7 and path /a; "secure" has no '='
        // and ends the walk quietly. The domain then falls back to host.
        const char* walk = headers[h][1];
        std::string domain, cookiePath, name, value;
        bool havePair = false;
        for (;;) {
            while (*walk == ' ' || *walk == ';') ++walk;
            if (!*walk) break;
            const char* semicolon = strchr(walk, ';');
            size_t pieceLength = semicolon ? size_t(semicolon - walk) : strlen(walk);
            std::string piece(walk, pieceLength);
            size_t equals = piece.find('=');
            if (equals == std::string::npos) {
                // A flag such as "secure" ends the walk quietly; anything
                // else is reported.
                if (!FindTextNoCase(piece.c_str(), "secure") && log)
                    LogPrintf(log, kNoCode, "not found '=' in cookie: %s.(%d)", piece.c_str(), 363);
                break;
            }
            std::string attribute = piece.substr(0, equals);
            size_t valueStart = piece.find_first_not_of(' ', equals + 1);
            std::string attributeValue = valueStart == std::string::npos ? "" : piece.substr(valueStart);
            if (FindTextNoCase(attribute.c_str(), "expires") || FindTextNoCase(attribute.c_str(), "secure")) {
                // not kept
            } else if (FindTextNoCase(attribute.c_str(), "domain")) {
                domain = attributeValue;
            } else if (FindTextNoCase(attribute.c_str(), "path")) {
                cookiePath = attributeValue;
            } else {
                // Any attribute that is not recognised is taken as the cookie's pair, so the last
                // such pair wins.
                name = attribute;
                value = attributeValue;
                havePair = true;
            }
            if (!semicolon) break;
            walk = semicolon + 1;
        }
        if (havePair && !name.empty()) {
            if (domain.empty()) domain = host;
            // Without a path attribute, the cookie takes the path of the request that set it.
            if (cookiePath.empty()) cookiePath = path ? path : "/";
            StoreCookie(domain.c_str(), cookiePath.c_str(), name.c_str(), value.c_str());
        } else if (log) {
            LogPrintf(log, kNoCode, "value not found: %s.(%d)", headers[h][1], 407);
        }
    }
}

void CHttpClient::BuildCookieHeader() {
    free(cookieLine);
    cookieLine = nullptr;
    bool callerCookies = cookieText && *cookieText;
    // With no stored cookies and no caller cookies, no Cookie line is sent.
    if (!cookieStore.head && !callerCookies) return;
    std::string line = "Cookie: ";
    bool any = false;
    size_t hostLength = strlen(host);
    // Every sent flag is cleared first, so afterwards it marks only the cookies chosen for this
    // request.
    for (Block* b = cookieStore.head; b; b = b->next) b->position = 0;
    for (Block* b = cookieStore.head; b; b = b->next) {
        const auto* record = reinterpret_cast<const CookieRecord*>(b->data);
        // The domain must match the end of the host, ignoring case: host "a.b.c" matches a stored
        // domain "b.c". An empty domain matches any host.
        if (record->domainLength &&
            (hostLength < record->domainLength ||
             strcasecmp(host + hostLength - record->domainLength, record->Domain()) != 0))
            continue;
        // A stored path must occur somewhere in the request path, ignoring case.
        if (record->pathLength && !FindTextNoCase(path, record->Path())) continue;
        line += record->Name();
        line += '=';
        line += record->Value();
        line += "; ";
        b->position = 1;
        any = true;
    }
    // Cookies the caller supplies follow the stored ones.
    if (callerCookies) {
        line += cookieText;
        any = true;
    }
    if (!any) return;
    while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
    line += "\r\n";
    // The copy lives until the next BuildCookieHeader call or the destructor frees it.
    cookieLine = strdup(line.c_str());
}

}  // namespace net
