// Start-up of the console program over fakes: an installation folder named
// in the profile, a private folder for the named mutex, fake sound back-ends,
// and the console window replaced by a probe that records what it found.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "FakeClock.h"
#include "FakeConsoleBackends.h"
#include "FakeLibraryLoader.h"
#include "MemoryProfile.h"
#include "Platform.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "TsbdjApp.h"

class ProbeApp : public CTsbdjApp {
public:
    using CTsbdjApp::CTsbdjApp;
    int consoleRuns = 0;
    bool hadMixBuffer = false;
    bool heldMutex = false;

protected:
    int RunConsole() override {
        ++consoleRuns;
        hadMixBuffer = mixBuffer != nullptr;
        heldMutex = instanceMutex.IsHeld();
        return 2;
    }
};

struct StartupRig {
    StartupRig() { profile.WriteString("Config", "InstallDir", install.Path()); }

    std::string Install(const std::string& name) const { return install.Path() + "/" + name; }

    // Runs start-up to its end (the program never goes on to a message
    // loop of its own); returns the application for inspection.
    std::unique_ptr<ProbeApp> RunStartup(std::function<int()> versionCheck = {}) {
        profile.writeLog.clear();
        auto app = std::make_unique<ProbeApp>(platform, fakes.backends);
        app->versionCheck = std::move(versionCheck);
        EXPECT_FALSE(app->InitInstance());
        return app;
    }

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
