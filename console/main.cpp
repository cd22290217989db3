// The console program: real platform back-ends around the application object.
#include <QApplication>

#include "PlatformNames.h"
#include "QtMessageBox.h"
#include "Resources.h"
#include "TsbdjApp.h"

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

    CTsbdjApp app(platform);
    app.InitInstance();
    return 0;
}
