// The console program: real platform back-ends around the application object.
#include <QApplication>

#include "CaretBlinkTimeout.h"
#include "ConsoleBackends.h"
#include "DisplayConnection.h"
#include "PlatformNames.h"
#include "Resources.h"
#include "ServiceConfig.h"
#include "SoundResources.h"
#include "SoundSystem.h"
#include "SystemPlatform.h"
#include "TsbdjApp.h"
#include "WinVersionCheck.h"

int main(int argc, char** argv) {
    DisplayConnectionChoice lean;
    QApplication qapp(argc, argv);
    lean.Forget();
    qapp.setApplicationName(plat::kConsoleExe);
    InitImageResources();
    // Waiting before air, the focused programme name's caret would wake the
    // program twice a second for as long as it runs.
    plat::CaretBlinkTimeout caretBlink;

    plat::SystemPlatform system;

    // The sound back-end is chosen once, when the console window starts: the
    // sound server where one answers, ALSA otherwise.
    snd::SoundSystem sound;
    auto openSound = [&sound] {
        sound = snd::OpenSoundSystem();
        return SoundBackends{sound.endpoints.get(), *sound.waveIn, *sound.mixer, *sound.monitorOutput};
    };
    ConsoleBackends backends{openSound, ProgramResources()};

    CTsbdjApp app(system.platform, backends);
    app.versionCheck = [&] { return RunVersionCheckDialog(system.clock, system.messages, plat::kWebHost, 80); };
    app.InitInstance();
    return 0;
}
