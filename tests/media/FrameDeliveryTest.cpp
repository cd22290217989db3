// Frame delivery without a server: encoder output cut into frames, queued
// on a source connection that is one end of a socket pair, and appended to
// the recording, which keeps whole frames when the file system refuses a
// write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeClock.h"
#include "FileFailures.h"
#include "FrameDelivery.h"
#include "FrameHeader.h"
#include "Recording.h"
#include "ScriptedMessageBox.h"
#include "StreamSource.h"
#include "StreamSourceAccess.h"
#include "TempDir.h"

using net::CStreamSource;

namespace {

constexpr uint32_t kFrameWord = 0xFFFB9064;  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes
constexpr uint32_t kFrameLength = 417;

std::string Frames(int count, uint8_t seed) {
    std::string out;
    for (int f = 0; f < count; ++f) {
        std::string frame(kFrameLength, '\0');
        frame[0] = char(kFrameWord >> 24);
        frame[1] = char(kFrameWord >> 16);
        frame[2] = char(kFrameWord >> 8);
        frame[3] = char(kFrameWord);
        // Payload without a sync pattern (no 0xFF byte).
        for (uint32_t i = 4; i < kFrameLength; ++i) frame[i] = char((i * 7 + seed + f) % 0xF0);
        out += frame;
    }
    return out;
}

}  // namespace

class FrameDeliveryTest : public testing::Test {
protected:
    void SetUp() override {
        recording.SetPath(dir.File("20240305090807.mp3"));
        Connect();
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
    }
    // A fresh pair: our end becomes the source connection, as up and writable
    // as after a login.
    void Connect() {
        if (peer >= 0) close(peer);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Connection().Reset();
        Connection().socket = pair[0];
        Connection().writable = 1;
        peer = pair[1];
        fcntl(peer, F_SETFL, O_NONBLOCK);
    }
    net::CSockClient& Connection() { return net::StreamSourceAccess::Connection(source); }
    int Deliver(const std::string& block) {
        const auto* data = reinterpret_cast<const uint8_t*>(block.data());
        return DeliverEncoded(source, recording, data, uint32_t(block.size()));
    }
    // What the peer has received so far.
    std::string Sent() {
        std::string got;
        char buffer[65536];
        ssize_t n;
        while ((n = read(peer, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
        return got;
    }
    std::vector<uint32_t> QueuedLengths() {
        std::vector<uint32_t> lengths;
        for (Block* b = Connection().sendList.head; b; b = b->next) lengths.push_back(b->length);
        return lengths;
    }

    TempDir dir;
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    CStreamSource source{clock, messages};
    Recording recording;
    int peer = -1;
};

TEST_F(FrameDeliveryTest, JunkBeforeTheFirstFrameIsNeitherRecordedNorSent) {
    std::string frames = Frames(3, 1);
    std::string block = std::string(10, '\x00') + frames;
    block[3] = '\xff';  // a lone sync byte in the junk is not a frame
    ASSERT_EQ(Deliver(block), 1);
    EXPECT_EQ(QueuedLengths(), (std::vector<uint32_t>{kFrameLength, kFrameLength, kFrameLength}));
    EXPECT_EQ(source.Flush(), 1);
    EXPECT_EQ(Sent(), frames);
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_EQ(TempDir::Read(recording.Path()), frames);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(FrameDeliveryTest, ATicksFramesGoOutInOneSendByteForByte) {
    // A packet socket keeps each send apart, so the peer sees how many there
    // were: the frames of two encoder blocks (junk between them skipped) in
    // one send, then a later tick's frame in another.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    Connection().Reset();
    Connection().socket = pair[0];
    Connection().writable = 1;
    close(peer);
    peer = pair[1];
    const std::string first = Frames(2, 9), second = Frames(1, 10), later = Frames(1, 11);
    ASSERT_EQ(Deliver(first), 1);
    ASSERT_EQ(Deliver("junk" + second), 1);
    ASSERT_EQ(source.Flush(), 1);
    ASSERT_EQ(Deliver(later), 1);
    ASSERT_EQ(source.Flush(), 1);
    std::vector<std::string> sends;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) sends.emplace_back(buffer, size_t(n));
    EXPECT_EQ(sends, (std::vector<std::string>{first + second, later}));
}

TEST_F(FrameDeliveryTest, RefusedBlocksTouchNothing) {
    EXPECT_EQ(Deliver(Frames(1, 2).substr(0, 3)), 0);
    Connection().writable = 0;
    EXPECT_EQ(Deliver(Frames(1, 2)), 0);
    EXPECT_TRUE(QueuedLengths().empty());
    EXPECT_FALSE(recording.IsOpen());
    EXPECT_FALSE(TempDir::Read(recording.Path()).size());
    struct stat info;
    EXPECT_NE(stat(recording.Path().c_str(), &info), 0);
}

TEST_F(FrameDeliveryTest, ABlockWithoutAFrameIsTakenButNeitherWrittenNorSent) {
    EXPECT_EQ(Deliver(std::string(100, '\x11')), 1);
    EXPECT_TRUE(QueuedLengths().empty());
    EXPECT_FALSE(recording.IsOpen());
}

TEST_F(FrameDeliveryTest, RecordingOffCreatesNoFileAndStillSends) {
    const std::string path = recording.Path();
    recording.SetPath("");
    std::string frames = Frames(2, 3);
    ASSERT_EQ(Deliver(frames), 1);
    ASSERT_EQ(source.Flush(), 1);
    EXPECT_EQ(Sent(), frames);
    EXPECT_EQ(recording.Close(), 0);
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0);
}

TEST_F(FrameDeliveryTest, AnUnwritableFolderIsReportedOnceABroadcastWhileFramesGoOut) {
    // A folder that is a file: not even root can create anything in it.
    dir.Write("notafolder", "x");
    recording.SetPath(dir.File("notafolder/20240305090807.mp3"));
    std::string frames = Frames(2, 4);
    ASSERT_EQ(Deliver(frames), 1);
    EXPECT_EQ(recording.TakeFailure(), 1);
    ASSERT_EQ(Deliver(frames), 1);
    ASSERT_EQ(Deliver(frames), 1);
    EXPECT_EQ(recording.TakeFailure(), 0);
    ASSERT_EQ(source.Flush(), 1);
    EXPECT_EQ(Sent(), frames + frames + frames);
    // Delivery shows nothing itself; the message names the full path.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(RecordFileMessage(recording.Path()),
              "ファイルを作成できません。\n" + dir.File("notafolder/20240305090807.mp3"));
    EXPECT_EQ(recording.Close(), 0);

    // The next broadcast tries again, and is told again.
    ASSERT_EQ(Deliver(frames), 1);
    EXPECT_EQ(recording.TakeFailure(), 1);
    recording.SetPath(dir.File("20240305091000.mp3"));
    EXPECT_EQ(recording.Close(), 0);
    ASSERT_EQ(Deliver(frames), 1);
    EXPECT_EQ(recording.TakeFailure(), 0);
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_EQ(TempDir::Read(recording.Path()), frames);
}

// A limit on the size of files this process writes, with SIGXFSZ ignored:
// a write that reaches it is cut short and the next one fails, as on a full
// disk.
TEST_F(FrameDeliveryTest, AWriteFailingPartWayKeepsTheWholeFramesBeforeIt) {
    struct Case {
        const char* name;
        rlim_t limit;           // bytes the file may reach
        size_t kept;            // bytes left in it afterwards
        bool fileLeft;
    } cases[] = {
        {"inside the second block's third frame", 5 * kFrameLength + 100, 5 * kFrameLength, true},
        {"at a block's end", 3 * kFrameLength, 3 * kFrameLength, true},
        {"inside the first frame", 100, 0, false},
    };
    int seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording.SetPath(dir.File(std::string(c.name) + ".mp3"));
        std::string blocks[] = {Frames(3, uint8_t(seed)), Frames(3, uint8_t(seed + 1)), Frames(2, uint8_t(seed + 2))};
        seed += 3;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.Ok());
            for (const std::string& block : blocks) ASSERT_EQ(Deliver(block), 1);
        }
        EXPECT_EQ(recording.TakeFailure(), 1);
        EXPECT_EQ(recording.TakeFailure(), 0);
        EXPECT_TRUE(messages.shown.empty());
        // Every frame went out.
        ASSERT_EQ(source.Flush(), 1);
        EXPECT_EQ(Sent(), blocks[0] + blocks[1] + blocks[2]);
        // The recording keeps what came before the failed write, whole
        // frames only, and takes nothing after it.
        std::string all = blocks[0] + blocks[1] + blocks[2];
        struct stat info;
        EXPECT_EQ(stat(recording.Path().c_str(), &info) == 0, c.fileLeft);
        EXPECT_EQ(recording.Close(), c.fileLeft ? 1 : 0);
        EXPECT_EQ(TempDir::Read(recording.Path()), all.substr(0, c.kept));
    }
}

TEST_F(FrameDeliveryTest, TwoBroadcastsInTheSameSecondAppendToOneFile) {
    dir.Write("20240305090807.mp3", "before");
    std::string first = Frames(2, 5);
    std::string second = Frames(3, 6);
    ASSERT_EQ(Deliver(first), 1);
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_EQ(recording.Close(), 0);
    source.Disconnect();
    Connect();
    ASSERT_EQ(Deliver(second), 1);
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_EQ(TempDir::Read(recording.Path()), "before" + first + second);
}

TEST_F(FrameDeliveryTest, ALostConnectionClosesTheRecordingSoTheNextBroadcastHasItsOwnFile) {
    std::string first = Frames(2, 7);
    ASSERT_EQ(Deliver(first), 1);
    close(peer);
    peer = -1;
    // The peer is gone: the flush or the next block reports it.
    int flushed = source.Flush();
    int next = 0;
    if (flushed) next = Deliver(Frames(1, 8)) && source.Flush();
    EXPECT_FALSE(flushed && next);
    EXPECT_EQ(EndLostBroadcast(source, recording), 1);
    EXPECT_FALSE(recording.IsOpen());
    EXPECT_EQ(Connection().socket, -1);
    EXPECT_EQ(EndLostBroadcast(source, recording), 0);

    std::string firstPath = recording.Path();
    recording.SetPath(dir.File("20240305091000.mp3"));
    Connect();
    std::string second = Frames(2, 9);
    ASSERT_EQ(Deliver(second), 1);
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_EQ(TempDir::Read(recording.Path()), second);
    std::string kept = TempDir::Read(firstPath);
    EXPECT_EQ(kept.substr(0, first.size()), first);
    EXPECT_EQ(kept.size() % kFrameLength, 0u);
}

TEST_F(FrameDeliveryTest, AFrameCutOffByTheEndOfTheBlockIsNotReadPastIt) {
    std::string frames = Frames(2, 10);
    std::string block = frames.substr(0, kFrameLength + 100);
    // A copy on the heap of exactly this size, so that the sanitizer build
    // sees any read beyond it.
    std::vector<uint8_t> heap(block.begin(), block.end());
    ASSERT_EQ(DeliverEncoded(source, recording, heap.data(), uint32_t(heap.size())), 1);
    EXPECT_EQ(QueuedLengths(), (std::vector<uint32_t>{kFrameLength, 100}));
    ASSERT_EQ(source.Flush(), 1);
    EXPECT_EQ(Sent(), block);
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_EQ(TempDir::Read(recording.Path()), block);
}

TEST_F(FrameDeliveryTest, FramesOfOtherFormatsAreCutByTheirOwnLength) {
    // MPEG-2 Layer III 64 kbit/s 22.05 kHz with padding: 576 * 64000 / 22050 / 8 + 1 = 209 bytes,
    // then MPEG-2.5 8 kbit/s 11.025 kHz: 576 * 8000 / 11025 / 8 = 52 bytes.
    const uint32_t words[] = {0xFFF38264, 0xFFE310C4};
    std::string block;
    std::vector<uint32_t> lengths;
    for (uint32_t word : words) {
        uint32_t length = ParseFrameHeader(word).frameLength;
        lengths.push_back(length);
        std::string frame(length, '\x01');
        for (int i = 0; i < 4; ++i) frame[size_t(i)] = char(word >> (24 - 8 * i));
        block += frame;
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t>{209, 52}));
    ASSERT_EQ(Deliver(block), 1);
    EXPECT_EQ(QueuedLengths(), lengths);
}
