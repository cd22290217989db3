#include "TsbdjApp.h"

#include <csignal>
#include <new>

#include "PlatformNames.h"
#include "TsbdjDlg.h"

CTsbdjApp::CTsbdjApp(plat::Platform& p, ConsoleBackends& b)
    : platform(p),
      backends(b),
      featuredSongs(p.messages, p.clock),
      backgroundSongs(p.messages, p.clock),
      effects(p.messages, b.resources),
      source(p.clock, p.messages),
      instanceMutex(p.mutexFolder) {}

CTsbdjApp::~CTsbdjApp() {
    delete[] mixBuffer;
    instanceMutex.Close();
}

bool CTsbdjApp::InitInstance() {
    // Sockets need no start-up here; a peer that closes must never kill the
    // program, so a broken pipe is an error code, not a signal.
    signal(SIGPIPE, SIG_IGN);
    // Nor must a file-size limit: a recording that reaches it fails like one
    // on a full disk, and the broadcast goes on.
    signal(SIGXFSZ, SIG_IGN);

    if (!LoadSettings(settings, platform.profile, platform.shell, platform.messages, platform.executablePath))
        return false;

    if (!instanceMutex.Create(plat::kInstanceMutex)) {
        platform.messages.Show("すでに実行中です。", plat::Buttons::Ok, plat::Icon::Warning);
        return false;
    }

    if (HandOverStagedFiles()) {
        StartUpdater();
        instanceMutex.Close();
        return false;
    }

    switch (RunVersionCheck()) {
        case 1:
            StartUpdater();
            instanceMutex.Close();
            return false;
        case -1:
            instanceMutex.Close();
            return false;
        default:
            break;
    }

    mixBuffer = new (std::nothrow) int16_t[kMixBufferBytes / 2];
    if (!mixBuffer) {
        // Without its working buffer the mixer cannot run at all.
        platform.messages.Show("メモリが不足しています。", plat::Buttons::Ok, plat::Icon::Error);
        instanceMutex.Close();
        return false;
    }
    RunConsole();
    delete[] mixBuffer;
    mixBuffer = nullptr;
    SaveSettings();
    instanceMutex.Close();
    return false;
}

// A staged file is always complete: the updater writes it under a hidden
// temporary name, flushes it and only then renames it to its staged name.
bool CTsbdjApp::HandOverStagedFiles() {
    const std::pair<const char*, const char*> pairs[] = {
        {plat::kStagedDecompressorLib, plat::kDecompressorLib},
        {plat::kStagedUpdaterExe, plat::kUpdaterExe},
    };
    bool staged = false;
    for (const auto& [newName, oldName] : pairs) {
        std::string newFile = settings.installDir + newName;
        std::string oldFile = settings.installDir + oldName;
        if (!platform.shell.FileExists(newFile)) continue;
        staged = true;
        platform.shell.SetNormalAttributes(oldFile);
        for (int attempt = 0; attempt < kUpdateTries; ++attempt) {
            // An old file that is already gone counts as deleted, so that a
            // staged file with no predecessor is still put in place.
            if (platform.shell.DeleteFile(oldFile) || !platform.shell.FileExists(oldFile)) {
                platform.shell.RenameFile(newFile, oldFile);
                break;
            }
            platform.clock.Sleep(kUpdateRetryMs);
        }
    }
    return staged;
}

void CTsbdjApp::StartUpdater() { platform.shell.Open(settings.installDir + plat::kUpdaterExe); }

int CTsbdjApp::RunVersionCheck() {
    int code = versionCheck ? versionCheck() : plat::kIdOk;
    if (code == 6) return 1;
    if (code == plat::kIdCancel) {
        platform.messages.Show("プログラムを終了します。", plat::Buttons::Ok, plat::Icon::None);
        return -1;
    }
    return 0;
}

bool CTsbdjApp::PumpMessages() { return plat::PumpMessages(); }

void CTsbdjApp::ApplyQuality() {
    settings.ApplyQuality();
    if (mainWindow) mainWindow->ShowQuality(settings.QualityText());
}

void CTsbdjApp::OpenSound() {
    if (input) return;
    SoundBackends sound = backends.openSound();
    input.emplace(sound.endpoints, sound.waveIn, sound.mixer, platform.messages, platform.clock);
    monitor.emplace(sound.monitorOutput, platform.messages);
}

void CTsbdjApp::SaveSettings() { ::SaveSettings(settings, platform.profile); }

bool CTsbdjApp::OpenEncoder() {
    Mp3Encoder::Setup setup{uint32_t(input->SampleRate()), settings.sampleRate, settings.channelMode,
                            settings.bitrateKbps};
    return encoder.Open(setup, settings.installDir, platform.libraries, platform.shell) != 0;
}

int CTsbdjApp::RunConsole() {
    CTsbdjDlg dialog(*this);
    mainWindow = &dialog;
    int code = dialog.DoModal();
    mainWindow = nullptr;
    return code;
}
