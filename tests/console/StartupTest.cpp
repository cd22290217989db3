/*
 * Drives console start-up through StartupRig, which provides a temporary install folder, a runtime
 * folder for named mutexes, a memory profile, a recording shell, a scripted message box and a test
 * clock. RunStartup returns the app, so each test can see how far start-up got.
 * Underscore-prefixed staged files replace their originals, and staging either pair leads to the
 * updater being launched instead of the console. The version check's end code picks between the
 * console, the updater or an exit message. Only runs that open the console save settings.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ConsoleStartup.h"
#include "MutexHolder.h"
#include "NamedMutex.h"

namespace {

class Startup : public ::testing::Test, protected StartupRig {};

// A mix buffer and the instance mutex exist while the console runs; afterwards the buffer is gone,
// the mutex is released and the settings have been saved.
TEST_F(Startup, NormalRunOpensTheConsoleThenSavesAndReleases) {
    auto app = RunStartup();
    EXPECT_EQ(app->consoleRuns, 1);
    EXPECT_TRUE(app->hadMixBuffer);
    EXPECT_TRUE(app->heldMutex);
    EXPECT_EQ(app->mixBuffer, nullptr);
    EXPECT_FALSE(app->instanceMutex.IsHeld());
    EXPECT_NE(profile.writeLog.find("Quality/channel;"), std::string::npos);
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Startup, BothStagedPairsAreReplacedAndTheUpdaterStarted) {
    install.Write("_cps.kyl", "new library");
    install.Write("cps.kyl", "old library");
    install.Write("_updater", "new updater");
    std::string old = install.Write("updater", "old updater");
    // Even a read-only old file must be replaced.
    chmod(old.c_str(), 0444);  // read-only is cleared first
    auto app = RunStartup();
    EXPECT_EQ(TempDir::Read(Install("cps.kyl")), "new library");
    EXPECT_EQ(TempDir::Read(Install("updater")), "new updater");
    EXPECT_FALSE(shell.FileExists(Install("_cps.kyl")));
    EXPECT_FALSE(shell.FileExists(Install("_updater")));
    // shell.opened records each launch. Here the updater is started from the install folder, and
    // the console never opens.
    EXPECT_EQ(shell.opened, std::vector<std::string>{install.Path() + "/updater"});
    EXPECT_EQ(app->consoleRuns, 0);
    EXPECT_FALSE(app->instanceMutex.IsHeld());
    // The empty writeLog shows no save took place.
    EXPECT_EQ(profile.writeLog, "");  // the update path does not save
}

TEST_F(Startup, OnlyTheLibraryStagedStillStartsTheUpdater) {
    for (bool oldPresent : {true, false}) {
        SCOPED_TRACE(oldPresent ? "old library present" : "no old library");
        shell.opened.clear();
        install.Write("_cps.kyl", "new library");
        if (oldPresent) install.Write("cps.kyl", "old library");
        auto app = RunStartup();
        EXPECT_EQ(TempDir::Read(Install("cps.kyl")), "new library");
        EXPECT_FALSE(shell.FileExists(Install("_cps.kyl")));
        EXPECT_EQ(shell.opened, std::vector<std::string>{install.Path() + "/updater"});
        EXPECT_EQ(app->consoleRuns, 0);
        // Removing the result keeps the next pass, which has no old library, clean.
        shell.DeleteFile(Install("cps.kyl"));
    }
}

TEST_F(Startup, LockedOldFileIsTriedFiveTimesAndLeft) {
    install.Write("_updater", "new updater");
    install.Write("updater", "old updater");
    // Every delete of the old updater fails.
    shell.lockedFiles.insert(Install("updater"));
    uint32_t before = clock.Now();
    auto app = RunStartup();
    EXPECT_EQ(shell.deleteAttempts.size(), 5u);
    // The test clock moves 5000 ms across the five attempts. Both files are left as they were, but
    // the updater is still launched.
    EXPECT_EQ(clock.Now() - before, 5000u);
    EXPECT_EQ(TempDir::Read(Install("updater")), "old updater");
    EXPECT_EQ(TempDir::Read(Install("_updater")), "new updater");
    EXPECT_EQ(shell.opened, std::vector<std::string>{install.Path() + "/updater"});
    EXPECT_EQ(app->consoleRuns, 0);
}

// An end code of 1 opens the console, 6 launches the updater, and 2 shows the exit message and
// does neither. Settings are saved only when the console ran.
TEST_F(Startup, VersionCheckResults) {
    struct Case {
        const char* name;
        int endCode;
        bool console;
        bool updater;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"current", 1, true, false, {}},
        {"another version", 6, false, true, {}},
        {"failed", 2, false, false, {"プログラムを終了します。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.opened.clear();
        messages.shown.clear();
        // RunStartup takes the version check as a callable that returns its end code.
        auto app = RunStartup([&] { return c.endCode; });
        EXPECT_EQ(app->consoleRuns, c.console ? 1 : 0);
        EXPECT_EQ(!shell.opened.empty(), c.updater);
        EXPECT_EQ(messages.shown, c.messages);
        EXPECT_EQ(profile.writeLog.empty(), !c.console);
        EXPECT_FALSE(app->instanceMutex.IsHeld());
    }
}

TEST_F(Startup, NothingBeforeTheConsoleWindowTouchesTheSoundServer) {
    // A second instance, an update hand-over, a refused version: none of
    // them may wait for a sound server, which can hang for seconds.
    {
        // Another process holds the console's named mutex in the same runtime folder.
        MutexHolderProcess first(runtime.Path(), "TsubameDJ");
        ASSERT_TRUE(first.Held());
        RunStartup();
        EXPECT_EQ(messages.shown, std::vector<std::string>{"すでに実行中です。"});
    }
    RunStartup([] { return 6; });  // another version
    RunStartup([] { return 2; });  // refused
    install.Write("_updater", "new updater");
    RunStartup();
    // The two launches come from the another-version run and the staged updater. The refused run
    // launches nothing.
    EXPECT_EQ(shell.opened.size(), 2u);
    // Nor does start-up itself: the console window opens the sound (the
    // probe stands in for the window here).
    shell.DeleteFile(Install("_updater"));
    EXPECT_EQ(RunStartup()->consoleRuns, 1);
    // soundOpens counts every opening of the sound, so zero means start-up itself never opened it.
    EXPECT_EQ(fakes.soundOpens, 0);
}

TEST_F(Startup, MissingInstallationFolderStops) {
    profile.WriteString("Config", "InstallDir", install.Path() + "/missing");
    auto app = RunStartup();
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Registry information is incorrect.\nplease reinstall.(23)"});
    EXPECT_EQ(app->consoleRuns, 0);
    plat::NamedMutex probe(runtime.Path());
    EXPECT_TRUE(probe.Create("TsubameDJ"));  // never taken
}

TEST_F(Startup, SecondProcessIsRefused) {
    // The first instance: another process holding the console's mutex.
    MutexHolderProcess first(runtime.Path(), "TsubameDJ");
    ASSERT_TRUE(first.Held());
    auto app = RunStartup();
    EXPECT_EQ(messages.shown, std::vector<std::string>{"すでに実行中です。"});
    EXPECT_EQ(app->consoleRuns, 0);
    EXPECT_EQ(profile.writeLog, "");
    // Once the other process releases the mutex, a new start-up can take it.
    first.Release();
    messages.shown.clear();
    EXPECT_EQ(RunStartup()->consoleRuns, 1);  // the first has ended
}

}  // namespace
