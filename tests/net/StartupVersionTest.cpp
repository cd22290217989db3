// Start-up with the real version check against the local service: the
// current version reaches the console, another one starts the updater
// without showing the console, and no answer ends the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FakeConsoleBackends.h"
#include "Peers.h"
#include "TempDir.h"
#include "TsbdjApp.h"
#include "VersionCheck.h"
#include "WinVersionCheck.h"

namespace {

class ProbeApp : public CTsbdjApp {
public:
    using CTsbdjApp::CTsbdjApp;
    int consoleRuns = 0;

protected:
    int RunConsole() override {
        ++consoleRuns;
        return 2;
    }
};

class StartupVersion : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(site.File("tsdjinstall").c_str(), 0755);
        profile.WriteString("Config", "InstallDir", install.Path());
        ASSERT_TRUE(service.Ok());
    }

    std::unique_ptr<ProbeApp> Run() {
        auto app = std::make_unique<ProbeApp>(platform, fakes.backends);
        uint16_t port = service.Port();
        app->versionCheck = [this, port] { return RunVersionCheckDialog(clock, messages, "127.0.0.1", port); };
        EXPECT_FALSE(app->InitInstance());
        return app;
    }

    TempDir site;
    peers::LocalService service{site.Path()};
    TempDir install;
    TempDir runtime;
    plat::FakeClock clock;
    plat::MemoryProfile profile;
    plat::RecordingShell shell;
    plat::ScriptedMessageBox messages;
    plat::FakeLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, "/nonexistent/tsbdj", runtime.Path()};
    FakeConsoleBackends fakes;
};

}  // namespace

TEST_F(StartupVersion, CurrentVersionReachesTheConsole) {
    site.Write("tsdjinstall/_tsdj.version.txt", "0200\r\n");
    auto app = Run();
    EXPECT_EQ(app->consoleRuns, 1);
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StartupVersion, AnotherVersionStartsTheUpdaterWithoutTheConsole) {
    site.Write("tsdjinstall/_tsdj.version.txt", "0201\r\n");
    auto app = Run();
    EXPECT_EQ(app->consoleRuns, 0);
    EXPECT_EQ(shell.opened, std::vector<std::string>{install.Path() + "/updater"});
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(app->instanceMutex.IsHeld());
}

TEST_F(StartupVersion, NoAnswerEndsTheProgramAfterBothMessages) {
    auto app = Run();  // no version text: fifteen answers of 404
    EXPECT_EQ(app->consoleRuns, 0);
    EXPECT_TRUE(shell.opened.empty());
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0], net::kCommunicationFailedText);
    EXPECT_EQ(messages.shown[1], "プログラムを終了します。");
    EXPECT_EQ(clock.Sleeps(), 15);
}
