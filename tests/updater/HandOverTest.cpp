// The updater and the console together: a package carrying a new updater
// and a new cps.kyl is written by the updater under the staged names, and
// the next console start puts them in place, starts the new updater and
// ends. Also: a running console keeps the updater out, and an update cut
// short (a write that fails part-way, an updater killed mid-write) leaves an
// installation that starts and completes the update at its next round.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>

#include "FakeClock.h"
#include "FakeConsoleBackends.h"
#include "FakeLibraryLoader.h"
#include "FileFailures.h"
#include "MemoryProfile.h"
#include "NamedMutex.h"
#include "PlatformNames.h"
#include "ScriptedMessageBox.h"
#include "TsbdjApp.h"
#include "UpdaterFixture.h"
#include "XzDecompressor.h"

using namespace updtest;

namespace {

class ConsoleProbe : public CTsbdjApp {
public:
    using CTsbdjApp::CTsbdjApp;
    int consoleRuns = 0;
    std::function<void()> insideConsole;

protected:
    int RunConsole() override {
        ++consoleRuns;
        if (insideConsole) insideConsole();
        return 2;
    }
};

// The console's platform over the same installation folder and mutex folder.
struct ConsoleSide {
    explicit ConsoleSide(const Installation& inst) : mutexFolder(inst.runtime.Path()) {
        profile.WriteString("Config", "InstallDir", inst.dir);
    }
    std::string mutexFolder;
    plat::FakeClock clock;
    plat::MemoryProfile profile;
    plat::RecordingShell shell;
    plat::ScriptedMessageBox messages;
    plat::FakeLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, "/nonexistent/tsbdj", mutexFolder};
    FakeConsoleBackends fakes;
};

class HandOverTest : public SiteSuite {};

}  // namespace

TEST_F(HandOverTest, StagedUpdaterAndLibraryReachTheirPlacesAtTheNextConsoleStart) {
    const std::string newUpdater = TempDir::Read(Bin("updater"));
    const std::string newLibrary = TempDir::Read(Bin("cps.kyl"));
    ASSERT_FALSE(newUpdater.empty());
    site_->ServeVersion("0201\r\n");
    ASSERT_TRUE(Mkupdate(site_->PackagePath(),
                         {"_updater=" + Bin("updater"), "_cps.kyl=" + Bin("cps.kyl"), "tsbdj=" + Bin("mkupdate")}));

    Installation inst;
    std::ofstream(inst.File("updater")) << "old updater";

    // The updater writes the staged files and, a self-update pending, starts
    // the console at once.
    ProbeUpdater updater(inst.platform, "127.0.0.1", site_->service->Port());
    updater.cancelAfterChecks = 5;
    EXPECT_EQ(updater.InitInstance(), 1);
    EXPECT_EQ(updater.results, std::vector<int>{1});
    EXPECT_EQ(inst.shell.opened, std::vector<std::string>{inst.dir + "/tsbdj"});
    EXPECT_TRUE(TempDir::Read(inst.File("_updater")) == newUpdater);
    EXPECT_TRUE(TempDir::Read(inst.File("_cps.kyl")) == newLibrary);
    EXPECT_EQ(TempDir::Read(inst.File("updater")), "old updater");
    EXPECT_EQ(access(inst.File("_updater").c_str(), X_OK), 0);

    // The console's next start renames both, starts the new updater and ends.
    ConsoleSide side(inst);
    ConsoleProbe console(side.platform, side.fakes.backends);
    EXPECT_FALSE(console.InitInstance());
    EXPECT_EQ(console.consoleRuns, 0);
    EXPECT_EQ(side.shell.opened, std::vector<std::string>{inst.dir + "/updater"});
    EXPECT_TRUE(side.messages.shown.empty());
    EXPECT_TRUE(TempDir::Read(inst.File("updater")) == newUpdater);
    EXPECT_TRUE(TempDir::Read(inst.File("cps.kyl")) == newLibrary);
    EXPECT_FALSE(std::filesystem::exists(inst.File("_updater")));
    EXPECT_FALSE(std::filesystem::exists(inst.File("_cps.kyl")));
    EXPECT_EQ(access(inst.File("updater").c_str(), X_OK), 0);

    // The library now in place is one the started updater can use.
    plat::DlLibraryLoader loader;
    void* library = loader.Load(inst.File("cps.kyl"));
    ASSERT_NE(library, nullptr);
    auto factory = reinterpret_cast<DecompressorFactory>(loader.Symbol(library, "CCmps_GetNewOne"));
    ASSERT_NE(factory, nullptr);
    Decompressor* d = factory();
    ASSERT_NE(d, nullptr);
    d->Release();

    // With the version current again, the started updater hands straight back.
    site_->ServeVersion("0200\r\n");
    inst.shell.opened.clear();
    ProbeUpdater again(inst.platform, "127.0.0.1", site_->service->Port());
    EXPECT_EQ(again.InitInstance(), 1);
    EXPECT_EQ(inst.shell.opened, std::vector<std::string>{inst.dir + "/tsbdj"});
}

TEST_F(HandOverTest, RunningConsoleKeepsTheUpdaterOut) {
    site_->ServeVersion("0201");
    Installation inst;
    ConsoleSide side(inst);
    ConsoleProbe console(side.platform, side.fakes.backends);
    std::unique_ptr<ProbeUpdater> updater;
    console.insideConsole = [&] {
        updater = std::make_unique<ProbeUpdater>(inst.platform, "127.0.0.1", site_->service->Port());
        EXPECT_EQ(updater->InitInstance(), 0);
    };
    console.InitInstance();
    ASSERT_EQ(console.consoleRuns, 1);
    EXPECT_EQ(inst.messages.shown, std::vector<std::string>{"すでに実行中です。"});
    EXPECT_EQ(updater->dialogRuns, 0);
    EXPECT_TRUE(inst.shell.opened.empty());
    // Once the console has ended, the updater may run.
    inst.messages.shown.clear();
    site_->ServeVersion("0200");
    ProbeUpdater after(inst.platform, "127.0.0.1", site_->service->Port());
    EXPECT_EQ(after.InitInstance(), 1);
    EXPECT_TRUE(inst.messages.shown.empty());
}

namespace {

// A progress bar nobody sees.
struct NoProgress final : upd::IProgress {
    void SetRange(uint32_t, uint32_t) override {}
    void SetPosition(uint32_t) override {}
};

// One update check of the installation in a child process whose files may
// not grow beyond `limit` bytes; the kernel stops the write that crosses it
// and the child is killed there, as by a power cut or the task manager.
// True when it died that way.
bool KilledMidWrite(Installation& inst, uint16_t port, rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
        rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        // SIGKILL, not the signal's own core dump.
        signal(SIGXFSZ, [](int) { raise(SIGKILL); });
        Decompressor* decompressor = NewXzDecompressor();
        upd::CUpdateCheck check(inst.clock, inst.messages, inst.shell, *decompressor, inst.dir + "/", "127.0.0.1",
                                port);
        NoProgress progress;
        _exit(check.Run(progress));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

TEST_F(HandOverTest, AnUpdateCutShortLeavesAWorkingInstallationAndTheNextRoundCompletesIt) {
    const std::string newUpdater = TempDir::Read(Bin("updater"));
    const std::string newLibrary = TempDir::Read(Bin("cps.kyl"));
    const std::string newConsole = SampleBytes(300000, 11);
    ASSERT_GT(newUpdater.size(), 1000000u);
    ASSERT_LT(newLibrary.size(), 200000u);
    TempDir sources;
    site_->ServeVersion("0201\r\n");
    ASSERT_TRUE(Mkupdate(site_->PackagePath(), {"_cps.kyl=" + Bin("cps.kyl"),
                                                "tsbdj=" + sources.Write("tsbdj", newConsole),
                                                "_updater=" + Bin("updater")}));
    const std::string oldUpdater = "old updater";
    const std::string oldConsole = "old console";
    const std::string oldLibrary = TempDir::Read(Bin("cps.kyl"));

    struct Case {
        const char* name;
        bool killed;
        rlim_t limit;  // the library fits; the console, or the new updater too, does not
    } cases[] = {
        {"a write fails part-way in the console", false, 200000},
        {"a write fails part-way in the new updater", false, 1000000},
        {"killed while writing the console", true, 200000},
        {"killed while writing the new updater", true, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        std::ofstream(inst.File("updater")) << oldUpdater;
        std::ofstream(inst.File("tsbdj")) << oldConsole;
        auto installedAsBefore = [&] {
            EXPECT_TRUE(TempDir::Read(inst.File("updater")) == oldUpdater);
            EXPECT_TRUE(TempDir::Read(inst.File("tsbdj")) == oldConsole);
            EXPECT_TRUE(TempDir::Read(inst.File("cps.kyl")) == oldLibrary);
            EXPECT_FALSE(std::filesystem::exists(inst.File("_updater")));
            EXPECT_FALSE(std::filesystem::exists(inst.File("_cps.kyl")));
        };

        if (c.killed) {
            ASSERT_TRUE(KilledMidWrite(inst, site_->service->Port(), c.limit));
        } else {
            ProbeUpdater updater(inst.platform, "127.0.0.1", site_->service->Port());
            {
                FileSizeLimit limit(c.limit);
                ASSERT_TRUE(limit.Ok());
                EXPECT_EQ(updater.InitInstance(), 2);
            }
            EXPECT_EQ(inst.messages.shown, (std::vector<std::string>{"ファイルが作成できません。", "プログラムを終了します。"}));
            // Nothing the failed round wrote is left.
            EXPECT_EQ(inst.Listing(), (std::vector<std::string>{"cps.kyl", "tsbdj", "updater"}));
        }
        installedAsBefore();

        // The console still starts, as it was.
        {
            ConsoleSide side(inst);
            ConsoleProbe console(side.platform, side.fakes.backends);
            EXPECT_FALSE(console.InitInstance());
            EXPECT_EQ(console.consoleRuns, 1);
            EXPECT_TRUE(side.shell.opened.empty());
            EXPECT_TRUE(side.messages.shown.empty());
        }
        installedAsBefore();

        // The next round writes everything, and the console's next start
        // puts the new updater and library in place.
        inst.messages.shown.clear();
        ProbeUpdater again(inst.platform, "127.0.0.1", site_->service->Port());
        EXPECT_EQ(again.InitInstance(), 1);
        EXPECT_TRUE(inst.messages.shown.empty());
        ConsoleSide side(inst);
        ConsoleProbe console(side.platform, side.fakes.backends);
        EXPECT_FALSE(console.InitInstance());
        EXPECT_EQ(console.consoleRuns, 0);
        EXPECT_EQ(side.shell.opened, std::vector<std::string>{inst.dir + "/updater"});
        EXPECT_TRUE(TempDir::Read(inst.File("updater")) == newUpdater);
        EXPECT_TRUE(TempDir::Read(inst.File("cps.kyl")) == newLibrary);
        EXPECT_TRUE(TempDir::Read(inst.File("tsbdj")) == newConsole);
        EXPECT_EQ(access(inst.File("updater").c_str(), X_OK), 0);
        // Whatever the killed round left behind went with this one.
        EXPECT_EQ(inst.Listing(), (std::vector<std::string>{"cps.kyl", "tsbdj", "updater"}));
    }
}

TEST_F(HandOverTest, SelfUpdateNamesInAnyCaseAreWrittenUnderTheNamesTheConsoleLooksFor) {
    const std::string newUpdater = TempDir::Read(Bin("updater"));
    const std::string newLibrary = TempDir::Read(Bin("cps.kyl"));
    site_->ServeVersion("0201");
    ASSERT_TRUE(Mkupdate(site_->PackagePath(), {"_UPDATER=" + Bin("updater"), "_Cps.Kyl=" + Bin("cps.kyl")}));
    Installation inst;
    std::ofstream(inst.File("updater")) << "old updater";
    ProbeUpdater updater(inst.platform, "127.0.0.1", site_->service->Port());
    EXPECT_EQ(updater.InitInstance(), 1);
    EXPECT_EQ(inst.Listing(), (std::vector<std::string>{"_cps.kyl", "_updater", "cps.kyl", "updater"}));

    ConsoleSide side(inst);
    ConsoleProbe console(side.platform, side.fakes.backends);
    EXPECT_FALSE(console.InitInstance());
    EXPECT_EQ(side.shell.opened, std::vector<std::string>{inst.dir + "/updater"});
    EXPECT_TRUE(TempDir::Read(inst.File("updater")) == newUpdater);
    EXPECT_TRUE(TempDir::Read(inst.File("cps.kyl")) == newLibrary);
    EXPECT_EQ(inst.Listing(), (std::vector<std::string>{"cps.kyl", "updater"}));

    // The round ends: the started updater finds the version current.
    site_->ServeVersion("0200");
    inst.shell.opened.clear();
    ProbeUpdater again(inst.platform, "127.0.0.1", site_->service->Port());
    EXPECT_EQ(again.InitInstance(), 1);
    EXPECT_EQ(inst.shell.opened, std::vector<std::string>{inst.dir + "/tsbdj"});
}
