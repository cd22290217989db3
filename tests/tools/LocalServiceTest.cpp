// The local service's web side, asked with our own HTTP client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "HttpClient.h"
#include "Loopback.h"
#include "Peers.h"
#include "TempDir.h"

using namespace net;

// The package is 3 MiB plus 17 bytes, so its length is not a whole number of kibibytes, and a body
// cut or padded at a buffer boundary fails both the length check and the byte comparison.
TEST(LocalService, ServesVersionTextPackagesAndHelpPagesAndLogsEachRequest) {
    TempDir root;
    mkdir(root.File("tsdjinstall").c_str(), 0755);
    mkdir(root.File("dj").c_str(), 0755);
    root.Write("tsdjinstall/_tsdj.version.txt", "0201\r\n");
    root.Write("dj/index.html", "<html>help</html>");
    std::string package(3 * 1024 * 1024 + 17, '\0');
    // Each byte is i * 31 + 7 cut to a char. Because 31 is odd, every run of 256 bytes holds all
    // 256 values, zero included, so a body copied as a C string or read at a shifted offset
    // differs; for example, i = 0 gives 7 and i = 1 gives 38.
    for (size_t i = 0; i < package.size(); ++i) package[i] = char(i * 31 + 7);
    root.Write("tsdjinstall/_tsdj.0200.upd", package);
    root.Write("secret.txt", "outside");

    // Here the root is given with a trailing slash and in the later tests without one, so both
    // spellings must work.
    peers::LocalService service(root.Path() + "/");
    ASSERT_TRUE(service.Ok());
    std::string base = "http://127.0.0.1:" + std::to_string(service.Port());
    CHttpClient client;

    // The body must come back byte for byte, its \r\n included, and Content-Length must be the
    // file's size, 6.
    ASSERT_EQ(client.Request("", (base + "/tsdjinstall/_tsdj.version.txt").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.body), client.bodyLength), "0201\r\n");
    int length = client.FindHeader("Content-Length");
    ASSERT_GE(length, 0);
    EXPECT_STREQ(client.HeaderValue(length), "6");

    ASSERT_EQ(client.Request("", (base + "/tsdjinstall/_tsdj.0200.upd").c_str(), nullptr, 0, nullptr), 200);
    ASSERT_EQ(client.bodyLength, package.size());
    EXPECT_EQ(memcmp(client.body, package.data(), package.size()), 0);

    // A request for the folder /dj/ must be answered with that folder's index.html.
    EXPECT_EQ(client.Request("", (base + "/dj/").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.body), client.bodyLength), "<html>help</html>");

    // A missing package gives 404. Paths that climb above the root give 400, whether the dots are
    // written plainly or percent-encoded as %2e, so the check must also hold after decoding.
    EXPECT_EQ(client.Request("", (base + "/tsdjinstall/_tsdj.0201.upd").c_str(), nullptr, 0, nullptr), 404);
    EXPECT_EQ(client.Request("", (base + "/dj/../../etc/passwd").c_str(), nullptr, 0, nullptr), 400);
    EXPECT_EQ(client.Request("", (base + "/dj/%2e%2e/%2e%2e/etc/passwd").c_str(), nullptr, 0, nullptr), 400);

    // Each logged line holds the quoted request line, the status and the number of body bytes; for
    // the 404 only the status is checked.
    std::string log = service.Log();
    EXPECT_NE(log.find("\"GET /tsdjinstall/_tsdj.version.txt HTTP/1.1\" 200 6\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /tsdjinstall/_tsdj.0200.upd HTTP/1.1\" 200 " + std::to_string(package.size()) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"GET /tsdjinstall/_tsdj.0201.upd HTTP/1.1\" 404 "), std::string::npos) << log;
}

TEST(LocalService, DefaultRootHoldsTheCurrentVersion) {
    // Only the first four characters are compared, so a trailing line end passes; an empty or
    // missing file gives an empty substr and fails the check rather than throwing.
    std::ifstream in(std::string(TSBDJ_BINARY_DIR) + "/service-root/tsdjinstall/_tsdj.version.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.substr(0, 4), "0200");
}

namespace {

// One raw exchange: sends `request`, returns everything until the close.
std::string Exchange(uint16_t port, const std::string& request) {
    int fd = service::ConnectLoopback(port);
    // An empty reply fails every comparison the callers make, so a refused connection shows up as
    // a mismatch.
    if (fd < 0) return "";
    // A stalled service fails the test instead of hanging it.
    timeval limit{10, 0};
    // With SO_RCVTIMEO set, a recv that waits 10 s returns -1, and the loop ends with whatever had
    // arrived.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    peers::SendText(fd, request);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, size_t(n));
    close(fd);
    return reply;
}

}  // namespace

TEST(LocalService, HeadOtherMethodsAndOversizedHeads) {
    TempDir root;
    mkdir(root.File("tsdjinstall").c_str(), 0755);
    root.Write("tsdjinstall/_tsdj.version.txt", "0200");
    peers::LocalService service(root.Path());
    ASSERT_TRUE(service.Ok());
    // The HEAD reply must be exactly these headers with no body. A query string and bare \n line
    // ends are accepted, DELETE gets 501, an unterminated 70000-byte request line gets 431 and a
    // request line that does not parse gets 400. The last check shows that the DELETE left the
    // file as it was.
    EXPECT_EQ(Exchange(service.Port(), "HEAD /tsdjinstall/_tsdj.version.txt HTTP/1.1\r\nHost: x\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Exchange(service.Port(), "GET /tsdjinstall/_tsdj.version.txt?x=1 HTTP/1.0\n\n").substr(0, 15),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(Exchange(service.Port(), "DELETE /tsdjinstall/_tsdj.version.txt HTTP/1.1\r\n\r\n").substr(0, 12),
              "HTTP/1.1 501");
    EXPECT_EQ(Exchange(service.Port(), "GET /" + std::string(70000, 'a')).substr(0, 12), "HTTP/1.1 431");
    EXPECT_EQ(Exchange(service.Port(), "nonsense\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
    EXPECT_EQ(TempDir::Read(root.File("tsdjinstall/_tsdj.version.txt")), "0200");
}

// Every request leaves its line in the log whether or not anyone reads it:
// far more than a pipe holds, with no Log() call, and all of it arrives.
TEST(LocalService, LogsEveryRequestThoughNobodyReadsTheLog) {
    TempDir root;
    peers::LocalService service(root.Path());
    ASSERT_TRUE(service.Ok());
    // Each target is "/", the index and 8000 'n' characters, so every log line is over 8000 bytes
    // and the 40 lines together pass the 320000 checked at the end.
    const std::string name(8000, 'n');  // each line about 8 KB; 40 of them
    for (int i = 0; i < 40; ++i) {
        std::string target = "/" + std::to_string(i) + name;
        ASSERT_EQ(Exchange(service.Port(), "GET " + target + " HTTP/1.0\r\n\r\n").substr(0, 12), "HTTP/1.1 404")
            << "request " << i;
    }
    const std::string last = "\"GET /39" + name + " HTTP/1.0\" 404 ";
    std::string output;
    // The loop polls up to 250 times at 20 ms, about 5 s, for the last request's line, because
    // lines may reach Output() after the reply has been sent.
    for (int i = 0; i < 250 && output.find(last) == std::string::npos; ++i) {
        usleep(20000);
        output = service.Output();
    }
    EXPECT_NE(output.find(last), std::string::npos) << output.size() << " bytes of log";
    EXPECT_GT(output.size(), 320000u);
}
