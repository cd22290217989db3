/*
 * Turns MP3 frames into PCM through the conversion stream and reshapes that PCM to the output
 * format. OpenConversion sets up the stream, both buffers and the prepared header, and
 * ConvertFrame reuses them for every frame until ReleaseConversion undoes them. AppendOutput
 * either copies the last conversion's PCM as it is or hands it to AppendConverted, which resamples
 * by taking the nearest earlier source sample.
 */
#include "Mp3Conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const char* Mp3Conversion::OpenConversion(const acm::Mp3WaveFormat& source, acm::WaveFormatEx& pcm) {
    // Releasing first lets a held conversion be opened again without leaking its stream or
    // buffers.
    ReleaseConversion();
    pcm = {};
    pcm.formatTag = acm::kFormatPcm;
    if (acm::FormatSuggest(source, pcm) != acm::kOk) return kNoCodec;
    if (acm::StreamOpen(&acmStream, source, pcm) != acm::kOk) return kNoStream;
    uint32_t dstSize = 0;
    // Asks how many PCM bytes one source block of blockSize bytes can give; that size becomes the
    // destination buffer.
    acm::StreamSize(acmStream, source.blockSize, &dstSize);
    srcBufferSize = source.blockSize;
    dstBufferSize = dstSize;
    // At least one byte is asked for, so a zero size still gives a pointer and the null check
    // below is about memory alone.
    srcBuffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(srcBufferSize, 1)));
    dstBuffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(dstBufferSize, 1)));
    acmHeader = {};
    acmHeader.size = acm::kStreamHeaderSize;
    acmHeader.source = srcBuffer;
    acmHeader.sourceLength = srcBufferSize;
    acmHeader.destination = dstBuffer;
    acmHeader.destinationLength = dstBufferSize;
    if (!srcBuffer || !dstBuffer || acm::StreamPrepareHeader(acmStream, acmHeader) != acm::kOk) {
        ReleaseConversion();
        return kNoPrepare;
    }
    return nullptr;
}

void Mp3Conversion::ReleaseConversion() {
    if (acmStream) {
        // Only a prepared header is unprepared; the header is cleared below, so a second release
        // does not unprepare it again.
        if (acmHeader.prepared) acm::StreamUnprepareHeader(acmStream, acmHeader);
        acm::StreamClose(acmStream);
        acmStream = nullptr;
    }
    std::free(srcBuffer);
    std::free(dstBuffer);
    srcBuffer = dstBuffer = nullptr;
    srcBufferSize = dstBufferSize = 0;
    acmHeader = {};
}

bool Mp3Conversion::GrowSourceBuffer(uint32_t size) {
    // realloc leaves the old buffer in place on failure, so srcBuffer and the header's source stay
    // valid; the length to convert is set per frame by ConvertFrame.
    auto* bigger = static_cast<uint8_t*>(std::realloc(srcBuffer, size));
    if (!bigger) return false;
    srcBuffer = bigger;
    srcBufferSize = size;
    acmHeader.source = bigger;
    return true;
}

Mp3Conversion::Frame Mp3Conversion::ConvertFrame(uint32_t length, bool last, int& idle) {
    acmHeader.sourceLength = length;
    // The start flag goes only to the first conversion after restart was set; clearing it here
    // restarts the decoder once per seek.
    const uint32_t flags = acm::kConvertBlockAlign | (restart ? uint32_t(acm::kConvertStart) : 0u);
    restart = false;
    if (acm::StreamConvert(acmStream, acmHeader, flags) != acm::kOk) return Frame::kCodecFailed;
    if (acmHeader.destinationLengthUsed == 0 && !last) {
        // The first frames of a stream may give nothing (an Info frame, a
        // bit reservoir reaching back before the stream), but not for ever.
        return ++idle > kMaxIdleConversions ? Frame::kStalled : Frame::kNothingYet;
    }
    // Any PCM resets the count, so only empty conversions in a row count: the 201st in a row gives
    // kStalled.
    idle = 0;
    return Frame::kPcm;
}

void Mp3Conversion::AppendOutput(CBlockList& list, const acm::Mp3WaveFormat& source, const acm::WaveFormatEx& pcm,
                                 uint32_t outRate, uint8_t outChannels) const {
    const uint32_t produced = acmHeader.destinationLengthUsed;
    if (!produced) return;
    // Compared with the MP3 source's rate and channels, while the conversion itself works from
    // pcm's format.
    if (outChannels == source.channels && outRate == source.samplesPerSec) {
        if (Block* b = list.Append(produced)) std::memcpy(b->data, dstBuffer, produced);
    } else {
        AppendConverted(list, dstBuffer, produced, pcm.samplesPerSec, uint8_t(pcm.channels), outRate, outChannels);
    }
}

void SetSourceFormat(acm::Mp3WaveFormat& format, const FrameRun& run) {
    format.channels = run.first.channels;
    format.samplesPerSec = run.first.sampleRate;
    // kbit/s times 125 gives bytes per second: 128 kbit/s becomes 16000.
    format.avgBytesPerSec = uint32_t(run.first.bitrate) * 125;
    format.flags = run.first.padding ? 1 : 2;
    format.blockSize = uint16_t(std::min<uint32_t>(run.largest, 0xFFFF));
}

void AppendConverted(CBlockList& list, const uint8_t* source, uint32_t bytes, uint32_t sourceRate,
                     uint8_t sourceChannels, uint32_t outRate, uint8_t outChannels) {
    if (!bytes || !sourceRate || !outRate) return;
    if ((sourceChannels != 1 && sourceChannels != 2) || (outChannels != 1 && outChannels != 2)) return;
    // r source samples per output sample; 44100 to 22050 gives 2.
    const double r = double(sourceRate) / double(outRate);
    uint32_t unit;
    uint64_t mask;
    double step;
    uint64_t base;
    // unit is the bytes written per output step, mask aligns the source offset to a whole source
    // sample frame, step is how far p moves per unit, and base is the source size counted in
    // output channels.
    if (sourceChannels == 2 && outChannels == 2) {
        unit = 4, mask = ~uint64_t(3), step = 4 * r, base = bytes;
    } else if (sourceChannels == 2) {
        unit = 2, mask = ~uint64_t(3), step = 4 * r, base = bytes / 2;
    } else if (outChannels == 2) {
        unit = 2, mask = ~uint64_t(1), step = r, base = uint64_t(bytes) * 2;
    } else {
        unit = 2, mask = ~uint64_t(1), step = 2 * r, base = bytes;
    }
    // 4608 stereo bytes at 44100 to mono at 22050: base 2304, then 2304 * 22050 / 44100 = 1152
    // bytes.
    uint64_t outBytes = base * outRate / sourceRate;
    const uint64_t align = outChannels == 2 ? 4 : 2;
    // Rounded up to a whole output sample frame, so the last units may repeat the last sample.
    outBytes = (outBytes + align - 1) / align * align;
    if (outBytes == 0 || outBytes > UINT32_MAX) return;
    Block* block = list.Append(uint32_t(outBytes));
    if (!block) return;

    // Starts as silence; an out-of-range offset repeats whatever was copied last.
    uint8_t previous[4] = {0, 0, 0, 0};
    uint8_t* out = block->data;
    double p = 0.0;
    for (uint64_t o = 0; o + unit <= outBytes; o += unit) {
        // For a stereo source the offset is masked to 4 bytes, so going to mono takes the first
        // channel's sample.
        uint64_t offset = uint64_t(p) & mask;
        // p advances only when a sample was copied, so it stops at the end of the source.
        if (offset + unit <= bytes) {
            std::memcpy(previous, source + offset, unit);
            p += step;
        }
        std::memcpy(out + o, previous, unit);
    }
}
