// The updater program: real platform back-ends around the application object.
#include <QApplication>

#include "PlatformNames.h"
#include "QtMessageBox.h"
#include "Resources.h"
#include "ServiceConfig.h"
#include "UpdaterApp.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    qapp.setApplicationName(names::kUpdaterExe);
    InitImageResources();

    std::string exe = plat::ExecutablePath();
    plat::SystemClock clock;
    plat::IniProfile profile(names::kCompanyKey, plat::BaseName(exe));
    plat::SystemShell shell;
    plat::QtMessageBox messages("Tsubame DJ");
    plat::DlLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, exe, {}};

    CUpdaterApp app(platform, service::kWebHost, 80);
    app.InitInstance();
    return 0;
}
