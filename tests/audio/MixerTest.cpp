#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "MixerFixture.h"

namespace {

std::vector<int16_t> Steady(int16_t peak, size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(i % 2 ? -peak / 2 : peak);
    return v;
}

}  // namespace

// --- taking from the capture queue ---------------------------------------

TEST_F(MixerTest, NothingHappensWithFewerThanTwoBlocks) {
    Deliver({1, 2, 3, 4});
    EXPECT_EQ(MixPass(state, ports), 0u);
    EXPECT_EQ(capture.Snapshot().count, 1);
    EXPECT_FALSE(state.mixStarted);
    EXPECT_EQ(encoder.calls, 0);
}

TEST_F(MixerTest, OffAirLeavesExactlyTheNewestBlock) {
    state.onAir = false;
    Deliver({1, 2});
    Deliver({3, 4, 5});
    Deliver({6, 7, 8, 9});
    Block* newest = capture.Snapshot().tail;
    EXPECT_EQ(MixPass(state, ports), 0u);
    CBlockList::View v = capture.Snapshot();
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.head, newest);
    EXPECT_EQ(v.totalBytes, 8u);
    EXPECT_FALSE(state.mixStarted);
    EXPECT_EQ(encoder.calls, 0);
}

TEST_F(MixerTest, WaitsForOneEncoderChunkOutsideTheNewestBlock) {
    encoder.perChunk = 100;
    state.micOn = true;
    Deliver(std::vector<int16_t>(60, 50));
    Deliver(std::vector<int16_t>(39, 50));
    Deliver(std::vector<int16_t>(500, 50));  // newest: not counted
    EXPECT_EQ(MixPass(state, ports), 0u);
    EXPECT_FALSE(state.mixStarted);
    EXPECT_EQ(capture.Snapshot().count, 3);

    Deliver(std::vector<int16_t>(10, 50));  // now 599 samples lie outside the newest
    EXPECT_EQ(MixPass(state, ports), 599u);
    EXPECT_TRUE(state.mixStarted);
    EXPECT_EQ(capture.Snapshot().count, 1);
    EXPECT_EQ(encoder.received.size(), 599u);
}

TEST_F(MixerTest, ExactlyOneChunkOutsideIsEnough) {
    encoder.perChunk = 100;
    state.micOn = true;
    Deliver(std::vector<int16_t>(100, 50));
    Deliver({1});
    EXPECT_EQ(MixPass(state, ports), 100u);
}

// --- automatic level ------------------------------------------------------

TEST_F(MixerTest, GainRisesByFifthsToItsTargetAndStaysThere) {
    state.micOn = true;
    const double target = 32767.0 / 16000;
    const double expected[] = {1.2, 1.4, 1.6, 1.8, 2.0, target, target, target};
    for (int pass = 0; pass < 8; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<int16_t> out = Pass(Steady(16000, 64));
        EXPECT_NEAR(state.agcGain, expected[pass], 1e-12);
        ASSERT_EQ(out.size(), 64u);
        EXPECT_EQ(out[0], int16_t(16000 * state.agcGain));
        EXPECT_EQ(out[1], int16_t(-8000 * state.agcGain));
    }
    EXPECT_EQ(state.agcGain, target);
}

TEST_F(MixerTest, ALouderPeakDropsTheGainInTheSamePass) {
    state.micOn = true;
    state.agcGain = 2.0;
    std::vector<int16_t> out = Pass({20000, -3, 10000});
    EXPECT_DOUBLE_EQ(state.agcGain, 32767.0 / 20000);
    EXPECT_EQ(out[0], int16_t(20000 * (32767.0 / 20000)));
    EXPECT_GE(out[0], 32766);
    EXPECT_EQ(out[1], -4);  // -3 * 1.63835 truncated toward zero
    EXPECT_EQ(out[2], 16383);
}

TEST_F(MixerTest, PeaksOfAHundredOrLessLeaveSamplesAndGain) {
    state.micOn = true;
    struct Case {
        std::vector<int16_t> in;
        bool leveled;
    };
    const Case cases[] = {
        {{0, 0, 0}, false},
        {{100, -50, 3}, false},
        {{-100, 100, -1}, false},
        {{101, -7, 0}, true},
        {{-101, 7, 0}, true},
    };
    for (const Case& c : cases) {
        state.agcGain = 1.4;
        std::vector<int16_t> out = Pass(c.in);
        if (c.leveled) {
            EXPECT_DOUBLE_EQ(state.agcGain, 1.6);
            EXPECT_EQ(out[1], int16_t(c.in[1] * 1.6));
        } else {
            EXPECT_EQ(state.agcGain, 1.4);
            EXPECT_EQ(out, c.in);
        }
    }
}

TEST_F(MixerTest, FullScaleNegativeCountsAsFullScalePositive) {
    state.micOn = true;
    state.agcGain = 1.5;
    std::vector<int16_t> in = {-32768, 1000, -1000, 32000};
    std::vector<int16_t> out = Pass(in);
    EXPECT_EQ(state.agcGain, 1.0);
    EXPECT_EQ(out, in);
    // And from 1.0 it stays at 1.0.
    out = Pass(in);
    EXPECT_EQ(state.agcGain, 1.0);
    EXPECT_EQ(out, in);
}

// Every 16-bit value, at an odd offset and an odd length so that both the
// eight-at-a-time body and the tail run, comes out as its product with the
// gain truncated toward zero and clamped to 16 bits, for gains across the
// range the level takes and beyond.
TEST_F(MixerTest, LevellingIsTheTruncatedProductOfEverySample) {
    std::vector<int16_t> all(65536 + 8);
    for (size_t i = 0; i < all.size(); ++i) all[i] = int16_t(int32_t(i % 65536) - 32768);
    struct Case {
        double startGain;
        int32_t peak;  // of the pass, positive
    };
    const Case cases[] = {
        {1.0, 32767},         // full scale: unchanged
        {1.0, 16000},         // rises to 1.2
        {5.0, 16000},         // drops to 2.0479...
        {400.0, 101},         // the highest gain: 324.42...
        {0.35, 20000},        // below one, rising: 0.55
        {3.0, 3},             // a peak of 100 or less: nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startGain << " at peak " << c.peak);
        state.agcGain = c.startGain;
        std::vector<int16_t> samples = all;
        int16_t* first = samples.data() + 1;
        const uint32_t n = uint32_t(samples.size() - 4);
        LevelVoice(state, first, n, c.peak, -c.peak);
        const bool levelled = c.peak > 100;
        if (!levelled) {
            EXPECT_EQ(samples, all);
            continue;
        }
        const double gain = state.agcGain;
        for (uint32_t k = 0; k < n; ++k) {
            const double product = std::trunc(all[k + 1] * gain);
            const int16_t expected = int16_t(std::clamp(product, -32768.0, 32767.0));
            ASSERT_EQ(first[k], expected) << "sample " << all[k + 1] << " at gain " << gain;
        }
        EXPECT_EQ(samples[0], all[0]);
        EXPECT_EQ(samples[samples.size() - 3], all[samples.size() - 3]);
    }
}

// The pass's peak decides the gain wherever in the pass it lies.
TEST_F(MixerTest, ThePeakCountsWhereverItLies) {
    state.micOn = true;
    const size_t length = 37;  // four groups of eight and a tail of five
    for (size_t at : {size_t(0), size_t(7), size_t(8), size_t(31), size_t(32), size_t(36)}) {
        for (int16_t peak : {int16_t(20000), int16_t(-20000), int16_t(-32768)}) {
            SCOPED_TRACE(testing::Message() << peak << " at " << at);
            std::vector<int16_t> in(length, 150);
            for (size_t i = 1; i < length; i += 2) in[i] = -150;
            in[at] = peak;
            state.agcGain = 3.0;
            Pass(in);
            const int32_t magnitude = peak == -32768 ? 32767 : std::abs(peak);
            EXPECT_EQ(state.agcGain, 32767.0 / magnitude);
        }
    }
}

// --- saturation -----------------------------------------------------------

TEST_F(MixerTest, SumsSaturateAtFullScaleWithoutMinus32768) {
    state.micOn = true;
    // The voice peaks at full scale, so its gain is 1.0 and it passes as is.
    SetEffect(3, {10000, -10000, 10000, -10000, 2767, -10000, 32767});
    StartEffect(state, 3);
    std::vector<int16_t> out = Pass({30000, -30000, -32767, 32767, 30000, 22767, -32767});
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32767, -22767, 22767, 32767, 12767, 0}));
}

TEST(Saturation, AddTable) {
    struct Case {
        int32_t a, b, sum;
    };
    const Case cases[] = {{30000, 10000, 32767},   {-30000, -10000, -32767}, {-32768, 0, -32767},
                          {-32768, -32768, -32767}, {32767, 32767, 32767},    {100, -300, -200}};
    for (const Case& c : cases) EXPECT_EQ(AddSaturated(c.a, c.b), c.sum) << c.a << "+" << c.b;
}

// --- sources --------------------------------------------------------------

TEST_F(MixerTest, MicrophoneOffAndNothingPlayingEncodesSilenceOfTheCapturedLength) {
    state.micOn = false;
    state.monitorOn = true;
    std::vector<int16_t> out = Pass(Steady(12000, 333));
    EXPECT_EQ(out, std::vector<int16_t>(333, 0));
    EXPECT_EQ(monitor.written, out);
    EXPECT_EQ(state.agcGain, 1.0);
}

TEST_F(MixerTest, MonitorHearsThePassOnlyWhenOn) {
    state.micOn = true;
    state.agcGain = 1.0;
    std::vector<int16_t> in = {32767, 1, 2, 3};
    Pass(in);
    EXPECT_EQ(monitor.writes, 0);
    state.monitorOn = true;
    Pass(in);
    EXPECT_EQ(monitor.writes, 1);
    EXPECT_EQ(monitor.written, in);
}

TEST_F(MixerTest, SongModeHearsOnlyTheSongAndTheOneShot) {
    TestSong song({100, -200, 300, -400, 500, -600}, 2.0, 0);
    state.songMode = true;
    state.currentSong = &song;
    state.micOn = true;
    state.echoOn = true;
    state.voiceDownOn = true;
    state.bgmMode = true;
    SetBed(0, {5000, 5000});
    StartBed(state, 0);
    SetEffect(0, {1, 1, 1});
    StartEffect(state, 0);
    TestSong bgm(std::vector<int16_t>(10, 9000), 1.0, 0);
    state.currentBgm = &bgm;

    std::vector<int16_t> out = Pass({20000, 20000, 20000, 20000});
    EXPECT_EQ(out, (std::vector<int16_t>{201, -399, 601, -800}));
    EXPECT_EQ(state.agcGain, 1.0);           // the voice was not levelled
    EXPECT_EQ(state.echoLine.count, 0);      // nor coloured
    EXPECT_EQ(state.bedPos, 0u);             // the bed did not move
    EXPECT_EQ(bgm.fills, 0);
    EXPECT_FALSE(state.effectPlaying);       // the one-shot ended inside the pass
    EXPECT_EQ(song.Pcm().totalBytes, 4u);    // two samples wait for the next pass
    EXPECT_EQ(song.remainingShown, std::vector<bool>{false});
}

TEST_F(MixerTest, SongLevelFactorTruncatesTowardZero) {
    TestSong song({3, -3, 32767, -32768}, 1.5, 0);
    song.blockSamples = 1;  // several blocks, joined by the pass
    state.songMode = true;
    state.currentSong = &song;
    std::vector<int16_t> out = Pass({0, 0, 0, 0});
    EXPECT_EQ(out, (std::vector<int16_t>{4, -4, 32767, -32768}));
}

TEST_F(MixerTest, BedLoopsAtItsDivisor) {
    SetBed(2, {1000, -1000, 507, 10});  // bed 2 is heard at one fifth
    StartBed(state, 2);
    EXPECT_EQ(state.bedDivisor, 5);
    std::vector<int16_t> out = Pass(std::vector<int16_t>(10, 12345));
    EXPECT_EQ(out, (std::vector<int16_t>{200, -200, 101, 2, 200, -200, 101, 2, 200, -200}));
    EXPECT_EQ(state.bedPos, 4u);
    out = Pass(std::vector<int16_t>(3, 0));
    EXPECT_EQ(out, (std::vector<int16_t>{101, 2, 200}));
    EXPECT_EQ(state.bedPos, 2u);

    // With the microphone the bed is added to the levelled voice.
    state.micOn = true;
    state.agcGain = 1.0;
    out = Pass({32767, 32767, -32767, 0});
    EXPECT_EQ(out, (std::vector<int16_t>{32567, 32767, -32765, 200}));
}

TEST_F(MixerTest, BedDivisorTable) {
    const uint8_t divisors[] = {2, 8, 5, 3, 5, 8, 6, 5};
    for (uint8_t i = 0; i < 8; ++i) {
        state.bedPos = 77;
        StartBed(state, i);
        EXPECT_TRUE(state.bedPlaying);
        EXPECT_EQ(state.bedIndex, i);
        EXPECT_EQ(state.bedPos, 0u);
        EXPECT_EQ(state.bedDivisor, divisors[i]);
    }
}

TEST_F(MixerTest, BackgroundMusicIsASixthAndLoopsOverItsList) {
    TestSong first({600, -600, 6000, 7}, 1.0, 0);
    TestSong second({1200, 1200}, 2.5, 1);
    first.next = &second;
    host.firstBgm = &first;
    state.bgmMode = true;
    state.currentBgm = &first;
    ports.sampleRate = 22050;
    ports.channels = 1;

    // Microphone off: the music replaces the input.
    std::vector<int16_t> out = Pass({9, 9, 9});
    EXPECT_EQ(out, (std::vector<int16_t>{100, -100, 1000}));
    EXPECT_EQ(state.currentBgm, &first);

    // The last sample and the padding finish the first song.
    out = Pass({9, 9, 9});
    EXPECT_EQ(out, (std::vector<int16_t>{1, 0, 0}));
    EXPECT_EQ(state.currentBgm, &second);
    EXPECT_EQ(first.formats, (std::vector<std::pair<uint32_t, uint8_t>>{{22050, 1}}));
    EXPECT_EQ(first.elapsedShown, std::vector<bool>{true});
    EXPECT_EQ(host.events, (std::vector<std::string>{"B0-", "B1+"}));

    // After the last entry the first one plays again.
    out = Pass({9, 9, 9});
    EXPECT_EQ(out, (std::vector<int16_t>{500, 500, 0}));
    EXPECT_EQ(state.currentBgm, &first);
    EXPECT_EQ(host.events, (std::vector<std::string>{"B0-", "B1+", "B1-", "B0+"}));
    EXPECT_TRUE(state.bgmMode);
    EXPECT_EQ(host.bgmOff, 0);

    out = Pass({9, 9});
    EXPECT_EQ(out, (std::vector<int16_t>{100, -100}));
}

TEST_F(MixerTest, BackgroundMusicIsAddedToTheVoice) {
    TestSong bgm({6000, -6000, 60}, 2.0, 0);
    state.bgmMode = true;
    state.currentBgm = &bgm;
    state.micOn = true;
    state.agcGain = 1.0;
    std::vector<int16_t> out = Pass({32767, -32767, 5});
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32767, 25}));
}

TEST_F(MixerTest, FeaturedSongsStopAfterTheLast) {
    TestSong first({10, 20}, 1.0, 0);
    TestSong second({30}, 1.0, 1);
    first.next = &second;
    host.firstSong = &first;
    state.songMode = true;
    state.currentSong = &first;

    EXPECT_EQ(Pass({0, 0}), (std::vector<int16_t>{10, 20}));
    EXPECT_EQ(state.currentSong, &second);
    EXPECT_EQ(host.events, (std::vector<std::string>{"F0-", "F1+"}));
    EXPECT_EQ(first.elapsedShown, std::vector<bool>{true});
    EXPECT_EQ(first.formats.size(), 1u);

    EXPECT_EQ(Pass({0, 0, 0}), (std::vector<int16_t>{30, 0, 0}));
    EXPECT_EQ(state.currentSong, nullptr);
    EXPECT_EQ(host.songOff, 1);
    EXPECT_FALSE(state.songMode);
    EXPECT_EQ(host.events, (std::vector<std::string>{"F0-", "F1+", "F1-"}));
    EXPECT_EQ(second.elapsedShown, std::vector<bool>{true});
    EXPECT_EQ(second.formats.size(), 1u);
}

TEST_F(MixerTest, AMissingSongSwitchesItsPlaybackOffAndKeepsAnOffMicrophoneSilent) {
    state.songMode = true;
    EXPECT_EQ(Pass({1000, -1000}), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(host.songOff, 1);

    state.songMode = false;
    state.bgmMode = true;
    EXPECT_EQ(Pass({1000, -1000}), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(host.bgmOff, 1);
    EXPECT_FALSE(state.bgmMode);

    // With the microphone on, the voice goes on as it was.
    state.micOn = true;
    state.agcGain = 1.0;
    state.bgmMode = true;
    EXPECT_EQ(Pass({32767, -5}), (std::vector<int16_t>{32767, -5}));
    EXPECT_EQ(host.bgmOff, 2);
}

TEST_F(MixerTest, ASongThatFailsToDecodeLeavesItsListOnce) {
    // A featured song: what it held before the failure is heard, the rest
    // of the pass is silence, its entry goes, and the next song plays from
    // the next pass on.
    TestSong bad({}, 1.0, 0);
    TestSong good({30, 31}, 1.0, 1);
    bad.next = &good;
    bad.failFill = true;
    host.firstSong = &bad;
    state.songMode = true;
    state.currentSong = &bad;
    Block* b = bad.pcm.Append(2);
    int16_t one = 42;
    memcpy(b->data, &one, 2);
    EXPECT_EQ(Pass({5, 5, 5}), (std::vector<int16_t>{42, 0, 0}));
    EXPECT_EQ(host.removed, std::vector<MixSource*>{&bad});
    EXPECT_EQ(state.currentSong, &good);
    EXPECT_EQ(host.firstSong, &good);
    EXPECT_EQ(host.events, std::vector<std::string>{"F1+"});
    EXPECT_EQ(Pass({5, 5, 5}), (std::vector<int16_t>{30, 31, 0}));
    EXPECT_EQ(state.currentSong, nullptr);
    EXPECT_EQ(host.songOff, 1);
    EXPECT_EQ(bad.fills, 1);

    // The only featured song: the list ends there.
    TestSong alone({}, 1.0, 0);
    alone.failFill = true;
    host.firstSong = &alone;
    state.songMode = true;
    state.currentSong = &alone;
    EXPECT_EQ(Pass({5, 5}), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(state.currentSong, nullptr);
    EXPECT_EQ(host.songOff, 2);
    EXPECT_FALSE(state.songMode);
    EXPECT_EQ(alone.fills, 1);
}

TEST_F(MixerTest, ABackgroundSongThatFailsToDecodeLeavesTheLoop) {
    TestSong first({600}, 1.0, 0);
    TestSong bad({}, 1.0, 1);
    first.next = &bad;
    bad.failFill = true;
    host.firstBgm = &first;
    state.bgmMode = true;
    state.currentBgm = &first;
    EXPECT_EQ(Pass({9, 9}), (std::vector<int16_t>{100, 0}));
    EXPECT_EQ(state.currentBgm, &bad);
    // The failing song goes; the loop goes on over what is left, and the
    // failing song is never asked again.
    EXPECT_EQ(Pass({9, 9}), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(host.removed, std::vector<MixSource*>{&bad});
    EXPECT_EQ(state.currentBgm, &first);
    for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(Pass({9, 9}), (std::vector<int16_t>{100, 0}));
    EXPECT_EQ(state.currentBgm, &first);
    EXPECT_EQ(bad.fills, 1);
    EXPECT_TRUE(state.bgmMode);
    EXPECT_EQ(host.bgmOff, 0);

    // A loop of one failing song: background music goes off and the voice
    // goes on as it was.
    TestSong alone({}, 1.0, 0);
    alone.failFill = true;
    host.firstBgm = &alone;
    state.currentBgm = &alone;
    state.micOn = true;
    state.agcGain = 1.0;
    EXPECT_EQ(Pass({32767, -5}), (std::vector<int16_t>{32767, -5}));
    EXPECT_EQ(state.currentBgm, nullptr);
    EXPECT_EQ(host.bgmOff, 1);
    EXPECT_FALSE(state.bgmMode);
    EXPECT_EQ(Pass({32767, -5}), (std::vector<int16_t>{32767, -5}));
    EXPECT_EQ(alone.fills, 1);
}

TEST_F(MixerTest, OneShotPlaysOnceAndEnds) {
    SetEffect(5, {1, 2, 3, 4, 5});
    StartEffect(state, 5);
    EXPECT_EQ(Pass({0, 0, 0}), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_TRUE(state.effectPlaying);
    EXPECT_EQ(state.effectPos, 6u);
    EXPECT_EQ(Pass({0, 0, 0, 0}), (std::vector<int16_t>{4, 5, 0, 0}));
    EXPECT_FALSE(state.effectPlaying);
    EXPECT_EQ(state.effectPos, 0u);
    EXPECT_EQ(Pass({0, 0}), (std::vector<int16_t>{0, 0}));
}

TEST_F(MixerTest, SlotsWithoutSoundPlayNothing) {
    StartEffect(state, 9);
    StartBed(state, 4);
    EXPECT_EQ(Pass({0, 0}), (std::vector<int16_t>{0, 0}));
    EXPECT_FALSE(state.effectPlaying);
    EXPECT_EQ(state.bedPos, 0u);
}

// --- voice effects inside the pass ----------------------------------------

TEST_F(MixerTest, MicrophoneOffMeansNoVoiceEffect) {
    std::vector<int16_t> in(40);
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i * 100);
    for (int effect = 0; effect < 3; ++effect) {
        state.echoOn = false;
        state.voiceDownOn = false;
        state.tanukiVoiceOn = false;
        state.micOn = false;
        SetBed(1, std::vector<int16_t>(40, 800));
        StartBed(state, 1);
        if (effect == 0) PressEcho(state, clock.Now() - 1000);
        if (effect == 1) state.voiceDownOn = true;
        if (effect == 2) state.tanukiVoiceOn = true;
        EXPECT_EQ(Pass(in), std::vector<int16_t>(40, 100)) << effect;
        EXPECT_EQ(state.echoLine.count, 0);
    }
}

TEST_F(MixerTest, VoiceEffectActsAfterTheLevel) {
    state.micOn = true;
    state.voiceDownOn = true;
    std::vector<int16_t> in(20, 0);
    in[0] = 16000;
    in[19] = 200;
    std::vector<int16_t> out = Pass(in);
    EXPECT_DOUBLE_EQ(state.agcGain, 1.2);
    EXPECT_EQ(out[0], 19200);  // sample 0 is kept by the lowered voice
    EXPECT_EQ(out[19], 240 - 24);  // the ramp toward the levelled last sample
}

// The capture thread appends while passes run: every sample delivered comes
// out of the mixer once, in order, and the newest block is never read, also
// after the queue has filled up and dropped deliveries.
TEST_F(MixerTest, PassesWhileTheCaptureThreadDelivers) {
    state.micOn = true;
    encoder.perChunk = 64;
    constexpr int kBlocks = 20000;
    std::atomic<bool> done{false};
    std::vector<int16_t> sent;
    std::thread producer([&] {
        int16_t counter = 0;
        std::vector<int16_t> block;
        for (int b = 0; b < kBlocks; ++b) {
            // Full-scale first sample: the gain stays 1.0 and samples pass unchanged.
            block.assign(size_t(17 + b % 40), 0);
            block[0] = 32767;
            for (size_t i = 1; i < block.size(); ++i) block[i] = counter = int16_t((counter + 1) % 30000);
            // A full queue drops deliveries, and only a delivery clears the
            // flag again: keep delivering (and give the mixer the core)
            // rather than waiting for the flag, which would never clear.
            if (capture.IsFull()) std::this_thread::yield();
            if (capture.Deliver(uint32_t(block.size() * 2), [&](uint8_t* data) {
                    memcpy(data, block.data(), block.size() * 2);
                }) == CaptureQueue::Delivery::Queued) {
                sent.insert(sent.end(), block.begin(), block.end());
            }
        }
        done = true;
    });
    // The mixer starts late, as on a loaded machine, so the queue fills up
    // and the producer runs into the dropping state before any pass.
    while (!capture.IsFull() && !done) std::this_thread::yield();
    EXPECT_TRUE(capture.IsFull());
    while (!done) MixPass(state, ports);
    producer.join();
    MixPass(state, ports);

    const uint32_t left = capture.Snapshot().totalBytes / 2;
    ASSERT_EQ(encoder.received.size() + left, sent.size());
    EXPECT_TRUE(std::equal(encoder.received.begin(), encoder.received.end(), sent.begin()));
    EXPECT_EQ(state.agcGain, 1.0);
}
