// What the updater tests share: an installation folder holding the real
// cps.kyl, a web-site root served by the local service over HTTP on
// loopback, packages made by build/bin/mkupdate, and an updater whose window
// lets the test watch each check and press cancel.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Decompressor.h"
#include "FakeClock.h"
#include "FakeLibraryLoader.h"
#include "MemoryProfile.h"
#include "Peers.h"
#include "Platform.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "UpdateCheck.h"
#include "UpdatePackage.h"
#include "UpdaterApp.h"
#include "UpdaterDlg.h"

namespace updtest {

inline std::string Bin(const std::string& name) { return std::string(TSBDJ_BIN_DIR) + "/" + name; }

// Runs build/bin/mkupdate; true when it succeeded.
inline bool Mkupdate(const std::string& output, const std::vector<std::string>& nameEqualsFile) {
    std::string command = "'" + Bin("mkupdate") + "' '" + output + "'";
    for (const auto& arg : nameEqualsFile) command += " '" + arg + "'";
    command += " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// Bytes that do not pack away to nothing: mixed text and noise.
inline std::string SampleBytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = (i / 64) % 3 == 0 ? char(state >> 16) : char('a' + (state >> 16) % 20);
    }
    return out;
}

// The window with every position it was given recorded.
class RecordingDlg : public CupdaterDlg {
public:
    using CupdaterDlg::CupdaterDlg;
    void SetPosition(uint32_t position) override {
        positions.push_back(position);
        CupdaterDlg::SetPosition(position);
    }
    std::vector<uint32_t> positions;
};

// The updater with its window watched: every check's result and files are
// recorded, and the test may press cancel after a number of checks or do
// something of its own inside the window's run.
class ProbeUpdater : public CUpdaterApp {
public:
    using CUpdaterApp::CUpdaterApp;

    int dialogRuns = 0;
    int cancelAfterChecks = 1;
    std::vector<int> results;
    std::vector<std::vector<std::string>> written;
    std::vector<uint32_t> positions;
    bool heldMutexInWindow = false;
    std::function<void()> insideWindow;

protected:
    int RunDialog() override {
        ++dialogRuns;
        heldMutexInWindow = instanceMutex.IsHeld();
        if (insideWindow) insideWindow();
        upd::CUpdateCheck check(platform.clock, platform.messages, platform.shell, *decompressor, installDir, host_,
                                port_);
        RecordingDlg dialog(check);
        dialog.afterCheck = [&](int result) {
            results.push_back(result);
            written.push_back(check.written);
            if (result == upd::kCheckAgain && int(results.size()) >= cancelAfterChecks) dialog.SendCommand(plat::kCancelButton);
        };
        int code = dialog.DoModal();
        positions = dialog.positions;
        return code;
    }
};

// A web-site root served by one local service for the whole test binary.
class Site {
public:
    Site() {
        mkdir(root.File("tsdjinstall").c_str(), 0755);
        service = std::make_unique<peers::LocalService>(root.Path());
    }
    void ServeVersion(const std::string& text) const { root.Write("tsdjinstall/_tsdj.version.txt", text); }
    std::string PackagePath() const { return root.File("tsdjinstall/_tsdj.0200.upd"); }
    void ServePackageBytes(const std::string& bytes) const { root.Write("tsdjinstall/_tsdj.0200.upd", bytes); }
    void ServeNoPackage() const { unlink(PackagePath().c_str()); }
    // Requests for `path` logged since `from` (an earlier Log().size()).
    int Requests(const std::string& path, size_t from = 0) {
        std::string log = service->Log(300);
        int count = 0;
        for (size_t at = log.find("GET " + path, from); at != std::string::npos; at = log.find("GET " + path, at + 1))
            ++count;
        return count;
    }
    size_t LogSize() { return service->Log(100).size(); }

    TempDir root;
    std::unique_ptr<peers::LocalService> service;
};

// A suite whose cases share one site: starting the local service (and its
// Icecast) once per suite rather than once per case.
class SiteSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site_ = new Site; }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(site_->service->Ok()); }
    static inline Site* site_ = nullptr;
};

// One installation folder ("inst" inside a scratch folder, so that a name
// climbing out of it lands somewhere the test can look) with the real
// cps.kyl, and the platform of one updater run.
class Installation {
public:
    // `fakeLibraries`: cps.kyl is looked up in `fakeLoader` instead of dlopen.
    explicit Installation(bool fakeLibraries = false) : fakeLibraries_(fakeLibraries) {
        mkdir(dir.c_str(), 0755);
        std::filesystem::copy_file(Bin("cps.kyl"), dir + "/cps.kyl");
        profile.WriteString("Config", "InstallDir", dir);
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    // Names in the installation folder, sorted.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            names.push_back(std::filesystem::relative(e.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    bool fakeLibraries_;
    TempDir scratch;
    std::string dir = scratch.File("inst");
    TempDir runtime;
    plat::FakeClock clock;
    plat::MemoryProfile profile;
    plat::RecordingShell shell;
    plat::ScriptedMessageBox messages;
    plat::DlLibraryLoader libraries;
    plat::FakeLibraryLoader fakeLoader;
    plat::Platform platform{clock,
                            profile,
                            shell,
                            messages,
                            fakeLibraries_ ? static_cast<plat::ILibraryLoader&>(fakeLoader) : libraries,
                            "/nonexistent/updater",
                            runtime.Path()};
};

}  // namespace updtest
