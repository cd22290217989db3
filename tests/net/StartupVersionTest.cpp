// Start-up with the real version check against the local service: the
// current version reaches the console, another one starts the updater
// without showing the console, and no answer ends the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConsoleStartup.h"
#include "Peers.h"
#include "TempDir.h"
#include "VersionCheck.h"
#include "WinVersionCheck.h"

namespace {

class StartupVersion : public ::testing::Test, protected StartupRig {
protected:
    void SetUp() override {
        mkdir(site.File("tsdjinstall").c_str(), 0755);
        ASSERT_TRUE(service.Ok());
    }

    std::unique_ptr<ProbeApp> Run() {
        uint16_t port = service.Port();
        return RunStartup([this, port] { return RunVersionCheckDialog(clock, messages, "127.0.0.1", port); });
    }

    TempDir site;
    peers::LocalService service{site.Path()};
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
