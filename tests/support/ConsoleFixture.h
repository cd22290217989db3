// A console window on fakes for the sound devices, with the real encoder
// library, the program's own sounds and a scripted message box.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

#include "Clock.h"
#include "FakeClock.h"
#include "FakeConsoleBackends.h"
#include "MemoryProfile.h"
#include "Resources.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "TsbdjApp.h"
#include "TsbdjDlg.h"

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitImageResources();
        // The installation folder is the build's, where the encoder library is.
        profile.WriteString("Config", "InstallDir", TSBDJ_BIN_DIR);
        profile.WriteString("Record", "folder", records.Path() + "/");
        profile.WriteString("Program", "name", "深夜のラジオ");
        profile.WriteString("Server", "id", "dj01");
        ASSERT_TRUE(LoadSettings(app.settings, profile, shell, messages, "/x/tsbdj"));
        app.mixBuffer = new int16_t[CTsbdjApp::kMixBufferBytes / 2];
    }

    // Builds the window without its modal loop.
    std::unique_ptr<CTsbdjDlg> Open() {
        auto dlg = std::make_unique<CTsbdjDlg>(app);
        app.mainWindow = dlg.get();
        dlg->Create();
        dlg->show();
        QApplication::processEvents();
        return dlg;
    }

    void TearDown() override { app.mainWindow = nullptr; }

    TempDir records;
    TempDir runtime;
    // The capture thread paces itself with this clock while the tests move it.
    plat::FakeClock clock{1000, plat::FakeClock::OnSleep::WaitForReal};
    plat::MemoryProfile profile;
    plat::RecordingShell shell;
    plat::ScriptedMessageBox messages;
    plat::DlLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, "/x/tsbdj", runtime.Path()};
    FakeConsoleBackends fakes;
    CTsbdjApp app{platform, fakes.backends};
};

