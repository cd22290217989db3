// The updater and the console together: a package carrying a new updater
// and a new cps.kyl is written by the updater under the staged names, and
// the next console start puts them in place, starts the new updater and
// ends. Also: a running console keeps the updater out.
#include <fstream>

#include "FakeConsoleBackends.h"
#include "NamedMutex.h"
#include "PlatformNames.h"
#include "TsbdjApp.h"
#include "UpdaterFixture.h"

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
