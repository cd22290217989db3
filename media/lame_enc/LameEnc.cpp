// liblame_enc: the stream interface of LameEnc.h over LAME (libmp3lame).
//
// Streams are constant bit rate at the configured output rate, without bit
// reservoir, CRC or tag frame. Each call hands out whole frames only: bytes
// of a frame that LAME has not finished wait in the stream for the next
// call. Streams are kept in a table under one lock, so different streams
// may be used from different threads; one stream belongs to one thread.
#include <lame/lame.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "FrameHeader.h"
#include "LameEnc.h"

#define LAME_ENC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace lame_enc;

// The largest Layer III frame: 320 kbit/s at 32 kHz, padded.
constexpr uint32_t kMaxFrameBytes = 1441;

struct Stream {
    lame_global_flags* lame = nullptr;
    int channels = 2;
    uint32_t samplesPerChunk = 0;
    std::vector<uint8_t> scratch;   // LAME's output of one call
    std::vector<uint8_t> pending;   // bytes of a frame not yet complete
    std::vector<int16_t> staging;   // a stray sample joined to the next call
    bool hasStray = false;
    int16_t stray = 0;

    ~Stream() {
        if (lame) lame_close(lame);
    }
};

std::mutex tableLock;
std::map<uint32_t, std::unique_ptr<Stream>> streams;
uint32_t nextHandle = 1;

Stream* Find(uint32_t handle) {
    std::lock_guard<std::mutex> lock(tableLock);
    auto it = streams.find(handle);
    return it == streams.end() ? nullptr : it->second.get();
}

bool IsStandardRate(uint32_t rate) {
    switch (rate) {
        case 8000: case 11025: case 12000: case 16000: case 22050:
        case 24000: case 32000: case 44100: case 48000:
            return true;
        default:
            return false;
    }
}

// Constant bit rates of Layer III for the MPEG version of `outputRate`.
bool IsStandardBitrate(uint32_t outputRate, uint32_t kbps) {
    static constexpr uint32_t kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr uint32_t kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const uint32_t* table = outputRate >= 32000 ? kMpeg1 : kMpeg2;
    for (int i = 0; i < 14; ++i) {
        if (table[i] == kbps) return true;
    }
    return false;
}

// Moves the whole frames at the front of `pending` to `output`; with
// `everything` the rest too (the stream's end). Returns the bytes written.
uint32_t TakeFrames(Stream& s, uint8_t* output, bool everything) {
    size_t cut = 0;
    while (cut + 4 <= s.pending.size()) {
        uint32_t word = FrameHeaderWord(s.pending.data() + cut);
        if (!IsLayer3Frame(word)) {
            // Not where a frame should start: hand everything on rather
            // than hold the stream back.
            cut = s.pending.size();
            break;
        }
        uint32_t length = ParseFrameHeader(word).frameLength;
        if (cut + length > s.pending.size()) break;
        cut += length;
    }
    if (everything) cut = s.pending.size();
    memcpy(output, s.pending.data(), cut);
    s.pending.erase(s.pending.begin(), s.pending.begin() + cut);
    return uint32_t(cut);
}

// Encodes `frames` interleaved frames into s.scratch and queues the result.
bool EncodeFrames(Stream& s, const int16_t* samples, int frames) {
    int produced;
    if (s.channels == 1) {
        produced = lame_encode_buffer(s.lame, samples, samples, frames, s.scratch.data(), int(s.scratch.size()));
    } else {
        produced = lame_encode_buffer_interleaved(s.lame, const_cast<short*>(samples), frames, s.scratch.data(),
                                                  int(s.scratch.size()));
    }
    if (produced < 0) return false;
    s.pending.insert(s.pending.end(), s.scratch.begin(), s.scratch.begin() + produced);
    return true;
}

}  // namespace

LAME_ENC_EXPORT uint32_t beInitStream(EncoderConfig* config, uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                      uint32_t* stream) {
    if (!config || !samplesPerChunk || !outputBufferSize || !stream) return kErrorArgument;
    const EncoderConfig& c = *config;
    if (c.configKind != kConfigExtended || c.structVersion < kConfigVersion || c.structSize < sizeof(EncoderConfig)) {
        return kErrorConfig;
    }
    if (c.mode != kModeMono && c.mode != kModeJointStereo && c.mode != kModeStereo) return kErrorConfig;
    if (c.inputRate < 8000 || c.inputRate > 192000 || !IsStandardRate(c.outputRate)) return kErrorConfig;
    if (!IsStandardBitrate(c.outputRate, c.bitrate)) return kErrorConfig;
    if (c.enableVbr != 0 || c.writeVbrHeader != 0 || c.quality > 10) return kErrorConfig;

    auto s = std::make_unique<Stream>();
    s->lame = lame_init();
    if (!s->lame) return kErrorMemory;
    s->channels = c.mode == kModeMono ? 1 : 2;
    lame_global_flags* g = s->lame;
    lame_set_num_channels(g, s->channels);
    lame_set_in_samplerate(g, int(c.inputRate));
    lame_set_out_samplerate(g, int(c.outputRate));
    lame_set_mode(g, c.mode == kModeMono ? MONO : c.mode == kModeStereo ? STEREO : JOINT_STEREO);
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, int(c.bitrate));
    lame_set_quality(g, c.quality == 0 ? 5 : c.quality - 1);
    lame_set_disable_reservoir(g, c.disableReservoir ? 1 : 0);
    lame_set_error_protection(g, c.crc ? 1 : 0);
    lame_set_original(g, c.originalBit ? 1 : 0);
    lame_set_copyright(g, c.rightsBit ? 1 : 0);
    lame_set_extension(g, c.privateBit ? 1 : 0);
    lame_set_emphasis(g, int(c.emphasis));
    lame_set_strict_ISO(g, c.strictIso ? 1 : 0);
    lame_set_bWriteVbrTag(g, 0);
    lame_set_write_id3tag_automatic(g, 0);
    if (lame_init_params(g) < 0) return kErrorConfig;

    // One chunk is the input of one output frame.
    uint64_t frames = uint64_t(lame_get_framesize(g)) * c.inputRate / c.outputRate;
    if (frames == 0) frames = 1;
    s->samplesPerChunk = uint32_t(frames) * uint32_t(s->channels);
    s->scratch.resize(size_t(frames * 5 / 4 + 7200));
    const uint32_t bufferSize = uint32_t(s->scratch.size()) + 2 * kMaxFrameBytes;

    uint32_t handle;
    {
        std::lock_guard<std::mutex> lock(tableLock);
        while (nextHandle == 0 || streams.count(nextHandle)) ++nextHandle;
        handle = nextHandle++;
        *samplesPerChunk = s->samplesPerChunk;
        streams[handle] = std::move(s);
    }
    *outputBufferSize = bufferSize;
    *stream = handle;
    return kOk;
}

LAME_ENC_EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t sampleCount, const int16_t* samples, uint8_t* output,
                                       uint32_t* written) {
    Stream* s = Find(stream);
    if (!s) return kErrorStream;
    if (!output || !written || (sampleCount && !samples) || sampleCount > s->samplesPerChunk) return kErrorArgument;
    *written = 0;

    const int16_t* pcm = samples;
    uint32_t count = sampleCount;
    if (s->hasStray || count % uint32_t(s->channels)) {
        // Keep the channels in step across calls with an odd sample count.
        s->staging.clear();
        if (s->hasStray) s->staging.push_back(s->stray);
        s->staging.insert(s->staging.end(), samples, samples + count);
        s->hasStray = s->staging.size() % size_t(s->channels) != 0;
        if (s->hasStray) {
            s->stray = s->staging.back();
            s->staging.pop_back();
        }
        pcm = s->staging.data();
        count = uint32_t(s->staging.size());
    }
    int frames = int(count / uint32_t(s->channels));
    if (frames > 0 && !EncodeFrames(*s, pcm, frames)) return kErrorEncoder;
    *written = TakeFrames(*s, output, false);
    return kOk;
}

LAME_ENC_EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* output, uint32_t* written) {
    Stream* s = Find(stream);
    if (!s) return kErrorStream;
    if (!output || !written) return kErrorArgument;
    *written = 0;
    int produced = lame_encode_flush(s->lame, s->scratch.data(), int(s->scratch.size()));
    if (produced < 0) return kErrorEncoder;
    s->pending.insert(s->pending.end(), s->scratch.begin(), s->scratch.begin() + produced);
    *written = TakeFrames(*s, output, true);
    return kOk;
}

LAME_ENC_EXPORT uint32_t beCloseStream(uint32_t stream) {
    std::unique_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> lock(tableLock);
        auto it = streams.find(stream);
        if (it == streams.end()) return kErrorStream;
        s = std::move(it->second);
        streams.erase(it);
    }
    return kOk;
}

LAME_ENC_EXPORT void beVersion(EncoderVersion* version) {
    if (!version) return;
    lame_version_t lame;
    get_lame_version_numerical(&lame);
    version->libraryMajor = 1;
    version->libraryMinor = 0;
    version->encoderMajor = uint8_t(lame.major);
    version->encoderMinor = uint8_t(lame.minor);
}

LAME_ENC_EXPORT uint32_t beWriteVBRHeader(const char* /*path*/) { return kOk; }

LAME_ENC_EXPORT uint32_t beWriteInfoTag(uint32_t /*stream*/, const char* /*path*/) { return kOk; }
