// The installation folder both programs work in: the profile's
// Config/InstallDir, by default the folder of the running executable.
// User-interface thread (it may show a message).
#pragma once
#include <string>

#include "MessageBox.h"
#include "Profile.h"
#include "Shell.h"

namespace plat {

inline constexpr const char* kInstallDirMessage = "Registry information is incorrect.\nplease reinstall.(23)";

// The folder of the running executable with a trailing '/'.
std::string DefaultInstallDir(const std::string& executablePath);

// Puts the installation folder, with a trailing '/', into `dir`. False,
// after showing kInstallDirMessage, when that folder does not exist.
bool FindInstallDir(std::string& dir, IProfile& profile, IShell& shell, IMessageBox& messages,
                    const std::string& executablePath);

}  // namespace plat
