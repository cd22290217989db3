#include "UpdaterApp.h"

#include <csignal>

#include "Decompressor.h"
#include "InstallFolder.h"
#include "PlatformNames.h"
#include "UpdateCheck.h"
#include "UpdaterDlg.h"

CUpdaterApp::CUpdaterApp(plat::Platform& p, std::string host, uint16_t port)
    : platform(p), instanceMutex(p.mutexFolder), host_(std::move(host)), port_(port) {}

CUpdaterApp::~CUpdaterApp() { instanceMutex.Close(); }

int CUpdaterApp::InitInstance() {
    // A peer that closes must never kill the program: a broken pipe is an
    // error code, not a signal.
    signal(SIGPIPE, SIG_IGN);
    // Nor a file-size limit: a file that reaches it fails to be written like
    // one on a full disk, and the old files stay.
    signal(SIGXFSZ, SIG_IGN);
    plat::IMessageBox& messages = platform.messages;

    if (!plat::FindInstallDir(installDir, platform.profile, platform.shell, messages, platform.executablePath))
        return 0;

    if (!instanceMutex.Create(plat::kInstanceMutex)) {
        messages.Show(kAlreadyRunningText, plat::Buttons::Ok, plat::Icon::Warning);
        return 0;
    }

    void* library = platform.libraries.Load(installDir + plat::kDecompressorLib);
    if (!library) {
        messages.Show(kLibraryMissingText, plat::Buttons::Ok, plat::Icon::Error);
        instanceMutex.Close();
        return 0;
    }
    auto factory = reinterpret_cast<DecompressorFactory>(platform.libraries.Symbol(library, kDecompressorFactoryName));
    if (!factory) {
        messages.Show(kFactoryMissingText, plat::Buttons::Ok, plat::Icon::Error);
        instanceMutex.Close();
        return 0;
    }
    decompressor = factory();
    if (!decompressor) {
        messages.Show(kNoMemoryText, plat::Buttons::Ok, plat::Icon::Error);
        instanceMutex.Close();
        return 0;
    }

    int result = RunDialog();
    if (result == upd::kCheckCurrent) {
        // Started while we still hold the mutex; the console takes it once
        // it has come up, after we have let go.
        platform.shell.Open(installDir + plat::kConsoleExe);
    } else if (result == upd::kCheckFailed) {
        messages.Show(kEndingText, plat::Buttons::Ok, plat::Icon::None);
    }
    instanceMutex.Close();
    return result;
}

int CUpdaterApp::RunDialog() {
    upd::CUpdateCheck check(platform.clock, platform.messages, platform.shell, *decompressor, installDir, host_, port_);
    CupdaterDlg dialog(check);
    return dialog.DoModal();
}
