// The updater from start-up to its end against the local service over HTTP
// on loopback, with packages made by mkupdate and the real cps.kyl in the
// installation folder. A fake clock makes the sleeps between attempts
// instant.
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <new>

#include "NamedMutex.h"
#include "PackageBuilder.h"
#include "PlatformNames.h"
#include "UpdaterFixture.h"
#include "VersionCheck.h"
#include "XzDecompressor.h"

using namespace updtest;

namespace {

// The three texts are compared exactly with what the scripted message box records, so they must
// match the updater's own texts to the byte; kUnpackFailed follows every failure found after the
// download, and kEnding always comes last.
const char* kUnpackFailed = "ファイルが異常です。\nパソコンを再起動して実行してみてください。";
const char* kMaintenance = "メンテナンス中です。";
const char* kEnding = "プログラムを終了します。";

// Every case shares the suite's one Site, but builds its own Installation, so the installation
// folder, mutex folder, clock and recorded shell start fresh each time.
class UpdaterTest : public SiteSuite {
protected:
    // The probe is pointed at loopback and the site's port, and InitInstance's return is kept in
    // lastResult_. The app is returned so the test can read its recorded results, written names,
    // bar positions and dialogRuns.
    std::unique_ptr<ProbeUpdater> Run(Installation& inst, int cancelAfterChecks = 1) {
        auto app = std::make_unique<ProbeUpdater>(inst.platform, "127.0.0.1", site_->service->Port());
        // The probe presses cancel only after a check has asked for another check and at least
        // this many checks are recorded, so 2 lets exactly two checks run.
        app->cancelAfterChecks = cancelAfterChecks;
        lastResult_ = app->InitInstance();
        // Whatever happened, the mutex is free again afterwards.
        plat::NamedMutex probe(inst.runtime.Path());
        // Creating the instance mutex anew in the same runtime folder succeeds only once the run
        // has let it go, whether it ended early, by cancel or normally.
        EXPECT_TRUE(probe.Create(plat::kInstanceMutex));
        return app;
    }

    // A package of `files` (name, contents) made by mkupdate.
    void ServePackage(const std::vector<std::pair<std::string, std::string>>& files) {
        // The source files only need to last until mkupdate returns. std::system waits for it, so
        // the folder may be removed when this helper ends.
        TempDir sources;
        std::vector<std::string> args;
        int n = 0;
        // Each argument is "name=path", with the source files named 0, 1, 2… so that any package
        // name, capitals included, never shapes a source path.
        for (const auto& [name, contents] : files) args.push_back(name + "=" + sources.Write(std::to_string(n++), contents));
        ASSERT_TRUE(Mkupdate(site_->PackagePath(), args));
    }

    // Holds -1 until the first Run and is overwritten by each later one.
    int lastResult_ = -1;
};


}  // namespace

// Each version text must count as the current version: one check with result 1, the console
// launched, only cps.kyl in the folder, and the package never requested.
TEST_F(UpdaterTest, CurrentVersionStartsTheConsoleAndWritesNothing) {
    // Only the low 16 bits count: 10200 is current here although the
    // console's own check calls it another version.
    for (const char* text : {"0200\r\n", "0200", "10200\n"}) {
        SCOPED_TRACE(text);
        site_->ServeVersion(text);
        ServePackage({{"tsbdj", "must not be written"}});
        // Requests counts matches only from this offset, so requests from earlier iterations and
        // cases on the shared log are not counted.
        size_t from = site_->LogSize();
        // A new Installation per text, so the listing starts again from cps.kyl alone.
        Installation inst;
        auto app = Run(inst);
        EXPECT_EQ(lastResult_, 1);
        EXPECT_EQ(app->results, std::vector<int>{1});
        EXPECT_TRUE(app->heldMutexInWindow);
        EXPECT_EQ(inst.shell.opened, std::vector<std::string>{inst.dir + "/tsbdj"});
        EXPECT_TRUE(inst.messages.shown.empty());
        EXPECT_EQ(inst.Listing(), std::vector<std::string>{"cps.kyl"});
        EXPECT_EQ(site_->Requests("/tsdjinstall/_tsdj.version.txt", from), 1);
        EXPECT_EQ(site_->Requests("/tsdjinstall/_tsdj.0200.upd", from), 0);
    }
}

// Results of {0, 0}, with cancel pressed after the second, show that 0 is the result that asks for
// another check. Cancel then ends the run with 2 and kEnding.
TEST_F(UpdaterTest, AnotherVersionWritesEveryFileAndChecksAgainOnTheNextTick) {
    site_->ServeVersion("0201\r\n");
    // 1,500,000 bytes is large enough for the unpacking to move the bar several times. Different
    // seeds keep the entries' contents apart.
    const std::string console = SampleBytes(1500000, 1);
    const std::string library = SampleBytes(70000, 2);
    const std::string notes = "新しいバージョンです。\n";
    // "empty" checks that a zero-length entry still makes a file. The entry order here is the
    // order expected in written.
    ServePackage({{"tsbdj", console}, {"liblame_enc.so", library}, {"notes.txt", notes}, {"empty", ""}});
    Installation inst;
    // An old read-only file is replaced; a file the package does not name stays.
    std::ofstream(inst.File("notes.txt")) << "old notes";
    // A read-only file must still be replaced. The stat below checks that write permission was
    // given back.
    chmod(inst.File("notes.txt").c_str(), 0444);
    std::ofstream(inst.File("keep.txt")) << "kept";
    size_t from = site_->LogSize();

    auto app = Run(inst, 2);  // cancel after the second check

    EXPECT_EQ(app->results, (std::vector<int>{0, 0}));
    EXPECT_EQ(lastResult_, 2);
    EXPECT_EQ(inst.messages.shown, std::vector<std::string>{kEnding});
    EXPECT_TRUE(inst.shell.opened.empty());
    // EXPECT_TRUE on a comparison keeps gtest from printing megabytes of bytes when it fails.
    EXPECT_TRUE(TempDir::Read(inst.File("tsbdj")) == console);
    EXPECT_TRUE(TempDir::Read(inst.File("liblame_enc.so")) == library);
    EXPECT_EQ(TempDir::Read(inst.File("notes.txt")), notes);
    EXPECT_EQ(TempDir::Read(inst.File("empty")), "");
    EXPECT_EQ(TempDir::Read(inst.File("keep.txt")), "kept");
    std::vector<std::string> order = {inst.dir + "/tsbdj", inst.dir + "/liblame_enc.so", inst.dir + "/notes.txt",
                                      inst.dir + "/empty"};
    // Both checks wrote every entry in package order, so the second check wrote all of them again
    // rather than skipping files already in place.
    EXPECT_EQ(app->written[0], order);
    EXPECT_EQ(app->written[1], order);
    struct stat st {};
    ASSERT_EQ(stat(inst.File("tsbdj").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);  // a program stays startable
    ASSERT_EQ(stat(inst.File("notes.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);  // read-only was cleared before writing
    // Each check started again from the version text.
    EXPECT_EQ(site_->Requests("/tsdjinstall/_tsdj.version.txt", from), 2);
    EXPECT_EQ(site_->Requests("/tsdjinstall/_tsdj.0200.upd", from), 2);

    // The bar showed the attempts, then moved through the unpacking.
    uint32_t total = uint32_t(4 * 4 + 5 + 4 + 5 + 9 + 1 + console.size() + library.size() + notes.size());
    // Positions from both checks are joined. Those strictly inside (0, total) that are not the
    // attempts value count as unpacking steps. At least five per check gives 10, and only the
    // first half, roughly the first check, must rise, since the second check starts low again.
    std::vector<uint32_t> unpacking;
    for (uint32_t p : app->positions)
        if (p > 0 && p < total && p != uint32_t(net::kFetchAttempts)) unpacking.push_back(p);
    EXPECT_GE(unpacking.size(), 2 * 5u);
    EXPECT_TRUE(std::is_sorted(unpacking.begin(), unpacking.begin() + unpacking.size() / 2));
}

// An upper-case TSBDJ and _UPDATER are written in lower case, while Notes.TXT keeps its case. A
// self-update ends after one check with result 1 and opens the console, so the cancel count of 5
// is never reached.
TEST_F(UpdaterTest, SelfUpdateNameInCapitalsEndsWithOneAfterWritingItUnderTheNameTheConsoleLooksFor) {
    site_->ServeVersion("0201");
    ServePackage({{"TSBDJ", "new console"}, {"_UPDATER", "new updater"}, {"Notes.TXT", "notes"}});
    Installation inst;
    auto app = Run(inst, 5);
    EXPECT_EQ(app->results, std::vector<int>{1});
    EXPECT_EQ(lastResult_, 1);
    // The sorted listing follows byte order: 'N' (0x4E) before '_' (0x5F) before 'c' and 't'.
    EXPECT_EQ(inst.Listing(), (std::vector<std::string>{"Notes.TXT", "_updater", "cps.kyl", "tsbdj"}));
    EXPECT_EQ(TempDir::Read(inst.File("_updater")), "new updater");
    EXPECT_EQ(TempDir::Read(inst.File("tsbdj")), "new console");
    EXPECT_EQ(inst.shell.opened, std::vector<std::string>{inst.dir + "/tsbdj"});
    EXPECT_TRUE(inst.messages.shown.empty());
}

TEST_F(UpdaterTest, BadAnswersEndWithTheirMessageAndWriteNothing) {
    std::string good;
    {
        TempDir t;
        // A valid package made by mkupdate that the other cases damage.
        ASSERT_TRUE(Mkupdate(t.File("p"), {"tsbdj=" + t.Write("f", SampleBytes(400000, 3))}));
        good = TempDir::Read(t.File("p"));
    }
    std::string corrupt = good;
    // Flipping one bit in the middle of the package damages the packed stream, not the header, so
    // the failure shows up during unpacking.
    corrupt[corrupt.size() / 2] ^= 0x20;
    // Entries are laid out and packed here without mkupdate, so names such as "../outside.txt" go
    // into the package unchanged.
    auto build = [](const std::vector<upd::FileEntry>& files) {
        std::string unpacked, package;
        upd::LayOutEntries(files, &unpacked);
        upd::BuildPackage(unpacked, uint16_t(files.size()), &package);
        return package;
    };
    std::string overlong;  // an entry whose length runs past the unpacked data
    {
        std::string unpacked;
        upd::LayOutEntries({{"tsbdj", "12345"}}, &unpacked);
        // The byte is changed before packing, so the packed stream stays valid and only the entry
        // data disagrees with its own length.
        unpacked[0] = char(200);
        upd::BuildPackage(unpacked, 1, &overlong);
    }
    std::string announcedLarger = good;  // U one more than the stream holds
    // Bytes 4..7 hold U little-endian, as the loop in the bound test writes them, so this raises
    // its low byte by one.
    announcedLarger[4] = char(uint8_t(announcedLarger[4]) + 1);

    struct Case {
        const char* name;
        const char* version;
        std::string package;  // empty: none served
        const char* message;
    };
    // Each case expects its own message followed by kEnding. A missing package fails as
    // communication, not as unpacking.
    std::vector<Case> cases = {
        {"version text too short", "201", good, kMaintenance},
        {"no package on the server", "0201", "", net::kCommunicationFailedText},
        {"body of five bytes", "0201", "\x05\0\0\0\x01", kMaintenance},
        {"body shorter than P + 10", "0201", good.substr(0, good.size() - 1), kMaintenance},
        {"corrupt packed stream", "0201", corrupt, kUnpackFailed},
        {"unpacked size larger than the stream", "0201", announcedLarger, kUnpackFailed},
        {"entry length past the data", "0201", overlong, kUnpackFailed},
        {"name climbing out", "0201", build({{"tsbdj", "in"}, {"../outside.txt", "out"}}), kUnpackFailed},
        {"name hidden behind a folder", "0201", build({{"tsbdj", "in"}, {"sub/../../outside.txt", "out"}}),
         kUnpackFailed},
        {"absolute name", "0201", "", kUnpackFailed},  // filled below
    };
    // The loop takes c by non-const reference so the absolute-name package can be filled in. Its
    // path depends on this iteration's scratch folder.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        if (std::string(c.name) == "absolute name")
            c.package = build({{"tsbdj", "in"}, {inst.scratch.File("outside.txt"), "out"}});

        site_->ServeVersion(c.version);
        // An empty package field means the file is removed from the site.
        if (c.package.empty()) site_->ServeNoPackage();
        else site_->ServePackageBytes(c.package);
        // 5 is more checks than any bad answer allows, since each one ends the run with its
        // message before a second check.
        auto app = Run(inst, 5);
        EXPECT_EQ(lastResult_, 2);
        EXPECT_EQ(inst.messages.shown, (std::vector<std::string>{c.message, kEnding}));
        EXPECT_TRUE(inst.shell.opened.empty());
        // Nothing inside was touched and nothing outside was made.
        EXPECT_EQ(inst.Listing(), std::vector<std::string>{"cps.kyl"});
        EXPECT_FALSE(std::filesystem::exists(inst.scratch.File("outside.txt")));
    }
    // Fifteen attempts for the missing package, each followed by its sleep.
    site_->ServeVersion("0201");
    site_->ServeNoPackage();
    Installation inst;
    Run(inst);
    // The fake clock counts sleeps without waiting, so fifteen failed attempts cost no time.
    EXPECT_EQ(inst.clock.Sleeps(), 15);
}

namespace {

// A decompressor that records how the updater drives it and hands the work
// to the real one.
struct Recorder {
    // Global because the factory is a plain function with no context. Each test resets it with
    // recorder = Recorder{} before its run.
    int created = 0;
    std::vector<uint32_t> resumes;
    std::vector<uint32_t> inputAtCall;
    const uint8_t* firstInput = nullptr;
} recorder;

// Wraps the real xz decompressor. Before each Unpack it copies the updater's input and output
// pointers and counts into the inner one, and copies them back afterwards, so the updater sees the
// inner one's progress as if it drove it directly.
class RecordingDecompressor final : public Decompressor {
public:
    const char* Format() const override { return inner_->Format(); }
    void Reset() override { inner_->Reset(); }
    // The destructor is private, so only Release can destroy the object; it releases the inner
    // decompressor in turn.
    void Release() override { delete this; }
    uint16_t Unpack(uint32_t resume) override {
        recorder.resumes.push_back(resume);
        recorder.inputAtCall.push_back(inputLeft);
        if (resume == 0) recorder.firstInput = input;
        inner_->output = output;
        inner_->outputSpace = outputSpace;
        inner_->input = input;
        inner_->inputLeft = inputLeft;
        uint16_t status = inner_->Unpack(resume);
        output = inner_->output;
        outputSpace = inner_->outputSpace;
        input = inner_->input;
        inputLeft = inner_->inputLeft;
        return status;
    }

private:
    ~RecordingDecompressor() { inner_->Release(); }
    Decompressor* inner_ = NewXzDecompressor();
};

// Registered as CCmps_GetNewOne in the fake loader; each call is counted in created.
Decompressor* RecordingFactory() {
    ++recorder.created;
    return new RecordingDecompressor;
}
// Stands for a factory that gives no object, which must end start-up with the memory message.
Decompressor* NullFactory() { return nullptr; }

}  // namespace

TEST_F(UpdaterTest, DecompressorIsDrivenWithZeroThenOne) {
    site_->ServeVersion("0201");
    ServePackage({{"tsbdj", SampleBytes(700000, 4)}});
    // true makes the platform resolve cps.kyl through fakeLoader, where RecordingFactory is
    // registered below.
    Installation inst(true);
    inst.fakeLoader.Add(inst.dir + "/cps.kyl", {{"CCmps_GetNewOne", reinterpret_cast<void*>(&RecordingFactory)}});
    recorder = Recorder{};
    Run(inst);
    EXPECT_EQ(recorder.created, 1);
    ASSERT_GE(recorder.resumes.size(), 3u);  // 700,000 bytes: two pauses at least
    EXPECT_EQ(recorder.resumes[0], 0u);
    for (size_t i = 1; i < recorder.resumes.size(); ++i) EXPECT_EQ(recorder.resumes[i], 1u);
    std::string package = TempDir::Read(site_->PackagePath());
    // The first call receives the whole package except its first 10 bytes, so the header is never
    // fed to the decompressor.
    EXPECT_EQ(recorder.inputAtCall[0], package.size() - 10);
    EXPECT_EQ(inst.fakeLoader.loaded, 1);  // never unloaded
}

TEST_F(UpdaterTest, TenBytePackageReachesTheDecompressorWithEmptyInput) {
    site_->ServeVersion("0201");
    // A package of only a header: the decompressor is called once, with resume 0 and no input, and
    // the failure ends with kUnpackFailed.
    site_->ServePackageBytes(upd::PackageHeaderBytes(0, 16, 1));
    Installation inst(true);
    inst.fakeLoader.Add(inst.dir + "/cps.kyl", {{"CCmps_GetNewOne", reinterpret_cast<void*>(&RecordingFactory)}});
    recorder = Recorder{};
    Run(inst);
    EXPECT_EQ(recorder.resumes, std::vector<uint32_t>{0});
    EXPECT_EQ(recorder.inputAtCall, std::vector<uint32_t>{0});
    EXPECT_EQ(inst.messages.shown, (std::vector<std::string>{kUnpackFailed, kEnding}));
}

TEST_F(UpdaterTest, UnpackedSizeThatCannotBeAllocatedEndsLikeADamagedPackage) {
    site_->ServeVersion("0201");
    ServePackage({{"tsbdj", "small"}});
    std::string package = TempDir::Read(site_->PackagePath());
    // Setting all four bytes of U to 0xFF gives 4 GiB - 1.
    for (int i = 4; i < 8; ++i) package[i] = char(0xFF);  // U = 4 GiB - 1
    site_->ServePackageBytes(package);
    Installation inst(true);
    inst.fakeLoader.Add(inst.dir + "/cps.kyl", {{"CCmps_GetNewOne", reinterpret_cast<void*>(&RecordingFactory)}});
    recorder = Recorder{};

    // Leave the process 1 GiB of address space to spare, so that 4 GiB
    // cannot be had whatever the machine's overcommit policy.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    long pages = 0;
    {
        // The first field of /proc/self/statm is the process's total size in pages.
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
    }
    rlimit tight = saved;
    // The limit is the current size plus 1 GiB. For example, 50,000 pages of 4096 bytes (about 205
    // MB) gives a limit of about 1.28 GiB, far below a 4 GiB allocation.
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    // Trying the same size directly shows whether the limit took effect. If not, the updater is
    // not run and the ASSERT below fails.
    void* probe = ::operator new(size_t(0xFFFFFFFFu), std::nothrow);
    bool limited = probe == nullptr;
    ::operator delete(probe);
    if (limited) Run(inst);
    // The limit is restored before the ASSERT, so a failure does not leave later cases short of
    // address space.
    setrlimit(RLIMIT_AS, &saved);
    ASSERT_TRUE(limited) << "the limit did not take";

    EXPECT_TRUE(recorder.resumes.empty());  // never reached the decompressor
    EXPECT_EQ(inst.messages.shown, (std::vector<std::string>{kUnpackFailed, kEnding}));
    EXPECT_EQ(inst.Listing(), std::vector<std::string>{"cps.kyl"});
}

// kMaxUnpackedSize itself passes the bound and reaches the decompressor, which then fails on the
// too-small stream; one more, or 0xFFFFFFFF, is refused before any call.
TEST_F(UpdaterTest, UnpackedSizeBeyondTheBoundIsRefusedBeforeAnythingIsAllocated) {
    site_->ServeVersion("0201");
    ServePackage({{"tsbdj", "small"}});
    const std::string package = TempDir::Read(site_->PackagePath());
    struct Case {
        uint32_t unpackedSize;
        bool reachesTheDecompressor;
    } cases[] = {{upd::kMaxUnpackedSize, true}, {upd::kMaxUnpackedSize + 1, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unpackedSize);
        std::string lying = package;
        // Writes U little-endian into bytes 4..7, so 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i) lying[4 + i] = char(uint8_t(c.unpackedSize >> (8 * i)));
        site_->ServePackageBytes(lying);
        Installation inst(true);
        inst.fakeLoader.Add(inst.dir + "/cps.kyl", {{"CCmps_GetNewOne", reinterpret_cast<void*>(&RecordingFactory)}});
        recorder = Recorder{};
        Run(inst);
        EXPECT_EQ(!recorder.resumes.empty(), c.reachesTheDecompressor);
        EXPECT_EQ(inst.messages.shown, (std::vector<std::string>{kUnpackFailed, kEnding}));
        EXPECT_EQ(inst.Listing(), std::vector<std::string>{"cps.kyl"});
    }
}

TEST_F(UpdaterTest, StartUpFailuresEndBeforeTheWindow) {
    struct Case {
        const char* name;
        std::function<void(Installation&)> prepare;
        const char* message;
    } cases[] = {
        {"installation folder missing",
         [](Installation& i) { i.profile.WriteString("Config", "InstallDir", i.dir + "/missing"); },
         "Registry information is incorrect.\nplease reinstall.(23)"},
        {"no cps.kyl", [](Installation& i) { unlink(i.File("cps.kyl").c_str()); },
         "ファイルが壊れています。\nインストールし直して下さい。(1)"},
        {"cps.kyl is not a library", [](Installation& i) { std::ofstream(i.File("cps.kyl")) << "not a library"; },
         "ファイルが壊れています。\nインストールし直して下さい。(1)"},
        {"no factory", [](Installation& i) { i.fakeLoader.Add(i.dir + "/cps.kyl", {}); },
         "ファイルが壊れています。\nインストールし直して下さい。(2)"},
        {"factory gives no object",
         [](Installation& i) {
             i.fakeLoader.Add(i.dir + "/cps.kyl", {{"CCmps_GetNewOne", reinterpret_cast<void*>(&NullFactory)}});
         },
         "メモリが足りません。\nパソコンを再起動してください。"},
    };
    // A current version is served, so a case that wrongly reached the window would open the
    // console and fail the shell check.
    site_->ServeVersion("0200");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the cases that need a chosen symbol table use the fake loader. The others go
        // through dlopen on a real, missing or non-library file.
        bool fake = std::string(c.name) == "no factory" || std::string(c.name) == "factory gives no object";
        Installation inst(fake);
        c.prepare(inst);
        auto app = Run(inst);
        // Every start-up failure returns 0 without running the window, after exactly one message
        // and no kEnding.
        EXPECT_EQ(lastResult_, 0);
        EXPECT_EQ(app->dialogRuns, 0);
        EXPECT_EQ(inst.messages.shown, std::vector<std::string>{c.message});
        EXPECT_TRUE(inst.shell.opened.empty());
    }
}

TEST_F(UpdaterTest, SecondUpdaterIsRefused) {
    site_->ServeVersion("0200");
    Installation inst;
    Installation second;
    std::unique_ptr<ProbeUpdater> inner;
    auto app = std::make_unique<ProbeUpdater>(inst.platform, "127.0.0.1", site_->service->Port());
    // The second starts while the first's window is open, on the same
    // mutex folder.
    second.platform.mutexFolder = inst.runtime.Path();
    // Runs while the first updater holds the instance mutex in its window, so the second one,
    // using the same mutex folder, must be refused.
    app->insideWindow = [&] {
        inner = std::make_unique<ProbeUpdater>(second.platform, "127.0.0.1", site_->service->Port());
        EXPECT_EQ(inner->InitInstance(), 0);
    };
    // The first still finishes normally: the version is current, so it returns 1 and launches its
    // console.
    EXPECT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(second.messages.shown, std::vector<std::string>{"すでに実行中です。"});
    EXPECT_EQ(inner->dialogRuns, 0);
    EXPECT_TRUE(second.shell.opened.empty());
    EXPECT_EQ(inst.shell.opened, std::vector<std::string>{inst.dir + "/tsbdj"});
}
