// The HTTP response parser fed directly, without a socket: every split of
// the bytes, and hostile answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HttpClient.h"
#include "SockLog.h"
#include "TempDir.h"

using namespace net;

namespace {

using namespace std::string_literals;

// Feeds `response` in pieces of `split` bytes until the parser declares it
// complete; then, if it never did, ends the exchange as a server close does.
struct Exchange {
    // True when the parser itself set connection.running to 0 before any close.
    bool complete = false;
    // What EndExchange returned, with 0 meaning the exchange was rejected.
    int16_t result = 0;
};

// Resets the response and the receive list and marks the connection running, so each call starts a
// fresh exchange even on a reused client; feeding stops as soon as running drops to 0, so pieces
// after a completed response are never offered.
Exchange Feed(CHttpClient& client, const std::string& response, size_t split) {
    client.ResetResponse();
    client.connection.recvList.Clear();
    client.connection.running = 1;
    Exchange e;
    // The last piece takes what is left; a 10-byte response split by 7 is fed as 7 bytes, then 3.
    for (size_t at = 0; at < response.size() && client.connection.running; at += split) {
        size_t n = std::min(split, response.size() - at);
        // AcceptReceived returns 1 for every piece, malformed ones included; the parse outcome
        // shows only in running and in what EndExchange returns.
        EXPECT_EQ(client.connection.AcceptReceived(response.data() + at, uint32_t(n)), 1);
    }
    e.complete = client.connection.running == 0;
    // EndExchange(false) treats the unfinished exchange as ended by a server close.
    e.result = client.EndExchange(e.complete);
    return e;
}

// Returns "(null)" when there is no body buffer, which keeps it apart from an empty body "", and
// checks that the body is followed by a zero byte.
std::string Body(const CHttpClient& client) {
    if (!client.body) return "(null)";
    EXPECT_EQ(client.body[client.bodyLength], 0) << "the body is followed by a zero byte";
    return std::string(reinterpret_cast<const char*>(client.body), client.bodyLength);
}

struct ResponseCase {
    const char* what;
    std::string response;
    bool complete;   // the parser declares it complete before any close
    int16_t result;  // what the exchange gives after the close, if not complete
    std::string body;
};

// Builds count distinct lines "X-Header-0: v", "X-Header-1: v", and so on, each ended by CRLF.
std::string Headers(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "X-Header-" + std::to_string(i) + ": v\r\n";
    return s;
}

}  // namespace

TEST(HttpParse, ResponsesInEverySplit) {
    // A case with complete false and a nonzero result is one that only the close can end, such as
    // HTTP/1.0 without a length; complete false with result 0 is one the exchange rejects even
    // after the close; "unknown transfer coding" completes with no body at all.
    const ResponseCase cases[] = {
        {"content length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 200, ""},
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 200, "hello"},
        {"bytes past the length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", true, 200, "ok"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", true, 200, "ok"},
        {"two chunks of 3 and 4",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n", true, 200,
         "abcdefg"},
        {"chunk extension and upper-case size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA;name=x\r\n0123456789\r\n0\r\n\r\n", true, 200,
         "0123456789"},
        {"chunk lines with bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n2\nab\n1\nc\n0\n\n", true,
         200, "abc"},
        {"ended by close, zero byte in body", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nab\0cd"s, false, 200, "ab"},
        {"ended by close, empty body", "HTTP/1.0 404 Not Found\r\n\r\n", false, 404, ""},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", false, 0, "(null)"},
        {"close in the middle of the header", "HTTP/1.1 200 OK\r\nContent-Len", false, 0, "(null)"},
        {"close before the announced length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, 0,
         "(null)"},
        {"huge content length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", false, 0,
         "(null)"},
        {"content length at 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\nabc", false, 0,
         "(null)"},
        {"chunk size beyond 32 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffff\r\nabc", false,
         200, ""},
        {"close after the first chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\nde", false, 200, "abc"},
        {"unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz", true, 200, "(null)"},
        {"a thousand header lines",
         "HTTP/1.1 200 OK\r\n" + Headers(1000) + "Content-Length: 2\r\n\r\nok", false, 200, "ok"},
        {"header line without a colon", "HTTP/1.1 200 OK\r\nNoColon\r\nContent-Length: 2\r\n\r\nok", true, 200, "ok"},
        {"zero bytes in the header", "HTTP/1.1 200 OK\r\nX-\0Bad: 1\0\r\nContent-Length: 2\r\n\r\nok"s, true, 200,
         "ok"},
        {"status beyond 16 bits", "HTTP/1.1 99999 Odd\r\nContent-Length: 0\r\n\r\n", true, 0, ""},
        {"only line feeds", "\n\n\n\n", false, 0, "(null)"},
    };
    for (const auto& c : cases) {
        // Pieces of 1, 2, 7, 100 bytes and the whole response put a boundary inside every token,
        // even between CR and LF; a fresh client is used for each split.
        for (size_t split : {size_t(1), size_t(2), size_t(7), size_t(100), c.response.size()}) {
            CHttpClient client;
            Exchange e = Feed(client, c.response, split);
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(split));
            EXPECT_EQ(e.complete, c.complete);
            EXPECT_EQ(e.result, c.result);
            // The body is compared whenever one is expected or the close ended the exchange, but
            // only if the result is nonzero; for "no reason phrase" (complete false, result 0) it
            // is skipped, and for "unknown transfer coding" the buffer must be null with zero
            // length.
            if (c.body != "(null)" || !c.complete) {
                if (e.result) {
                    EXPECT_EQ(Body(client), c.body);
                }
            } else {
                EXPECT_EQ(client.body, nullptr);
                EXPECT_EQ(client.bodyLength, 0u);
            }
        }
    }
}

TEST(HttpParse, HeaderLinesAndFindHeader) {
    CHttpClient client;
    // Pieces of 3 bytes; the first header has leading spaces and spaces around the colon, which
    // the expected name "Content-Location" and value "/first" show are trimmed.
    Exchange e = Feed(client,
                      "HTTP/1.1 301 Moved Permanently\r\n"
                      "  Content-Location :  /first  \r\n"
                      "NoColon\r\n"
                      "Location: /second\r\n"
                      "Content-Length: 0\r\n\r\n",
                      3);
    ASSERT_TRUE(e.complete);
    EXPECT_EQ(client.status, 301);
    EXPECT_STREQ(client.reason, "Moved Permanently");
    EXPECT_STREQ(client.statusLine, "HTTP/1.1");
    // The line without a colon still counts, as a header with an empty value, so the four lines
    // give four headers.
    ASSERT_EQ(client.headerCount, 4);
    EXPECT_STREQ(client.HeaderName(0), "Content-Location");
    EXPECT_STREQ(client.HeaderValue(0), "/first");
    EXPECT_STREQ(client.HeaderName(1), "NoColon");
    EXPECT_STREQ(client.HeaderValue(1), "");
    // Names match by containment: Content-Location comes first.
    EXPECT_EQ(client.FindHeader("location"), 0);
    // A lower-case argument finds "Content-Length" at index 3, so names match without regard to
    // case; a name present nowhere gives -1.
    EXPECT_EQ(client.FindHeader("content-length"), 3);
    EXPECT_EQ(client.FindHeader("Set-Cookie"), -1);

    CHttpClient many;
    // A thousand lines are capped at kMaxHeaders stored headers, and those below the cap keep
    // their own names.
    Feed(many, "HTTP/1.1 200 OK\r\n" + Headers(1000) + "\r\n", 4096);
    EXPECT_EQ(many.headerCount, CHttpClient::kMaxHeaders);
    EXPECT_STREQ(many.HeaderName(62), "X-Header-62");
}

TEST(HttpParse, CookiesStoredWithTheirRecordLayoutAndSentWhereTheyMatch) {
    TempDir dir;
    CSockLog log;
    log.path = dir.File("log");
    CHttpClient client;
    client.log = &log;
    // Host and URL are set as a request would set them; path points into url just past the host,
    // so it reads "/x/page" and serves as the default cookie path.
    strcpy(client.host, "www.example.jp");
    strcpy(client.url, "http://www.example.jp/x/page");
    client.path = client.url + strlen("http://www.example.jp");
    Feed(client,
         "HTTP/1.1 200 OK\r\n"
         "Set-Cookie: sid=abc; domain=example.jp; path=/x; expires=Wed, 09 Jun 2021 10:18:14 GMT\r\n"
         "Set-Cookie: lang=ja\r\n"
         "Set-Cookie: tok= 9; Secure\r\n"
         "Set-Cookie: junk\r\n"
         "Content-Length: 0\r\n\r\n",
         5);

    // Four Set-Cookie lines, but "junk" has no '=' and is dropped, leaving three records.
    ASSERT_EQ(client.cookieStore.count, 3);
    const Block* first = client.cookieStore.head;
    const auto* record = reinterpret_cast<const CookieRecord*>(first->data);
    // A record is an 8-byte header of the four lengths, then domain, path, name and value, each
    // with a zero byte; the lengths exclude it, so 10 + 2 + 3 + 3 + 4 terminators + 8 = 30 bytes.
    EXPECT_EQ(first->length, 10u + 2 + 3 + 3 + 12);
    EXPECT_EQ(record->domainLength, 10);
    EXPECT_EQ(record->pathLength, 2);
    EXPECT_EQ(record->nameLength, 3);
    EXPECT_EQ(record->valueLength, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data) + 8, first->length - 8),
              "example.jp\0/x\0sid\0abc\0"s);
    const auto* second = reinterpret_cast<const CookieRecord*>(first->next->data);
    EXPECT_STREQ(second->Domain(), "www.example.jp");  // defaults: the request's host and path
    EXPECT_STREQ(second->Path(), "/x/page");
    const auto* third = reinterpret_cast<const CookieRecord*>(first->next->next->data);
    // The space after '=' in "tok= 9" is not part of the stored value.
    EXPECT_STREQ(third->Value(), "9");

    std::string logged = TempDir::Read(log.path);
    // The single "junk" line produces both messages, each with the number LogPrintf was given in
    // parentheses.
    EXPECT_NE(logged.find("not found '=' in cookie: junk.(363)"), std::string::npos) << logged;
    EXPECT_NE(logged.find("value not found: junk.(407)"), std::string::npos) << logged;

    struct Where {
        const char* host;
        const char* path;
        const char* line;  // null: no Cookie line
    } cases[] = {
        {"www.example.jp", "/x/page?a=1", "Cookie: sid=abc; lang=ja; tok=9\r\n"},
        {"WWW.EXAMPLE.JP", "/X/other", "Cookie: sid=abc\r\n"},
        {"example.jp", "/x", "Cookie: sid=abc\r\n"},
        {"www.example.jp", "/y", nullptr},
        {"example.com", "/x/page", nullptr},
        {"jp", "/x/page", nullptr},
    };
    // Domains match without case, for the stored domain and hosts below it, so "example.com" and
    // bare "jp" get nothing; paths match by prefix without case, so "/X/other" gets sid (path /x),
    // while lang and tok, bound to /x/page, go only to the first case.
    for (const auto& w : cases) {
        strcpy(client.host, w.host);
        client.path = const_cast<char*>(w.path);
        client.BuildCookieHeader();
        // With nothing matching, cookieLine stays null rather than becoming an empty line.
        if (w.line) EXPECT_STREQ(client.cookieLine, w.line) << w.host << w.path;
        else EXPECT_EQ(client.cookieLine, nullptr) << w.host << w.path;
    }

    // A new cookie replaces the first stored one whose name contains its name.
    strcpy(client.host, "www.example.jp");
    strcpy(client.url, "http://www.example.jp/x/page");
    client.path = client.url + strlen("http://www.example.jp");
    // "SID" replaces "sid", so the count stays 3, and the replacement ends up last in the list, as
    // the expected line below shows.
    Feed(client, "HTTP/1.1 200 OK\r\nSet-Cookie: SID=new; path=/x\r\nContent-Length: 0\r\n\r\n", 64);
    ASSERT_EQ(client.cookieStore.count, 3);
    // Text the caller supplies is appended after every stored cookie that matches.
    client.cookieText = "caller=1";
    client.BuildCookieHeader();
    EXPECT_STREQ(client.cookieLine, "Cookie: lang=ja; tok=9; SID=new; caller=1\r\n");
}
