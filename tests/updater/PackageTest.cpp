// The decompressor's contract, the updater's unpacking loop and the entry
// walk, on packages built in memory by the package builder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Decompressor.h"
#include "PackageBuilder.h"
#include "UpdatePackage.h"
#include "XzDecompressor.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Text-like data that packs well but not trivially.
std::string SampleData(size_t size, uint32_t seed = 7) {
    // The fixed seed gives the same data on every run.
    std::mt19937 random(seed);
    std::string words[] = {"tsubame ", "radio ", "mixer ", "0123 ", "\n", "encoder\t", "\x01\x02\xff"};
    std::string out;
    while (out.size() < size) out += words[random() % 7];
    out.resize(size);
    return out;
}

struct DecompressorDeleter {
    // Decompressor objects are freed through Release and not delete, so the unique_ptr uses this
    // deleter.
    void operator()(Decompressor* d) const { d->Release(); }
};
using DecompressorPtr = std::unique_ptr<Decompressor, DecompressorDeleter>;

DecompressorPtr NewDecompressor() { return DecompressorPtr(NewXzDecompressor()); }

std::string Packed(const std::string& data) {
    std::string packed;
    // EXPECT_TRUE only records a failure; the string is returned either way and may be empty.
    EXPECT_TRUE(upd::Compress(data, &packed, 1));
    return packed;
}

// Runs the updater's loop; returns the unpacked bytes (empty on failure)
// and the progress positions shown.
struct LoopRun {
    bool ok;
    std::string out;
    std::vector<uint32_t> progress;
};
LoopRun RunLoop(const std::string& packed, uint32_t unpackedSize) {
    LoopRun run;
    // The buffer is preset to unpackedSize zero bytes and UnpackStream writes into it in place;
    // every position passed to the callback is recorded in order.
    run.out.assign(unpackedSize, '\0');
    auto d = NewDecompressor();
    run.ok = upd::UnpackStream(*d, Bytes(packed), uint32_t(packed.size()), reinterpret_cast<uint8_t*>(run.out.data()),
                               unpackedSize, [&](uint32_t p) { run.progress.push_back(p); });
    return run;
}

}  // namespace

TEST(Decompressor, UnpackIsTheFourthOperation) {
    // The updater calls slot 3 of the object's table; check the slot, not
    // the name, so that a reordered header cannot pass unnoticed.
    std::string data = SampleData(1000);
    std::string packed = Packed(data);
    auto d = NewDecompressor();
    std::string out(data.size(), '\0');
    d->output = reinterpret_cast<uint8_t*>(out.data());
    d->outputSpace = uint32_t(out.size());
    d->input = Bytes(packed);
    d->inputLeft = uint32_t(packed.size());
    using Slot = uint16_t (*)(Decompressor*, uint32_t);
    // The first word of the object is taken as its function table, with each slot typed as taking
    // the object and the resume flag. Slot 3 is called with 0 to start the stream.
    Slot* table = *reinterpret_cast<Slot**>(d.get());
    EXPECT_EQ(table[3](d.get(), 0), Decompressor::kDone);
    EXPECT_EQ(out, data);
    // Both counters reaching 0 shows that all input was consumed and all output space filled in a
    // single call.
    EXPECT_EQ(d->outputSpace, 0u);
    EXPECT_EQ(d->inputLeft, 0u);
    EXPECT_STREQ(d->Format(), "xz");
}

TEST(Decompressor, PausesAfterEachSliceAndWritesOnAfterAReset) {
    // Four and a half slices: the caller sees four pauses with growing
    // progress, resets the output every time, and gets the data whole.
    uint32_t size = Decompressor::kSliceBytes * 4 + Decompressor::kSliceBytes / 2;
    std::string data = SampleData(size);
    LoopRun run = RunLoop(Packed(data), size);
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.out == data);
    std::vector<uint32_t> expected;
    for (uint32_t k = 1; k <= 4; ++k) expected.push_back(k * Decompressor::kSliceBytes);
    EXPECT_EQ(run.progress, expected);
}

TEST(Decompressor, StreamEndingExactlyAtASliceNeedsNoExtraCall) {
    std::string data = SampleData(Decompressor::kSliceBytes);
    LoopRun run = RunLoop(Packed(data), uint32_t(data.size()));
    ASSERT_TRUE(run.ok);
    // When the data is exactly one slice, the stream reports kDone rather than a pause, so no
    // position is shown.
    EXPECT_TRUE(run.progress.empty());
    EXPECT_TRUE(run.out == data);
}

TEST(Decompressor, FailureStatuses) {
    std::string data = SampleData(600000);
    std::string packed = Packed(data);
    std::string flipped = packed;
    // XOR with 0x55 changes one byte in the middle of the stream.
    flipped[flipped.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string input;
        uint32_t space;
        uint16_t status;  // the first status that is not kPaused
    } cases[] = {
        {"complete", packed, uint32_t(data.size()), Decompressor::kDone},
        {"cut short", packed.substr(0, packed.size() - 40), uint32_t(data.size()), Decompressor::kTruncated},
        {"empty input", "", uint32_t(data.size()), Decompressor::kTruncated},
        {"damaged", flipped, uint32_t(data.size()), Decompressor::kCorrupt},
        {"not xz at all", std::string(64, 'x'), uint32_t(data.size()), Decompressor::kCorrupt},
        {"buffer too small", packed, uint32_t(data.size() - 1), Decompressor::kOutputFull},
        {"no buffer at all", packed, 0, Decompressor::kOutputFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(c.space, '\0');
        auto d = NewDecompressor();
        d->input = Bytes(c.input);
        d->inputLeft = uint32_t(c.input.size());
        uint16_t status;
        uint32_t resume = 0;
        int calls = 0;
        // The loop resets the output before each call and resumes with 1 after the first call. It
        // is capped at 100 calls, so a decompressor that never stops fails the test instead of
        // hanging it.
        do {
            d->output = reinterpret_cast<uint8_t*>(out.data());
            d->outputSpace = c.space;
            status = d->Unpack(resume);
            resume = 1;
        } while (status == Decompressor::kPaused && ++calls < 100);
        EXPECT_EQ(status, c.status);
        // After any ending the stream is closed.
        EXPECT_EQ(d->Unpack(1), Decompressor::kNotStarted);
    }
}

TEST(Decompressor, ResetForgetsTheStreamAndUnpackZeroStartsAgain) {
    std::string data = SampleData(Decompressor::kSliceBytes * 2);
    std::string packed = Packed(data);
    std::string out(data.size(), '\0');
    auto d = NewDecompressor();
    auto start = [&] {
        d->output = reinterpret_cast<uint8_t*>(out.data());
        d->outputSpace = uint32_t(out.size());
        d->input = Bytes(packed);
        d->inputLeft = uint32_t(packed.size());
    };
    // Unpack(1) before anything has started gives kNotStarted, and so does Unpack(1) after a
    // Reset.
    EXPECT_EQ(d->Unpack(1), Decompressor::kNotStarted);
    start();
    EXPECT_EQ(d->Unpack(0), Decompressor::kPaused);
    d->Reset();
    EXPECT_EQ(d->Unpack(1), Decompressor::kNotStarted);
    // A fresh start mid-stream begins from the first byte again.
    start();
    // The second Unpack(0) starts again from the first input byte. Both calls wrote the first
    // slice at the start of the buffer, and the Unpack(1) then writes the second, so out == data
    // shows that the restart rewound the input.
    EXPECT_EQ(d->Unpack(0), Decompressor::kPaused);
    start();
    EXPECT_EQ(d->Unpack(0), Decompressor::kPaused);
    d->output = reinterpret_cast<uint8_t*>(out.data());
    d->outputSpace = uint32_t(out.size());
    EXPECT_EQ(d->Unpack(1), Decompressor::kDone);
    EXPECT_TRUE(out == data);
}

TEST(UnpackLoop, StreamsShorterOrLongerThanTheHeaderSaysFail) {
    std::string data = SampleData(300000);
    std::string packed = Packed(data);
    EXPECT_TRUE(RunLoop(packed, uint32_t(data.size())).ok);
    // Announced larger: the end of the buffer would hold bytes nobody wrote.
    LoopRun longer = RunLoop(packed, uint32_t(data.size() + 1));
    EXPECT_FALSE(longer.ok);
    // Announced smaller: the stream does not fit.
    EXPECT_FALSE(RunLoop(packed, uint32_t(data.size() - 1)).ok);
    // The failure's own position is shown too.
    LoopRun cut = RunLoop(packed.substr(0, packed.size() / 2), uint32_t(data.size()));
    EXPECT_FALSE(cut.ok);
    ASSERT_FALSE(cut.progress.empty());
    EXPECT_LT(cut.progress.back(), data.size());
}

TEST(UnpackLoop, LibraryThatPausesWithoutProgressIsGivenUp) {
    // A foreign cps.kyl that keeps asking to be called again.
    class Stuck final : public Decompressor {
    public:
        const char* Format() const override { return "stuck"; }
        void Reset() override {}
        void Release() override {}
        // The Unpack below never moves any input or output, and UnpackStream must give up on the
        // second call and return false.
        uint16_t Unpack(uint32_t) override {
            ++calls;
            return kPaused;
        }
        int calls = 0;
    } stuck;
    uint8_t out[16];
    const uint8_t in[4] = {1, 2, 3, 4};
    EXPECT_FALSE(upd::UnpackStream(stuck, in, 4, out, sizeof out));
    EXPECT_EQ(stuck.calls, 2);
}

TEST(PackageHeader, Sizes) {
    struct Case {
        const char* name;
        std::string body;
        bool ok;
    } cases[] = {
        {"nine bytes", std::string(9, '\0'), false},
        {"ten bytes, P = 0", upd::PackageHeaderBytes(0, 0, 0), true},
        {"P bytes present", upd::PackageHeaderBytes(3, 7, 1) + "abc", true},
        {"one byte short of P + 10", upd::PackageHeaderBytes(3, 7, 1) + "ab", false},
        {"P near 2^32 does not wrap", upd::PackageHeaderBytes(0xFFFFFFFF, 7, 1) + "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        upd::PackageHeader h;
        EXPECT_EQ(upd::ReadHeader(Bytes(c.body), uint32_t(c.body.size()), &h), c.ok);
    }
    upd::PackageHeader h;
    // 0x01020304 % 50 is 10, so the body is 20 bytes, far short of P + 10. The result is not
    // checked, and the fields are expected to be filled even so.
    std::string body = upd::PackageHeaderBytes(0x01020304, 0xA0B0C0D0, 0x1234) + std::string(0x01020304 % 50, 'x');
    upd::ReadHeader(Bytes(body), uint32_t(body.size()), &h);
    EXPECT_EQ(h.packedSize, 0x01020304u);
    EXPECT_EQ(h.unpackedSize, 0xA0B0C0D0u);
    EXPECT_EQ(h.fileCount, 0x1234);
    // The version goes into the path as four hex digits: 0x200 gives 0200.
    EXPECT_EQ(upd::PackagePath(0x200), "/tsdjinstall/_tsdj.0200.upd");
}

TEST(EntryWalk, BuiltEntriesComeBackExactly) {
    std::vector<upd::FileEntry> files = {
        {"tsbdj", SampleData(5000)}, {"empty", ""}, {"help/ページ.html", "<html>"}, {"_UPDATER", "x"}};
    std::string unpacked;
    ASSERT_TRUE(upd::LayOutEntries(files, &unpacked));
    std::vector<upd::Entry> entries;
    ASSERT_TRUE(upd::WalkEntries(Bytes(unpacked), uint32_t(unpacked.size()), 4, &entries));
    ASSERT_EQ(entries.size(), 4u);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(entries[i].name, files[i].first);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries[i].data), entries[i].size), files[i].second);
    }
    // Fewer files than present: the rest is not looked at.
    EXPECT_TRUE(upd::WalkEntries(Bytes(unpacked), uint32_t(unpacked.size()), 2, &entries));
    EXPECT_EQ(entries.size(), 2u);
}

TEST(EntryWalk, DamagedEntriesAreRefused) {
    // The lambda writes a little-endian 4-byte length and then the rest. The length counts itself,
    // the name with its zero and the data: good is 4 + 2 + 3 = 9.
    auto entry = [](uint32_t length, const std::string& rest) {
        std::string e;
        for (int i = 0; i < 4; ++i) e.push_back(char(length >> (8 * i)));
        return e + rest;
    };
    std::string good = entry(4 + 2 + 3, std::string("a\0xyz", 5));
    struct Case {
        const char* name;
        std::string data;
        uint16_t count;
    } cases[] = {
        {"more files than entries", good, 2},
        {"length runs past the data", entry(100, std::string("a\0xyz", 5)), 1},
        {"length field cut off", good + "\x09\x00", 2},
        {"length below the smallest entry", entry(4, ""), 1},
        {"length zero", entry(0, "a"), 1},
        {"name without its zero", entry(4 + 3, "abc"), 1},
        {"length near 2^32", good + entry(0xFFFFFFFE, std::string("b\0", 2)), 2},
        {"empty name", entry(4 + 1 + 2, std::string("\0ab", 3)), 1},
        {"nothing at all", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<upd::Entry> entries;
        EXPECT_FALSE(upd::WalkEntries(Bytes(c.data), uint32_t(c.data.size()), c.count, &entries));
    }
    std::vector<upd::Entry> entries;
    EXPECT_TRUE(upd::WalkEntries(Bytes(good), uint32_t(good.size()), 1, &entries));
    // An empty input is refused when one file is expected but accepted, even as nullptr, when none
    // is.
    EXPECT_TRUE(upd::WalkEntries(nullptr, 0, 0, &entries));
}

TEST(EntryWalk, NamesMustStayInsideTheInstallationFolder) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"tsbdj", true},        {"_cps.kyl", true},       {"help/index.html", true}, {"a..b", true},
        {"...", true},          {"./tsbdj", true},        {"..", false},             {"../tsbdj", false},
        {"/etc/passwd", false}, {"sub/../../x", false},   {"sub/..", false},         {"..\\x", false},
        {"\\x", false},         {"a\\..\\..\\b", false},  {"", false},
    };
    // A component that is exactly "..", a leading '/', the empty name and every case here with a
    // backslash, even \x with no dots, are refused; a..b, ... and ./tsbdj pass.
    for (const auto& c : cases) EXPECT_EQ(upd::IsSafeName(c.name), c.safe) << c.name;
    // A walk stops at the first bad name.
    std::string unpacked;
    upd::LayOutEntries({{"ok", "1"}, {"../out", "2"}}, &unpacked);
    std::vector<upd::Entry> entries;
    // The second name climbs out, so the walk fails even though the first entry is good.
    EXPECT_FALSE(upd::WalkEntries(Bytes(unpacked), uint32_t(unpacked.size()), 2, &entries));
}

TEST(EntryWalk, SelfUpdateNamesIgnoreCaseAndAreWrittenAsTheProgramsSpellThem) {
    struct Case {
        const char* name;
        bool self;
        const char* writtenAs;
    } cases[] = {
        {"_updater", true, "_updater"},      {"_UPDATER", true, "_updater"},
        {"_Cps.Kyl", true, "_cps.kyl"},      {"_cps.kyl", true, "_cps.kyl"},
        {"updater", false, "updater"},       {"UPDATER", false, "updater"},
        {"cps.kyl", false, "cps.kyl"},       {"TSBDJ", false, "tsbdj"},
        {"LibLame_Enc.SO", false, "liblame_enc.so"},
        {"_updater.exe", false, "_updater.exe"}, {"_updater ", false, "_updater "},
        {"＿updater", false, "＿updater"},   {"Help/_UPDATER", false, "Help/_UPDATER"},
        {"Notes.TXT", false, "Notes.TXT"},
    };
    // Only _updater and _cps.kyl, in any case, count as self-update names. An extension, a
    // trailing space, a full-width underscore or a folder prefix makes the name ordinary.
    // InstalledName lowers the case for the self-update names and for updater, cps.kyl, tsbdj and
    // liblame_enc.so, but keeps Notes.TXT, Help/_UPDATER and _updater.exe as given.
    for (const auto& c : cases) {
        EXPECT_EQ(upd::IsSelfUpdateName(c.name), c.self) << c.name;
        EXPECT_EQ(upd::InstalledName(c.name), c.writtenAs) << c.name;
    }
}
