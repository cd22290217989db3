// A mixer with no devices: a capture queue filled by the test, song entries
// whose PCM comes from a vector, and sinks that record what they receive.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Clock.h"
#include "FakeClock.h"
#include "Mixer.h"
#include "VoiceEffects.h"

// A song entry: Fill hands out `source` in blocks of `blockSamples` and,
// past its end, pads with silence as the decoder does.
class TestSong final : public MixSource {
public:
    TestSong(std::vector<int16_t> src, double factor, int32_t rowIndex)
        : source(std::move(src)), levelFactor(factor), row(rowIndex) {}

    CBlockList& Pcm() override { return pcm; }
    double LevelFactor() const override { return levelFactor; }
    bool IsFinished() const override { return finished; }
    int32_t Row() const override { return row; }
    MixSource* NextSource() const override { return next; }
    // Loops until the queue holds at least `count` samples. Each pass copies up to `blockSamples`
    // from `cursor`; once the cursor reaches the end of `source`, the next pass appends one silent
    // block covering exactly the shortfall and returns. For example, with 1000 source samples and
    // a request for 1152, the song queues 1000 real samples and then 152 zero samples. With
    // `failFill` set, the call is still counted but nothing is queued and 0 is returned.
    int Fill(uint32_t count) override {
        ++fills;
        if (failFill) return 0;
        while (pcm.totalBytes / 2 < count) {
            uint32_t missing = count - pcm.totalBytes / 2;
            if (finished) {
                Block* b = pcm.Append(missing * 2);
                memset(b->data, 0, b->length);
                return 1;
            }
            // Once the cursor has reached the end, `take` is 0, so an empty source still reaches
            // `finished` and is padded with silence.
            uint32_t take = std::min<uint32_t>(blockSamples, uint32_t(source.size()) - cursor);
            if (take > 0) {
                Block* b = pcm.Append(take * 2);
                memcpy(b->data, source.data() + cursor, take * 2);
                cursor += take;
            }
            if (cursor == source.size()) finished = true;
        }
        return 1;
    }
    // Records each requested format and rewinds `cursor` and `finished`, so the next Fill starts
    // over from the beginning of `source`. Blocks already in `pcm` are kept.
    int SetOutputFormat(uint32_t rate, uint8_t channels) override {
        formats.push_back({rate, channels});
        cursor = 0;
        finished = false;
        return 1;
    }
    // The force flags are kept in call order, so a test can check both how many updates were shown
    // and which ones were forced.
    void ShowRemaining(bool force) override { remainingShown.push_back(force); }
    void ShowElapsed(bool force) override { elapsedShown.push_back(force); }

    std::vector<int16_t> source;
    double levelFactor;
    int32_t row;
    // The link that NextSource reports. RecordingHost::RemoveSong rewrites it when it unlinks the
    // song that follows this one.
    MixSource* next = nullptr;
    CBlockList pcm;
    uint32_t cursor = 0;
    bool finished = false;
    bool failFill = false;
    uint32_t blockSamples = 1152;
    int fills = 0;
    std::vector<std::pair<uint32_t, uint8_t>> formats;
    std::vector<bool> remainingShown;
    std::vector<bool> elapsedShown;
};

struct RecordingHost final : IMixerHost {
    // Each switch-off is counted and, when `state` is set, clears the matching mode flag, so the
    // mixer sees the mode end as the console would make it.
    void SwitchSongPlaybackOff() override {
        ++songOff;
        if (state) state->songMode = false;
    }
    void SwitchBgmPlaybackOff() override {
        ++bgmOff;
        if (state) state->bgmMode = false;
    }
    void SelectRow(SongList list, int32_t row, bool selected) override {
        std::string s = list == SongList::Featured ? "F" : "B";
        // Each event is recorded as the list letter, the row and a sign, for example "F3+" when
        // row 3 of the featured list is selected.
        events.push_back(s + std::to_string(row) + (selected ? "+" : "-"));
    }
    MixSource* FirstEntry(SongList list) override {
        return list == SongList::Featured ? firstSong : firstBgm;
    }
    // Unlinks the song from its list, as the console's queues do.
    void RemoveSong(SongList list, MixSource* song) override {
        // Every call is recorded, even for a song that is not in the list; such a song is recorded
        // but nothing is unlinked.
        removed.push_back(song);
        MixSource*& first = list == SongList::Featured ? firstSong : firstBgm;
        if (first == song) {
            first = song->NextSource();
            return;
        }
        for (MixSource* s = first; s; s = s->NextSource()) {
            if (s->NextSource() == song) {
                // The cast requires that every entry linked into these lists is a TestSong.
                static_cast<TestSong*>(s)->next = song->NextSource();
                return;
            }
        }
    }
    EngineState* state = nullptr;
    MixSource* firstSong = nullptr;
    MixSource* firstBgm = nullptr;
    int songOff = 0;
    int bgmOff = 0;
    std::vector<std::string> events;
    std::vector<MixSource*> removed;
};

struct RecordingMonitor final : IMonitorSink {
    void Write(const void* samples, uint32_t byteCount) override {
        const int16_t* s = static_cast<const int16_t*>(samples);
        // Integer division means an odd trailing byte is not recorded.
        written.insert(written.end(), s, s + byteCount / 2);
        ++writes;
    }
    std::vector<int16_t> written;
    int writes = 0;
};

struct RecordingEncoder final : IEncoderSink {
    uint32_t SamplesPerChunk() const override { return perChunk; }
    int Encode(const int16_t* samples, uint32_t count) override {
        received.insert(received.end(), samples, samples + count);
        ++calls;
        return 1;
    }
    // Stays 0 unless a test sets it; its value is what SamplesPerChunk reports to the mixer.
    uint32_t perChunk = 0;
    std::vector<int16_t> received;
    int calls = 0;
};

class MixerTest : public testing::Test {
protected:
    // The ports hold pointers to this fixture's own members, so they stay valid for as long as the
    // test object lives. `onAir` starts true, so a pass encodes unless a test turns it off.
    MixerTest() : buffer(kMixBufferSamples) {
        ports.capture = &capture;
        ports.mixBuffer = buffer.data();
        ports.host = &host;
        ports.monitor = &monitor;
        ports.encoder = &encoder;
        ports.clock = &clock;
        host.state = &state;
        state.onAir = true;
    }

    void Deliver(const std::vector<int16_t>& samples) {
        capture.Deliver(uint32_t(samples.size() * 2),
                        [&](uint8_t* data) { memcpy(data, samples.data(), samples.size() * 2); });
    }

    // One pass over `samples`: they are queued, followed by a newest block
    // that the pass must leave alone. Returns what the encoder received.
    std::vector<int16_t> Pass(const std::vector<int16_t>& samples) {
        // Clearing first leaves only this call's samples and the two-sample block behind them.
        // That newest block is never taken, so only `samples` can reach the encoder; the returned
        // vector holds only what this pass added.
        capture.Clear();
        Deliver(samples);
        Deliver({7, 7});
        size_t before = encoder.received.size();
        MixPass(state, ports);
        return std::vector<int16_t>(encoder.received.begin() + before, encoder.received.end());
    }

    void SetEffect(int index, std::vector<int16_t> pcm) {
        effects[index] = std::move(pcm);
        // The port keeps a pointer into the stored vector and its length in bytes (two per
        // sample), so both must be replaced together through this method.
        ports.sounds.effects[index] = {effects[index].data(), uint32_t(effects[index].size() * 2)};
    }
    void SetBed(int index, std::vector<int16_t> pcm) {
        beds[index] = std::move(pcm);
        ports.sounds.beds[index] = {beds[index].data(), uint32_t(beds[index].size() * 2)};
    }

    CaptureQueue capture;
    std::vector<int16_t> buffer;
    EngineState state;
    RecordingHost host;
    RecordingMonitor monitor;
    RecordingEncoder encoder;
    plat::FakeClock clock{1000};
    MixerPorts ports;
    std::vector<int16_t> effects[kEffectCount];
    std::vector<int16_t> beds[kBedCount];
};
