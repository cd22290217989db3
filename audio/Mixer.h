// The mixer pass: once per console tick it takes the captured PCM that is
// ready, levels the voice (automatic gain), colours it with the held voice
// effect, adds or substitutes the song, the background music or the loop
// bed, adds the one-shot effect, and hands the result to the monitor and
// the encoder. All sources share the engine's format (interleaved signed
// 16-bit at the input's rate and the output channel count), so nothing is
// converted here; channels are not told apart.
//
// The mixer knows no window and no device: what it needs of the console,
// the monitor, the encoder and the effect bank comes in through the small
// interfaces below. User-interface thread only.
#pragma once
#include <cstdint>

#include "CaptureQueue.h"
#include "Clock.h"
#include "EngineState.h"
#include "MixSource.h"

// Samples of the working buffer: ten seconds of 44.1 kHz stereo, so that a
// stalled timer catches up in one pass.
inline constexpr uint32_t kMixBufferSamples = CaptureQueue::kMaxSamplesPerPass;
inline constexpr int kEffectCount = 14;
inline constexpr int kBedCount = 8;
// Each bed is heard at its recorded level divided by its divisor.
inline constexpr uint8_t kBedDivisors[kBedCount] = {2, 8, 5, 3, 5, 8, 6, 5};
// Background music is heard at one sixth of the song's level.
inline constexpr int kBgmDivisor = 6;

// Decoded PCM of one effect or bed, owned by the effect bank. A slot with
// no sound has no samples and plays nothing.
struct PcmView {
    const int16_t* samples = nullptr;
    uint32_t bytes = 0;
};

struct SoundTables {
    PcmView effects[kEffectCount];
    PcmView beds[kBedCount];
};

enum class SongList { Featured, Background };

// What the mixer asks of the console window.
class IMixerHost {
public:
    virtual ~IMixerHost() = default;
    // Unchecks the featured-song check box and switches song playback off
    // through the window's own handler.
    virtual void SwitchSongPlaybackOff() = 0;
    // The same for background music.
    virtual void SwitchBgmPlaybackOff() = 0;
    // Sets or clears the selected state of a row of one song list.
    virtual void SelectRow(SongList list, int32_t row, bool selected) = 0;
    // The first entry of a song list, or null when it is empty.
    virtual MixSource* FirstEntry(SongList list) = 0;
    // Takes a song whose decoding failed while it played (it has told the
    // user) out of its list: its row and its entry go, and the entries after
    // it move up. `song` is not used again after this call.
    virtual void RemoveSong(SongList list, MixSource* song) = 0;
};

// The monitor output. Called once per pass while monitoring is on, with
// the pass's mixed samples; must not block.
class IMonitorSink {
public:
    virtual ~IMonitorSink() = default;
    virtual void Write(const void* samples, uint32_t byteCount) = 0;
};

// The encoder: it takes samples in chunks of SamplesPerChunk() and queues
// its output for the console tick.
class IEncoderSink {
public:
    virtual ~IEncoderSink() = default;
    // 16-bit samples (all channels counted) of one encoder call; 0 without
    // an open stream.
    virtual uint32_t SamplesPerChunk() const = 0;
    // Returns 1 when encoded, 0 on an encoder error (the mixer goes on).
    virtual int Encode(const int16_t* samples, uint32_t count) = 0;
};

struct MixerPorts {
    CaptureQueue* capture = nullptr;
    int16_t* mixBuffer = nullptr;  // kMixBufferSamples samples
    SoundTables sounds;
    IMixerHost* host = nullptr;
    IMonitorSink* monitor = nullptr;  // may be null: no monitor output
    IEncoderSink* encoder = nullptr;  // may be null: nothing is encoded
    plat::IClock* clock = nullptr;    // the echo's millisecond clock
    uint32_t sampleRate = 44100;      // the engine's format, for rewinding songs
    uint8_t channels = 2;
};

// A one-shot button: the effect starts from its beginning.
void StartEffect(EngineState& state, uint8_t index);
// A bed button: the bed starts from its beginning at its divisor.
void StartBed(EngineState& state, uint8_t index);

// One pass. Returns the number of samples mixed (0 when nothing was taken).
uint32_t MixPass(EngineState& state, MixerPorts& ports);

// The voice level: from the pass's largest positive and most negative
// sample, raises `agcGain` by 0.2 toward 32767/peak or drops it there at
// once, then scales the samples. Peaks of 100 or less leave both alone.
void LevelVoice(EngineState& state, int16_t* samples, uint32_t n, int32_t maxSample, int32_t minSample);
