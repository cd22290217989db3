// The platform facilities one program uses, handed to its application object.
// The real program fills it with the system back-ends (SystemPlatform); tests
// fill it with fakes and temporary folders.
#pragma once
#include <string>

#include "Clock.h"
#include "Library.h"
#include "MessageBox.h"
#include "Profile.h"
#include "Shell.h"

namespace plat {

struct Platform {
    IClock& clock;
    IProfile& profile;
    IShell& shell;
    IMessageBox& messages;
    ILibraryLoader& libraries;
    // Full path of the running executable.
    std::string executablePath;
    // Folder of the named mutex's lock file; empty for the user's runtime folder.
    std::string mutexFolder;
};

// Full path of the running executable (/proc/self/exe).
std::string ExecutablePath();
// Base name of a path without its folder.
std::string BaseName(const std::string& path);

}  // namespace plat
