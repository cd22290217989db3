/*
 * Checks LogPrintf's line format: a bracketed time from the log's localTime hook, then a code in
 * parentheses unless it is -1, then the message. A log given a path opens and closes its file for
 * each line, a keepOpen log writes to the file it holds, over-long messages are cut, and an
 * unwritable path only loses the line while the client operations still return their results.
 */
#include <gtest/gtest.h>

#include "SockClient.h"
#include "SockLog.h"
#include "TempDir.h"

using namespace net;

namespace {
// A fixed time makes every prefix "[09:05:07]"; the other fields stay zero and do not appear in
// the line.
std::tm At090507() {
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}
}  // namespace

TEST(SockLog, LineFormatsWithAndWithoutCode) {
    TempDir dir;
    CSockLog log;
    log.path = dir.File("sock.log");
    log.localTime = &At090507;
    // Code -1 leaves out the parentheses, while 172 puts "(172)" right after the time.
    LogPrintf(&log, -1, "RecvData: Be disconnected. (BS:%lu, RP:%lu, CL:0x%lx)", 65536ul, 10ul, 0x50545448ul);
    LogPrintf(&log, 172, "ConnectToHost: Can't connect. Err: %s, IP: %s", "Connection refused", "10.0.0.1");
    EXPECT_EQ(TempDir::Read(log.path),
              "[09:05:07] RecvData: Be disconnected. (BS:65536, RP:10, CL:0x50545448)\n"
              "[09:05:07](172) ConnectToHost: Can't connect. Err: Connection refused, IP: 10.0.0.1\n");
    EXPECT_EQ(log.file, nullptr);  // opened and closed for each line
}

TEST(SockLog, LongMessageIsCutAndKeepOpenWritesToTheGivenFile) {
    TempDir dir;
    CSockLog log;
    log.keepOpen = 1;
    log.file = fopen(dir.File("open.log").c_str(), "w");
    log.localTime = &At090507;
    // A 100000-byte message is larger than the line buffer, so the line must be cut.
    std::string huge(100000, 'x');
    LogPrintf(&log, -1, "%s", huge.c_str());
    fclose(log.file);
    log.file = nullptr;
    std::string written = TempDir::Read(dir.File("open.log"));
    // The buffer holds the format's length plus 65,536 bytes, terminator included.
    EXPECT_EQ(written, "[09:05:07] " + std::string(65536 + 2 - 1, 'x') + "\n");
}

TEST(SockLog, UnwritablePathLosesTheLineAndTheOperationStillReturnsItsResult) {
    CSockLog log;
    log.path = "/nonexistent-folder/sock.log";
    // An unopenable path only loses the line; the call neither stops the program nor reports
    // anything.
    LogPrintf(&log, -1, "dropped");
    CSockClient client;
    client.log = &log;
    EXPECT_EQ(client.SetSendData("x", 1), 0);  // no socket: logged (nowhere) and refused
    // With the same log, ConnectToHost still returns its code for an unknown name.
    EXPECT_EQ(client.ConnectToHost("no-such-host.invalid", 80), 1);
}
