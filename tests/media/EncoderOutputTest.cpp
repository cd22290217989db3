// The real encoder library through the binding: every quality row encodes
// a tone that real decoders (mpg123, ffmpeg) play back at the row's rate
// and channel count, each output block holds whole frames, the stream is
// byte for byte what LAME itself and its command line make of the same
// input however the passes cut it, and a library that is missing,
// incomplete or refuses the configuration takes its help page.
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FrameHeader.h"
#include "Mixer.h"
#include "Mp3Encoder.h"
#include "Pcm.h"
#include "TempDir.h"

namespace {

struct Row {
    int channelMode;  // 1 mono, 2 stereo
    int rateIndex;
    uint32_t sampleRate;
    uint32_t kbps;
};

// The quality table: eight mono rows and eight stereo rows.
const Row kRows[] = {
    {1, 0, 22050, 24}, {1, 1, 22050, 32}, {1, 2, 22050, 40}, {1, 3, 22050, 48},
    {1, 4, 44100, 48}, {1, 5, 22050, 56}, {1, 6, 44100, 56}, {1, 7, 44100, 64},
    {2, 0, 11025, 24}, {2, 1, 11025, 32}, {2, 2, 22050, 40}, {2, 3, 22050, 48},
    {2, 4, 22050, 56}, {2, 5, 22050, 64}, {2, 6, 22050, 80}, {2, 7, 44100, 96},
};

std::vector<int16_t> Tone(uint32_t rate, int channels, double seconds, double hz) {
    return pcm::Sine(rate, hz, 12000, size_t(rate * seconds), channels);
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome Shell(const std::string& command, const TempDir& dir) {
    std::string errPath = dir.File("stderr.txt");
    std::string full = command + " 2>" + errPath;
    FILE* p = popen(full.c_str(), "r");
    Outcome r{-1, {}, {}};
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = pclose(p);
    r.err = TempDir::Read(errPath);
    return r;
}

struct Wav {
    uint32_t rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

// Reads a canonical 16-bit PCM WAV file as the decoders write it.
Wav ReadWav(const std::string& path) {
    std::string bytes = TempDir::Read(path);
    Wav w;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        std::string id = bytes.substr(pos, 4);
        uint32_t size;
        memcpy(&size, bytes.data() + pos + 4, 4);
        if (id == "fmt ") {
            uint16_t ch;
            memcpy(&ch, bytes.data() + pos + 10, 2);
            memcpy(&w.rate, bytes.data() + pos + 12, 4);
            w.channels = ch;
        } else if (id == "data") {
            size_t len = std::min<size_t>(size, bytes.size() - pos - 8);
            w.samples.resize(len / 2);
            memcpy(w.samples.data(), bytes.data() + pos + 8, w.samples.size() * 2);
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return w;
}

// The tone's frequency on the first channel; the first and last 0.3 s are
// left out (encoder delay and padding).
double ToneHz(const Wav& w) {
    const size_t edge = size_t(0.3 * w.rate);
    const size_t frames = w.samples.size() / size_t(w.channels);
    return pcm::MeasureTone(w.samples, w.rate, w.channels, 0, edge, frames > edge ? frames - edge : 0).hz;
}

class EncoderOutputTest : public testing::Test {
protected:
    Mp3Encoder::Setup SetupFor(const Row& row, uint32_t inputRate) {
        return {inputRate, row.sampleRate, uint8_t(row.channelMode), row.kbps};
    }

    // Encodes 5 s of a 1 kHz tone captured at `inputRate` for `row`, checks
    // every block's frames and returns the joined MP3 bytes.
    std::string EncodeRow(const Row& row, uint32_t inputRate) {
        Mp3Encoder encoder;
        EXPECT_EQ(encoder.Open(SetupFor(row, inputRate), TSBDJ_BIN_DIR, loader, shell), 1);
        EXPECT_TRUE(shell.opened.empty());
        std::vector<int16_t> pcm = Tone(inputRate, row.channelMode, 5.0, 1000.0);
        // In passes of about 30 ms, as the mixer hands them over.
        const uint32_t pass = inputRate * uint32_t(row.channelMode) * 3 / 100;
        for (size_t done = 0; done < pcm.size(); done += pass) {
            uint32_t n = uint32_t(std::min<size_t>(pass, pcm.size() - done));
            EXPECT_EQ(encoder.Encode(pcm.data() + done, n), 1);
        }
        std::string mp3;
        for (Block* b = encoder.output.head; b; b = b->next) {
            EXPECT_GT(b->position, 0u);
            EXPECT_EQ(b->length, encoder.outputBufferSize);
            uint32_t at = 0;
            while (at + 4 <= b->position) {
                uint32_t word = FrameHeaderWord(b->data + at);
                EXPECT_EQ(IsLayer3Frame(word), 1) << "offset " << at;
                Mp3FrameHeader h = ParseFrameHeader(word);
                EXPECT_EQ(h.bitrate, row.kbps);
                EXPECT_EQ(h.sampleRate, row.sampleRate);
                EXPECT_EQ(h.channels, row.channelMode);
                EXPECT_EQ(h.protection, 0);
                EXPECT_EQ(h.original, 1);
                if (!IsLayer3Frame(word)) break;
                at += h.frameLength;
            }
            EXPECT_EQ(at, b->position) << "a block ends inside a frame";
            mp3.append(reinterpret_cast<char*>(b->data), b->position);
        }
        encoder.Close();
        // No tag frame at the start: the first frame carries sound.
        if (mp3.size() >= 4) {
            uint32_t first = ParseFrameHeader(FrameHeaderWord(reinterpret_cast<const uint8_t*>(mp3.data()))).frameLength;
            std::string frame = mp3.substr(0, first);
            EXPECT_EQ(frame.find("Xing"), std::string::npos);
            EXPECT_EQ(frame.find("Info"), std::string::npos);
            // A tag frame left for the caller to fill would be zeros after its header.
            EXPECT_NE(frame.find_first_not_of('\0', 4), std::string::npos);
        }
        return mp3;
    }

    void ExpectDecodes(const Row& row, const std::string& mp3, bool alsoFfmpeg) {
        std::string file = dir.Write("tone.mp3", mp3);
        Outcome r = Shell("mpg123 -w " + dir.File("mpg123.wav") + " " + file, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* bad : {"arning", "rror", "roblem", "llegal", "ad frame"}) {
            EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
        }
        Wav w = ReadWav(dir.File("mpg123.wav"));
        EXPECT_EQ(w.rate, row.sampleRate);
        EXPECT_EQ(w.channels, row.channelMode);
        ASSERT_GT(w.channels, 0);
        double seconds = double(w.samples.size()) / w.channels / w.rate;
        EXPECT_NEAR(seconds, 5.0, 0.15);
        EXPECT_NEAR(ToneHz(w), 1000.0, 5.0);

        if (alsoFfmpeg) {
            Outcome f = Shell("ffmpeg -nostdin -v error -i " + file + " -y " + dir.File("ffmpeg.wav"), dir);
            EXPECT_EQ(f.status, 0) << f.err;
            EXPECT_EQ(f.err, "");
            Wav fw = ReadWav(dir.File("ffmpeg.wav"));
            EXPECT_EQ(fw.rate, row.sampleRate);
            EXPECT_EQ(fw.channels, row.channelMode);
            EXPECT_NEAR(ToneHz(fw), 1000.0, 5.0);
        }
    }

    TempDir dir;
    plat::DlLibraryLoader loader;
    plat::RecordingShell shell;
};

}  // namespace

TEST_F(EncoderOutputTest, EveryQualityRowAt44100) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "channels " << row.channelMode << " row " << row.rateIndex);
        std::string mp3 = EncodeRow(row, 44100);
        ASSERT_FALSE(mp3.empty());
        ExpectDecodes(row, mp3, row.rateIndex % 3 == 0);
    }
}

TEST_F(EncoderOutputTest, SomeRowsFromLowerCaptureRates) {
    const struct {
        Row row;
        uint32_t inputRate;
    } cases[] = {
        {kRows[0], 22050},   // mono 22,050 Hz, no resampling
        {kRows[7], 22050},   // mono up to 44,100 Hz
        {kRows[8], 11025},   // stereo 11,025 Hz, MPEG-2.5
        {kRows[13], 11025},  // stereo up to 22,050 Hz
        {kRows[15], 22050},  // stereo up to 44,100 Hz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << c.row.channelMode << " row " << c.row.rateIndex << " from "
                                        << c.inputRate);
        std::string mp3 = EncodeRow(c.row, c.inputRate);
        ASSERT_FALSE(mp3.empty());
        ExpectDecodes(c.row, mp3, true);
    }
}

TEST_F(EncoderOutputTest, ChunkSizeIsTheInputOfOneFrame) {
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.Open({44100, 44100, 2, 96}, TSBDJ_BIN_DIR, loader, shell), 1);
    EXPECT_EQ(encoder.samplesPerChunk, 2304u);
    EXPECT_GE(encoder.outputBufferSize, 7200u);
    encoder.Close();
    ASSERT_EQ(encoder.Open({44100, 11025, 1, 24}, TSBDJ_BIN_DIR, loader, shell), 1);
    EXPECT_EQ(encoder.samplesPerChunk, 576u * 4);
    encoder.Close();
}

TEST_F(EncoderOutputTest, AnOddChunkKeepsTheChannelsInStep) {
    const Row& row = kRows[15];
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.Open(SetupFor(row, 44100), TSBDJ_BIN_DIR, loader, shell), 1);
    // Left carries the tone, right is silent; odd pass lengths must not swap them.
    std::vector<int16_t> pcm = Tone(44100, 2, 5.0, 1000.0);
    for (size_t i = 1; i < pcm.size(); i += 2) pcm[i] = 0;
    for (size_t done = 0; done < pcm.size();) {
        uint32_t n = uint32_t(std::min<size_t>(1001, pcm.size() - done));
        ASSERT_EQ(encoder.Encode(pcm.data() + done, n), 1);
        done += n;
    }
    std::string mp3;
    for (Block* b = encoder.output.head; b; b = b->next) mp3.append(reinterpret_cast<char*>(b->data), b->position);
    encoder.Close();
    std::string file = dir.Write("odd.mp3", mp3);
    ASSERT_EQ(Shell("mpg123 -q -w " + dir.File("odd.wav") + " " + file, dir).status, 0);
    Wav w = ReadWav(dir.File("odd.wav"));
    ASSERT_EQ(w.channels, 2);
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < w.samples.size(); i += 2) {
        left += std::abs(w.samples[i]);
        right += std::abs(w.samples[i + 1]);
    }
    EXPECT_GT(left, 20 * right);
}

namespace {

// A voice as the mixer hands it on: a quiet tone levelled up, with a loud
// burst every 1.5 s and a little noise, so that the encoder has real work.
std::vector<int16_t> Programme(uint32_t rate, int channels, double seconds) {
    const size_t frames = size_t(rate * seconds);
    std::vector<int16_t> v(frames * size_t(channels));
    uint32_t noise = 1;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const bool burst = std::fmod(t, 1.5) < 0.06;
        noise = noise * 1103515245u + 12345u;
        const double x = (burst ? 20000 * std::sin(2 * M_PI * 1000 * t) : 9000 * std::sin(2 * M_PI * 440 * t)) +
                         double(int32_t(noise >> 16) - 32768) / 64;
        for (int c = 0; c < channels; ++c) v[i * size_t(channels) + size_t(c)] = int16_t(x / (c + 1));
    }
    return v;
}

// The same input straight into LAME with the settings the configuration
// record stands for, in one call; without the end-of-stream flush.
std::string LameItself(const Mp3Encoder::Setup& setup, const std::vector<int16_t>& pcm) {
    lame_global_flags* g = lame_init();
    const int channels = setup.channelMode == 1 ? 1 : 2;
    lame_set_num_channels(g, channels);
    lame_set_in_samplerate(g, int(setup.inputRate));
    lame_set_out_samplerate(g, int(setup.sampleRate));
    lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, int(setup.bitrateKbps));
    lame_set_quality(g, 5);
    lame_set_disable_reservoir(g, 1);
    lame_set_original(g, 1);
    lame_set_bWriteVbrTag(g, 0);
    lame_set_write_id3tag_automatic(g, 0);
    EXPECT_GE(lame_init_params(g), 0);
    const int frames = int(pcm.size()) / channels;
    std::vector<uint8_t> out(size_t(frames) * 5 / 4 + 7200);
    int produced = channels == 1
                       ? lame_encode_buffer(g, pcm.data(), pcm.data(), frames, out.data(), int(out.size()))
                       : lame_encode_buffer_interleaved(g, const_cast<short*>(pcm.data()), frames, out.data(),
                                                        int(out.size()));
    lame_close(g);
    EXPECT_GE(produced, 0);
    return std::string(reinterpret_cast<char*>(out.data()), size_t(std::max(produced, 0)));
}

// The binding's output for `pcm` fed in passes of the given lengths, over
// and over; each block is taken off as the console tick does.
std::string ThroughTheBinding(Mp3Encoder& encoder, const std::vector<int16_t>& pcm,
                              const std::vector<uint32_t>& passes) {
    std::string mp3;
    size_t done = 0;
    for (size_t i = 0; done < pcm.size(); ++i) {
        const uint32_t n = uint32_t(std::min<size_t>(passes[i % passes.size()], pcm.size() - done));
        EXPECT_EQ(encoder.Encode(pcm.data() + done, n), 1);
        done += n;
        while (Block* b = encoder.output.head) {
            mp3.append(reinterpret_cast<char*>(b->data), b->position);
            encoder.output.Remove(b);
        }
    }
    return mp3;
}

}  // namespace

// What reaches the server is LAME's own stream: the binding's chunking, its
// joining of odd passes and its holding back of unfinished frames change no
// byte. It may hold back the frame LAME is still writing, nothing more.
TEST_F(EncoderOutputTest, TheStreamIsLamesOwnHoweverThePassesCutIt) {
    const struct {
        Mp3Encoder::Setup setup;
        std::vector<uint32_t> passes;
    } cases[] = {
        {{44100, 44100, 2, 96}, {2646}},               // 30 ms ticks
        {{44100, 44100, 2, 96}, {2646, 3528, 1764}},   // a late tick and a quick one
        {{44100, 44100, 2, 96}, {1001, 7, 4999}},      // odd counts split the channels
        {{44100, 44100, 2, 96}, {441000}},             // a stalled timer catching up
        {{44100, 22050, 1, 32}, {1323, 1000, 1}},      // mono, resampled
        {{44100, 11025, 2, 24}, {2646}},               // stereo down to 11,025 Hz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setup.sampleRate << " Hz, " << int(c.setup.channelMode) << " channel(s), "
                                        << c.setup.bitrateKbps << " kbit/s, first pass " << c.passes[0]);
        const std::vector<int16_t> pcm = Programme(44100, c.setup.channelMode == 1 ? 1 : 2, 6.0);
        Mp3Encoder encoder;
        ASSERT_EQ(encoder.Open(c.setup, TSBDJ_BIN_DIR, loader, shell), 1);
        const std::string binding = ThroughTheBinding(encoder, pcm, c.passes);
        encoder.Close();
        const std::string lame = LameItself(c.setup, pcm);
        ASSERT_GT(binding.size(), 10000u);
        ASSERT_LE(binding.size(), lame.size());
        EXPECT_TRUE(binding == lame.substr(0, binding.size())) << "the streams part";
        EXPECT_LT(lame.size() - binding.size(), 1441u);  // at most one frame still open
    }
}

// LAME's command line makes the same stream when told the same settings:
// the output rate of the input, quality 5, no bit reservoir, no tag.
TEST_F(EncoderOutputTest, LamesCommandLineWithTheSameSettingsWritesTheSameStream) {
    const Mp3Encoder::Setup setup{44100, 44100, 2, 96};
    const std::vector<int16_t> pcm = Programme(44100, 2, 6.0);
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.Open(setup, TSBDJ_BIN_DIR, loader, shell), 1);
    const std::string binding = ThroughTheBinding(encoder, pcm, {2646});
    encoder.Close();
    const std::string raw = dir.Write("programme.raw", std::string(reinterpret_cast<const char*>(pcm.data()),
                                                                   pcm.size() * 2));
    Outcome r = Shell("lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 96 --cbr --resample 44.1 "
                      "-q 5 --nores --noreplaygain -t " +
                          raw + " " + dir.File("cli.mp3"),
                      dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cli = TempDir::Read(dir.File("cli.mp3"));
    ASSERT_GT(binding.size(), 10000u);
    ASSERT_LE(binding.size(), cli.size());
    EXPECT_TRUE(binding == cli.substr(0, binding.size())) << "the streams part";
}

TEST_F(EncoderOutputTest, RefusedConfigurationOpensTheRestartPage) {
    Mp3Encoder encoder;
    const Mp3Encoder::Setup refused[] = {
        {44100, 44100, 2, 999},  // no such bit rate
        {44100, 12345, 1, 64},   // no such sample rate
        {44100, 44100, 1, 24},   // too low for MPEG-1
    };
    for (const auto& setup : refused) {
        shell.opened.clear();
        EXPECT_EQ(encoder.Open(setup, TSBDJ_BIN_DIR, loader, shell), 0);
        EXPECT_EQ(shell.opened, std::vector<std::string>{Mp3Encoder::HelpPage("/dj/error_restart.html")});
        EXPECT_EQ(encoder.stream, 0u);
    }
}

TEST_F(EncoderOutputTest, MissingOrIncompleteLibraries) {
    Mp3Encoder encoder;
    EXPECT_EQ(encoder.Open({44100, 44100, 2, 96}, dir.Path(), loader, shell), 0);
    EXPECT_EQ(shell.opened, std::vector<std::string>{Mp3Encoder::HelpPage("/dj/not_found_lame_enc_dll.html")});

    shell.opened.clear();
    EXPECT_EQ(encoder.Open({44100, 44100, 2, 96}, TSBDJ_STUB_NO_VBR_HEADER_DIR, loader, shell), 0);
    EXPECT_EQ(shell.opened, std::vector<std::string>{Mp3Encoder::HelpPage("/dj/corrupt_lame_enc_dll.html")});
    EXPECT_NE(encoder.library, nullptr);

    shell.opened.clear();
    EXPECT_EQ(encoder.Open({44100, 44100, 2, 96}, TSBDJ_STUB_NO_INFO_TAG_DIR, loader, shell), 1);
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_EQ(encoder.beWriteInfoTag, nullptr);
    encoder.Close();
}

TEST_F(EncoderOutputTest, LibraryRefusesBadCallsAndFlushesWholeFrames) {
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.Open({44100, 22050, 1, 32}, TSBDJ_BIN_DIR, loader, shell), 1);
    std::vector<uint8_t> out(encoder.outputBufferSize);
    uint32_t written = 99;
    std::vector<int16_t> pcm = Tone(44100, 1, 1.0, 440.0);
    EXPECT_NE(encoder.beEncodeChunk(encoder.stream + 1000, 16, pcm.data(), out.data(), &written), 0u);
    EXPECT_NE(encoder.beEncodeChunk(encoder.stream, encoder.samplesPerChunk + 1, pcm.data(), out.data(), &written),
              0u);
    EXPECT_NE(encoder.beEncodeChunk(encoder.stream, 16, pcm.data(), nullptr, &written), 0u);
    EXPECT_NE(encoder.beInitStream(nullptr, &written, &written, &written), 0u);

    ASSERT_EQ(encoder.Encode(pcm.data(), uint32_t(pcm.size())), 1);
    // The end of the stream comes out as whole frames too.
    written = 0;
    ASSERT_EQ(encoder.beDeinitStream(encoder.stream, out.data(), &written), 0u);
    ASSERT_GT(written, 0u);
    uint32_t at = 0;
    while (at + 4 <= written && IsLayer3Frame(FrameHeaderWord(out.data() + at))) {
        at += ParseFrameHeader(FrameHeaderWord(out.data() + at)).frameLength;
    }
    EXPECT_EQ(at, written);
    EXPECT_EQ(encoder.beCloseStream(encoder.stream), 0u);
    EXPECT_NE(encoder.beCloseStream(encoder.stream), 0u);  // already closed
    encoder.stream = 0;
}

// The mixer feeding the real encoder: a quiet 1 kHz voice captured in
// 100 ms deliveries comes out of the decoder at the same pitch, levelled
// up to nearly full scale.
TEST_F(EncoderOutputTest, MixerPassesFeedTheEncoder) {
    const Row& row = kRows[15];
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.Open(SetupFor(row, 44100), TSBDJ_BIN_DIR, loader, shell), 1);

    struct NoHost final : IMixerHost {
        void SwitchSongPlaybackOff() override {}
        void SwitchBgmPlaybackOff() override {}
        void SelectRow(SongList, int32_t, bool) override {}
        MixSource* FirstEntry(SongList) override { return nullptr; }
        void RemoveSong(SongList, MixSource*) override {}
    } host;
    CaptureQueue capture;
    std::vector<int16_t> buffer(kMixBufferSamples);
    plat::FakeClock clock;
    EngineState state;
    state.onAir = true;
    state.micOn = true;
    MixerPorts ports;
    ports.capture = &capture;
    ports.mixBuffer = buffer.data();
    ports.host = &host;
    ports.encoder = &encoder;
    ports.clock = &clock;

    std::vector<int16_t> voice = Tone(44100, 2, 4.0, 1000.0);
    for (int16_t& v : voice) v = int16_t(v / 3);  // peaks at 4,000
    const size_t delivery = 44100 * 2 / 10;
    std::string mp3;
    for (size_t at = 0; at < voice.size(); at += delivery) {
        capture.Deliver(uint32_t(delivery * 2), [&](uint8_t* data) { memcpy(data, voice.data() + at, delivery * 2); });
        MixPass(state, ports);
        // The console tick hands the output on.
        while (Block* b = encoder.output.head) {
            mp3.append(reinterpret_cast<char*>(b->data), b->position);
            encoder.output.Remove(b);
        }
    }
    encoder.Close();
    EXPECT_NEAR(state.agcGain, 32767.0 / 4000, 1e-9);

    std::string file = dir.Write("mixed.mp3", mp3);
    ASSERT_EQ(Shell("mpg123 -q -w " + dir.File("mixed.wav") + " " + file, dir).status, 0);
    Wav w = ReadWav(dir.File("mixed.wav"));
    ASSERT_EQ(w.channels, 2);
    EXPECT_NEAR(double(w.samples.size()) / 2 / w.rate, 3.9, 0.15);  // all but the newest delivery
    EXPECT_NEAR(ToneHz(w), 1000.0, 5.0);
    int peak = 0;
    for (size_t i = w.samples.size() / 2; i < w.samples.size(); ++i) peak = std::max(peak, std::abs(int(w.samples[i])));
    EXPECT_GT(peak, 28000);
}
