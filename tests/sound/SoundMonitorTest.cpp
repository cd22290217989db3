/*
 * Drives CSoundMonitor over a fake ring player and a scripted message box. Open allocates a zeroed
 * one-second ring and hands it to the output to loop. PlayAhead derives a write point from the
 * output's played-byte count. Write copies incoming bytes into the ring from that point, or from
 * where the last write ended. Reset silences the ring and needs a resync again. Close turns the
 * output's reset and close results into messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "FakeRingPlayer.h"
#include "MessageBox.h"
#include "SoundMonitor.h"

namespace {

// 22,050 Hz mono: a ring of 44,100 bytes, the play-ahead point 22,050 bytes on.
struct MonitorRig {
    snd::FakeRingPlayer output;
    plat::ScriptedMessageBox box;
    // The output and box are declared first, so they are built before the monitor that holds them.
    CSoundMonitor monitor{output, box};
    // 16-bit mono at 22,050 Hz gives 44,100 bytes a second.
    MonitorRig() { EXPECT_TRUE(monitor.Open(22050, 1)); }
};

// Counts up from first and wraps at 256, so copied ranges can be told apart by memcmp.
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
    // A freshly opened monitor has written nothing yet and still needs a resync.
    EXPECT_TRUE(r.monitor.Resync());

    snd::FakeRingPlayer refusing;
    // If the output fails to open, the monitor's Open fails too.
    refusing.openFails = true;
    CSoundMonitor failed(refusing, r.box);
    EXPECT_FALSE(failed.Open(44100, 2));
}

TEST(SoundMonitor, PlayAheadIsHalfASecondOnSixteenByteSteps) {
    MonitorRig r;
    // After about 6.8 hours the count passes 2^32; the point goes on from
    // there (a 32-bit count would jump back by 24,196 bytes, 2^32 mod 44,100).
    struct Case {
        // The output's 64-bit count of bytes played so far.
        uint64_t played;
        int32_t ahead;
    } cases[] = {{0, 22048},     {17, 22064},           {22050, 44096},
                 {22060, 44096}, {22070, 12},           {44100, 22044},
                 {441000 + 100, 22136}, {(uint64_t(1) << 32) + 100, 2240}};
    // The cases fit this rule: add half the ring, round the full count down to 16, then take it
    // modulo the ring. For example, 44,100 + 22,050 = 66,150 rounds to 66,144, which gives 22,044.
    for (auto c : cases) {
        r.output.played = c.played;
        EXPECT_EQ(r.monitor.PlayAhead(), c.ahead) << "played " << c.played;
    }
}

TEST(SoundMonitor, FirstWriteAfterResetLandsAheadAndTakesUpToRingLessEight) {
    MonitorRig r;
    r.output.played = 1000;  // play-ahead point 23,040
    std::vector<uint8_t> data = Ramp(50000);
    // 50,000 bytes is more than the ring can hold.
    r.monitor.Write(data.data(), uint32_t(data.size()));
    const uint8_t* ring = r.monitor.Ring();
    // 44,092 bytes fit: the newest of them, from 23,040 round to 23,032.
    const size_t kept = 44100 - 8;
    const uint8_t* newest = data.data() + data.size() - kept;
    // The first 21,060 kept bytes run from 23,040 to the end of the ring.
    EXPECT_EQ(memcmp(ring + 23040, newest, 44100 - 23040), 0);
    // The remaining 23,032 bytes wrap to the start and stop 8 bytes short of where the write
    // began.
    EXPECT_EQ(memcmp(ring, newest + (44100 - 23040), 23032), 0);
    EXPECT_EQ(r.monitor.WritePos(), 23032);
    EXPECT_FALSE(r.monitor.Resync());

    // The next write finds the ring full up to the play-ahead point.
    std::vector<uint8_t> more = Ramp(100, 7);
    // Only the 8 bytes between WritePos and the play-ahead point are free, and the newest 8 of the
    // 100 are kept.
    r.monitor.Write(more.data(), uint32_t(more.size()));
    EXPECT_EQ(r.monitor.WritePos(), 23040);
    EXPECT_EQ(memcmp(ring + 23032, more.data() + 92, 8), 0);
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
    // The play-ahead point is now 92, but the next write still continues from WritePos 100.
    r.output.played += 200;
    std::vector<uint8_t> b = Ramp(40, 100);
    r.monitor.Write(b.data(), 40);
    EXPECT_EQ(memcmp(ring + 100, b.data(), 40), 0);
    EXPECT_EQ(r.monitor.WritePos(), 140);
}

TEST(SoundMonitor, ShortWritesAndResetsAndReentry) {
    MonitorRig r;
    uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    // Fewer than 8 bytes are dropped without moving anything.
    r.monitor.Write(seven, 7);
    EXPECT_TRUE(r.monitor.Resync()) << "fewer than 8 bytes change nothing";
    EXPECT_EQ(r.monitor.WritePos(), 0);

    std::vector<uint8_t> data(1000, 0x55);
    r.monitor.Write(data.data(), 1000);
    EXPECT_FALSE(r.monitor.Resync());
    // Reset zeroes the ring and clears the written state.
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
        // A fresh rig for each case, so every case closes a newly opened output.
        MonitorRig r;
        r.output.resetResult = c.reset;
        r.output.closeResult = c.close;
        r.monitor.Close();
        // In the third case only one message appears although both results are not Ok, so a
        // StillPlaying reset goes unreported; the second case shows that StillPlaying from close
        // is reported.
        EXPECT_EQ(r.box.shown, c.messages);
        EXPECT_FALSE(r.output.IsOpen());
        r.monitor.Close();
        EXPECT_EQ(r.box.shown, c.messages) << "closing again does nothing";
    }
}

}  // namespace
