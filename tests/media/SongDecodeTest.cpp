// Song decoding against mpg123's own decoding of a corpus of MP3 files, the
// rate and channel conversion, the preparation pass and its time texts,
// files that grow while they play, and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "FakeClock.h"
#include "FrameHeader.h"
#include "MediaCorpus.h"
#include "ScriptedMessageBox.h"
#include "SongEntry.h"
#include "SongListView.h"
#include "SongQueue.h"
#include "TempDir.h"

namespace {

struct RecordingView : ISongListView {
    void SetItemText(int32_t item, int column, const std::string& text) override {
        texts.push_back(text);
        cells[{item, column}] = text;
    }
    void DeleteItem(int32_t item) override { deleted.push_back(item); }
    void SetStatusText(const std::string& text) override { status = text; }
    std::vector<std::string> texts;
    std::map<std::pair<int32_t, int>, std::string> cells;
    std::vector<int32_t> deleted;
    std::string status;
};

// Moves every sample of the entry's pcm list into `out`.
void Drain(SongEntry& e, std::vector<int16_t>& out) {
    while (Block* b = e.pcm.head) {
        size_t at = out.size();
        out.resize(at + b->length / 2);
        std::memcpy(out.data() + at, b->data, b->length / 2 * 2);
        e.pcm.Remove(b);
    }
}

// Decodes the whole song at the entry's output format; the silence that
// pads the last call is dropped when `trim` is set.
std::vector<int16_t> DecodeWhole(SongEntry& e, uint32_t chunk = 8192) {
    std::vector<int16_t> out;
    for (int guard = 0; guard < 100000; ++guard) {
        if (!e.Fill(chunk)) {
            ADD_FAILURE() << "Fill failed for " << e.path;
            break;
        }
        Drain(e, out);
        if (e.finished) break;
    }
    return out;
}

void PrepareFully(SongEntry& e, int maxSteps = 100) {
    for (int i = 0; i < maxSteps && !e.ready; ++i) ASSERT_EQ(e.PrepareStep(), 1) << e.path;
    ASSERT_TRUE(e.ready);
}

class SongDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        corpus_ = new std::vector<CorpusFile>(MakeCorpus(dir_->Path()));
    }
    static void TearDownTestSuite() {
        delete corpus_;
        delete dir_;
    }
    void SetUp() override { SongEntry::ResetShownTimes(); }

    static const CorpusFile& Find(const std::string& name) {
        for (auto& c : *corpus_)
            if (c.name == name) return c;
        throw std::runtime_error("no corpus file " + name);
    }

    static TempDir* dir_;
    static std::vector<CorpusFile>* corpus_;
    plat::ScriptedMessageBox messages_;
    plat::FakeClock clock_;
};
TempDir* SongDecode::dir_ = nullptr;
std::vector<CorpusFile>* SongDecode::corpus_ = nullptr;

TEST_F(SongDecode, EveryCorpusFileMatchesMpg123AndItsLength) {
    ASSERT_GE(corpus_->size(), 24u);
    for (const CorpusFile& cf : *corpus_) {
        SCOPED_TRACE(cf.name);
        SongEntry e(messages_, clock_);
        ASSERT_EQ(e.OpenFile(cf.path), 1);
        EXPECT_EQ(+e.pcmFormat.samplesPerSec, uint32_t(cf.rate));
        EXPECT_EQ(+e.pcmFormat.channels, cf.channels);
        EXPECT_EQ(+e.pcmFormat.bitsPerSample, 16);
        EXPECT_EQ(+e.mp3Format.samplesPerSec, uint32_t(cf.rate));
        if (cf.firstFrame != ~0u) {
            EXPECT_EQ(e.firstFrame, cf.firstFrame);
        } else {
            EXPECT_GT(e.firstFrame, 0u);
        }

        // The rows made to have frames of 1,027 bytes and more do.
        for (const char* big : {"cbr320", "ffmpeg320", "s32_", "vbr0_"})
            if (cf.name.rfind(big, 0) == 0) {
                EXPECT_GE(+e.mp3Format.blockSize, 1027) << "not a large-frame file";
            }

        ASSERT_EQ(e.SetOutputFormat(+e.pcmFormat.samplesPerSec, uint8_t(+e.pcmFormat.channels)), 1);
        std::vector<int16_t> ours = DecodeWhole(e);
        EXPECT_NE(e.finished, 0);
        ours.resize(e.decodedSamples);
        std::vector<int16_t> ref = ReferenceDecode(cf.path, cf.referenceOptions);
        ASSERT_FALSE(ref.empty());

        // Asked for one frame's samples at a time, every call decodes one
        // frame, so one call starts exactly at the end of the file.
        size_t frameSamples = size_t(cf.rate >= 32000 ? 1152 : 576) * cf.channels;
        {
            SongEntry f(messages_, clock_);
            ASSERT_EQ(f.OpenFile(cf.path), 1);
            ASSERT_EQ(f.SetOutputFormat(+f.pcmFormat.samplesPerSec, uint8_t(+f.pcmFormat.channels)), 1);
            std::vector<int16_t> byFrame = DecodeWhole(f, uint32_t(frameSamples));
            byFrame.resize(f.decodedSamples);
            EXPECT_TRUE(byFrame == ours) << "frame by frame: " << byFrame.size() << " samples, else " << ours.size();
        }

        // Same library underneath: sample for sample, except that our last
        // frame of a cut file is decoded zero-filled where mpg123 drops it.
        EXPECT_LE(std::abs(long(ours.size()) - long(ref.size())), long(frameSamples));
        size_t n = std::min(ours.size(), ref.size());
        if (cf.name == "truncated") {
            n -= std::min(n, 2 * frameSamples);
        } else {
            EXPECT_EQ(ours.size(), ref.size());
        }
        size_t mismatches = 0;
        for (size_t i = 0; i < n; ++i) mismatches += ours[i] != ref[i];
        if (mismatches) {
            EXPECT_GT(Correlation(ours, ref, 0), 0.999) << mismatches << " samples differ";
        }

        // The preparation pass measures the same length.
        SongEntry p(messages_, clock_);
        ASSERT_EQ(p.OpenFile(cf.path), 1);
        ASSERT_EQ(p.BeginPreparation(), 1);
        PrepareFully(p);
        uint32_t perSecond = uint32_t(cf.rate) * cf.channels;
        EXPECT_EQ(p.seconds, uint32_t(ours.size() / perSecond));
        EXPECT_EQ(p.seconds, uint32_t(cf.seconds));
        EXPECT_GT(p.peak, 5000);
        EXPECT_NEAR(p.levelFactor, 32767.0 / p.peak, 1e-9);
        // The output format before the pass is back.
        EXPECT_EQ(p.outRate, 44100u);
        EXPECT_EQ(p.outChannels, 2);
        for (auto& m : messages_.shown) ADD_FAILURE() << "message: " << m;
        messages_.shown.clear();
    }
}

TEST_F(SongDecode, FirstFrameSearchSkipsTagsAndLoneHeaders) {
    const CorpusFile& plain = Find("mono44_noinfo");
    auto bytes = ReadBytes(plain.path);

    // A 1024-byte tag block before the first frame.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x76};
    tagged.resize(1024, 0);
    tagged.insert(tagged.end(), bytes.begin(), bytes.end());
    WriteBytes(dir_->File("tag1024.mp3"), tagged);

    // A header word whose frame length leads to no frame, 100 bytes before
    // the real frames.
    std::vector<uint8_t> lone = {0xFF, 0xFB, 0x90, 0x64};
    lone.resize(100, 0x55);
    lone.insert(lone.end(), bytes.begin(), bytes.end());
    WriteBytes(dir_->File("lone.mp3"), lone);

    // A real frame header straddling the first window's end is not tested;
    // the search then settles on the next frame.
    std::vector<uint8_t> straddle(1022, 0x20);
    straddle.insert(straddle.end(), bytes.begin(), bytes.end());
    WriteBytes(dir_->File("straddle.mp3"), straddle);
    uint32_t firstLength = ParseFrameHeader(FrameHeaderWord(bytes.data())).frameLength;

    struct Case {
        const char* file;
        uint32_t firstFrame;
    } cases[] = {{"tag1024.mp3", 1024}, {"lone.mp3", 100}, {"straddle.mp3", 1022 + firstLength}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SongEntry e(messages_, clock_);
        ASSERT_EQ(e.OpenFile(dir_->File(c.file)), 1);
        EXPECT_EQ(e.firstFrame, c.firstFrame);
        EXPECT_EQ(+e.mp3Format.channels, 1);
        EXPECT_EQ(+e.mp3Format.avgBytesPerSec, 96u * 125);
        EXPECT_EQ(+e.mp3Format.blockSize, 314);  // 96 kbit/s at 44.1 kHz, padded
    }
}

// The conversion layer on its own, fed frame by frame as a song feeds it:
// a block that holds no frame (the zero-filled block a song converts at its
// end, or the start of a tag and zeros) gives no PCM and no failure, at any
// size, and frames after it still decode; a frame at another sample rate
// gives PCM at the stream's rate.
TEST_F(SongDecode, ConversionLayerBlocksWithoutFramesAndOtherRates) {
    struct Stream {
        explicit Stream(const CorpusFile& cf) {
            source = DefaultSongFormat();
            source.channels = uint16_t(cf.channels);
            source.samplesPerSec = uint32_t(cf.rate);
            pcm.formatTag = acm::kFormatPcm;
            EXPECT_EQ(acm::FormatSuggest(source, pcm), acm::kOk);
            EXPECT_EQ(acm::StreamOpen(&stream, source, pcm), acm::kOk);
            uint32_t room = 0;
            acm::StreamSize(stream, 1, &room);
            src.resize(16384);
            dst.resize(room);
            header.size = acm::kStreamHeaderSize;
            header.source = src.data();
            header.destination = dst.data();
            header.destinationLength = room;
            EXPECT_EQ(acm::StreamPrepareHeader(stream, header), acm::kOk);
        }
        ~Stream() { acm::StreamClose(stream); }
        // Converts `bytes`; the PCM bytes it gave, or -1 on failure.
        long Convert(const std::vector<uint8_t>& bytes, bool start = false) {
            std::memcpy(src.data(), bytes.data(), bytes.size());
            header.sourceLength = uint32_t(bytes.size());
            uint32_t flags = acm::kConvertBlockAlign | (start ? uint32_t(acm::kConvertStart) : 0u);
            return acm::StreamConvert(stream, header, flags) == acm::kOk ? long(header.destinationLengthUsed) : -1;
        }
        acm::Mp3WaveFormat source;
        acm::WaveFormatEx pcm{};
        acm::Stream* stream = nullptr;
        acm::StreamHeader header{};
        std::vector<uint8_t> src, dst;
    };
    // The frames of a file, each as its own block.
    auto framesOf = [](const std::string& path) {
        auto bytes = ReadBytes(path);
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at + 4 <= bytes.size();) {
            uint32_t w = FrameHeaderWord(&bytes[at]);
            if (!IsLayer3Frame(w)) break;
            size_t len = std::min<size_t>(ParseFrameHeader(w).frameLength, bytes.size() - at);
            frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + len));
            at += len;
        }
        return frames;
    };

    const CorpusFile& cbr = Find("cbr320");
    auto frames = framesOf(cbr.path);
    ASSERT_GT(frames.size(), 20u);
    std::vector<uint8_t> apeStart = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    for (size_t size : {417u, 1026u, 1027u, 1044u, 1045u, 1440u, 8000u}) {
        for (bool tag : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << (tag ? " bytes, tag and zeros" : " zero bytes"));
            Stream st(cbr);
            long pcm = 0;
            for (size_t i = 0; i < 10; ++i) {
                long got = st.Convert(frames[i], i == 0);
                ASSERT_GE(got, 0);
                pcm += got;
            }
            EXPECT_GT(pcm, 0);
            std::vector<uint8_t> block(size, 0);
            if (tag) std::copy(apeStart.begin(), apeStart.end(), block.begin());
            EXPECT_GE(st.Convert(block), 0);
            EXPECT_GE(st.Convert(block), 0);
            // The frames after it decode again.
            long after = 0;
            for (size_t i = 10; i < 20; ++i) after += std::max(st.Convert(frames[i]), 0L);
            EXPECT_GT(after, 0);
        }
    }

    // Frames at another rate than the stream's give PCM at the stream's
    // rate (22,050 Hz frames in a 44,100 Hz stream twice their samples), and
    // every frame's PCM fits the room the size query promised.
    struct RateCase {
        const char* stream;
        const char* frames;
        double ratio;
    } rateCases[] = {{"stereo44_info", "mpeg2_mono22", 44100.0 / 22050}, {"stereo48_vbr", "mpeg25_stereo8", 6.0},
                     {"mpeg25_stereo8", "stereo48_vbr", 1.0 / 6}};
    for (const RateCase& c : rateCases) {
        SCOPED_TRACE(testing::Message() << c.frames << " in a stream of " << c.stream);
        Stream st(Find(c.stream));
        auto other = framesOf(Find(c.frames).path);
        const CorpusFile& of = Find(c.frames);
        Stream native(of);
        long bytes = 0, nativeBytes = 0;
        for (size_t i = 0; i < other.size(); ++i) {
            long got = st.Convert(other[i], i == 0);
            ASSERT_GE(got, 0);
            ASSERT_LE(uint32_t(got), st.header.destinationLength);
            bytes += got;
            nativeBytes += std::max(native.Convert(other[i], i == 0), 0L);
        }
        // What the frames give at their own rate, in the stream's channels.
        double want = double(nativeBytes) * c.ratio * st.pcm.channels / native.pcm.channels;
        EXPECT_NEAR(double(bytes), want, want * 0.005 + 16);
    }
}

TEST_F(SongDecode, SourceFormatRecordComesFromTheFirstFrame) {
    SongEntry e(messages_, clock_);
    ASSERT_EQ(e.OpenFile(Find("stereo48_vbr").path), 1);
    const acm::Mp3WaveFormat& f = e.mp3Format;
    EXPECT_EQ(+f.formatTag, 85);
    EXPECT_EQ(+f.channels, 2);
    EXPECT_EQ(+f.samplesPerSec, 48000u);
    EXPECT_EQ(+f.blockAlign, 1);
    EXPECT_EQ(+f.bitsPerSample, 0);
    EXPECT_EQ(+f.extraSize, 12);
    EXPECT_EQ(+f.id, 1);
    EXPECT_EQ(+f.framesPerBlock, 1);
    EXPECT_EQ(+f.codecDelay, 0);
    // The block size is the largest frame of the variable-rate file.
    auto bytes = ReadBytes(e.path);
    uint32_t largest = 0;
    for (uint32_t at = e.firstFrame; at + 4 <= bytes.size();) {
        uint32_t w = FrameHeaderWord(&bytes[at]);
        if (!IsLayer3Frame(w)) break;
        uint32_t len = ParseFrameHeader(w).frameLength;
        largest = std::max(largest, len);
        at += len;
    }
    EXPECT_EQ(uint32_t(f.blockSize), largest);
    EXPECT_GT(largest, 300u);
    EXPECT_EQ(+e.pcmFormat.formatTag, 1);
    EXPECT_EQ(+e.pcmFormat.blockAlign, 4);
    EXPECT_EQ(+e.pcmFormat.avgBytesPerSec, 192000u);
}

TEST_F(SongDecode, ConversionToTheOutputFormat) {
    // Mono source, stereo output at the same rate: each sample twice.
    {
        SongEntry src(messages_, clock_), out(messages_, clock_);
        ASSERT_EQ(src.OpenFile(Find("mono44_noinfo").path), 1);
        ASSERT_EQ(out.OpenFile(Find("mono44_noinfo").path), 1);
        src.SetOutputFormat(44100, 1);
        out.SetOutputFormat(44100, 2);
        auto a = DecodeWhole(src);
        auto b = DecodeWhole(out);
        a.resize(src.decodedSamples);
        ASSERT_GE(b.size(), 2 * a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(b[2 * i], a[i]) << i;
            ASSERT_EQ(b[2 * i + 1], a[i]) << i;
        }
    }
    // Stereo 44,100 Hz to mono 22,050 Hz: every second left sample.
    {
        SongEntry src(messages_, clock_), out(messages_, clock_);
        ASSERT_EQ(src.OpenFile(Find("stereo44_info").path), 1);
        ASSERT_EQ(out.OpenFile(Find("stereo44_info").path), 1);
        src.SetOutputFormat(44100, 2);
        out.SetOutputFormat(22050, 1);
        auto a = DecodeWhole(src);
        auto b = DecodeWhole(out);
        a.resize(src.decodedSamples);
        ASSERT_GE(b.size(), a.size() / 4);
        for (size_t i = 0; i < a.size() / 4; ++i) ASSERT_EQ(b[i], a[4 * i]) << i;
    }
}

TEST_F(SongDecode, AppendConvertedTable) {
    // Source pairs (L, R) = (1, -1), (2, -2), ...
    std::vector<int16_t> stereo, mono, three = {1, 2, 3};
    for (int i = 1; i <= 8; ++i) stereo.push_back(int16_t(i)), stereo.push_back(int16_t(-i)), mono.push_back(int16_t(i));
    struct Case {
        const std::vector<int16_t>* src;
        uint8_t c;
        uint32_t srcRate, outRate;
        uint8_t o;
        std::vector<int16_t> want;
    } cases[] = {
        {&stereo, 2, 44100, 44100, 2, stereo},
        {&stereo, 2, 44100, 44100, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {&stereo, 2, 44100, 22050, 1, {1, 3, 5, 7}},
        {&stereo, 2, 22050, 44100, 2, {1, -1, 1, -1, 2, -2, 2, -2, 3, -3, 3, -3, 4, -4, 4, -4,
                                       5, -5, 5, -5, 6, -6, 6, -6, 7, -7, 7, -7, 8, -8, 8, -8}},
        {&mono, 1, 44100, 44100, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}},
        {&mono, 1, 44100, 22050, 1, {1, 3, 5, 7}},
        {&mono, 1, 22050, 44100, 1, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}},
        // Each output unit takes the nearest earlier sample on its own, so
        // at uneven ratios the two sides of a pair may differ.
        {&mono, 1, 44100, 16000, 2, {1, 2, 3, 5, 6, 7}},
        // Rounded up to a whole output frame: the last unit lies beyond
        // the source and repeats the one before it.
        {&three, 1, 44100, 35280, 2, {1, 1, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.c) << "ch " << c.srcRate << " -> " << int(c.o) << "ch " << c.outRate);
        CBlockList list;
        AppendConverted(list, reinterpret_cast<const uint8_t*>(c.src->data()), uint32_t(c.src->size() * 2),
                        c.srcRate, c.c, c.outRate, c.o);
        ASSERT_EQ(list.count, 1);
        std::vector<int16_t> got(list.totalBytes / 2);
        std::memcpy(got.data(), list.head->data, got.size() * 2);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(SongDecode, FinishedSongGivesExactlyTheMissingSilence) {
    SongEntry e(messages_, clock_);
    ASSERT_EQ(e.OpenFile(Find("mpeg25_mono11").path), 1);
    e.SetOutputFormat(11025, 1);
    DecodeWhole(e);
    ASSERT_NE(e.finished, 0);
    e.pcm.Clear();
    ASSERT_EQ(e.pcm.Append(10) != nullptr, true);
    std::memset(e.pcm.head->data, 7, 10);
    ASSERT_EQ(e.Fill(1000), 1);
    EXPECT_EQ(e.pcm.totalBytes, 2000u);
    ASSERT_EQ(e.pcm.count, 2);
    EXPECT_EQ(e.pcm.tail->length, 1990u);
    for (uint32_t i = 0; i < 1990; ++i) ASSERT_EQ(e.pcm.tail->data[i], 0);
    // Enough already: nothing appended.
    EXPECT_EQ(e.Fill(500), 1);
    EXPECT_EQ(e.pcm.totalBytes, 2000u);
}

TEST_F(SongDecode, PreparationStepsAndTimeTexts) {
    std::string wav = MakeWav(dir_->Path(), "len25", 25.3, 44100, 2);
    std::string mp3 = Lame(dir_->Path(), "len25.mp3", wav, "-b 128");
    RecordingView view;
    SongEntry e(messages_, clock_);
    ASSERT_EQ(e.OpenFile(mp3), 1);
    e.listView = &view;
    e.item = 3;
    ASSERT_EQ(e.Rewind(), 1);
    ASSERT_EQ(e.BeginPreparation(), 1);
    EXPECT_EQ(e.outRate, 44100u);
    int steps = 0;
    while (!e.ready && steps < 10) {
        ASSERT_EQ(e.PrepareStep(), 1);
        ++steps;
        EXPECT_EQ(e.pcm.count, 0);
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(e.seconds, 25u);
    EXPECT_EQ(view.texts, (std::vector<std::string>{"0'10\"", "0'20\"", "0'25\""}));
    EXPECT_EQ((view.cells[{3, 2}]), "0'25\"");
    // Unforced, the same length is not written again; forced it is.
    e.ShowElapsed(false);
    EXPECT_EQ(view.texts.size(), 3u);
    e.ShowElapsed(true);
    EXPECT_EQ(view.texts.size(), 4u);

    // The remaining time while it plays, counting down once a second.
    std::string wav95 = MakeWav(dir_->Path(), "len95", 95.0, 11025, 1);
    std::string mp95 = Lame(dir_->Path(), "len95.mp3", wav95, "-b 16");
    SongEntry s(messages_, clock_);
    ASSERT_EQ(s.OpenFile(mp95), 1);
    s.listView = &view;
    s.BeginPreparation();
    PrepareFully(s);
    EXPECT_EQ(s.seconds, 95u);
    s.SetOutputFormat(44100, 2);
    ASSERT_EQ(s.Fill(60 * 44100 * 2), 1);
    EXPECT_GE(s.decodedSamples, 60u * 11025);
    view.texts.clear();
    s.ShowRemaining(false);
    s.ShowRemaining(false);
    EXPECT_EQ(view.texts, std::vector<std::string>{"-0'35\""});
}

TEST_F(SongDecode, SilentSongGetsLevelFactorOne) {
    // Frames whose side information and main data are all zero decode to
    // exact digital silence: 3 s of 128 kbit/s joint stereo frames.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 115; ++i) {
        uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
        bytes.insert(bytes.end(), header, header + 4);
        bytes.resize(bytes.size() + 413, 0);
    }
    WriteBytes(dir_->File("silence.mp3"), bytes);
    SongEntry e(messages_, clock_);
    ASSERT_EQ(e.OpenFile(dir_->File("silence.mp3")), 1);
    e.BeginPreparation();
    PrepareFully(e);
    EXPECT_EQ(e.peak, 0);
    EXPECT_EQ(e.levelFactor, 1.0);
    EXPECT_EQ(e.seconds, 3u);
}

// Appends the rest of `bytes` to `path` in chunks that end inside a frame,
// one every `pauseMs`, then stops `stopShort` bytes before the end.
void WriteSlowly(const std::string& path, const std::vector<uint8_t>& bytes, size_t from, size_t chunk, int pauseMs,
                 size_t stopShort) {
    FILE* f = std::fopen(path.c_str(), "ab");
    size_t end = bytes.size() - stopShort;
    for (size_t at = from; at < end;) {
        size_t n = std::min(chunk, end - at);
        std::fwrite(bytes.data() + at, 1, n, f);
        std::fflush(f);
        at += n;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    std::fclose(f);
}

TEST_F(SongDecode, GrowingFilePlaysToItsEnd) {
    const CorpusFile& cf = Find("stereo32");
    auto bytes = ReadBytes(cf.path);
    std::vector<int16_t> whole;
    {
        SongEntry ref(messages_, clock_);
        ASSERT_EQ(ref.OpenFile(cf.path), 1);
        ref.SetOutputFormat(32000, 2);
        whole = DecodeWhole(ref);
        whole.resize(ref.decodedSamples);
    }
    // The file holds its first 20 frames and a bit when the song is opened;
    // 3 kB are appended every 100 ms (about 1.2 s in all).
    std::string path = dir_->File("growing.mp3");
    size_t initial = 20 * 288 + 100;
    WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(initial)));
    plat::SystemClock clock;
    SongEntry e(messages_, clock);
    ASSERT_EQ(e.OpenFile(path), 1);
    e.SetOutputFormat(32000, 2);
    std::thread writer(WriteSlowly, path, bytes, initial, 3000, 100, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<int16_t> got = DecodeWhole(e);
    writer.join();
    got.resize(e.decodedSamples);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(got.size(), whole.size());
    EXPECT_TRUE(got == whole);
}

TEST_F(SongDecode, StalledFileGivesUpAfterTenSeconds) {
    auto bytes = ReadBytes(Find("stereo32").path);
    std::string path = dir_->File("stalled.mp3");
    size_t initial = 20 * 288 + 100;
    WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(initial)));
    SongEntry e(messages_, clock_);
    ASSERT_EQ(e.OpenFile(path), 1);
    // Grown past its opening size, then nothing more: the reader waits on
    // the fake clock, whose sleeps move time on.
    WriteSlowly(path, bytes, initial, 400, 0, bytes.size() - initial - 400);
    e.SetOutputFormat(32000, 2);
    int result = 1;
    for (int i = 0; i < 100 && result && !e.finished; ++i) {
        result = e.Fill(32000);
        e.pcm.Clear();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages_.shown, std::vector<std::string>{"Can't read the song file."});
    EXPECT_GE(clock_.Sleeps(), 900);
}

TEST_F(SongDecode, FileCutShortAfterOpeningEndsThereAtOnce) {
    // The file is replaced by a shorter one (or loses its end) after the
    // song was opened: it can never reach its old size, so waiting for the
    // rest of the cut frame would only hold everything up.
    const CorpusFile& cf = Find("stereo32");
    auto bytes = ReadBytes(cf.path);
    std::string path = dir_->File("shrinking.mp3");
    WriteBytes(path, bytes);
    SongEntry e(messages_, clock_);
    ASSERT_EQ(e.OpenFile(path), 1);
    const size_t cut = bytes.size() / 2 + 51;  // inside a frame
    WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    e.SetOutputFormat(32000, 2);
    std::vector<int16_t> got = DecodeWhole(e);
    EXPECT_NE(e.finished, 0);
    EXPECT_EQ(clock_.Sleeps(), 0);
    EXPECT_TRUE(messages_.shown.empty());
    // About half of the song, the cut frame zero-filled.
    got.resize(e.decodedSamples);
    EXPECT_NEAR(double(got.size()) / (32000 * 2), 1.0, 0.1);
}

TEST_F(SongDecode, BadInputGivesOnlyItsMessages) {
    std::string text = dir_->Write("text.mp3", "This is a text file, not a song.\n");
    std::string empty = dir_->Write("empty.mp3", "");
    std::vector<uint8_t> noise(50000);
    uint32_t x = 99;
    for (auto& b : noise) x = x * 1664525u + 1013904223u, b = uint8_t(x >> 24);
    WriteBytes(dir_->File("noise.mp3"), noise);
    struct Case {
        std::string path;
        int open;
    } cases[] = {{text, 1}, {empty, 1}, {dir_->File("noise.mp3"), 1}, {dir_->File("missing.mp3"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        plat::ScriptedMessageBox box;
        SongEntry e(box, clock_);
        ASSERT_EQ(e.OpenFile(c.path), c.open);
        if (!c.open) {
            EXPECT_EQ(box.shown, std::vector<std::string>{"File not found."});
            EXPECT_EQ(e.Rewind(), 0);
            EXPECT_EQ(e.BeginPreparation(), 0);
            continue;
        }
        EXPECT_EQ(e.firstFrame, 0u);
        EXPECT_EQ(+e.mp3Format.blockSize, 417);
        e.BeginPreparation();
        int r = 1;
        for (int i = 0; i < 10 && r && !e.ready; ++i) r = e.PrepareStep();
        // Decoding stops at the first word that is not a frame: the song
        // is over at once, and silent.
        EXPECT_TRUE(e.ready);
        EXPECT_EQ(e.seconds, 0u);
        EXPECT_EQ(e.levelFactor, 1.0);
        for (auto& m : box.shown) ADD_FAILURE() << "message: " << m;
    }
}

}  // namespace

namespace {

TEST(SongQueueLinks, AddRemoveAndReadiness) {
    plat::ScriptedMessageBox box;
    plat::FakeClock clock;
    SongQueue q(box, clock);
    EXPECT_FALSE(q.AllReady());  // empty
    q.RemoveEntry(nullptr);
    EXPECT_EQ(q.count, 0);
    SongEntry* a = q.AddNew();
    SongEntry* b = q.AddNew();
    SongEntry* c = q.AddNew();
    SongEntry* d = q.AddNew();
    ASSERT_EQ(q.count, 4);
    EXPECT_EQ(q.head, a);
    EXPECT_EQ(q.tail, d);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(c->next, d);
    EXPECT_EQ(a->outRate, 44100u);
    EXPECT_EQ(a->outChannels, 2);
    EXPECT_EQ(a->levelFactor, 1.0);
    EXPECT_EQ(a->Row(), -1);

    struct Step {
        SongEntry* remove;
        std::vector<SongEntry*> left;
    } steps[] = {{b, {a, c, d}}, {d, {a, c}}, {a, {c}}, {c, {}}};
    for (const Step& s : steps) {
        q.RemoveEntry(s.remove);
        std::vector<SongEntry*> forward, backward;
        for (SongEntry* e = q.head; e; e = e->next) forward.push_back(e);
        for (SongEntry* e = q.tail; e; e = e->previous) backward.insert(backward.begin(), e);
        EXPECT_EQ(forward, s.left);
        EXPECT_EQ(backward, s.left);
        EXPECT_EQ(q.count, int32_t(s.left.size()));
    }
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);

    // Ready only when every entry is.
    SongEntry* x = q.AddNew();
    SongEntry* y = q.AddNew();
    x->ready = true;
    EXPECT_FALSE(q.AllReady());
    EXPECT_EQ(SongQueue::FirstUnprepared(q.head), y);
    y->ready = true;
    EXPECT_TRUE(q.AllReady());
    EXPECT_EQ(SongQueue::FirstUnprepared(q.head), nullptr);
    q.RemoveAll();
    EXPECT_EQ(q.count, 0);
    EXPECT_FALSE(q.AllReady());
}

TEST(SongQueueLinks, AFailedOnlySongLeavesTheListOnStandby) {
    plat::ScriptedMessageBox box;
    plat::FakeClock clock;
    SongQueue featured(box, clock), background(box, clock);
    RecordingView view;
    background.view = &view;
    SongEntry* e = background.AddNew();
    // An entry without a file fails its step (no message: it was never
    // opened), and with it the list's only song goes.
    e->listView = &view;
    e->item = 0;
    EXPECT_EQ(PrepareNextSong(featured, background), &background);
    EXPECT_EQ(background.count, 0);
    EXPECT_EQ(view.deleted, std::vector<int32_t>{0});
    EXPECT_EQ(view.status, "STANDBY");
    EXPECT_EQ(PrepareNextSong(featured, background), nullptr);
}

}  // namespace
