#include "EffectBank.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "EngineState.h"
#include "FrameHeader.h"
#include "SongEntry.h"

namespace {

constexpr int kMaxIdleConversions = 200;
constexpr int kSilence = 256;

constexpr const char* kNotFound = "Resource not found.";
constexpr const char* kCorrupt = "Resource is corrupt?";
constexpr const char* kLoadFailed = "Internal resource error.";
constexpr const char* kLockFailed = "Resource memory probrem.";
constexpr const char* kNoCodec = "Can't findout mp3 codec on this computer.";
constexpr const char* kNoStream = "Can't start a engine of decode mp3 to PCM.";
constexpr const char* kNoPrepare = "Can't prepare for decode mp3 to PCM.";
constexpr const char* kCantDecode = "Can't decode a sample!";

acm::Mp3WaveFormat DefaultEffectFormat() {
    acm::Mp3WaveFormat f = DefaultSongFormat();
    f.avgBytesPerSec = 12000;
    f.blockSize = 313;
    return f;
}

// The usable frame header at `at`, or 0 when the word is not one or lies
// beyond the data.
uint32_t FrameAt(const uint8_t* data, uint32_t size, uint64_t at) {
    if (at + 4 > size) return 0;
    uint32_t word = FrameHeaderWord(data + at);
    return IsLayer3Frame(word) ? word : 0;
}

bool IsLoud(const uint8_t* p) {
    int16_t s;
    std::memcpy(&s, p, 2);
    return s > kSilence || s < -kSilence;
}

}  // namespace

EffectBank::EffectBank(plat::IMessageBox& messages, const IResourceModule& module)
    : messages_(messages), module_(module) {
    for (SoundEffect& e : effects) {
        e.mp3Format = DefaultEffectFormat();
        e.pcmFormat.formatTag = acm::kFormatPcm;
    }
}

EffectBank::~EffectBank() {
    for (SoundEffect& e : effects) Release(e);
}

void EffectBank::Release(SoundEffect& e) {
    if (e.acmStream) {
        if (e.acmHeader.prepared) acm::StreamUnprepareHeader(e.acmStream, e.acmHeader);
        acm::StreamClose(e.acmStream);
        e.acmStream = nullptr;
    }
    std::free(e.srcBuffer);
    std::free(e.dstBuffer);
    e.srcBuffer = e.dstBuffer = nullptr;
    e.srcBufferSize = 0;
    e.acmHeader = {};
}

int EffectBank::LoadEffect(int slot, uint32_t id) {
    if (slot < 0 || slot >= kSlots) return 0;
    SoundEffect& e = effects[slot];
    Release(e);
    e.pcm.Clear();
    e.data = nullptr;
    e.size = 0;

    const ResourceEntry* resource = module_.Find(id, kResourceType);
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

    e.firstFrame = 0;
    e.mp3Format = DefaultEffectFormat();
    const uint8_t* data = e.data;
    const uint32_t size = e.size;
    for (uint64_t b = 0; size > 3 && b + 4 <= size; ++b) {
        uint32_t w1 = FrameAt(data, size, b);
        if (!w1) continue;
        uint64_t second = b + ParseFrameHeader(w1).frameLength;
        uint32_t w2 = FrameAt(data, size, second);
        if (!w2) continue;
        if (!FrameAt(data, size, second + ParseFrameHeader(w2).frameLength)) continue;

        e.firstFrame = uint32_t(b);
        const Mp3FrameHeader first = ParseFrameHeader(w1);
        uint32_t largest = first.frameLength;
        uint64_t at = b;
        while (uint32_t w = FrameAt(data, size, at)) {
            uint32_t length = ParseFrameHeader(w).frameLength;
            largest = std::max(largest, length);
            at += length;
            if (at + 4 >= size) break;
        }
        e.mp3Format.channels = first.channels;
        e.mp3Format.samplesPerSec = first.sampleRate;
        e.mp3Format.flags = first.padding ? 1 : 2;
        e.mp3Format.avgBytesPerSec = uint32_t(first.bitrate) * 125;
        e.mp3Format.blockSize = uint16_t(std::min<uint32_t>(largest, 0xFFFF));
        break;
    }

    e.pcmFormat = {};
    e.pcmFormat.formatTag = acm::kFormatPcm;
    if (acm::FormatSuggest(e.mp3Format, e.pcmFormat) != acm::kOk) {
        messages_.Show(kNoCodec);
        return 0;
    }
    if (acm::StreamOpen(&e.acmStream, e.mp3Format, e.pcmFormat) != acm::kOk) {
        messages_.Show(kNoStream);
        return 0;
    }
    uint32_t dstSize = 0;
    acm::StreamSize(e.acmStream, e.mp3Format.blockSize, &dstSize);
    e.srcBufferSize = e.mp3Format.blockSize;
    e.srcBuffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(e.srcBufferSize, 1)));
    e.dstBuffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(dstSize, 1)));
    e.acmHeader = {};
    e.acmHeader.size = acm::kStreamHeaderSize;
    e.acmHeader.source = e.srcBuffer;
    e.acmHeader.sourceLength = e.srcBufferSize;
    e.acmHeader.destination = e.dstBuffer;
    e.acmHeader.destinationLength = dstSize;
    if (!e.srcBuffer || !e.dstBuffer || acm::StreamPrepareHeader(e.acmStream, e.acmHeader) != acm::kOk) {
        Release(e);
        messages_.Show(kNoPrepare);
        return 0;
    }
    return 1;
}

void EffectBank::LoadAll() {
    for (int slot = 0; slot < kSlots; ++slot) LoadEffect(slot, kResourceIds[slot]);
}

int EffectBank::ResetEffect(int slot, uint32_t rate, uint8_t channels) {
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
    if (!e.acmStream || !e.data) return 0;

    const uint32_t size = e.size;
    uint64_t position = e.firstFrame;
    uint32_t frameSize = 0;
    int idle = 0;
    bool start = true;
    for (;;) {
        bool end = false;
        uint32_t take = 0;
        if (position + 4 >= size) {
            end = true;
        } else if (uint32_t w = FrameAt(e.data, size, position)) {
            frameSize = ParseFrameHeader(w).frameLength;
            take = frameSize;
            if (position + frameSize >= size) {
                end = true;
                take = uint32_t(size - position);
            }
        } else {
            end = true;
            frameSize = e.mp3Format.blockSize;
        }
        if (frameSize > e.srcBufferSize) {
            // A lone frame larger than the default block of data without
            // three frames in a row.
            auto* bigger = static_cast<uint8_t*>(std::realloc(e.srcBuffer, frameSize));
            if (!bigger) return 0;
            e.srcBuffer = bigger;
            e.srcBufferSize = frameSize;
            e.acmHeader.source = bigger;
        }
        std::memcpy(e.srcBuffer, e.data + position, take);
        std::memset(e.srcBuffer + take, 0, frameSize - take);
        position += take;

        e.acmHeader.sourceLength = frameSize;
        // Each decoding starts the decoder afresh, so that nothing of the
        // last one's end leaks into this one's start.
        const uint32_t flags = acm::kConvertBlockAlign | (start ? uint32_t(acm::kConvertStart) : 0u);
        start = false;
        if (acm::StreamConvert(e.acmStream, e.acmHeader, flags) != acm::kOk) {
            messages_.Show(kNoCodec);
            e.pcm.Clear();
            return 0;
        }
        const uint32_t produced = e.acmHeader.destinationLengthUsed;
        if (produced || end) {
            idle = 0;
            if (produced) {
                if (e.outChannels == e.mp3Format.channels && e.outRate == e.mp3Format.samplesPerSec) {
                    if (Block* b = e.pcm.Append(produced)) std::memcpy(b->data, e.dstBuffer, produced);
                } else {
                    AppendConverted(e.pcm, e.dstBuffer, produced, e.pcmFormat.samplesPerSec,
                                    uint8_t(e.pcmFormat.channels), e.outRate, e.outChannels);
                }
            }
            if (end) break;
        } else if (++idle > kMaxIdleConversions) {
            messages_.Show(kCantDecode);
            e.pcm.Clear();
            return 0;
        }
    }

    TrimNearSilence(e.pcm, e.outChannels);
    return 1;
}

void TrimNearSilence(CBlockList& pcm, uint8_t channels) {
    pcm.Join(false, false, false);
    if (pcm.count != 1) {
        pcm.Clear();
        return;
    }
    Block* whole = pcm.head;
    const uint32_t frame = channels == 2 ? 4 : 2;
    const uint32_t length = whole->length / 2 * 2;
    uint32_t first = 0;
    while (first < length && !IsLoud(whole->data + first)) first += 2;
    if (first >= length) {
        pcm.Clear();
        return;
    }
    uint32_t last = length - 2;
    while (!IsLoud(whole->data + last)) last -= 2;
    // The cut falls between whole sample frames, so that a stereo sound
    // keeps its left sample first.
    first = first / frame * frame;
    const uint32_t end = std::min<uint32_t>((last / frame + 1) * frame, whole->length);
    if (first == 0 && end == whole->length) return;
    Block* trimmed = pcm.Append(end - first);
    if (!trimmed) return;
    std::memcpy(trimmed->data, whole->data + first, end - first);
    pcm.Remove(whole);
}

void EffectBank::DecodeAll(EngineState& engine, uint32_t rate, uint8_t channels) {
    engine.effectPos = 0;
    engine.bedPos = 0;
    for (int slot = 0; slot < kSlots; ++slot) ResetEffect(slot, rate, channels);
    for (int slot = 0; slot < kSlots; ++slot) DecodeEffect(slot);
}

const Block* EffectBank::Sound(int slot) const {
    if (slot < 0 || slot >= kSlots) return nullptr;
    return effects[slot].pcm.count == 1 ? effects[slot].pcm.head : nullptr;
}

mixer::SoundTables EffectBank::Tables() const {
    static_assert(mixer::kEffectCount == kOneShots && mixer::kEffectCount + mixer::kBedCount == kSlots);
    mixer::SoundTables tables;
    for (int slot = 0; slot < kSlots; ++slot) {
        mixer::PcmView view;
        if (const Block* b = Sound(slot)) {
            view.samples = reinterpret_cast<const int16_t*>(b->data);
            view.bytes = b->length;
        }
        if (slot < kOneShots) tables.effects[slot] = view;
        else tables.beds[slot - kOneShots] = view;
    }
    return tables;
}
