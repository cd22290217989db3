#include "SongEntry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FrameHeader.h"
#include "SongListView.h"

namespace {

constexpr uint32_t kSearchWindow = 1024;
constexpr uint32_t kReadWaitMs = 10;
constexpr uint32_t kReadGiveUpMs = 10000;
constexpr uint32_t kReadFailAfterMs = 9000;
constexpr int kMaxIdleConversions = 200;
constexpr int kTimeColumn = 2;

constexpr const char* kFileNotFound = "File not found.";
constexpr const char* kNoCodec = "Can't findout mp3 codec on this computer.";
constexpr const char* kNoStream = "Can't start a engine of decode mp3 to PCM.";
constexpr const char* kNoPrepare = "Can't prepare for decode mp3 to PCM.";
constexpr const char* kCantRead = "Can't read the song file.";
constexpr const char* kCantDecode = "Can't decode this song!";

// Appends `bytes` zero bytes; nothing for 0.
void AppendSilence(CBlockList& list, uint64_t bytes) {
    if (bytes == 0 || bytes > UINT32_MAX) return;
    if (Block* b = list.Append(uint32_t(bytes))) std::memset(b->data, 0, b->length);
}

// Pads `list` with silence up to `count` 16-bit samples.
void PadTo(CBlockList& list, uint32_t count) {
    uint64_t want = uint64_t(count) * 2;
    if (want > list.totalBytes) AppendSilence(list, want - list.totalBytes);
}

}  // namespace

uint32_t SongEntry::lastElapsedShown_ = 0xFFFFFFFFu;
uint32_t SongEntry::lastRemainingShown_ = 0xFFFFFFFFu;
uint64_t SongEntry::lastElapsedEntry_ = 0;
uint64_t SongEntry::lastRemainingEntry_ = 0;
uint64_t SongEntry::nextSerial_ = 1;

acm::Mp3WaveFormat DefaultSongFormat() {
    acm::Mp3WaveFormat f{};
    f.formatTag = acm::kFormatMpegLayer3;
    f.channels = 2;
    f.samplesPerSec = 44100;
    f.avgBytesPerSec = 16000;
    f.blockAlign = 1;
    f.bitsPerSample = 0;
    f.extraSize = 12;
    f.id = 1;
    f.flags = 2;
    f.blockSize = 417;
    f.framesPerBlock = 1;
    f.codecDelay = 0;
    return f;
}

void AppendConverted(CBlockList& list, const uint8_t* source, uint32_t bytes, uint32_t sourceRate,
                     uint8_t sourceChannels, uint32_t outRate, uint8_t outChannels) {
    if (!bytes || !sourceRate || !outRate) return;
    if ((sourceChannels != 1 && sourceChannels != 2) || (outChannels != 1 && outChannels != 2)) return;
    const double r = double(sourceRate) / double(outRate);
    uint32_t unit;
    uint64_t mask;
    double step;
    uint64_t base;
    if (sourceChannels == 2 && outChannels == 2) {
        unit = 4, mask = ~uint64_t(3), step = 4 * r, base = bytes;
    } else if (sourceChannels == 2) {
        unit = 2, mask = ~uint64_t(3), step = 4 * r, base = bytes / 2;
    } else if (outChannels == 2) {
        unit = 2, mask = ~uint64_t(1), step = r, base = uint64_t(bytes) * 2;
    } else {
        unit = 2, mask = ~uint64_t(1), step = 2 * r, base = bytes;
    }
    uint64_t outBytes = base * outRate / sourceRate;
    const uint64_t align = outChannels == 2 ? 4 : 2;
    outBytes = (outBytes + align - 1) / align * align;
    if (outBytes == 0 || outBytes > UINT32_MAX) return;
    Block* block = list.Append(uint32_t(outBytes));
    if (!block) return;

    uint8_t previous[4] = {0, 0, 0, 0};
    uint8_t* out = block->data;
    double p = 0.0;
    for (uint64_t o = 0; o + unit <= outBytes; o += unit) {
        uint64_t offset = uint64_t(p) & mask;
        if (offset + unit <= bytes) {
            std::memcpy(previous, source + offset, unit);
            p += step;
        }
        std::memcpy(out + o, previous, unit);
    }
}

SongEntry::SongEntry(plat::IMessageBox& messages, plat::IClock& clock)
    : messages_(messages), clock_(clock), serial_(nextSerial_++) {
    mp3Format = DefaultSongFormat();
    pcmFormat.formatTag = acm::kFormatPcm;
}

SongEntry::~SongEntry() {
    CloseFile();
    pcm.Clear();
    FreeConversion();
}

void SongEntry::CloseFile() {
    if (file) std::fclose(file);
    file = nullptr;
}

void SongEntry::FreeConversion() {
    if (acmStream) {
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

bool SongEntry::SeekTo(uint64_t offset) {
    restart = true;
    return file && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

uint64_t SongEntry::Tell() const {
    off_t at = file ? ftello(file) : -1;
    return at < 0 ? 0 : uint64_t(at);
}

void SongEntry::FindFirstFrame() {
    if (fileSize <= 3) return;
    uint8_t window[kSearchWindow];
    uint64_t windowStart = 0;
    for (;;) {
        if (!SeekTo(windowStart)) return;
        size_t got = std::fread(window, 1, sizeof window, file);
        if (got == 0) return;
        const uint64_t windowEnd = windowStart + got;
        for (size_t i = 0; got >= 4 && i + 4 <= got; ++i) {
            uint32_t word = FrameHeaderWord(window + i);
            if (!IsLayer3Frame(word)) continue;
            const Mp3FrameHeader first = ParseFrameHeader(word);
            const uint64_t hit = windowStart + i;
            // The frame must be followed by two more, each where the one
            // before it says.
            uint64_t at = hit + first.frameLength;
            uint8_t bytes[4];
            bool run = true;
            for (int k = 0; k < 2 && run; ++k) {
                run = SeekTo(at) && std::fread(bytes, 1, 4, file) == 4 && IsLayer3Frame(FrameHeaderWord(bytes));
                if (run) at += ParseFrameHeader(FrameHeaderWord(bytes)).frameLength;
            }
            if (!run) continue;

            firstFrame = uint32_t(hit);
            uint32_t largest = first.frameLength;
            uint64_t position = hit;
            do {
                if (!SeekTo(position) || std::fread(bytes, 1, 4, file) != 4) break;
                uint32_t w = FrameHeaderWord(bytes);
                if (!IsLayer3Frame(w)) break;
                uint32_t length = ParseFrameHeader(w).frameLength;
                largest = std::max(largest, length);
                position += length;
            } while (position + 4 < fileSize);

            mp3Format.channels = first.channels;
            mp3Format.samplesPerSec = first.sampleRate;
            mp3Format.avgBytesPerSec = uint32_t(first.bitrate) * 125;
            mp3Format.flags = first.padding ? 1 : 2;
            mp3Format.blockSize = uint16_t(std::min<uint32_t>(largest, 0xFFFF));
            return;
        }
        windowStart = windowEnd;
    }
}

int SongEntry::OpenFile(const std::string& filePath) {
    CloseFile();
    FreeConversion();
    path = filePath;
    file = std::fopen(path.c_str(), "rb");
    if (!file) {
        messages_.Show(kFileNotFound);
        return 0;
    }
    fseeko(file, 0, SEEK_END);
    uint64_t size = Tell();
    fileSize = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    SeekTo(0);
    firstFrame = 0;
    finished = 0;
    mp3Format = DefaultSongFormat();

    FindFirstFrame();

    SeekTo(firstFrame);
    finished = 0;

    pcmFormat = {};
    pcmFormat.formatTag = acm::kFormatPcm;
    if (acm::FormatSuggest(mp3Format, pcmFormat) != acm::kOk) {
        CloseFile();
        messages_.Show(kNoCodec);
        return 0;
    }
    if (acm::StreamOpen(&acmStream, mp3Format, pcmFormat) != acm::kOk) {
        CloseFile();
        messages_.Show(kNoStream);
        return 0;
    }
    uint32_t dstSize = 0;
    acm::StreamSize(acmStream, mp3Format.blockSize, &dstSize);
    srcBufferSize = mp3Format.blockSize;
    dstBufferSize = dstSize;
    srcBuffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(srcBufferSize, 1)));
    dstBuffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(dstBufferSize, 1)));
    acmHeader = {};
    acmHeader.size = acm::kStreamHeaderSize;
    acmHeader.source = srcBuffer;
    acmHeader.sourceLength = srcBufferSize;
    acmHeader.destination = dstBuffer;
    acmHeader.destinationLength = dstBufferSize;
    if (!srcBuffer || !dstBuffer || acm::StreamPrepareHeader(acmStream, acmHeader) != acm::kOk) {
        CloseFile();
        FreeConversion();
        messages_.Show(kNoPrepare);
        return 0;
    }
    return 1;
}

bool SongEntry::GrowSourceBuffer(uint32_t size) {
    // A frame larger than any the file held when it was opened (a file
    // still being written, or a lone frame before the first run of three).
    auto* bigger = static_cast<uint8_t*>(std::realloc(srcBuffer, size));
    if (!bigger) return false;
    srcBuffer = bigger;
    srcBufferSize = size;
    acmHeader.source = bigger;
    return true;
}

int SongEntry::Rewind() {
    if (!file) return 0;
    SeekTo(firstFrame);
    finished = 0;
    return 1;
}

int SongEntry::SetOutputFormat(uint32_t rate, uint8_t channels) {
    if (!file) return 0;
    SeekTo(firstFrame);
    outChannels = channels;
    outRate = rate;
    finished = 0;
    decodedSamples = 0;
    return 1;
}

int SongEntry::BeginPreparation() {
    if (!file) return 0;
    SeekTo(firstFrame);
    savedRate = outRate;
    savedChannels = outChannels;
    finished = 0;
    ready = false;
    peak = 0;
    seconds = 0;
    totalSamples = 0;
    SetOutputFormat(pcmFormat.samplesPerSec, uint8_t(pcmFormat.channels));
    return 1;
}

int SongEntry::Fill(uint32_t count) {
    if (count == 0 || pcm.totalBytes / 2 >= count) return 1;
    if (finished) {
        PadTo(pcm, count);
        return 1;
    }
    if (!file || !acmStream || !srcBuffer) return 0;

    const uint32_t bytesPerSample = std::max<uint32_t>(pcmFormat.bitsPerSample / 8, 1);
    bool end = false;
    uint32_t decoded = 0;
    int idle = 0;
    uint32_t frameSize = mp3Format.blockSize;
    for (;;) {
        size_t have = std::fread(srcBuffer, 1, 4, file);
        if (have == 4) {
            uint32_t word = FrameHeaderWord(srcBuffer);
            if (!IsLayer3Frame(word)) {
                frameSize = mp3Format.blockSize;
                end = true;
            } else {
                frameSize = ParseFrameHeader(word).frameLength;
                if (frameSize > srcBufferSize && !GrowSourceBuffer(frameSize)) {
                    frameSize = 4;
                    end = true;
                }
                // Read the rest of the frame; a file that is still being
                // written gets up to ten seconds to deliver it.
                const uint32_t start = clock_.Now();
                for (;;) {
                    have += std::fread(srcBuffer + have, 1, frameSize - have, file);
                    if (have >= frameSize) break;
                    if (Tell() == fileSize) {
                        end = true;
                        break;
                    }
                    if (clock_.Now() - start >= kReadGiveUpMs) break;
                    std::clearerr(file);
                    clock_.Sleep(kReadWaitMs);
                }
                if (clock_.Now() - start > kReadFailAfterMs) {
                    messages_.Show(kCantRead);
                    return 0;
                }
            }
        } else {
            // End of file; the frame size stays that of this call's last
            // frame, or the block size for the first read.
            end = true;
        }
        if (frameSize > srcBufferSize) frameSize = srcBufferSize;
        if (have < frameSize) {
            end = true;
            std::memset(srcBuffer + have, 0, frameSize - have);
        }

        acmHeader.sourceLength = frameSize;
        const uint32_t flags = acm::kConvertBlockAlign | (restart ? uint32_t(acm::kConvertStart) : 0u);
        restart = false;
        if (acm::StreamConvert(acmStream, acmHeader, flags) != acm::kOk) {
            messages_.Show(kNoCodec);
            return 0;
        }
        const uint32_t produced = acmHeader.destinationLengthUsed;
        if (produced == 0 && !end) {
            if (++idle > kMaxIdleConversions) {
                messages_.Show(kCantDecode);
                return 0;
            }
            continue;
        }
        const uint32_t samples = produced / bytesPerSample;
        idle = 0;
        decodedSamples += samples;
        decoded += samples;
        if (end) finished = decoded ? int32_t(decoded) : -1;

        if (produced) {
            if (outChannels == mp3Format.channels && outRate == mp3Format.samplesPerSec) {
                if (Block* b = pcm.Append(produced)) std::memcpy(b->data, dstBuffer, produced);
            } else {
                AppendConverted(pcm, dstBuffer, produced, pcmFormat.samplesPerSec, uint8_t(pcmFormat.channels),
                                outRate, outChannels);
            }
        }
        if (pcm.totalBytes / 2 >= count) return 1;
        if (finished) {
            PadTo(pcm, count);
            return 1;
        }
    }
}

int SongEntry::PrepareStep() {
    // Nothing to measure without an open file and its conversion.
    if (!file || !acmStream) return 0;
    const uint32_t perSecond = uint32_t(pcmFormat.channels) * pcmFormat.samplesPerSec;
    const uint32_t n = perSecond * 10;
    if (!Fill(n)) return 0;

    uint32_t largest = 0;
    while (Block* b = pcm.head) {
        const uint8_t* data = b->data;
        for (uint32_t i = 0; i + 2 <= b->length; i += 2) {
            int16_t s;
            std::memcpy(&s, data + i, 2);
            uint32_t a = uint32_t(std::abs(int32_t(s)));
            if (a > largest) largest = a;
        }
        pcm.Remove(b);
    }
    // The peak of the whole song is the largest of its steps.
    if (largest > peak) peak = uint16_t(std::min<uint32_t>(largest, 0xFFFF));

    // Every step decodes whole frames and so a little more than ten
    // seconds; the length counts what was decoded, not what was asked for.
    totalSamples = decodedSamples;
    if (finished) {
        if (perSecond) seconds = totalSamples / perSecond;
        SetOutputFormat(savedRate, savedChannels);
        if (peak > 32767) peak = 32767;
        ready = true;
        // A song that is silence throughout has no peak to scale by.
        levelFactor = peak ? 32767.0 / peak : 1.0;
    } else {
        seconds += 10;
    }
    ShowElapsed(false);
    return 1;
}

std::string SongEntry::ElapsedText(uint32_t s) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu'%02lu\"", (unsigned long)(s / 60), (unsigned long)(s % 60));
    return text;
}

std::string SongEntry::RemainingText(uint32_t s) {
    char text[32];
    std::snprintf(text, sizeof text, "-%lu'%02lu\"", (unsigned long)(s / 60), (unsigned long)(s % 60));
    return text;
}

void SongEntry::ResetShownTimes() {
    lastElapsedShown_ = 0xFFFFFFFFu;
    lastRemainingShown_ = 0xFFFFFFFFu;
    lastElapsedEntry_ = lastRemainingEntry_ = 0;
}

void SongEntry::ShowElapsed(bool force) {
    if (!listView) return;
    if (!force && seconds == lastElapsedShown_ && serial_ == lastElapsedEntry_) return;
    lastElapsedShown_ = seconds;
    lastElapsedEntry_ = serial_;
    listView->SetItemText(item, kTimeColumn, ElapsedText(seconds));
}

void SongEntry::ShowRemaining(bool force) {
    if (!listView) return;
    const uint32_t perSecond = uint32_t(pcmFormat.channels) * pcmFormat.samplesPerSec;
    if (!perSecond) return;
    const uint32_t left = totalSamples > decodedSamples ? totalSamples - decodedSamples : 0;
    const uint32_t remaining = left / perSecond;
    if (!force && remaining == lastRemainingShown_ && serial_ == lastRemainingEntry_) return;
    lastRemainingShown_ = remaining;
    lastRemainingEntry_ = serial_;
    listView->SetItemText(item, kTimeColumn, RemainingText(remaining));
}
