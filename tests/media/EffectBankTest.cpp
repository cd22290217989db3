// The effect bank over the program's own 22 sounds: loading, decoding at
// every output format, trimming, the failure messages, and what the sounds
// themselves are like (levels, lengths, spectra, loop points).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "EffectBank.h"
#include "EngineState.h"
#include "ScriptedMessageBox.h"
#include "SoundResources.h"

namespace {

// Reads a block's bytes as 16-bit samples; a null block gives an empty vector, and an odd last
// byte is dropped by the halving.
std::vector<int16_t> Samples(const Block* b) {
    std::vector<int16_t> s(b ? b->length / 2 : 0);
    if (b) std::memcpy(s.data(), b->data, s.size() * 2);
    return s;
}

class EffectBankTest : public ::testing::Test {
protected:
    // Collects the messages the shared bank shows; tests needing separate boxes make their own.
    plat::ScriptedMessageBox messages_;
};

TEST_F(EffectBankTest, EveryResourceIsThere) {
    size_t count = 0;
    const plat::ResourceEntry* table = SoundResourceTable(&count);
    ASSERT_EQ(count, 22u);
    int tagged = 0;
    for (uint16_t id : EffectBank::kResourceIds) {
        const plat::ResourceEntry* r = ProgramResources().Find(id, "ZIRIVIVA");
        ASSERT_NE(r, nullptr) << id;
        EXPECT_GT(r->size, 4000u) << id;
        // Counts the resources that open with an ID3 tag, which the format test below expects to
        // start their first frame at 1024.
        tagged += r->size > 3 && std::memcmp(r->data, "ID3", 3) == 0;
    }
    EXPECT_EQ(tagged, 16);
    // Id 145 exists under the ZIRIVIVA type, so this shows Find matches on type as well as id.
    EXPECT_EQ(ProgramResources().Find(145, "WAVE"), nullptr);
    (void)table;
}

TEST_F(EffectBankTest, EverySlotLoadsWithItsFormat) {
    EffectBank bank(messages_, ProgramResources());
    bank.LoadAll();
    EXPECT_TRUE(messages_.shown.empty());
    const std::map<int, std::pair<int, int>> stereo = {
        {185, {2, 128}}, {200, {2, 128}}, {205, {2, 128}}, {207, {2, 128}}, {208, {2, 128}},
        {146, {2, 96}}, {186, {2, 96}}};
    for (int slot = 0; slot < EffectBank::kSlots; ++slot) {
        const SoundEffect& e = bank.effects[slot];
        int id = EffectBank::kResourceIds[slot];
        SCOPED_TRACE(id);
        bool tagged = std::memcmp(e.data, "ID3", 3) == 0;
        // A tagged resource has its first frame at 1024, an untagged one at 0.
        EXPECT_EQ(e.firstFrame, tagged ? 1024u : 0u);
        auto it = stereo.find(id);
        // The unary plus yields a plain promoted value for the comparison.
        EXPECT_EQ(+e.mp3Format.channels, it == stereo.end() ? 1 : 2);
        // Bytes a second are kbit/s times 125: 128 kbit/s gives 16000, and the mono default of 96
        // gives 12000.
        EXPECT_EQ(+e.mp3Format.avgBytesPerSec, uint32_t(it == stereo.end() ? 96 : it->second.second) * 125);
        EXPECT_EQ(+e.mp3Format.samplesPerSec, 44100u);
        EXPECT_EQ(+e.pcmFormat.samplesPerSec, 44100u);
        EXPECT_NE(e.acmStream, nullptr);
    }
}

TEST_F(EffectBankTest, DecodesAtEveryFormatAndStereoDoublesMono) {
    EffectBank bank(messages_, ProgramResources());
    bank.LoadAll();
    EngineState engine;
    std::map<std::pair<uint32_t, int>, std::vector<uint32_t>> lengths;
    for (uint32_t rate : {44100u, 22050u}) {
        for (uint8_t channels : {uint8_t(1), uint8_t(2)}) {
            // Nonzero positions show that DecodeAll rewinds both the effect and the bed positions
            // to 0.
            engine.effectPos = 123;
            engine.bedPos = 456;
            bank.DecodeAll(engine, rate, channels);
            EXPECT_EQ(engine.effectPos, 0u);
            EXPECT_EQ(engine.bedPos, 0u);
            for (int slot = 0; slot < EffectBank::kSlots; ++slot) {
                const Block* b = bank.Sound(slot);
                ASSERT_NE(b, nullptr) << slot << " at " << rate << "/" << int(channels);
                // Decoding leaves each slot with its samples joined into one block.
                EXPECT_EQ(bank.effects[slot].pcm.count, 1);
                // Every length is whole frames of 16-bit samples for the channel count.
                EXPECT_EQ(b->length % (2u * channels), 0u);
                lengths[{rate, channels}].push_back(b->length);
            }
        }
    }
    EXPECT_TRUE(messages_.shown.empty());
    for (uint32_t rate : {44100u, 22050u}) {
        for (int slot = 0; slot < EffectBank::kSlots; ++slot) {
            uint32_t mono = lengths[{rate, 1}][slot], both = lengths[{rate, 2}][slot];
            if (+bank.effects[slot].mp3Format.channels == 1 && rate == 44100) {
                EXPECT_EQ(both, 2 * mono) << slot;
            } else if (+bank.effects[slot].mp3Format.channels == 1) {
                // At half the rate the two sides of a pair come from
                // neighbouring source samples, so the quiet ends are cut a
                // little differently.
                EXPECT_NEAR(double(both), 2.0 * mono, 2.0 * rate / 10) << slot;
            } else {
                // A stereo source: mono keeps the left side, which may fall
                // silent a little before the right one.
                EXPECT_GE(both, 2 * mono) << slot;
                // The allowance 2 * rate / 10 bytes is 8820 at 44100, which is 2205 stereo frames,
                // 50 ms.
                EXPECT_LE(both, 2 * mono + 2 * rate / 10) << slot;
            }
            // Half the rate, half the bytes (within the trimming).
            double ratio = double(lengths[{22050, 2}][slot]) / lengths[{44100, 2}][slot];
            // Halving the rate halves the bytes to within 2 percent, what trimming can shift.
            EXPECT_NEAR(ratio, 0.5, 0.02) << slot;
        }
    }
    // A mono source played in stereo: each sample twice, the same as mono.
    bank.DecodeAll(engine, 44100, 1);
    auto mono = Samples(bank.Sound(0));
    bank.DecodeAll(engine, 44100, 2);
    auto stereo = Samples(bank.Sound(0));
    // Decoding slot 0 in mono then stereo shows each mono sample appears in both sides of its
    // stereo frame.
    ASSERT_EQ(stereo.size(), 2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], mono[i]);
        ASSERT_EQ(stereo[2 * i + 1], mono[i]);
    }
}

// Each case's blocks are joined and samples from -256 to 256 are cut from both ends, leaving one
// block or none; inner quiet samples stay, as the first case shows: 0, 10 and -256 go, so it
// starts at 300, and the final 257 is loud enough to stay.
TEST_F(EffectBankTest, TrimmingTable) {
    struct Case {
        const char* name;
        uint8_t channels;
        std::vector<std::vector<int16_t>> blocks;
        std::vector<int16_t> want;
    } cases[] = {
        {"257 at the very end is kept", 1, {{0, 10, -256, 300, 5}, {0, 0, 257}}, {300, 5, 0, 0, 257}},
        {"256 and -256 are silence", 1, {{256, -256, 0}, {-300, 1}, {256}, {-256}}, {-300}},
        {"-257 at the start is kept", 1, {{-257, 0, 0}}, {-257}},
        {"whole silent blocks go", 1, {{1, 2}, {3, 4}, {0, 999, 0}, {5}, {6}}, {999}},
        {"silent throughout leaves nothing", 1, {{1, -1}, {256}}, {}},
        {"stereo cuts at whole frames", 2, {{0, 0, 0, 400, 1, 2}, {500, 3, 0, 0}}, {0, 400, 1, 2, 500, 3}},
        {"stereo keeps the frame of a loud right sample", 2, {{0, 0, 7, 0, 0, -999, 0, 0}}, {0, -999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockList list;
        // Each inner vector becomes one block of the list, so the cases also cross block borders.
        for (auto& block : c.blocks) {
            Block* b = list.Append(uint32_t(block.size() * 2));
            std::memcpy(b->data, block.data(), block.size() * 2);
        }
        TrimNearSilence(list, c.channels);
        // A list trimmed to nothing keeps no blocks at all, not one empty block.
        if (c.want.empty()) {
            EXPECT_EQ(list.count, 0);
            continue;
        }
        ASSERT_EQ(list.count, 1);
        // In stereo a frame is kept whole when either side is loud: the leading frame of two zeros
        // goes, and the frame holding -999 survives with its zero left side.
        EXPECT_EQ(Samples(list.head), c.want);
    }
}

// A module whose loading or locking fails on request.
class FailingModule : public plat::IResourceModule {
public:
    // failAt_ 1 makes Load fail and 2 makes Lock fail; any other value fails neither.
    explicit FailingModule(int failAt) : failAt_(failAt) {}
    const plat::ResourceEntry* Find(uint32_t id, const char* type) const override {
        return ProgramResources().Find(id, type);
    }
    uint32_t SizeOf(const plat::ResourceEntry* r) const override { return r->size; }
    // The entry itself serves as the loaded handle, which Lock casts back to reach the data.
    const void* Load(const plat::ResourceEntry* r) const override { return failAt_ == 1 ? nullptr : r; }
    const uint8_t* Lock(const void* r) const override {
        return failAt_ == 2 ? nullptr : static_cast<const plat::ResourceEntry*>(r)->data;
    }

private:
    int failAt_;
};

TEST_F(EffectBankTest, FirstFrameSearchTriesEveryOffset) {
    // Unlike a song file, read in windows, a resource is searched at every
    // offset: a first frame whose header would straddle a song's first
    // window is found where it is, and the sound is the same as without
    // what comes before it.
    EffectBank plain(messages_, ProgramResources());
    int slot = 0;
    // Stops at the first slot whose resource begins with its frame, or at a slot that fails to
    // load.
    while (slot < EffectBank::kSlots && plain.LoadEffect(slot, EffectBank::kResourceIds[slot]) &&
           plain.effects[slot].firstFrame != 0)
        ++slot;
    ASSERT_LT(slot, EffectBank::kSlots) << "no resource starts with its first frame";
    const SoundEffect& original = plain.effects[slot];
    // 1022 bytes of 0x20 put the same frame at offset 1022.
    std::vector<uint8_t> shifted(1022 + size_t(original.size), 0x20);
    std::memcpy(shifted.data() + 1022, original.data, original.size);
    const plat::ResourceEntry entry{1, "ZIRIVIVA", shifted.data(), uint32_t(shifted.size())};
    plat::TableResourceModule module(&entry, 1);
    EffectBank bank(messages_, module);
    ASSERT_EQ(bank.LoadEffect(0, 1), 1);
    EXPECT_EQ(bank.effects[0].firstFrame, 1022u);
    // The format read from the shifted copy must match byte for byte.
    EXPECT_EQ(std::memcmp(&bank.effects[0].mp3Format, &original.mp3Format, sizeof original.mp3Format), 0);

    plain.ResetEffect(slot, 44100, 2);
    bank.ResetEffect(0, 44100, 2);
    ASSERT_EQ(plain.DecodeEffect(slot), 1);
    ASSERT_EQ(bank.DecodeEffect(0), 1);
    ASSERT_NE(bank.Sound(0), nullptr);
    // The bytes before the frame change nothing in the decoded sound.
    EXPECT_EQ(Samples(bank.Sound(0)), Samples(plain.Sound(slot)));
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(EffectBankTest, FailuresShowTheirMessageAndLeaveTheSlotSilent) {
    // A missing identifier: one message, and every other slot plays.
    {
        plat::ScriptedMessageBox box;
        EffectBank bank(box, ProgramResources());
        for (int slot = 0; slot < EffectBank::kSlots; ++slot)
            bank.LoadEffect(slot, slot == 5 ? 999 : EffectBank::kResourceIds[slot]);
        EngineState engine;
        bank.DecodeAll(engine, 44100, 2);
        EXPECT_EQ(box.shown, std::vector<std::string>{"Resource not found."});
        for (int slot = 0; slot < EffectBank::kSlots; ++slot)
            EXPECT_EQ(bank.Sound(slot) == nullptr, slot == 5) << slot;
        // The mixer's view: the silent slot has no samples, the others
        // point at their blocks.
        SoundTables tables = bank.Tables();
        EXPECT_EQ(tables.effects[5].samples, nullptr);
        EXPECT_EQ(tables.effects[5].bytes, 0u);
        EXPECT_EQ(tables.effects[0].bytes, bank.Sound(0)->length);
        // Bed tables follow the one-shots, so bed 7 is slot 21 and points straight at its decoded
        // block.
        EXPECT_EQ(static_cast<const void*>(tables.beds[7].samples), static_cast<const void*>(bank.Sound(21)->data));
    }
    static const uint8_t kText[] = "Just some text where a sound should be.";
    std::vector<uint8_t> noise(20000);
    uint32_t x = 7;
    // A fixed linear congruential sequence gives the same noise on every run.
    for (auto& b : noise) x = x * 1664525u + 1013904223u, b = uint8_t(x >> 24);
    // Id 1 has zero size, id 4 has the wrong type, and ids 2 and 3 hold bytes with no frames.
    const plat::ResourceEntry table[] = {
        {1, "ZIRIVIVA", kText, 0},
        {2, "ZIRIVIVA", kText, sizeof kText},
        {3, "ZIRIVIVA", noise.data(), uint32_t(noise.size())},
        {4, "OTHER", kText, sizeof kText},
    };
    plat::TableResourceModule module(table, 4);
    struct Case {
        const plat::IResourceModule* module;
        uint32_t id;
        int load;
        std::vector<std::string> messages;
    };
    FailingModule noLoad(1), noLock(2);
    const Case cases[] = {
        {&module, 1, 0, {"Resource is corrupt?"}},
        {&module, 4, 0, {"Resource not found."}},
        {&noLoad, 145, 0, {"Internal resource error."}},
        {&noLock, 145, 0, {"Resource memory probrem."}},
        // Data without frames loads with the default format; it decodes to
        // nothing, and the slot has no sound.
        {&module, 2, 1, {}},
        {&module, 3, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        plat::ScriptedMessageBox box;
        EffectBank bank(box, *c.module);
        EXPECT_EQ(bank.LoadEffect(0, c.id), c.load);
        bank.ResetEffect(0, 44100, 2);
        EXPECT_EQ(bank.DecodeEffect(0), c.load);
        EXPECT_EQ(bank.Sound(0), nullptr);
        EXPECT_EQ(box.shown, c.messages);
        if (c.load) {
            // Frameless data keeps the default block size of 313.
            EXPECT_EQ(+bank.effects[0].mp3Format.blockSize, 313);
        }
    }
}

// ---------------------------------------------------------------- the sounds

struct Character {
    double seconds;
    double peakDb;      // dBFS
    double rmsDb;       // dBFS
    double crossings;   // zero crossings a second of the left side
    double lowShare;    // share of energy below ~300 Hz (a one-pole split)
};

// Peak and RMS cover all samples; zero crossings and the low share use only the left side.
Character Measure(const std::vector<int16_t>& s, int channels, double rate) {
    Character c{};
    size_t frames = s.size() / channels;
    c.seconds = frames / rate;
    double peak = 0, sum = 0;
    for (int16_t v : s) peak = std::max(peak, std::fabs(double(v))), sum += double(v) * v;
    // A peak of 32768 is 0 dBFS and one of 16384 about -6 dBFS.
    c.peakDb = 20 * std::log10(peak / 32768.0);
    c.rmsDb = 10 * std::log10(sum / s.size() / (32768.0 * 32768.0));
    size_t cross = 0;
    double low = 0, lowEnergy = 0, all = 0;
    // The one-pole low-pass coefficient for 300 Hz: at 44100 it is exp(-0.0427), about 0.958.
    const double a = std::exp(-2 * M_PI * 300 / rate);
    for (size_t i = 1; i < frames; ++i) {
        int16_t prev = s[(i - 1) * channels], cur = s[i * channels];
        // A crossing is a change of sign, with zero counted as non-negative.
        cross += (prev < 0) != (cur < 0);
        low = a * low + (1 - a) * cur;
        lowEnergy += low * low;
        all += double(cur) * cur;
    }
    c.crossings = cross / c.seconds;
    // With no energy at all the share is 0 instead of a division by zero.
    c.lowShare = all > 0 ? lowEnergy / all : 0;
    return c;
}

TEST_F(EffectBankTest, SoundsAreWhatTheirButtonsPromise) {
    EffectBank bank(messages_, ProgramResources());
    bank.LoadAll();
    EngineState engine;
    bank.DecodeAll(engine, 44100, 2);
    struct Expect {
        int id;
        const char* kind;
        double minSeconds, maxSeconds;
        double minCrossings, maxCrossings;  // brightness
    } expects[] = {
        {145, "jingle", 1.5, 2.5, 200, 4000},      {151, "correct chime", 1.0, 2.0, 1000, 7000},
        {150, "ding-dong", 0.9, 1.4, 500, 2000},   {144, "sting", 1.8, 2.8, 200, 4000},
        {146, "applause", 5.5, 6.6, 3000, 12000},  {149, "laughter", 3.5, 6.0, 300, 6000},
        {160, "air horn", 0.8, 1.1, 300, 4000},    {189, "buzzer", 0.7, 1.0, 100, 3000},
        {190, "whoosh", 0.4, 0.8, 500, 12000},     {193, "rimshot", 1.2, 2.1, 500, 25000},
        {206, "sad trombone", 2.5, 3.1, 100, 1500}, {201, "boing", 0.2, 0.4, 150, 1200},
        {198, "drum roll", 4.0, 5.0, 1000, 12000}, {195, "fanfare", 4.0, 5.0, 200, 4000},
    };
    for (const Expect& x : expects) {
        int slot = 0;
        while (EffectBank::kResourceIds[slot] != x.id) ++slot;
        SCOPED_TRACE(x.kind);
        const Block* b = bank.Sound(slot);
        ASSERT_NE(b, nullptr);
        Character c = Measure(Samples(b), 2, 44100);
        // Prints each sound's measures so the bounds can be read against them.
        std::printf("%-14s %5.2f s  peak %6.1f dB  rms %6.1f dB  %6.0f crossings/s  low %.2f\n", x.kind, c.seconds,
                    c.peakDb, c.rmsDb, c.crossings, c.lowShare);
        EXPECT_GE(c.seconds, x.minSeconds);
        EXPECT_LE(c.seconds, x.maxSeconds);
        // Every sound checked peaks above -3 dBFS and keeps its RMS above -30 dBFS.
        EXPECT_GT(c.peakDb, -3.0);
        EXPECT_GT(c.rmsDb, -30.0);
        EXPECT_GE(c.crossings, x.minCrossings);
        EXPECT_LE(c.crossings, x.maxCrossings);
    }
}

TEST_F(EffectBankTest, BedsLoopWithoutAClick) {
    EffectBank bank(messages_, ProgramResources());
    bank.LoadAll();
    EngineState engine;
    const double expectSeconds[8] = {0.6, 6, 10, 16, 8, 6.4, 8, 8};
    for (uint8_t channels : {uint8_t(1), uint8_t(2)}) {
        bank.DecodeAll(engine, 44100, channels);
        for (int bed = 0; bed < 8; ++bed) {
            // The beds occupy the slots after the one-shots.
            int slot = EffectBank::kOneShots + bed;
            SCOPED_TRACE(EffectBank::kResourceIds[slot]);
            auto s = Samples(bank.Sound(slot));
            ASSERT_FALSE(s.empty());
            size_t frames = s.size() / channels;
            // The loop keeps its bars: within 30 ms of the written length.
            EXPECT_NEAR(frames / 44100.0, expectSeconds[bed], 0.03);
            for (int ch = 0; ch < channels; ++ch) {
                // The step over the loop point is no bigger than the
                // steps the sound takes anyway.
                std::vector<int> steps;
                for (size_t i = 1; i < frames; ++i)
                    steps.push_back(std::abs(s[i * channels + ch] - s[(i - 1) * channels + ch]));
                std::sort(steps.begin(), steps.end());
                // The 99th percentile step stands for the steps the sound takes anyway.
                int typical = steps[steps.size() * 99 / 100];
                int junction = std::abs(s[ch] - s[(frames - 1) * channels + ch]);
                // A floor of 600 keeps quiet, smooth beds from failing on a small junction step.
                EXPECT_LE(junction, std::max(typical, 600)) << "channel " << ch;
            }
            // And no dropout: the 50 ms around the loop point keep at least
            // a tenth of the bed's level.
            auto rms = [&](size_t from, size_t n) {
                double sum = 0;
                for (size_t i = 0; i < n; ++i) {
                    // The index wraps with the modulo, so a window may run across the loop point;
                    // only the left side is measured.
                    double v = s[((from + i) % frames) * channels];
                    sum += v * v;
                }
                return std::sqrt(sum / n);
            };
            double whole = rms(0, frames);
            // 1102 frames before the end plus 1103 after the start make 2205 frames, 50 ms at
            // 44100, centred on the loop point.
            double around = rms(frames - 1102, 2205);
            EXPECT_GT(around, whole / 10) << "level " << around << " against " << whole;
        }
    }
}

}  // namespace
