/*
 * Loads each built-in sound from its resource and decodes it to PCM for the mixer. LoadEffect
 * clears a slot, then finds, sizes, loads and locks the resource bytes. It locates the first run
 * of Layer III frames to set the source format and opens the slot's conversion. DecodeEffect then
 * feeds the frames one by one through that conversion into the slot's block list, and
 * TrimNearSilence joins and trims the result. DecodeEffect does nothing unless LoadEffect
 * succeeded, and ResetEffect sets the output format it decodes to.
 */
#include "EffectBank.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "EngineState.h"
#include "FrameHeader.h"
#include "SongEntry.h"

namespace {

// Magnitude at or below which a 16-bit sample counts as silence when trimming.
constexpr int kSilence = 256;

constexpr const char* kNotFound = "Resource not found.";
constexpr const char* kCorrupt = "Resource is corrupt?";
constexpr const char* kLoadFailed = "Internal resource error.";
constexpr const char* kLockFailed = "Resource memory probrem.";
constexpr const char* kCantDecode = "Can't decode a sample!";

// The song defaults with this average byte rate and block size; they stay in force when no frame
// run is found in a resource.
acm::Mp3WaveFormat DefaultEffectFormat() {
    acm::Mp3WaveFormat f = DefaultSongFormat();
    f.avgBytesPerSec = 12000;
    f.blockSize = 313;
    return f;
}

// The usable frame header at `at`, or 0 when the word is not one or lies
// beyond the data.
uint32_t FrameAt(const uint8_t* data, uint32_t size, uint64_t at) {
    // The 64-bit offset keeps at + 4 from wrapping near the end of the data.
    if (at + 4 > size) return 0;
    uint32_t word = FrameHeaderWord(data + at);
    return IsLayer3Frame(word) ? word : 0;
}

// Reads the resource bytes in place for the frame search.
FrameReader ReaderOf(const uint8_t* data, uint32_t size) {
    // Copies at most what remains after offset; at or past the end it returns 0, which ends
    // FindFrameRun's scan.
    return [data, size](uint64_t offset, uint8_t* into, size_t count) -> size_t {
        if (offset >= size) return 0;
        const size_t n = size_t(std::min<uint64_t>(count, size - offset));
        std::memcpy(into, data + offset, n);
        return n;
    };
}

bool IsLoud(const uint8_t* p) {
    // Copied rather than cast, so the two bytes need no alignment.
    int16_t s;
    std::memcpy(&s, p, 2);
    return s > kSilence || s < -kSilence;
}

}  // namespace

EffectBank::EffectBank(plat::IMessageBox& messages, const plat::IResourceModule& module)
    : messages_(messages), module_(module) {
    // Every slot starts with the default MP3 format and a PCM target before any load.
    for (SoundEffect& e : effects) {
        e.mp3Format = DefaultEffectFormat();
        e.pcmFormat.formatTag = acm::kFormatPcm;
    }
}

// Each slot's conversion goes with the slot.
EffectBank::~EffectBank() = default;

int EffectBank::LoadEffect(int slot, uint32_t id) {
    if (slot < 0 || slot >= kSlots) return 0;
    SoundEffect& e = effects[slot];
    // The slot is emptied first, so a failure at any later step leaves data null and DecodeEffect
    // then declines the slot.
    e.ReleaseConversion();
    e.pcm.Clear();
    e.data = nullptr;
    e.size = 0;

    const plat::ResourceEntry* resource = module_.Find(id, kResourceType);
    if (!resource) {
        messages_.Show(kNotFound);
        return 0;
    }
    e.size = module_.SizeOf(resource);
    if (e.size == 0) {
        messages_.Show(kCorrupt);
        return 0;
    }
    const void* loaded = module_.Load(resource);
    if (!loaded) {
        messages_.Show(kLoadFailed);
        return 0;
    }
    e.data = module_.Lock(loaded);
    if (!e.data) {
        messages_.Show(kLockFailed);
        return 0;
    }

    // Without a run of three frames, the data is decoded from offset 0 with the default format.
    e.firstFrame = 0;
    e.mp3Format = DefaultEffectFormat();
    // The whole resource is one search window: every offset is tried.
    FrameRun run;
    if (FindFrameRun(e.size, e.size, ReaderOf(e.data, e.size), run)) {
        e.firstFrame = run.offset;
        SetSourceFormat(e.mp3Format, run);
    }

    // OpenConversion returns a message on failure and null on success.
    if (const char* failure = e.OpenConversion(e.mp3Format, e.pcmFormat)) {
        messages_.Show(failure);
        return 0;
    }
    return 1;
}

void EffectBank::LoadAll() {
    for (int slot = 0; slot < kSlots; ++slot) LoadEffect(slot, kResourceIds[slot]);
}

int EffectBank::ResetEffect(int slot, uint32_t rate, uint8_t channels) {
    // An out-of-range slot is ignored but still reports 1.
    if (slot < 0 || slot >= kSlots) return 1;
    SoundEffect& e = effects[slot];
    e.pcm.Clear();
    e.outRate = rate;
    e.outChannels = channels;
    return 1;
}

int EffectBank::DecodeEffect(int slot) {
    if (slot < 0 || slot >= kSlots) return 0;
    SoundEffect& e = effects[slot];
    // A slot whose load failed lacks a conversion or data and so yields no sound.
    if (!e.acmStream || !e.data) return 0;

    const uint32_t size = e.size;
    uint64_t position = e.firstFrame;
    // frameSize carries over between steps, so an end met after a frame feeds a zero-filled block
    // of that frame's length.
    uint32_t frameSize = 0;
    int idle = 0;
    // Each decoding starts the decoder afresh, so that nothing of the last
    // one's end leaks into this one's start.
    e.restart = true;
    for (;;) {
        bool end = false;
        uint32_t take = 0;
        if (position + 4 >= size) {
            end = true;
        } else if (uint32_t w = FrameAt(e.data, size, position)) {
            frameSize = ParseFrameHeader(w).frameLength;
            take = frameSize;
            // With 1000 bytes, a 418-byte frame at 582 reaches exactly 1000 and is taken whole as
            // the last frame; at 600 it would be cut to 400 bytes.
            if (position + frameSize >= size) {
                end = true;
                take = uint32_t(size - position);
            }
        } else {
            end = true;
            frameSize = e.mp3Format.blockSize;
        }
        // A lone frame larger than the default block of data without three
        // frames in a row needs a larger buffer.
        if (frameSize > e.srcBufferSize && !e.GrowSourceBuffer(frameSize)) return 0;
        std::memcpy(e.srcBuffer, e.data + position, take);
        // The rest of the frame-sized buffer is zeroed, so a short or empty last step gives the
        // decoder silence rather than leftover bytes.
        std::memset(e.srcBuffer + take, 0, frameSize - take);
        position += take;

        const Mp3Conversion::Frame converted = e.ConvertFrame(frameSize, end, idle);
        if (converted == Mp3Conversion::Frame::kCodecFailed || converted == Mp3Conversion::Frame::kStalled) {
            messages_.Show(converted == Mp3Conversion::Frame::kStalled ? kCantDecode : Mp3Conversion::kNoCodec);
            // The partial sound is dropped, so Sound reports none for this slot.
            e.pcm.Clear();
            return 0;
        }
        if (converted == Mp3Conversion::Frame::kPcm) {
            e.AppendOutput(e.pcm, e.mp3Format, e.pcmFormat, e.outRate, e.outChannels);
            // Only a PCM result on an end step stops the loop; any other non-failing result goes
            // round again from the advanced position.
            if (end) break;
        }
    }

    TrimNearSilence(e.pcm, e.outChannels);
    return 1;
}

void TrimNearSilence(CBlockList& pcm, uint8_t channels) {
    // A list that is not exactly one block after joining is emptied.
    pcm.Join(false, false, false);
    if (pcm.count != 1) {
        pcm.Clear();
        return;
    }
    Block* whole = pcm.head;
    const uint32_t frame = channels == 2 ? 4 : 2;
    // An odd trailing byte is ignored by rounding down to whole 16-bit samples.
    const uint32_t length = whole->length / 2 * 2;
    uint32_t first = 0;
    while (first < length && !IsLoud(whole->data + first)) first += 2;
    if (first >= length) {
        pcm.Clear();
        return;
    }
    // A loud sample exists at first or later, so the backward scan stops at or after it.
    uint32_t last = length - 2;
    while (!IsLoud(whole->data + last)) last -= 2;
    // The cut falls between whole sample frames, so that a stereo sound
    // keeps its left sample first.
    first = first / frame * frame;
    // In stereo, a first loud sample at byte 10 gives first 8, and a last one at byte 1002 gives
    // end (250 + 1) * 4 = 1004, capped at the block length.
    const uint32_t end = std::min<uint32_t>((last / frame + 1) * frame, whole->length);
    // When there is nothing to cut, the block is kept as it is.
    if (first == 0 && end == whole->length) return;
    Block* trimmed = pcm.Append(end - first);
    // If no new block can be had, the untrimmed sound stays.
    if (!trimmed) return;
    std::memcpy(trimmed->data, whole->data + first, end - first);
    // Only the trimmed copy remains, as the one block that Sound requires.
    pcm.Remove(whole);
}

void EffectBank::DecodeAll(EngineState& engine, uint32_t rate, uint8_t channels) {
    // The positions are rewound before the sounds are replaced, so no position carries over into a
    // new, possibly shorter sound.
    engine.effectPos = 0;
    engine.bedPos = 0;
    // Every slot is reset before any is decoded, so all of them decode to the same rate and
    // channels.
    for (int slot = 0; slot < kSlots; ++slot) ResetEffect(slot, rate, channels);
    for (int slot = 0; slot < kSlots; ++slot) DecodeEffect(slot);
}

const Block* EffectBank::Sound(int slot) const {
    if (slot < 0 || slot >= kSlots) return nullptr;
    // Only a single joined block counts as a sound.
    return effects[slot].pcm.count == 1 ? effects[slot].pcm.head : nullptr;
}

SoundTables EffectBank::Tables() const {
    SoundTables tables;
    for (int slot = 0; slot < kSlots; ++slot) {
        PcmView view;
        // A slot without sound keeps a default-constructed view.
        if (const Block* b = Sound(slot)) {
            view.samples = reinterpret_cast<const int16_t*>(b->data);
            view.bytes = b->length;
        }
        // Slots below kOneShots fill effects in order; with fourteen one-shots, slot 14 becomes
        // beds[0].
        if (slot < kOneShots) tables.effects[slot] = view;
        else tables.beds[slot - kOneShots] = view;
    }
    return tables;
}
