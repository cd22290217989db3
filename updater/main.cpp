// The updater program: real platform back-ends around the application object.
#include <QApplication>

#include "PlatformNames.h"
#include "Resources.h"
#include "ServiceConfig.h"
#include "SystemPlatform.h"
#include "UpdaterApp.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    qapp.setApplicationName(plat::kUpdaterExe);
    InitImageResources();

    plat::SystemPlatform system;

    CUpdaterApp app(system.platform, plat::kWebHost, 80);
    app.InitInstance();
    return 0;
}
