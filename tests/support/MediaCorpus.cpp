/*
 * Builds the MP3 test corpus by running sox, lame, ffmpeg and mpg123 through the shell, then
 * reshapes some outputs byte by byte: the tail is cut, junk is put in front, an APEv2 tag is
 * appended, or whole files are joined. For each file, MakeCorpus records the encoded length, rate,
 * channels, first-frame offset and any mpg123 options. ReferenceDecode then gives mpg123's samples
 * of a file. Correlation and BestShift line those samples up against another decoder's output by
 * searching for the offset of highest correlation.
 */
#include "MediaCorpus.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// The command's output is discarded. Only a failure is reported, with the command, on stderr; the
// caller decides whether the false return matters.
bool RunCommand(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    std::fprintf(stderr, "command failed: %s\n", command.c_str());
    return false;
}

// The file is folder/name.wav, and its path is returned whether or not sox succeeded. The signal
// is a 200 to 3000 Hz sweep plus a 440 Hz tone under a 3 Hz tremolo, as 16-bit samples at the
// asked rate and channel count.
std::string MakeWav(const std::string& folder, const std::string& name, double seconds, int rate, int channels) {
    std::string path = folder + "/" + name + ".wav";
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "sox -n -r %d -c %d -b 16 '%s' synth %.3f sine 200-3000 sine 440 tremolo 3 60 gain -4",
                  rate, channels, path.c_str(), seconds);
    RunCommand(cmd);
    return path;
}

std::string MakeNoiseWav(const std::string& folder, const std::string& name, double seconds, int rate, int channels) {
    std::string path = folder + "/" + name + ".wav";
    char cmd[512];
    // The duration is written with three decimals, so 2.0 seconds becomes "synth 2.000".
    std::snprintf(cmd, sizeof cmd, "sox -n -r %d -c %d -b 16 '%s' synth %.3f square 100 square 3001 whitenoise gain -6",
                  rate, channels, path.c_str(), seconds);
    RunCommand(cmd);
    return path;
}

std::string Lame(const std::string& folder, const std::string& name, const std::string& wav,
                 const std::string& options) {
    std::string path = folder + "/" + name;
    // `name` is used as given, so callers include the .mp3 extension; `options` go onto lame's
    // command line unquoted, so several options can be passed in one string.
    RunCommand("lame --quiet " + options + " '" + wav + "' '" + path + "'");
    return path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<CorpusFile> MakeCorpus(const std::string& d) {
    std::vector<CorpusFile> c;
    // Marks files whose first frame comes after a tag written by the tool, so its offset is not
    // fixed here. A 0 means the first frame, Info frame or not, starts at byte 0.
    constexpr uint32_t kUnknown = ~0u;
    // The source WAVs cover eight rates from 8000 to 48000 Hz, mono and stereo. Each MP3 below
    // reuses one of them, so its recorded seconds, rate and channels are those of that WAV, which
    // any --resample target matches.
    std::string s44 = MakeWav(d, "s44", 3.0, 44100, 2);
    std::string m44 = MakeWav(d, "m44", 2.0, 44100, 1);
    std::string s48 = MakeWav(d, "s48", 2.0, 48000, 2);
    std::string s32 = MakeWav(d, "s32", 2.0, 32000, 2);
    std::string m22 = MakeWav(d, "m22", 2.5, 22050, 1);
    std::string s24 = MakeWav(d, "s24", 2.0, 24000, 2);
    std::string m11 = MakeWav(d, "m11", 2.0, 11025, 1);
    std::string s8 = MakeWav(d, "s8", 2.0, 8000, 2);

    // lame writes an Info frame first unless told not to; the ID3v2 tags
    // differ in size by their padding.
    c.push_back({"stereo44_info", Lame(d, "stereo44_info.mp3", s44, "-b 128 -m s"), 3.0, 44100, 2, 0});
    c.push_back({"joint44_id3small", Lame(d, "joint44_id3small.mp3", s44, "-b 96 -m j --resample 44.1 --tt Song --pad-id3v2-size 50"),
                 3.0, 44100, 2, kUnknown});
    c.push_back({"joint44_id3large", Lame(d, "joint44_id3large.mp3", s44, "-b 128 -m j --tt Song --pad-id3v2-size 5000"),
                 3.0, 44100, 2, kUnknown});
    c.push_back({"mono44_noinfo", Lame(d, "mono44_noinfo.mp3", m44, "-b 96 -m m -t --resample 44.1"), 2.0, 44100, 1, 0});
    c.push_back({"stereo48_vbr", Lame(d, "stereo48_vbr.mp3", s48, "-V 2"), 2.0, 48000, 2, 0});
    c.push_back({"stereo32", Lame(d, "stereo32.mp3", s32, "-b 64 -m s --resample 32"), 2.0, 32000, 2, 0});
    c.push_back({"mpeg2_mono22", Lame(d, "mpeg2_mono22.mp3", m22, "-b 48 -m m --resample 22.05"), 2.5, 22050, 1, 0});
    c.push_back({"mpeg2_joint24", Lame(d, "mpeg2_joint24.mp3", s24, "-b 64 -m j --resample 24"), 2.0, 24000, 2, 0});
    c.push_back({"mpeg25_mono11", Lame(d, "mpeg25_mono11.mp3", m11, "-b 24 -m m --resample 11.025"), 2.0, 11025, 1, 0});
    c.push_back({"mpeg25_stereo8", Lame(d, "mpeg25_stereo8.mp3", s8, "-b 16 -m s --resample 8"), 2.0, 8000, 2, 0});

    // A trailing ID3v1 tag after the last frame.
    std::string trailing = Lame(d, "trailing_tag.mp3", s44, "-b 128 --id3v1-only --tt Trailing --ta Nobody");
    c.push_back({"trailing_tag", trailing, 3.0, 44100, 2, 0});

    // The last frame cut short.
    {
        std::string full = Lame(d, "truncated_full.mp3", s44, "-b 128 -t");
        auto bytes = ReadBytes(full);
        // Dropping the last 150 bytes cuts into the final frame. The recorded length stays 3.0
        // seconds, the length that was encoded.
        bytes.resize(bytes.size() - 150);
        WriteBytes(d + "/truncated.mp3", bytes);
        c.push_back({"truncated", d + "/truncated.mp3", 3.0, 44100, 2, 0});
    }
    // Junk before the first frame: bytes of a fixed pseudo-random series.
    {
        std::string plain = Lame(d, "junk_plain.mp3", m44, "-b 96 -m m -t --resample 44.1");
        auto bytes = ReadBytes(plain);
        std::vector<uint8_t> junk(777);
        // A fixed multiply-and-add recurrence with a fixed start gives the same 777 junk bytes
        // every run; each byte is bits 16 to 23 of the state. With -t there is no Info frame, so
        // audio frames begin right after the junk, at the recorded offset 777.
        uint32_t x = 12345;
        for (auto& b : junk) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
        junk.insert(junk.end(), bytes.begin(), bytes.end());
        WriteBytes(d + "/leading_junk.mp3", junk);
        c.push_back({"leading_junk", d + "/leading_junk.mp3", 2.0, 44100, 1, 777});
    }
    // Other encoders' framing: ffmpeg (ID3v2 and an Info frame of its own)
    // and sox.
    RunCommand("ffmpeg -nostdin -y -loglevel error -i '" + s44 + "' -c:a libmp3lame -b:a 160k -metadata title=Ff '" + d +
               "/ffmpeg.mp3'");
    c.push_back({"ffmpeg", d + "/ffmpeg.mp3", 3.0, 44100, 2, kUnknown});
    // The 22050 Hz mono WAV is encoded by sox itself, so the file carries sox's own framing.
    RunCommand("sox '" + m22 + "' -C 32 '" + d + "/sox.mp3'");
    c.push_back({"sox", d + "/sox.mp3", 2.5, 22050, 1, 0});

    // Frames of 1,027 bytes and more: at the end of such a file the decoder
    // converts a zero-filled block of that size, which must give no PCM.
    c.push_back({"cbr320", Lame(d, "cbr320.mp3", s44, "-t -b 320"), 3.0, 44100, 2, 0});
    c.push_back({"cbr320_info", Lame(d, "cbr320_info.mp3", s44, "-b 320 -m s"), 3.0, 44100, 2, 0});
    RunCommand("ffmpeg -nostdin -y -loglevel error -i '" + s44 + "' -c:a libmp3lame -b:a 320k '" + d +
               "/ffmpeg320.mp3'");
    c.push_back({"ffmpeg320", d + "/ffmpeg320.mp3", 3.0, 44100, 2, kUnknown});
    {
        std::string path = Lame(d, "cbr320_ape.mp3", s44, "-t -b 320");
        // The tag follows the last frame, so the file's final bytes are tag, not frames; nothing
        // is put in front, so firstFrame stays 0.
        AppendApeTag(path);
        c.push_back({"cbr320_ape", path, 3.0, 44100, 2, 0});
    }
    c.push_back({"s32_256", Lame(d, "s32_256.mp3", s32, "-t -b 256 --resample 32"), 2.0, 32000, 2, 0});
    c.push_back({"s32_320", Lame(d, "s32_320.mp3", s32, "-t -b 320 --resample 32"), 2.0, 32000, 2, 0});
    // VBR at its best quality: noise gets 320 kbit/s frames, the quiet
    // sweep at its end small ones.
    {
        std::string noise = MakeNoiseWav(d, "noise44", 2.0, 44100, 2);
        std::string tail = MakeWav(d, "tail44", 1.0, 44100, 2);
        // sox with two inputs and one output concatenates them: 2 s of noise then the 1 s sweep,
        // hence 3.0 seconds for vbr0_mix.
        RunCommand("sox '" + noise + "' '" + tail + "' '" + d + "/vbr0_mix.wav'");
        c.push_back({"vbr0_noise", Lame(d, "vbr0_noise.mp3", noise, "-V 0"), 2.0, 44100, 2, 0});
        c.push_back({"vbr0_mix", Lame(d, "vbr0_mix.mp3", d + "/vbr0_mix.wav", "-V 0"), 3.0, 44100, 2, 0});
    }

    // Two files of different sample rates joined as they are: the whole
    // file plays at the first part's rate, the rest resampled to it, as
    // mpg123 does when told to give one rate. The second parts are long
    // enough (over 200 frames) that dropping them would end the song with
    // a message.
    {
        std::string s22 = MakeWav(d, "s22", 6.0, 22050, 2);
        std::string m48 = MakeWav(d, "m48", 6.0, 48000, 1);
        std::string a = Lame(d, "join_a.mp3", s44, "-b 128");
        std::string b = Lame(d, "join_b.mp3", s22, "-b 64 --resample 22.05");
        std::string p32 = Lame(d, "join_c.mp3", s32, "-b 96 --resample 32");
        std::string q48 = Lame(d, "join_d.mp3", m48, "-b 96 -m m --resample 48");
        // Plain byte concatenation: no tag is stripped and no frame header changed, so each part
        // keeps its own rate and any tag it carries.
        auto join = [&](const std::string& name, std::initializer_list<std::string> parts) {
            std::vector<uint8_t> all;
            for (const std::string& part : parts) {
                auto bytes = ReadBytes(part);
                all.insert(all.end(), bytes.begin(), bytes.end());
            }
            WriteBytes(d + "/" + name, all);
        };
        join("joined_44_22.mp3", {a, b});
        // The 32 kHz part comes twice, around the 48 kHz mono part, so the rate changes twice
        // within the file: 2 + 6 + 2 = 10 seconds.
        join("joined_32_48m.mp3", {p32, q48, p32});
        // Parts that carry their own tags: an ID3v2 tag in the middle is
        // skipped, not taken for the end.
        std::string tagged = Lame(d, "join_e.mp3", s44, "-b 128 --tt First --add-id3v2");
        RunCommand("ffmpeg -nostdin -y -loglevel error -i '" + s22 +
                   "' -c:a libmp3lame -b:a 64k -ar 22050 -metadata title=Second '" + d + "/join_f.mp3'");
        join("joined_tagged.mp3", {tagged, d + "/join_f.mp3"});
        // Lengths add up the parts: 3 s of 44100 Hz plus 6 s of 22050 Hz gives 9.0. The reference
        // options make mpg123 resample everything to the first part's rate.
        c.push_back({"joined_44_22", d + "/joined_44_22.mp3", 9.0, 44100, 2, 0, "-r 44100 --resample NtoM"});
        // --stereo makes the mono middle part two-channel, so the whole reference stays stereo at
        // 32000 Hz, as recorded.
        c.push_back({"joined_32_48m", d + "/joined_32_48m.mp3", 10.0, 32000, 2, 0, "--stereo -r 32000 --resample NtoM"});
        c.push_back({"joined_tagged", d + "/joined_tagged.mp3", 9.0, 44100, 2, kUnknown, "-r 44100 --resample NtoM"});
    }
    return c;
}

// The item holds the value's length and a zero word, both as little-endian 32-bit words, then the
// key, a zero byte and the value: 4 + 4 + 5 + 1 + 24 = 38 bytes. The size word in header and
// footer counts that item plus the 32-byte footer, 70 here.
void AppendApeTag(const std::string& path) {
    auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> item;
    const std::string key = "Title", value = "A song with an APEv2 tag";
    le32(item, uint32_t(value.size()));
    le32(item, 0);
    item.insert(item.end(), key.begin(), key.end());
    item.push_back(0);
    item.insert(item.end(), value.begin(), value.end());
    auto headerOrFooter = [&](bool header) {
        std::vector<uint8_t> v = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        le32(v, 2000);
        le32(v, uint32_t(item.size() + 32));
        le32(v, 1);
        le32(v, header ? 0xA0000000u : 0x80000000u);
        // Eight zero bytes bring each block to 32 bytes: 8 for the identifier, 4 × 4 for the
        // words, 8 of padding. Header and footer differ only in their last word.
        v.resize(v.size() + 8, 0);
        return v;
    };
    auto bytes = ReadBytes(path);
    auto header = headerOrFooter(true), footer = headerOrFooter(false);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), item.begin(), item.end());
    bytes.insert(bytes.end(), footer.begin(), footer.end());
    WriteBytes(path, bytes);
}

// mpg123 writes raw signed 16-bit samples to the file name plus ".ref.raw". --no-gapless keeps the
// encoder's delay and padding in the output, and `options` are spliced in unquoted.
std::vector<int16_t> ReferenceDecode(const std::string& mp3, const std::string& options) {
    std::string raw = mp3 + ".ref.raw";
    RunCommand("mpg123 --no-gapless -q -e s16 " + options + " -O '" + raw + "' '" + mp3 + "'");
    auto bytes = ReadBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    // Bytes are paired little-endian, low byte first and high byte shifted up 8. An odd last byte
    // is dropped by the halving above.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// Sums x, y, x², y² and xy over the overlapping pairs in one pass, then forms covariance and
// variances from them. With shift 3, b[0] pairs with a[3], and any b[i] whose a[i + 3] falls
// outside a is skipped.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int shift) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t n = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        long j = long(i) + shift;
        if (j < 0 || size_t(j) >= a.size()) continue;
        double x = a[size_t(j)], y = b[i];
        sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
        ++n;
    }
    // With fewer than two pairs, or a flat side with zero variance such as silence, the
    // correlation is undefined and 0 is returned.
    if (n < 2) return 0;
    double cov = sab - sa * sb / double(n);
    double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
    if (va <= 0 || vb <= 0) return 0;
    return cov / std::sqrt(va * vb);
}

// Shifts run from -maxShift upward in steps of `step`. With maxShift 10 and step 4 that is -10,
// -6, -2, 2, 6, 10, so 0 is tried only when step divides maxShift.
int BestShift(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxShift, int step) {
    int best = 0;
    // -2 is below any correlation, which lies between -1 and 1, so the first shift tried is always
    // taken. The strict > keeps the earliest shift on ties.
    double bestScore = -2;
    for (int d = -maxShift; d <= maxShift; d += step) {
        double s = Correlation(a, b, d);
        if (s > bestScore) bestScore = s, best = d;
    }
    return best;
}
