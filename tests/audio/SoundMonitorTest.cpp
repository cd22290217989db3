#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "FakeRingPlayer.h"
#include "MessageBox.h"
#include "ScriptedMessageBox.h"
#include "SoundMonitor.h"

namespace {

// 22,050 Hz mono: a ring of 44,100 bytes, the play-ahead point 22,050 bytes on.
struct MonitorRig {
    snd::FakeRingPlayer output;
    plat::ScriptedMessageBox box;
    CSoundMonitor monitor{output, box};
    MonitorRig() { EXPECT_TRUE(monitor.Open(22050, 1)); }
};

std::vector<uint8_t> Ramp(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(SoundMonitor, OpenLoopsASilentOneSecondRing) {
    MonitorRig r;
    EXPECT_EQ(r.monitor.RingSize(), 44100);
    EXPECT_EQ(r.output.size, 44100u);
    EXPECT_EQ(r.output.format, (snd::PcmFormat{22050, 1, 16}));
    EXPECT_EQ(r.output.ring, r.monitor.Ring());
    EXPECT_TRUE(std::all_of(r.monitor.Ring(), r.monitor.Ring() + 44100, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(r.monitor.Resync());

    snd::FakeRingPlayer refusing;
    refusing.openFails = true;
    CSoundMonitor failed(refusing, r.box);
    EXPECT_FALSE(failed.Open(44100, 2));
}

TEST(SoundMonitor, PlayAheadIsHalfASecondOnSixteenByteSteps) {
    MonitorRig r;
    // After about 6.8 hours the count passes 2^32; the point goes on from
    // there (a 32-bit count would jump back by 24,196 bytes, 2^32 mod 44,100).
    struct Case {
        uint64_t played;
        int32_t ahead;
    } cases[] = {{0, 22048},     {17, 22064},           {22050, 44096},
                 {22060, 44096}, {22070, 12},           {44100, 22044},
                 {441000 + 100, 22136}, {(uint64_t(1) << 32) + 100, 2240}};
    for (auto c : cases) {
        r.output.played = c.played;
        EXPECT_EQ(r.monitor.PlayAhead(), c.ahead) << "played " << c.played;
    }
}

TEST(SoundMonitor, FirstWriteAfterResetLandsAheadAndTakesUpToRingLessEight) {
    MonitorRig r;
    r.output.played = 1000;  // play-ahead point 23,040
    std::vector<uint8_t> data = Ramp(50000);
    r.monitor.Write(data.data(), uint32_t(data.size()));
    const uint8_t* ring = r.monitor.Ring();
    // 44,092 bytes fit: the newest of them, from 23,040 round to 23,032.
    const size_t kept = 44100 - 8;
    const uint8_t* newest = data.data() + data.size() - kept;
    EXPECT_EQ(memcmp(ring + 23040, newest, 44100 - 23040), 0);
    EXPECT_EQ(memcmp(ring, newest + (44100 - 23040), 23032), 0);
    EXPECT_EQ(r.monitor.WritePos(), 23032);
    EXPECT_FALSE(r.monitor.Resync());

    // The next write goes on where the first ended.
    std::vector<uint8_t> more = Ramp(100, 7);
    r.monitor.Write(more.data(), uint32_t(more.size()));
    EXPECT_EQ(r.monitor.WritePos(), 23132);
    EXPECT_EQ(memcmp(ring + 23032, more.data(), 100), 0);
}

TEST(SoundMonitor, WritesFollowEachOtherAndWrap) {
    MonitorRig r;
    r.output.played = 22050 - 100;  // play-ahead point 44,000
    std::vector<uint8_t> a = Ramp(200);
    r.monitor.Write(a.data(), 200);
    const uint8_t* ring = r.monitor.Ring();
    EXPECT_EQ(memcmp(ring + 44000, a.data(), 100), 0);
    EXPECT_EQ(memcmp(ring, a.data() + 100, 100), 0);
    EXPECT_EQ(r.monitor.WritePos(), 100);
    r.output.played += 200;
    std::vector<uint8_t> b = Ramp(40, 100);
    r.monitor.Write(b.data(), 40);
    EXPECT_EQ(memcmp(ring + 100, b.data(), 40), 0);
    EXPECT_EQ(r.monitor.WritePos(), 140);
}

// The output reports its position in steps of 12 to 18 ms, and the mixer's
// passes come as the capture side delivered (0, 25 or 50 ms). Every pass
// must follow the one before in the ring, about half a second ahead of what
// is heard: none is cut, none leaves a gap.
TEST(SoundMonitor, PassesFollowEachOtherWhateverStepsThePositionMovesIn) {
    MonitorRig r;  // 22,050 Hz mono: 44,100 bytes a second
    const uint32_t bytesPerMs = 44;
    uint64_t programme = 0;  // bytes of the programme written so far
    uint64_t reported = 0;
    uint32_t seed = 12345;
    auto random = [&](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    };
    int32_t expectedPos = -1;
    for (int tick = 1; tick <= 400; ++tick) {  // 12 s of 30 ms ticks
        const uint64_t now = uint64_t(tick) * 30 * bytesPerMs;
        // The position estimate: behind the true one by up to 18 ms, in steps.
        if (now - reported >= (12 + random(7)) * bytesPerMs) reported = now - random(6) * bytesPerMs;
        r.output.played = reported;
        const uint64_t due = now / (25 * bytesPerMs) * (25 * bytesPerMs);
        if (due <= programme) continue;
        std::vector<uint8_t> pass(size_t(due - programme));
        for (size_t i = 0; i < pass.size(); ++i) pass[i] = uint8_t((programme + i) % 251);
        r.monitor.Write(pass.data(), uint32_t(pass.size()));
        if (expectedPos >= 0) {
            ASSERT_EQ(r.monitor.WritePos(), int32_t((expectedPos + pass.size()) % 44100)) << "tick " << tick;
        }
        expectedPos = r.monitor.WritePos();
        programme = due;
        // What was written is whole in the ring, in order.
        const uint8_t* ring = r.monitor.Ring();
        for (size_t back = 1; back <= pass.size(); ++back) {
            const size_t at = (size_t(expectedPos) + 44100 - back) % 44100;
            ASSERT_EQ(ring[at], uint8_t((programme - back) % 251)) << "tick " << tick;
        }
    }
}

// When the writer has drifted more than a quarter of a second from the
// target point (the output stalled, or its clock runs apart from the
// capture's), the next pass is placed afresh at the target point.
TEST(SoundMonitor, AWriterThatDriftedAQuarterSecondIsPlacedAfresh) {
    struct Case {
        const char* name;
        int64_t drift;  // bytes the play position moves besides the pass
        bool placedAfresh;
    } cases[] = {
        {"in step", 0, false},
        {"position a fifth of a second ahead", 44100 / 5, false},
        {"position a fifth of a second behind", -44100 / 5, false},
        {"position a third of a second ahead", 44100 / 3, true},
        {"position a third of a second behind", -44100 / 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig r;
        r.output.played = 44100 * 10;
        std::vector<uint8_t> pass = Ramp(1000);
        r.monitor.Write(pass.data(), 1000);
        const int32_t first = r.monitor.WritePos();
        r.output.played = uint64_t(int64_t(44100 * 10 + 1000) + c.drift);
        r.monitor.Write(pass.data(), 1000);
        const int32_t expected = c.placedAfresh ? (r.monitor.PlayAhead() + 1000) % 44100 : (first + 1000) % 44100;
        EXPECT_EQ(r.monitor.WritePos(), expected);
    }
}

TEST(SoundMonitor, ShortWritesAndResetsAndReentry) {
    MonitorRig r;
    uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    r.monitor.Write(seven, 7);
    EXPECT_TRUE(r.monitor.Resync()) << "fewer than 8 bytes change nothing";
    EXPECT_EQ(r.monitor.WritePos(), 0);

    std::vector<uint8_t> data(1000, 0x55);
    r.monitor.Write(data.data(), 1000);
    EXPECT_FALSE(r.monitor.Resync());
    r.monitor.Reset();
    EXPECT_TRUE(r.monitor.Resync());
    EXPECT_TRUE(std::all_of(r.monitor.Ring(), r.monitor.Ring() + r.monitor.RingSize(), [](uint8_t b) { return b == 0; }))
        << "a reset ring plays silence";
}

TEST(SoundMonitor, CloseReportsTheOutputsResults) {
    struct Case {
        snd::DeviceResult reset, close;
        std::vector<std::string> messages;
    } cases[] = {
        {snd::DeviceResult::Ok, snd::DeviceResult::Ok, {}},
        {snd::DeviceResult::NoDriver, snd::DeviceResult::StillPlaying,
         {"デバイスドライバが存在しません。", "バッファはまだキューにあります。"}},
        {snd::DeviceResult::StillPlaying, snd::DeviceResult::InvalidHandle, {"指定されたデバイスハンドルは無効です。"}},
    };
    for (const auto& c : cases) {
        MonitorRig r;
        r.output.resetResult = c.reset;
        r.output.closeResult = c.close;
        r.monitor.Close();
        EXPECT_EQ(r.box.shown, c.messages);
        EXPECT_FALSE(r.output.IsOpen());
        r.monitor.Close();
        EXPECT_EQ(r.box.shown, c.messages) << "closing again does nothing";
    }
}

}  // namespace
