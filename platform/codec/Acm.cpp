#include "Acm.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace acm {

struct Stream {
    mpg123_handle* decoder = nullptr;
    uint16_t channels = 0;
    uint32_t rate = 0;
    // PCM the caller's destination had no room for, given first next time.
    std::vector<uint8_t> carry;
    size_t carryStart = 0;
};

namespace {

constexpr uint32_t kMaxSamplesPerFrame = 1152;
// The fewest samples a frame holds (MPEG-2 and 2.5) and the lowest rate:
// such a frame resampled to the stream's rate gives the most samples.
constexpr uint32_t kMinSamplesPerFrame = 576;
constexpr uint32_t kLowestRate = 8000;

bool IsMpegRate(uint32_t rate) {
    switch (rate) {
        case 44100: case 48000: case 32000:
        case 22050: case 24000: case 16000:
        case 11025: case 12000: case 8000:
            return true;
        default:
            return false;
    }
}

bool IsDecodableSource(const Mp3WaveFormat& source) {
    return source.formatTag == kFormatMpegLayer3 && (source.channels == 1 || source.channels == 2) &&
           IsMpegRate(source.samplesPerSec);
}

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Copies `bytes` of PCM to the header's destination after what is already
// there; what does not fit goes to the carry.
void Deliver(Stream& s, StreamHeader& header, const uint8_t* pcm, size_t bytes) {
    size_t room = header.destinationLength - header.destinationLengthUsed;
    size_t now = std::min(room, bytes);
    if (now) {
        std::memcpy(header.destination + header.destinationLengthUsed, pcm, now);
        header.destinationLengthUsed += uint32_t(now);
    }
    if (now < bytes) s.carry.insert(s.carry.end(), pcm + now, pcm + bytes);
}

}  // namespace

int FormatSuggest(const Mp3WaveFormat& source, WaveFormatEx& pcm) {
    if (pcm.formatTag != kFormatPcm) return kBadParam;
    if (!IsDecodableSource(source)) return kBadFormat;
    pcm.channels = source.channels;
    pcm.samplesPerSec = source.samplesPerSec;
    pcm.bitsPerSample = 16;
    pcm.blockAlign = uint16_t(pcm.channels * 2);
    pcm.avgBytesPerSec = pcm.samplesPerSec * pcm.blockAlign;
    pcm.extraSize = 0;
    return kOk;
}

int StreamOpen(Stream** stream, const Mp3WaveFormat& source, const WaveFormatEx& pcm) {
    if (!stream) return kBadParam;
    *stream = nullptr;
    if (!IsDecodableSource(source) || pcm.formatTag != kFormatPcm || pcm.bitsPerSample != 16 ||
        pcm.channels != source.channels || pcm.samplesPerSec != source.samplesPerSec) {
        return kBadFormat;
    }
    InitLibrary();
    int error = MPG123_OK;
    mpg123_handle* decoder = mpg123_new(nullptr, &error);
    if (!decoder) return kNoMemory;
    // Whole frames are fed one by one, so the parser need not look ahead for
    // the next header; every sample the frames hold is wanted, so no gapless
    // trimming; and the library says nothing on stderr.
    long flags = MPG123_QUIET | MPG123_NO_READAHEAD;
    // The stream gives one format whatever its frames hold: frames at
    // another rate (files of two rates joined) are resampled to the
    // stream's rate, which keeps their pitch and their length, and the
    // channel count is always the stream's.
    bool ok = mpg123_param(decoder, MPG123_FLAGS, flags, 0) == MPG123_OK &&
              mpg123_param(decoder, MPG123_FORCE_RATE, long(pcm.samplesPerSec), 0) == MPG123_OK &&
              mpg123_format_none(decoder) == MPG123_OK &&
              mpg123_format(decoder, long(pcm.samplesPerSec), pcm.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                            MPG123_ENC_SIGNED_16) == MPG123_OK;
    // Data that holds no frame (the zero-filled block a song converts at its
    // end, a tag) gives no PCM, however long it is: the search for the next
    // frame never gives up, it waits for more data.
    ok = ok && mpg123_param(decoder, MPG123_RESYNC_LIMIT, -1, 0) == MPG123_OK;
    ok = ok && mpg123_open_feed(decoder) == MPG123_OK;
    if (!ok) {
        mpg123_delete(decoder);
        return kBadFormat;
    }
    auto* s = new Stream;
    s->decoder = decoder;
    s->channels = pcm.channels;
    s->rate = pcm.samplesPerSec;
    *stream = s;
    return kOk;
}

void StreamClose(Stream* stream) {
    if (!stream) return;
    mpg123_delete(stream->decoder);
    delete stream;
}

int StreamSize(Stream* stream, uint32_t sourceBytes, uint32_t* destinationBytes) {
    if (!stream || !destinationBytes) return kBadParam;
    // One frame gives at most 1152 samples per channel at its own rate, and
    // at most 576 at 8 kHz resampled to the stream's rate (with one more
    // for the resampler's rounding); room for two lets a frame that the
    // decoder held back come out together with the next.
    const uint32_t resampled = uint32_t(uint64_t(kMinSamplesPerFrame) * stream->rate / kLowestRate) + 1;
    const uint32_t perFrame = std::max(kMaxSamplesPerFrame, resampled);
    uint32_t frames = sourceBytes ? 2 : 0;
    *destinationBytes = frames * perFrame * stream->channels * 2;
    return kOk;
}

int StreamPrepareHeader(Stream* stream, StreamHeader& header) {
    if (!stream || header.size != kStreamHeaderSize || !header.source || !header.destination) return kBadParam;
    header.prepared = true;
    header.sourceLengthUsed = 0;
    header.destinationLengthUsed = 0;
    return kOk;
}

int StreamUnprepareHeader(Stream* stream, StreamHeader& header) {
    if (!stream || !header.prepared) return kUnprepared;
    header.prepared = false;
    return kOk;
}

int StreamConvert(Stream* stream, StreamHeader& header, uint32_t flags) {
    if (!stream) return kBadParam;
    if (!header.prepared) return kUnprepared;
    Stream& s = *stream;
    header.destinationLengthUsed = 0;
    header.sourceLengthUsed = 0;
    if (flags & kConvertStart) {
        s.carry.clear();
        s.carryStart = 0;
        mpg123_close(s.decoder);
        if (mpg123_open_feed(s.decoder) != MPG123_OK) return kError;
    }

    if (s.carryStart < s.carry.size()) {
        size_t pending = s.carry.size() - s.carryStart;
        size_t now = std::min<size_t>(pending, header.destinationLength);
        std::memcpy(header.destination, s.carry.data() + s.carryStart, now);
        header.destinationLengthUsed = uint32_t(now);
        s.carryStart += now;
    }
    if (s.carryStart == s.carry.size()) {
        s.carry.clear();
        s.carryStart = 0;
    } else {
        // The destination is full already: keep the frame for later by
        // feeding it now and decoding it on the following calls.
    }

    if (header.sourceLength) {
        header.sourceLengthUsed = header.sourceLength;
        if (mpg123_feed(s.decoder, header.source, header.sourceLength) != MPG123_OK) return kError;
    }
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int r = mpg123_decode_frame(s.decoder, &frameNumber, &audio, &bytes);
        // The format is always the stream's (see StreamOpen).
        if (r == MPG123_NEW_FORMAT) continue;
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        if (r != MPG123_OK) return kError;
        if (bytes) Deliver(s, header, audio, bytes);
    }
    return kOk;
}

}  // namespace acm
