// MP3 files for the media tests, made at test time with sox, lame and
// ffmpeg, and mpg123's own decoding of them as the reference.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CorpusFile {
    std::string name;
    std::string path;
    double seconds;  // length of the sound that was encoded
    int rate;
    int channels;
    uint32_t firstFrame;  // where the first frame starts, when known (else ~0u)
    // Extra mpg123 options for the reference decoding (a forced rate).
    std::string referenceOptions = {};
};

// Runs a shell command; true on exit status 0.
bool RunCommand(const std::string& command);

// Makes `seconds` of a test signal (sweeps and tones) as a WAV file.
std::string MakeWav(const std::string& folder, const std::string& name, double seconds, int rate, int channels);
// Square waves in noise, for which a VBR encoder uses its largest frames.
std::string MakeNoiseWav(const std::string& folder, const std::string& name, double seconds, int rate, int channels);

// Encodes `wav` with lame and the extra options (e.g. "-b 128 -m j").
std::string Lame(const std::string& folder, const std::string& name, const std::string& wav,
                 const std::string& options);

// The whole corpus: tags of several sizes, an Info frame, MPEG-1, -2 and
// -2.5 rates, mono, stereo and joint stereo, a truncated last frame, a
// trailing tag, leading junk, files made by ffmpeg and sox, frames of
// 1,027 bytes and more (256 and 320 kbit/s, CBR and VBR, with an APEv2 tag
// at the end), and files joined from parts of different sample rates.
std::vector<CorpusFile> MakeCorpus(const std::string& folder);

// mpg123's decoding of `mp3` at its own format, without gapless trimming;
// `options` are added to mpg123's command line.
std::vector<int16_t> ReferenceDecode(const std::string& mp3, const std::string& options = {});

// Appends an APEv2 tag (header, one title item, footer) to the file.
void AppendApeTag(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Offset d in [-maxShift, maxShift] at which a[i + d] best matches b[i].
int BestShift(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxShift, int step);
// Pearson correlation of a[i + shift] and b[i] over their overlap.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int shift);
