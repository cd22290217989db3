// The console program: real platform back-ends around the application object.
#include <QApplication>

#include "ConsoleBackends.h"
#include "PlatformNames.h"
#include "QtMessageBox.h"
#include "Resources.h"
#include "ServiceConfig.h"
#include "SoundResources.h"
#include "SoundSystem.h"
#include "TsbdjApp.h"
#include "WinVersionCheck.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    qapp.setApplicationName(names::kConsoleExe);
    InitImageResources();

    std::string exe = plat::ExecutablePath();
    plat::SystemClock clock;
    plat::IniProfile profile(names::kCompanyKey, plat::BaseName(exe));
    plat::SystemShell shell;
    plat::QtMessageBox messages("Tsubame DJ");
    plat::DlLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, exe, {}};

    // The sound back-end is chosen once: the sound server where one answers,
    // ALSA otherwise.
    snd::SoundSystem sound = snd::OpenSoundSystem();
    ConsoleBackends backends{sound.endpoints.get(), *sound.waveIn, *sound.mixer, *sound.monitorOutput,
                             ProgramResources()};

    CTsbdjApp app(platform, backends);
    app.versionCheck = [&] { return RunVersionCheckDialog(clock, messages, service::kWebHost, 80); };
    app.InitInstance();
    return 0;
}
