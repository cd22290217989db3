// CHttpClient against nginx from the system, on a loopback port with its own
// configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <string>

#include "HttpClient.h"
#include "Peers.h"
#include "TempDir.h"

using namespace net;

namespace {

class NginxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without an executable nginx both pointers stay null, and SetUp then fails every test
        // with its message rather than letting a test use a null server.
        if (access("/usr/sbin/nginx", X_OK) != 0) return;
        dir_ = new TempDir;
        // The extra configuration adds two locations: one redirect whose Location nginx makes
        // absolute, and one kept relative (absolute_redirect off) with a percent escape in its
        // path, which the test expects to reach files/A.txt.
        nginx_ = new peers::Nginx(dir_->Path(),
                                  "    location = /moved { return 301 /files/hello.txt; }\n"
                                  "    location = /moved-relative { absolute_redirect off; return 302 "
                                  "/files/%41.txt; }\n");
        std::string www = nginx_->Www();
        mkdir((www + "/files").c_str(), 0755);
        std::ofstream(www + "/files/hello.txt") << "hello from nginx\n";
        std::ofstream(www + "/files/A.txt") << "A";
        std::ofstream(www + "/files/empty.txt");
        std::ofstream big(www + "/files/big.bin", std::ios::binary);
        // Each 4-byte word is i * 2654435761 modulo 2^32, written in host byte order, so a lost,
        // repeated or shifted range fails the check at its offset; for i = 4 the word is
        // 10617743044 - 2 * 4294967296 = 2027808452.
        for (uint32_t i = 0; i < kBig; i += 4) {
            uint32_t v = i * 2654435761u;
            big.write(reinterpret_cast<const char*>(&v), 4);
        }
    }
    static void TearDownTestSuite() {
        // The server goes before the directory that holds its configuration and files; deleting
        // null pointers is harmless when setup returned early.
        delete nginx_;
        delete dir_;
        nginx_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        // ./test installs nginx: one that does not start is a failure, not a reason to skip.
        ASSERT_TRUE(nginx_ && nginx_->Ok()) << "nginx (/usr/sbin/nginx) could not be started";
    }
    // The port is whatever the nginx instance reports, so the URL always points at this suite's
    // own server.
    std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(nginx_->Port()) + path; }

    // 5 MiB is a multiple of 4, so the write loop emits exactly kBig bytes and the read-back loop
    // covers them all.
    static constexpr uint32_t kBig = 5 * 1024 * 1024;
    static TempDir* dir_;
    static peers::Nginx* nginx_;
};

TempDir* NginxTest::dir_ = nullptr;
peers::Nginx* NginxTest::nginx_ = nullptr;

}  // namespace

TEST_F(NginxTest, PlainFilesAndAMissingOne) {
    CHttpClient client;
    EXPECT_EQ(client.Request("", Url("/files/hello.txt").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_STREQ(client.reason, "OK");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.body), client.bodyLength), "hello from nginx\n");
    int server = client.FindHeader("server");
    ASSERT_GE(server, 0);
    // Only the first five characters are compared, since the Server value may carry more after the
    // name.
    EXPECT_EQ(std::string(client.HeaderValue(server)).substr(0, 5), "nginx");

    EXPECT_EQ(client.Request("", Url("/files/empty.txt").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(client.bodyLength, 0u);

    // One client serves all three requests, so each request must replace the status, reason and
    // body of the one before.
    EXPECT_EQ(client.Request("", Url("/files/missing.txt").c_str(), nullptr, 0, nullptr), 404);
    EXPECT_STREQ(client.reason, "Not Found");
}

TEST_F(NginxTest, BodyOfSeveralMegabytes) {
    CHttpClient client;
    ASSERT_EQ(client.Request("", Url("/files/big.bin").c_str(), nullptr, 0, nullptr), 200);
    ASSERT_EQ(client.bodyLength, kBig);
    for (uint32_t i = 0; i < kBig; i += 4) {
        uint32_t v;
        memcpy(&v, client.body + i, 4);
        ASSERT_EQ(v, i * 2654435761u) << i;
    }
    // The client keeps a zero byte one past the body, at index bodyLength.
    EXPECT_EQ(client.body[kBig], 0);
}

TEST_F(NginxTest, RedirectsAbsoluteAndRelative) {
    CHttpClient client;
    EXPECT_EQ(client.Request("", Url("/moved").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.body), client.bodyLength), "hello from nginx\n");
    // After the redirect, client.url holds the final URL, made absolute with the request's host
    // and port.
    EXPECT_STREQ(client.url, Url("/files/hello.txt").c_str());

    // The relative target is resolved against the server, and its escape leads to A.txt, whose
    // whole content is the single letter.
    EXPECT_EQ(client.Request("", Url("/moved-relative").c_str(), nullptr, 0, nullptr), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.body), client.bodyLength), "A");
}
