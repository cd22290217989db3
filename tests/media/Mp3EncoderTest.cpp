// The binding's own behaviour, against a scripted library registered with
// the fake loader: chunking, output blocks, failures and the help pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeLibraryLoader.h"
#include "Mp3Encoder.h"
#include "ServiceConfig.h"

namespace {

// The scripted library: records every call and answers as told.
struct Script {
    // FakeInit hands these two values to the encoder as its chunk size and output buffer size.
    uint32_t samplesPerChunk = 1152;
    uint32_t outputBufferSize = 9000;
    // A nonzero value makes FakeInit return that value without filling any of its outputs.
    uint32_t initResult = 0;
    std::vector<uint32_t> bytesPerCall;    // bytes each encode call writes (then 0)
    int failCall = -1;                     // this encode call returns an error
    std::vector<uint32_t> counts;          // sample counts of the encode calls
    std::vector<int16_t> firstSamples;     // the first sample of each call
    // Copy of the configuration from the last FakeInit call, taken even when init is refused.
    EncoderConfig config{};
    int deinits = 0;
    int closes = 0;
    uint32_t closedStream = 0;
};
// The extern "C" fakes cannot capture state, so they reach the running test's Script through this
// pointer. The fixture sets it in its constructor and clears it in its destructor, so the fakes
// may only run while a fixture is alive.
Script* script = nullptr;

// Returns handle 77, which FakeEncode checks and the close test expects to see passed back.
extern "C" uint32_t FakeInit(EncoderConfig* c, uint32_t* spc, uint32_t* obs, uint32_t* stream) {
    script->config = *c;
    if (script->initResult) return script->initResult;
    *spc = script->samplesPerChunk;
    *obs = script->outputBufferSize;
    *stream = 77;
    return 0;
}
extern "C" uint32_t FakeEncode(uint32_t stream, uint32_t count, const int16_t* samples, uint8_t* out,
                               uint32_t* written) {
    EXPECT_EQ(stream, 77u);
    // The call index is the number of earlier calls. Count and first sample are recorded before
    // the failure check, so a failing call is still counted. Reading samples[0] requires a
    // non-empty buffer.
    size_t call = script->counts.size();
    script->counts.push_back(count);
    script->firstSamples.push_back(samples[0]);
    if (int(call) == script->failCall) return 4;
    // Calls beyond the end of bytesPerCall write nothing.
    uint32_t n = call < script->bytesPerCall.size() ? script->bytesPerCall[call] : 0;
    memset(out, 0xAB, n);
    *written = n;
    return 0;
}
extern "C" uint32_t FakeDeinit(uint32_t, uint8_t* out, uint32_t* written) {
    ++script->deinits;
    // Filling the whole outputBufferSize means a smaller flush buffer from the encoder would be
    // overrun, which a sanitizer build reports.
    memset(out, 0, script->outputBufferSize);  // the whole buffer must be writable
    *written = 10;
    return 0;
}
extern "C" uint32_t FakeClose(uint32_t stream) {
    ++script->closes;
    script->closedStream = stream;
    return 0;
}
// These last three entry points only need to exist; they do nothing and report 0.
extern "C" void FakeVersion(EncoderVersion*) {}
extern "C" uint32_t FakeVbrHeader(const char*) { return 0; }
extern "C" uint32_t FakeInfoTag(uint32_t, const char*) { return 0; }

// Open receives the folder, but the fake loader only answers for kPath, so these tests rely on the
// encoder joining the folder with this file name.
const char* kFolder = "/opt/tsbdj";
const char* kPath = "/opt/tsbdj/liblame_enc.so";

// All seven entry point names mapped to the fakes. Tests erase one of them to make a library that
// lacks it.
std::map<std::string, void*> AllSymbols() {
    return {{"beInitStream", reinterpret_cast<void*>(&FakeInit)},
            {"beEncodeChunk", reinterpret_cast<void*>(&FakeEncode)},
            {"beDeinitStream", reinterpret_cast<void*>(&FakeDeinit)},
            {"beCloseStream", reinterpret_cast<void*>(&FakeClose)},
            {"beVersion", reinterpret_cast<void*>(&FakeVersion)},
            {"beWriteVBRHeader", reinterpret_cast<void*>(&FakeVbrHeader)},
            {"beWriteInfoTag", reinterpret_cast<void*>(&FakeInfoTag)}};
}

class Mp3EncoderTest : public testing::Test {
protected:
    Mp3EncoderTest() { script = &s; }
    ~Mp3EncoderTest() override { script = nullptr; }

    // Returns 1 on success and 0 on failure. The first setup field is the input rate, as
    // MakeConfig's inputRate shows.
    int Open(Mp3Encoder::Setup setup = {44100, 44100, 2, 96}) {
        return encoder.Open(setup, kFolder, loader, shell);
    }

    Script s;
    plat::FakeLibraryLoader loader;
    plat::RecordingShell shell;
    Mp3Encoder encoder;
};

// Sample i holds the value i, so each call's first sample shows where its chunk starts in the
// input; for example, the third chunk of 1152 starts at 2304.
std::vector<int16_t> Counting(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(i);
    return v;
}

}  // namespace

TEST_F(Mp3EncoderTest, OpensAndFillsTheStreamFields) {
    loader.Add(kPath, AllSymbols());
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(encoder.stream, 77u);
    EXPECT_EQ(encoder.samplesPerChunk, 1152u);
    EXPECT_EQ(encoder.SamplesPerChunk(), 1152u);
    EXPECT_EQ(encoder.outputBufferSize, 9000u);
    EXPECT_TRUE(shell.opened.empty());
    // loaded counts the libraries the fake loader currently holds.
    EXPECT_EQ(loader.loaded, 1);
}

TEST_F(Mp3EncoderTest, ConfigurationRecordForMonoRowZero) {
    loader.Add(kPath, AllSymbols());
    ASSERT_EQ(Open({44100, 22050, 1, 24}), 1);
    uint8_t bytes[sizeof(EncoderConfig)];
    memcpy(bytes, &s.config, sizeof bytes);
    // Reads a little-endian 32-bit word on any host. The top byte is widened to uint32_t first,
    // because shifting an int-promoted byte of 0x80 or more left by 24 would overflow int.
    auto at = [&](size_t offset) {
        uint32_t v = bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
        return v;
    };
    struct Field {
        size_t offset;
        uint32_t value;
    };
    // Checks the exact bytes the library receives at each 4-byte offset, so reordering or resizing
    // a field of EncoderConfig fails here even when the field values are right.
    const Field fields[] = {{0, 256}, {4, 1},  {8, 331},  {12, 44100}, {16, 22050}, {20, 3},  {24, 24},
                            {28, 24}, {32, 12}, {36, 0},  {40, 0},     {44, 0},     {48, 0},  {52, 0},
                            {56, 0},  {60, 1},  {64, 0},  {68, 0},     {72, 0},     {76, 0},  {80, 0},
                            {84, 1},  {88, 0}};
    for (const Field& f : fields) EXPECT_EQ(at(f.offset), f.value) << "offset " << f.offset;
    // A 16-bit field at offset 92, followed by zero bytes to the end of the record.
    EXPECT_EQ(bytes[92] | bytes[93] << 8, 0);
    for (size_t i = 94; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0) << i;

    // Stereo settings ask for joint stereo.
    EXPECT_EQ(Mp3Encoder::MakeConfig({22050, 11025, 2, 32}).mode, 1);
    EXPECT_EQ(Mp3Encoder::MakeConfig({22050, 11025, 2, 32}).inputRate, 22050u);
}

TEST_F(Mp3EncoderTest, EncodingNothingAddsNothing) {
    loader.Add(kPath, AllSymbols());
    ASSERT_EQ(Open(), 1);
    // A zero count succeeds without calling the library, so FakeEncode never reads the null
    // pointer.
    EXPECT_EQ(encoder.Encode(nullptr, 0), 1);
    EXPECT_TRUE(s.counts.empty());
    EXPECT_EQ(encoder.output.count, 0);
}

TEST_F(Mp3EncoderTest, TwoAndAHalfChunksCallTheEncoderThreeTimes) {
    loader.Add(kPath, AllSymbols());
    ASSERT_EQ(Open(), 1);
    s.bytesPerCall = {417, 0, 418};
    // 2880 samples split into two full chunks of 1152 and a last chunk of 576, which is passed
    // with its own count rather than padded.
    std::vector<int16_t> pcm = Counting(1152 * 5 / 2);
    EXPECT_EQ(encoder.Encode(pcm.data(), uint32_t(pcm.size())), 1);
    EXPECT_EQ(s.counts, (std::vector<uint32_t>{1152, 1152, 576}));
    EXPECT_EQ(s.firstSamples, (std::vector<int16_t>{0, 1152, 2304}));
    // The call that wrote nothing left no block; the others keep the full
    // buffer size with their byte count in the position.
    ASSERT_EQ(encoder.output.count, 2);
    // Each block records the bytes written as its position against the full 9000-byte length, so
    // 417 + 418 gives 835.
    EXPECT_EQ(encoder.output.head->position, 417u);
    EXPECT_EQ(encoder.output.tail->position, 418u);
    EXPECT_EQ(encoder.output.head->length, 9000u);
    EXPECT_EQ(encoder.output.SumPositions(), 835u);
}

TEST_F(Mp3EncoderTest, AnEncoderErrorDropsItsChunkAndKeepsEarlierBlocks) {
    loader.Add(kPath, AllSymbols());
    ASSERT_EQ(Open(), 1);
    s.bytesPerCall = {100, 200, 300, 400};
    // Calls 0 and 1 write 100 and 200 bytes. Call 2 fails, so Encode returns 0 and never makes
    // call 3, leaving blocks totalling 300.
    s.failCall = 2;
    std::vector<int16_t> pcm = Counting(1152 * 4);
    EXPECT_EQ(encoder.Encode(pcm.data(), uint32_t(pcm.size())), 0);
    EXPECT_EQ(s.counts.size(), 3u);
    EXPECT_EQ(encoder.output.count, 2);
    EXPECT_EQ(encoder.output.SumPositions(), 300u);
}

TEST_F(Mp3EncoderTest, WithoutAStreamNothingReachesTheLibrary) {
    std::vector<int16_t> pcm = Counting(100);
    // Before any Open, Encode is refused and Close succeeds without touching the library.
    EXPECT_EQ(encoder.Encode(pcm.data(), 100), 0);
    EXPECT_EQ(encoder.Close(), 1);
    loader.Add(kPath, AllSymbols());
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(encoder.Close(), 1);
    EXPECT_EQ(s.deinits, 1);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.closedStream, 77u);
    // Close resets the stream to 0, which makes the next Close do nothing and Encode refuse.
    EXPECT_EQ(encoder.stream, 0u);
    // Closing again does nothing.
    EXPECT_EQ(encoder.Close(), 1);
    EXPECT_EQ(s.deinits, 1);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(encoder.Encode(pcm.data(), 100), 0);
    EXPECT_EQ(s.counts.size(), 0u);
}

TEST_F(Mp3EncoderTest, CloseFlushesIntoTheJoinedOutputAndTheNextOpenClearsIt) {
    loader.Add(kPath, AllSymbols());
    ASSERT_EQ(Open(), 1);
    s.bytesPerCall = {417, 417};
    std::vector<int16_t> pcm = Counting(2304);
    ASSERT_EQ(encoder.Encode(pcm.data(), 2304), 1);
    EXPECT_EQ(encoder.Close(), 1);
    // The two encode blocks and the flush block are joined into one. totalBytes counts the three
    // 9000-byte buffer lengths, not the 844 bytes actually written (417 + 417 + 10).
    EXPECT_EQ(encoder.output.count, 1);
    EXPECT_EQ(encoder.output.totalBytes, 3 * 9000u);
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(encoder.output.count, 0);
    // Opening again clears the output and frees the previous library before loading, so only one
    // library stays loaded.
    EXPECT_EQ(loader.loaded, 1);  // the first load was freed
}

TEST_F(Mp3EncoderTest, FailuresOpenTheirHelpPages) {
    const std::string site = std::string(plat::kWebSite);
    // Drops the site's last character before appending the path, so the path's leading slash is
    // not doubled.
    auto page = [&](const char* path) { return site.substr(0, site.size() - 1) + path; };

    // No library at all.
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(shell.opened, std::vector<std::string>{page("/dj/not_found_lame_enc_dll.html")});

    // Each of the first six entry points is required.
    for (const char* missing :
         {"beInitStream", "beEncodeChunk", "beDeinitStream", "beCloseStream", "beVersion", "beWriteVBRHeader"}) {
        SCOPED_TRACE(missing);
        shell.opened.clear();
        auto symbols = AllSymbols();
        symbols.erase(missing);
        loader.Add(kPath, symbols);
        EXPECT_EQ(Open(), 0);
        EXPECT_EQ(shell.opened, std::vector<std::string>{page("/dj/corrupt_lame_enc_dll.html")});
        // Each pass loads the library again, and loaded stays at 1 because Open frees the previous
        // load first.
        EXPECT_EQ(loader.loaded, 1);  // it stays loaded until the next Open
    }

    // The seventh is not.
    shell.opened.clear();
    auto symbols = AllSymbols();
    symbols.erase("beWriteInfoTag");
    loader.Add(kPath, symbols);
    // beWriteInfoTag is optional: Open succeeds and opens no help page.
    EXPECT_EQ(Open(), 1);
    EXPECT_TRUE(shell.opened.empty());
    encoder.Close();

    // A refused configuration.
    loader.Add(kPath, AllSymbols());
    // Set after the library is registered, so FakeInit refuses, Open returns 0 and the stream
    // stays 0.
    s.initResult = 1;
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(shell.opened, std::vector<std::string>{page("/dj/error_restart.html")});
    EXPECT_EQ(encoder.stream, 0u);
}

TEST(Mp3EncoderHelp, PagesLieOnTheServiceSite) {
    std::string url = Mp3Encoder::HelpPage("/dj/error_restart.html");
    EXPECT_EQ(url.find("//dj"), std::string::npos);
    EXPECT_EQ(url.rfind("http://", 0), 0u);
    EXPECT_NE(url.find(plat::kWebHost), std::string::npos);
}
