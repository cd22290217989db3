#include "SongEntry.h"

#include <sys/stat.h>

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
constexpr int kTimeColumn = 2;
constexpr uint64_t kId3v1Size = 128;

constexpr const char* kFileNotFound = "File not found.";
constexpr const char* kCantRead = "Can't read the song file.";
constexpr const char* kCantDecode = "Can't decode this song!";

// Appends `bytes` zero bytes; nothing for 0.
void AppendSilence(CBlockList& list, uint64_t bytes) {
    if (bytes == 0 || bytes > UINT32_MAX) return;
    if (Block* b = list.Append(uint32_t(bytes))) std::memset(b->data, 0, b->length);
}

// The whole size of the ID3v2 tag whose first ten bytes are `h` (its
// header, and its footer when it has one), or 0 when they are no such
// header.
uint64_t Id3v2TagSize(const uint8_t* h) {
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] < 2 || h[3] > 4 || h[4] == 0xFF) return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
    const uint64_t body = uint64_t(h[6]) << 21 | uint64_t(h[7]) << 14 | uint64_t(h[8]) << 7 | h[9];
    return 10 + body + ((h[5] & 0x10) ? 10 : 0);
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

SongEntry::SongEntry(plat::IMessageBox& messages, plat::IClock& clock)
    : messages_(messages), clock_(clock), serial_(nextSerial_++) {
    mp3Format = DefaultSongFormat();
    pcmFormat.formatTag = acm::kFormatPcm;
}

SongEntry::~SongEntry() {
    CloseFile();
    pcm.Clear();
}

void SongEntry::CloseFile() {
    if (file) std::fclose(file);
    file = nullptr;
}

bool SongEntry::SeekTo(uint64_t offset) {
    restart = true;
    return file && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

uint64_t SongEntry::Tell() const {
    off_t at = file ? ftello(file) : -1;
    return at < 0 ? 0 : uint64_t(at);
}

uint64_t SongEntry::CurrentSize() const {
    struct stat st;
    return file && fstat(fileno(file), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

void SongEntry::FindFirstFrame() {
    const FrameReader read = [this](uint64_t offset, uint8_t* into, size_t count) -> size_t {
        return SeekTo(offset) ? std::fread(into, 1, count, file) : 0;
    };
    FrameRun run;
    if (!FindFrameRun(fileSize, kSearchWindow, read, run)) return;
    firstFrame = run.offset;
    SetSourceFormat(mp3Format, run);
}

int SongEntry::OpenFile(const std::string& filePath) {
    CloseFile();
    ReleaseConversion();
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

    if (const char* failure = OpenConversion(mp3Format, pcmFormat)) {
        CloseFile();
        messages_.Show(failure);
        return 0;
    }
    return 1;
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
            if (!IsLayer3Frame(word) && SkipTag()) continue;
            if (!IsLayer3Frame(word)) {
                frameSize = mp3Format.blockSize;
                end = true;
            } else {
                frameSize = ParseFrameHeader(word).frameLength;
                // A frame larger than any the file held when it was opened
                // (a file still being written, or a lone frame before the
                // first run of three) needs a larger buffer.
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
                    // A file that is now shorter than when it was opened
                    // was cut, not still being written: it will not grow.
                    if (Tell() == fileSize || CurrentSize() < fileSize) {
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

        switch (ConvertFrame(frameSize, end, idle)) {
            case Frame::kCodecFailed:
                messages_.Show(kNoCodec);
                return 0;
            case Frame::kStalled:
                messages_.Show(kCantDecode);
                return 0;
            case Frame::kNothingYet:
                continue;
            case Frame::kPcm:
                break;
        }
        const uint32_t samples = Produced() / bytesPerSample;
        decodedSamples += samples;
        decoded += samples;
        if (end) finished = decoded ? int32_t(decoded) : -1;

        AppendOutput(pcm, mp3Format, pcmFormat, outRate, outChannels);
        if (pcm.totalBytes / 2 >= count) return 1;
        if (finished) {
            PadTo(pcm, count);
            return 1;
        }
    }
}

bool SongEntry::SkipTag() {
    // Files joined as they are (one song after another) carry the tags of
    // each part: an ID3v1 tag after its frames, an ID3v2 tag before them.
    // The song goes on after a tag that has more of the file behind it.
    const uint64_t at = Tell() - 4;
    uint8_t header[10];
    std::memcpy(header, srcBuffer, 4);
    const bool complete = std::fread(header + 4, 1, 6, file) == 6;
    uint64_t size = complete ? Id3v2TagSize(header) : 0;
    if (std::memcmp(header, "TAG", 3) == 0) size = kId3v1Size;
    const bool skip = size != 0 && at + size < fileSize;
    // The decoder goes on with the frames after the tag: moving in the file
    // does not restart it.
    return fseeko(file, off_t(skip ? at + size : at + 4), SEEK_SET) == 0 && skip;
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
