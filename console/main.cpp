// The console program: real platform back-ends around the application object.
#include <QApplication>

#include "ConsoleBackends.h"
#include "PlatformNames.h"
#include "Resources.h"
#include "ServiceConfig.h"
#include "SoundResources.h"
#include "SoundSystem.h"
#include "SystemPlatform.h"
#include "TsbdjApp.h"
#include "WinVersionCheck.h"

int main(int argc, char** argv) {
    // On X the window's pixels go to the server through the socket, not
    // shared memory: with shared memory every repaint of a place the server
    // may still be reading (the air time, 33 times a second) first waits for
    // a round trip to the server. A small rectangle through the socket costs
    // less than that wait and its wake-ups.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication qapp(argc, argv);
    qapp.setApplicationName(plat::kConsoleExe);
    InitImageResources();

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
