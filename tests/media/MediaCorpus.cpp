/*
 * Builds a set of MP3 test files by running sox, lame, ffmpeg and mpg123, and provides helpers to
 * compare decoded audio. MakeCorpus first synthesizes the WAV sources, then encodes them with
 * different framing and edits some files byte by byte. For each file it records the name, path,
 * duration, sample rate and channel count. The last value is 0 for files that open on a frame, the
 * junk length for leading_junk, and kUnknown where the encoder sizes a leading ID3v2 tag.
 * ReferenceDecode turns an MP3 into 16-bit samples, and BestShift uses Correlation to find the
 * offset that best lines up two sample streams.
 */
#include "MediaCorpus.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

bool RunCommand(const std::string& command) {
    // Output is discarded, and a nonzero exit status is only reported on stderr. The callers below
    // ignore the result, so a failed tool shows up later as a missing or short file.
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    std::fprintf(stderr, "command failed: %s\n", command.c_str());
    return false;
}

// Writes a 16-bit WAV of a 200 to 3000 Hz sweep mixed with a 440 Hz tone, with tremolo and 4 dB of
// cut, so the encoders get changing, non-silent content. The path is single-quoted for the shell,
// and seconds are rounded to milliseconds.
std::string MakeWav(const std::string& folder, const std::string& name, double seconds, int rate, int channels) {
    std::string path = folder + "/" + name + ".wav";
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "sox -n -r %d -c %d -b 16 '%s' synth %.3f sine 200-3000 sine 440 tremolo 3 60 gain -4",
                  rate, channels, path.c_str(), seconds);
    RunCommand(cmd);
    return path;
}

// Unlike MakeWav, name already carries the .mp3 extension. options is pasted in unquoted so that
// it can hold several flags.
std::string Lame(const std::string& folder, const std::string& name, const std::string& wav,
                 const std::string& options) {
    std::string path = folder + "/" + name;
    RunCommand("lame --quiet " + options + " '" + wav + "' '" + path + "'");
    return path;
}

// A file that cannot be opened yields an empty vector.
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
    // Marks entries whose last value depends on the size of a leading ID3v2 tag chosen by the
    // encoder.
    constexpr uint32_t kUnknown = ~0u;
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
        // Dropping 150 bytes cuts into the final frame, and the -t above kept lame from adding an
        // Info frame. The file must be longer than 150 bytes.
        bytes.resize(bytes.size() - 150);
        WriteBytes(d + "/truncated.mp3", bytes);
        c.push_back({"truncated", d + "/truncated.mp3", 3.0, 44100, 2, 0});
    }
    // Junk before the first frame: bytes of a fixed pseudo-random series.
    {
        std::string plain = Lame(d, "junk_plain.mp3", m44, "-b 96 -m m -t --resample 44.1");
        auto bytes = ReadBytes(plain);
        std::vector<uint8_t> junk(777);
        // The fixed seed produces the same 777 junk bytes on every run. Each byte takes bits 16 to
        // 23 of the state.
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
    // kUnknown because ffmpeg decides the size of its own ID3v2 tag.
    c.push_back({"ffmpeg", d + "/ffmpeg.mp3", 3.0, 44100, 2, kUnknown});
    RunCommand("sox '" + m22 + "' -C 32 '" + d + "/sox.mp3'");
    c.push_back({"sox", d + "/sox.mp3", 2.5, 22050, 1, 0});
    return c;
}

// With gapless handling off, mpg123 writes signed 16-bit raw samples next to the input. They are
// joined low byte first, and an odd trailing byte is dropped.
std::vector<int16_t> ReferenceDecode(const std::string& mp3) {
    std::string raw = mp3 + ".ref.raw";
    RunCommand("mpg123 --no-gapless -q -e s16 -O '" + raw + "' '" + mp3 + "'");
    auto bytes = ReadBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// Pearson correlation of b[i] against a[i + shift], taken only where both indexes exist. For
// example, shift 100 compares b[0] with a[100], which suits an a holding 100 extra leading
// samples. Returns 0 when fewer than two pairs overlap or either side is constant, because the
// formula would otherwise divide by zero.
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
    if (n < 2) return 0;
    double cov = sab - sa * sb / double(n);
    double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
    if (va <= 0 || vb <= 0) return 0;
    return cov / std::sqrt(va * vb);
}

// Tries shifts from -maxShift upward in steps of step, which must be positive; with maxShift 4 and
// step 3, only -4, -1 and 2 are tried. The starting score of -2 is below any correlation, so the
// first shift is always taken, and a tie keeps the earlier, more negative shift.
int BestShift(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxShift, int step) {
    int best = 0;
    double bestScore = -2;
    for (int d = -maxShift; d <= maxShift; d += step) {
        double s = Correlation(a, b, d);
        if (s > bestScore) bestScore = s, best = d;
    }
    return best;
}
