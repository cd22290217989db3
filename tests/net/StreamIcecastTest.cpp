// End to end without a window: a 440 Hz tone encoded with the encoder
// library, delivered and flushed through the stream source to the local
// service, which relays it to its own Icecast, while a listener (curl) reads
// the mount from Icecast. Then Icecast, or the whole service, is stopped in
// the middle of a broadcast.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeClock.h"
#include "FrameDelivery.h"
#include "Recording.h"
#include "FrameHeader.h"
#include "Library.h"
#include "Mp3Encoder.h"
#include "Pcm.h"
#include "Peers.h"
#include "ScriptedMessageBox.h"
#include "Shell.h"
#include "StreamSource.h"
#include "TempDir.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTickMs = 120;  // sound per tick: the test runs at 4 times real time

using peers::Spawn;
using peers::WaitExit;

bool Gone(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Offsets where the frames of `mp3` begin, walking from its first byte;
// the walk stops at the first byte that does not start a frame.
std::vector<size_t> FrameStarts(const std::string& mp3, size_t* walked) {
    std::vector<size_t> starts;
    size_t p = 0;
    while (p + 4 <= mp3.size()) {
        uint32_t word = FrameHeaderWord(reinterpret_cast<const uint8_t*>(mp3.data() + p));
        if (!IsLayer3Frame(word)) break;
        starts.push_back(p);
        p += ParseFrameHeader(word).frameLength;
    }
    *walked = p;
    return starts;
}

// Decodes MP3 bytes with ffmpeg to mono PCM.
pcm::Decoded Decode(const TempDir& dir, const std::string& mp3) {
    return pcm::DecodeMono(dir, dir.Write("decode.mp3", mp3), kRate);
}

}  // namespace

class StreamIcecast : public testing::Test {
protected:
    void SetUp() override { StartService({}); }
    void StartService(const std::vector<std::string>& options) {
        service = std::make_unique<peers::LocalService>(dir.Path(), options, dir.File("service.err"));
        ASSERT_TRUE(service->Ok()) << service->Output() << TempDir::Read(dir.File("service.err"));
        servicePort = service->Port();
        ASSERT_TRUE(service->WaitForIcecast()) << service->Output() << TempDir::Read(dir.File("service.err"));
        icecastPort = service->IcecastPort();
        icecastPid = service->IcecastPid();
        ASSERT_GT(icecastPid, 0);

        ASSERT_EQ(encoder.Open({kRate, kRate, 2, 96}, TSBDJ_BIN_DIR, loader, shell), 1);
        auto& s = source.settings;
        s.serverId = "e2e";
        s.serverPass = "tsbdj";  // the service's default source password
        s.programName = "試験放送";
        s.programGenre = "Test";
        s.bitrateKbps = 96;
        s.sampleRate = kRate;
        s.channelMode = 2;
        recording.SetPath(dir.File("20261212120000.mp3"));
    }
    void TearDown() override {
        source.Disconnect();
        encoder.Close();
        if (!service) return;
        service->Stop();
        if (HasFailure())
            ADD_FAILURE() << "service output:\n"
                          << service->Output() << "\nservice errors:\n"
                          << TempDir::Read(dir.File("service.err"));
        // The service's Icecast goes with it.
        if (icecastPid > 0) {
            EXPECT_TRUE(Gone(icecastPid, 10000));
        }
    }

    // One console tick: encode kTickMs of the tone, deliver the encoder's
    // output block by block and flush. False when the connection is lost.
    bool Tick() {
        uint32_t frames = kRate * kTickMs / 1000;
        std::vector<int16_t> tone = pcm::Sine(kRate, 440.0, 12000, frames, 2, toneFrame);
        toneFrame += frames;
        EXPECT_EQ(encoder.Encode(tone.data(), uint32_t(tone.size())), 1);
        bool ok = true;
        if (encoder.output.totalBytes > 128) {
            while (Block* b = encoder.output.head) {
                if (!DeliverEncoded(source, recording, b->data, b->position)) {
                    ok = false;
                    break;
                }
                sent.append(reinterpret_cast<char*>(b->data), b->position);
                encoder.output.Remove(b);
            }
            if (ok && !source.Flush()) ok = false;
        }
        source.ListenerQuery(true);
        long count;
        if (source.ListenerReply(&count) && count > maxListeners) maxListeners = count;
        clock.Advance(kTickMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return ok;
    }

    TempDir dir;
    std::unique_ptr<peers::LocalService> service;
    uint16_t servicePort = 0;
    uint16_t icecastPort = 0;
    pid_t icecastPid = -1;
    plat::DlLibraryLoader loader;
    plat::RecordingShell shell;
    Mp3Encoder encoder;
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    net::CStreamSource source{clock, messages};
    Recording recording;
    uint64_t toneFrame = 0;
    std::string sent;
    long maxListeners = 0;
};

TEST_F(StreamIcecast, AListenerHearsTheToneAndTheRecordingIsWhatWasSent) {
    ASSERT_EQ(source.Login("127.0.0.1", servicePort), 1);
    EXPECT_EQ(source.programOffset, 0);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Tick());

    std::string heard = dir.File("listener.mp3");
    pid_t listener = Spawn({"curl", "-s", "-N", "--max-time", "60", "-o", heard,
                            "http://127.0.0.1:" + std::to_string(icecastPort) + "/e2e.mp3"});
    uint32_t ticks = 20000 / kTickMs;
    for (uint32_t i = 4; i < ticks; ++i) ASSERT_TRUE(Tick()) << "lost at tick " << i;
    // A little more time for the last listener query to be answered.
    for (int i = 0; i < 20 && maxListeners < 1; ++i) {
        source.ListenerQuery(true);
        long count;
        if (source.ListenerReply(&count) && count > maxListeners) maxListeners = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(maxListeners, 1);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    source.Disconnect();
    EXPECT_EQ(recording.Close(), 1);
    EXPECT_TRUE(WaitExit(listener, 15000)) << "the listener did not end with the source";

    std::string recorded = TempDir::Read(recording.Path());
    ASSERT_GT(sent.size(), 200000u);
    EXPECT_TRUE(recorded == sent) << "recording " << recorded.size() << " bytes, sent " << sent.size();
    EXPECT_TRUE(messages.shown.empty());

    // What the listener got is a stretch of what was sent, byte for byte.
    std::string got = TempDir::Read(heard);
    ASSERT_GT(got.size(), sent.size() * 3 / 4) << "the listener heard too little";
    size_t at = sent.find(got.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(sent.compare(at, got.size(), got) == 0);

    // From its first whole frame to its last, it decodes cleanly to 440 Hz.
    size_t walked = 0;
    std::vector<size_t> starts = FrameStarts(sent, &walked);
    ASSERT_EQ(walked, sent.size());
    size_t from = 0, to = 0;
    for (size_t s : starts) {
        if (!from && s >= at) from = s;
        if (s <= at + got.size()) to = s;
    }
    if (at + got.size() == sent.size()) to = sent.size();
    ASSERT_GE(from, at);
    pcm::Decoded decoded = Decode(dir, got.substr(from - at, to - from));
    EXPECT_EQ(decoded.errors, "");
    ASSERT_GT(decoded.pcm.size(), size_t(kRate) * 10);
    EXPECT_NEAR(pcm::MiddleHz(decoded.pcm, kRate), 440.0, 2.0);
}

TEST_F(StreamIcecast, StoppingIcecastOrTheServiceMidStreamLosesTheConnectionAndKeepsWholeFrames) {
    struct Case {
        const char* name;
        bool wholeService;
    } cases[] = {{"Icecast", false}, {"the service", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wholeService) {
            // A second broadcast on a fresh service.
            TearDown();
            SetUp();
            sent.clear();
            recording.SetPath(dir.File("20261212120100.mp3"));
        }
        ASSERT_EQ(source.Login("127.0.0.1", servicePort), 1);
        for (int i = 0; i < 25; ++i) ASSERT_TRUE(Tick());
        kill(c.wholeService ? service->Pid() : icecastPid, SIGKILL);
        bool lost = false;
        for (int i = 0; i < 200 && !lost; ++i) lost = !Tick();
        EXPECT_TRUE(lost);
        EXPECT_EQ(EndLostBroadcast(source, recording), 1);
        EXPECT_FALSE(source.Connected());
        if (!c.wholeService) {
            EXPECT_TRUE(Gone(icecastPid, 5000));
        }

        std::string recorded = TempDir::Read(recording.Path());
        EXPECT_TRUE(recorded == sent) << "recording " << recorded.size() << " bytes, sent " << sent.size();
        size_t walked = 0;
        std::vector<size_t> starts = FrameStarts(recorded, &walked);
        EXPECT_EQ(walked, recorded.size()) << "the recording ends in a cut frame";
        EXPECT_GT(starts.size(), 100u);
        pcm::Decoded decoded = Decode(dir, recorded);
        EXPECT_EQ(decoded.errors, "");
        EXPECT_NEAR(pcm::MiddleHz(decoded.pcm, kRate), 440.0, 2.0);
    }
}

TEST_F(StreamIcecast, TheServiceAnswersProbesAsConfiguredAndIcecastChecksEverySource) {
    TearDown();
    StartService({"--source-password", "w0rd&<x>", "--programme-offset", "live=3600"});
    source.settings.serverPass = "w0rd&<x>";

    // An artist programme: the offset configured for its mount.
    source.settings.serverId = "live";
    source.settings.bitrateKbps = 64;
    EXPECT_EQ(source.Login("127.0.0.1", servicePort), 0);
    EXPECT_EQ(messages.shown.size(), 1u);
    source.settings.bitrateKbps = 96;
    ASSERT_EQ(source.Login("127.0.0.1", servicePort), 1);
    EXPECT_EQ(source.programOffset, 3600);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Tick());

    // A second source for the same mount is refused by Icecast: the login
    // itself succeeds, the refusal arrives as a lost connection.
    net::CStreamSource second(clock, messages);
    second.settings = source.settings;
    Recording notRecording;
    ASSERT_EQ(second.Login("127.0.0.1", servicePort), 1);
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(sent.data());
    uint32_t frameLength = ParseFrameHeader(FrameHeaderWord(frame)).frameLength;
    bool lost = false;
    for (int i = 0; i < 100 && !lost; ++i) {
        ASSERT_TRUE(Tick());  // the first broadcast goes on undisturbed
        lost = !DeliverEncoded(second, notRecording, frame, frameLength) || !second.Flush();
    }
    EXPECT_TRUE(lost) << "a second source on one mount was not refused";
    second.Disconnect();
    source.Disconnect();
    EXPECT_EQ(recording.Close(), 1);

    // An ordinary programme gets 0; a wrong password is refused by Icecast.
    source.settings.serverId = "other";
    source.settings.serverPass = "wrong";
    ASSERT_EQ(source.Login("127.0.0.1", servicePort), 1);
    EXPECT_EQ(source.programOffset, 0);
    lost = false;
    for (int i = 0; i < 100 && !lost; ++i) lost = !Tick();
    EXPECT_TRUE(lost) << "a wrong source password was not refused";
    EndLostBroadcast(source, recording);
}
