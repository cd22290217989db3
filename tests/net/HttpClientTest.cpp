// CHttpClient against scripted servers of our own: what a real server does
// not make easy to produce.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "HttpClient.h"
#include "Peers.h"
#include "SockLog.h"
#include "TempDir.h"

using namespace net;

namespace {

std::string Url(uint16_t port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

// Copies exactly bodyLength bytes, so embedded zero bytes are kept. "(null)" keeps an absent body
// distinguishable from an empty one in failure output.
std::string BodyText(const CHttpClient& c) {
    return c.body ? std::string(reinterpret_cast<const char*>(c.body), c.bodyLength) : "(null)";
}

// A server that records each request head and answers with `answer(index)`.
peers::ScriptedServer::Script Answer(peers::ScriptedServer** self, std::string (*answer)(int)) {
    // The server is built with this script before its own address exists, so the script reads it
    // through a pointer that the test fills in after construction. The head is recorded before the
    // answer is sent, so Requests() lists the heads in arrival order.
    return [self, answer](int fd, int index) {
        (*self)->Record(peers::ReadRequest(fd));
        peers::SendText(fd, answer(index));
    };
}

// The header lines the client adds by default, in this order. Host carries no port even though the
// URL does.
const char kDefaultLines[] =
    "Accept: */*\r\n"
    "Accept-Language: ja,en-us;q=0.5\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/4.0 (compatible; KYSockLib)\r\n"
    "Connection: close\r\n"
    "Host: 127.0.0.1\r\n";

}  // namespace

TEST(HttpClient, RequestLinesDefaultHeadersAndTheirSuppression) {
    peers::ScriptedServer* server = nullptr;
    peers::ScriptedServer s(Answer(&server, [](int) -> std::string {
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    }));
    server = &s;
    CHttpClient client;
    // No path after the port: the request is for "/".
    EXPECT_EQ(client.Request("", Url(s.Port(), "").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(client.bodyLength, 0u);
    // The stored url gains the "/" that the request line used.
    EXPECT_STREQ(client.url, Url(s.Port(), "/").c_str());
    // nullptr as the extra header text gives the same head as "" (see requests[1]).
    EXPECT_EQ(client.Request(nullptr, Url(s.Port(), "/a/b?x=1&y=%41").c_str(), nullptr, 0, nullptr), 200);
    // A caller's User-Agent or Host replaces the default line. requests[2] shows the remaining
    // defaults first, then the caller's lines in the caller's order.
    EXPECT_EQ(client.Request("User-Agent: probe\r\nHost: example.jp\r\nX-Extra: 1\r\n", Url(s.Port(), "/e").c_str(),
                             nullptr, 0, nullptr),
              200);
    // A body without a caller Content-Type gets the form-urlencoded type and a Content-Length of
    // 7. Both follow the defaults, and the body follows the blank line with no trailing CR LF.
    EXPECT_EQ(client.Request("", Url(s.Port(), "/post").c_str(), "a=1&b=2", 7, nullptr), 200);
    // A caller Content-Type suppresses the default one and sits before the Content-Length the
    // client adds.
    EXPECT_EQ(client.Request("Content-Type: text/plain\r\n", Url(s.Port(), "/post").c_str(), "xyz", 3, nullptr), 200);

    auto requests = s.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0], std::string("GET / HTTP/1.1\r\n") + kDefaultLines + "\r\n");
    EXPECT_EQ(requests[1], std::string("GET /a/b?x=1&y=%41 HTTP/1.1\r\n") + kDefaultLines + "\r\n");
    EXPECT_EQ(requests[2],
              "GET /e HTTP/1.1\r\nAccept: */*\r\nAccept-Language: ja,en-us;q=0.5\r\nAccept-Encoding: identity\r\n"
              "Connection: close\r\nUser-Agent: probe\r\nHost: example.jp\r\nX-Extra: 1\r\n\r\n");
    EXPECT_EQ(requests[3], std::string("POST /post HTTP/1.1\r\n") + kDefaultLines +
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2");
    EXPECT_EQ(requests[4], std::string("POST /post HTTP/1.1\r\n") + kDefaultLines +
                               "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nxyz");
}

// The server is asked for port 8080. When it gets another port, the test is skipped rather than
// talking to whatever holds 8080.
TEST(HttpClient, PortEightyEightyWithoutAPath) {
    peers::ScriptedServer* server = nullptr;
    peers::ScriptedServer s(Answer(&server, [](int) -> std::string {
        return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    }), 8080);
    server = &s;
    if (s.Port() != 8080) GTEST_SKIP() << "port 8080 is taken on this machine";
    CHttpClient client;
    EXPECT_EQ(client.Request("", "http://127.0.0.1:8080", nullptr, 0, nullptr), 200);
    EXPECT_EQ(BodyText(client), "ok");
    ASSERT_EQ(s.Requests().size(), 1u);
    EXPECT_EQ(s.Requests()[0].substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST(HttpClient, BodiesSplitAcrossReads) {
    // Each connection's index selects how the answer is cut up. The pauses between sends make it
    // likely that each piece reaches the client in its own read.
    peers::ScriptedServer s([](int fd, int index) {
        peers::ReadHead(fd);
        auto piece = [fd](const std::string& text) {
            peers::SendText(fd, text);
            usleep(30000);
        };
        switch (index) {
            case 0:  // chunked, cut in awkward places
                // The chunk-size line is split between its CR and LF, and the chunk data is split
                // across pieces, so the parser must carry partial state between reads.
                piece("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r");
                piece("\nab");
                piece("c\r\n4\r\nde");
                piece("fg\r\n0\r");
                piece("\n\r\n");
                usleep(500000);  // the response is complete before the close
                break;
            case 1:  // ended by the server's close, with a zero byte
                piece("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nfirst ");
                // Built with an explicit length of 12 so that the zero byte and "third" are
                // actually sent.
                piece(std::string("second\0third", 12));
                break;
            case 2:  // Content-Length, byte by byte
                for (char c : std::string("HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nxyz")) {
                    peers::SendText(fd, std::string(1, c));
                    usleep(2000);
                }
                break;
        }
    });
    CHttpClient client;
    EXPECT_EQ(client.Request("", Url(s.Port(), "/chunked").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(BodyText(client), "abcdefg");
    // The client stores a zero byte right after the body's seven bytes.
    EXPECT_EQ(client.body[7], 0);
    EXPECT_EQ(client.Request("", Url(s.Port(), "/close").c_str(), nullptr, 0, nullptr), 200);
    // The expected body stops at the zero byte: bodyLength is 12, and the bytes sent after the
    // zero are not counted.
    EXPECT_EQ(BodyText(client), "first second");
    EXPECT_EQ(client.Request("", Url(s.Port(), "/slow").c_str(), nullptr, 0, nullptr), 201);
    // The reason phrase after the status code is kept in `reason`.
    EXPECT_STREQ(client.reason, "Created");
    EXPECT_EQ(BodyText(client), "xyz");
}

TEST(HttpClient, IncompleteAnswersFail) {
    peers::ScriptedServer s([](int fd, int index) {
        peers::ReadHead(fd);
        // Each answer ends with the server closing the connection, so the client sees end of input
        // at these points.
        const char* answers[] = {
            "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok",        // no reason phrase
            "HTTP/1.1 200 OK\r\nContent-Type: text/pl",           // close inside the header
            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",  // close before the length
            "",                                                   // close without a byte
        };
        // index % 4 pairs each of the four requests below with one answer in order.
        peers::SendText(fd, answers[index % 4]);
    });
    CHttpClient client;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(client.Request("", Url(s.Port(), "/").c_str(), nullptr, 0, nullptr), 0) << i;

    // Refused before any exchange.
    std::string longUrl = Url(s.Port(), "/" + std::string(1100, 'a'));
    EXPECT_EQ(client.Request("", longUrl.c_str(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(client.Request("", "https://127.0.0.1/", nullptr, 0, nullptr), 0);
    EXPECT_EQ(client.Request("", "ftp://127.0.0.1/", nullptr, 0, nullptr), 0);
    EXPECT_EQ(client.Request("", ("http://" + std::string(300, 'h') + "/").c_str(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(client.Request("", "http://no-such-host.invalid/", nullptr, 0, nullptr), 0);
    // Only the four exchanges above reached the server. The long URL, the https and ftp schemes,
    // the 300-character host and the unresolvable host are all refused without a connection.
    EXPECT_EQ(s.Connections(), 4);
}

TEST(HttpClient, RedirectsRelativeAbsoluteAndTheSeventhFails) {
    peers::ScriptedServer* server = nullptr;
    peers::ScriptedServer target(Answer(&server, [](int) -> std::string {
        return "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngoal";
    }));
    // Static so that the script can read it without capturing it; the script captures only `self`.
    static uint16_t targetPort;
    targetPort = target.Port();
    peers::ScriptedServer* self = nullptr;
    peers::ScriptedServer s([&self](int fd, int) {
        std::string head = peers::ReadHead(fd);
        self->Record(head);
        // Takes the text between "GET " and the next space, which assumes a four-character method
        // prefix.
        std::string path = head.substr(4, head.find(' ', 4) - 4);
        std::string answer;
        // Hops below 8 redirect to the next number; /hop/8 falls through to the echo below.
        if (path.rfind("/hop/", 0) == 0 && atoi(path.c_str() + 5) < 8) {
            int n = atoi(path.c_str() + 5);
            answer = "HTTP/1.1 302 Found\r\nLocation: /hop/" + std::to_string(n + 1) + "\r\nContent-Length: 0\r\n\r\n";
        } else if (path == "/relative") {
            answer = "HTTP/1.1 301 Moved\r\nLocation: /%41bc?q=%7e\r\n\r\n";
        } else if (path == "/content-location") {
            answer = "HTTP/1.1 302 Found\r\nContent-Location: /from-content-location\r\nLocation: /from-location\r\n"
                     "Content-Length: 0\r\n\r\n";
        } else if (path == "/elsewhere") {
            answer = "HTTP/1.1 307 Temporary\r\nLocation: http://127.0.0.1:" + std::to_string(targetPort) +
                     "/there\r\nContent-Length: 0\r\n\r\n";
        } else if (path == "/long") {
            answer = "HTTP/1.1 302 Found\r\nLocation: /" + std::string(1999, 'L') + "\r\nContent-Length: 0\r\n\r\n";
        } else if (path == "/split") {
            answer = "HTTP/1.1 302 Found\r\nLocation: /x%0d%0aInjected:%20yes%7f\r\nContent-Length: 0\r\n\r\n";
        } else if (path == "/split-host") {
            answer = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1%0d%0aInjected:" +
                     std::to_string(targetPort) + "/\r\nContent-Length: 0\r\n\r\n";
        } else if (path == "/no-location") {
            answer = "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n";
        } else {
            // The body echoes the requested path, so BodyText shows where the client finally
            // landed.
            answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path;
        }
        peers::SendText(fd, answer);
    });
    self = &s;
    server = &target;

    TempDir dir;
    CSockLog log;
    log.path = dir.File("log");
    CHttpClient client;
    client.log = &log;

    // Six redirects are followed...
    EXPECT_EQ(client.Request("", Url(s.Port(), "/hop/2").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(BodyText(client), "/hop/8");
    EXPECT_EQ(s.Requests().size(), 7u);
    // ...a seventh fails the call after seven requests.
    EXPECT_EQ(client.Request("", Url(s.Port(), "/hop/1").c_str(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(s.Requests().size(), 14u);
    EXPECT_EQ(s.Requests().back().substr(0, 17), "GET /hop/7 HTTP/1");

    EXPECT_EQ(client.Request("", Url(s.Port(), "/relative").c_str(), nullptr, 0, nullptr), 200);
    // Escapes in Location are decoded when followed: %41 becomes A and %7e becomes ~. The stored
    // url takes the decoded form.
    EXPECT_EQ(BodyText(client), "/Abc?q=~");
    EXPECT_STREQ(client.url, Url(s.Port(), "/Abc?q=~").c_str());

    // When both are present, Content-Location wins over Location.
    EXPECT_EQ(client.Request("", Url(s.Port(), "/content-location").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(BodyText(client), "/from-content-location");

    // An absolute Location may switch ports; the second server gets exactly one request.
    EXPECT_EQ(client.Request("", Url(s.Port(), "/elsewhere").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(BodyText(client), "goal");
    ASSERT_EQ(target.Requests().size(), 1u);
    EXPECT_EQ(target.Requests()[0].substr(0, 21), "GET /there HTTP/1.1\r\n");

    // A redirect path of 2000 characters fails the call with 0.
    EXPECT_EQ(client.Request("", Url(s.Port(), "/long").c_str(), nullptr, 0, nullptr), 0);
    // A 3xx answer without a Location is returned as its status, not followed.
    EXPECT_EQ(client.Request("", Url(s.Port(), "/no-location").c_str(), nullptr, 0, nullptr), 304);

    // A decoded CR LF in a redirect's path goes out escaped again, inside the
    // request line; one in its host name refuses the redirect.
    EXPECT_EQ(client.Request("", Url(s.Port(), "/split").c_str(), nullptr, 0, nullptr), 200);
    // The re-escaped bytes use uppercase hex, as the echoed path shows.
    EXPECT_EQ(BodyText(client), "/x%0D%0AInjected:%20yes%7F");
    EXPECT_EQ(s.Requests().back().find("\r\nInjected"), std::string::npos);
    EXPECT_EQ(client.Request("", Url(s.Port(), "/split-host").c_str(), nullptr, 0, nullptr), 0);
    // No connection reached the second server, so the redirect was refused before any request went
    // out.
    EXPECT_EQ(target.Requests().size(), 1u);

    std::string logged = TempDir::Read(log.path);
    // The log shows the Location as the resolved, decoded absolute URL, not the raw header value.
    EXPECT_NE(logged.find("] Location: " + Url(s.Port(), "/Abc?q=~") + "\n"), std::string::npos) << logged;
}

TEST(HttpClient, CookiesComeBackWhereDomainAndPathMatch) {
    peers::ScriptedServer* server = nullptr;
    peers::ScriptedServer s(Answer(&server, [](int index) -> std::string {
        if (index == 0)
            return "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; domain=0.0.1; path=/x; expires=Wed, 09 Jun 2021 "
                   "10:18:14 GMT\r\nSet-Cookie: other=1; domain=example.jp\r\nContent-Length: 0\r\n\r\n";
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    }));
    server = &s;
    CHttpClient client;
    ASSERT_EQ(client.Request("", Url(s.Port(), "/login").c_str(), nullptr, 0, nullptr), 200);
    ASSERT_EQ(client.Request("", Url(s.Port(), "/x/page").c_str(), nullptr, 0, nullptr), 200);
    ASSERT_EQ(client.Request("", Url(s.Port(), "/y").c_str(), nullptr, 0, nullptr), 200);
    // The last argument is the caller's own cookie text. requests[3] shows it after the stored
    // cookies, joined with "; ".
    ASSERT_EQ(client.Request("", Url(s.Port(), "/y/x").c_str(), nullptr, 0, "mine=2"), 200);
    auto requests = s.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The cookie was set by the answer to this request, so the request itself carries none.
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    EXPECT_NE(requests[1].find("\r\nCookie: sid=abc\r\n\r\n"), std::string::npos) << requests[1];
    // Per these assertions, sid is sent for /x/page and /y/x but not for /y.
    EXPECT_EQ(requests[2].find("Cookie:"), std::string::npos) << requests[2];
    EXPECT_NE(requests[3].find("\r\nCookie: sid=abc; mine=2\r\n\r\n"), std::string::npos) << requests[3];
}
