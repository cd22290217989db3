// The running program's facilities: the system back-ends, with the profile
// named after the executable, as both programs set them up in main().
#pragma once
#include <string>

#include "Platform.h"
#include "PlatformNames.h"
#include "QtMessageBox.h"

namespace plat {

struct SystemPlatform {
    std::string executable = ExecutablePath();
    SystemClock clock;
    IniProfile profile{plat::kCompanyKey, BaseName(executable)};
    SystemShell shell;
    QtMessageBox messages{plat::kProductName};
    DlLibraryLoader libraries;
    Platform platform{clock, profile, shell, messages, libraries, executable, {}};
};

}  // namespace plat
