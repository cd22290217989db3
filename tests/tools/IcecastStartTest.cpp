// Starting the service's Icecast with a stand-in (fake-icecast) that, like
// Icecast 2.4 on a busy machine, can crash when a connection comes before
// it has set up its statistics.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "IcecastProcess.h"
#include "Loopback.h"
#include "TempDir.h"

namespace {

// What 127.0.0.1:port answers to a plain request, read until it closes.
std::string Ask(uint16_t port) {
    int fd = service::ConnectLoopback(port);
    if (fd < 0) return "(refused)";
    const std::string request = "GET /admin/stats HTTP/1.0\r\n\r\n";
    std::string reply;
    if (service::SendAll(fd, request.data(), request.size())) {
        char buffer[1024];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, size_t(n));
    }
    close(fd);
    return reply;
}

service::IcecastOptions Options(const std::string& program) {
    service::IcecastOptions options;
    options.program = program;
    options.sourcePassword = "tsbdj";
    return options;
}

}  // namespace

TEST(IcecastStart, AnIcecastThatCrashedAsItStartedIsStartedAgainAndUpWhenStartSaysSo) {
    TempDir dir;
    const std::string mark = dir.File("slow-once");
    setenv("TSBDJ_FAKE_ICECAST_MARK", mark.c_str(), 1);
    service::IcecastProcess icecast;
    ASSERT_TRUE(icecast.Start(Options(TSBDJ_FAKE_ICECAST)));
    unsetenv("TSBDJ_FAKE_ICECAST_MARK");
    EXPECT_EQ(access(mark.c_str(), F_OK), 0) << "the stand-in never had its slow start";
    std::string reply = Ask(icecast.Port());
    EXPECT_NE(reply.find("<listener_connections>"), std::string::npos) << "it answered: \"" << reply << "\"";
    icecast.Stop();
}

TEST(IcecastStart, AnIcecastThatAlwaysEndsAtOnceIsGivenUp) {
    service::IcecastProcess icecast;
    EXPECT_FALSE(icecast.Start(Options("/bin/false")));
    EXPECT_EQ(icecast.Pid(), -1);
}
