#include "InstallFolder.h"

namespace plat {

std::string DefaultInstallDir(const std::string& executablePath) {
    // Programs here carry no extension, so the folder is what precedes the
    // file name.
    size_t slash = executablePath.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool FindInstallDir(std::string& dir, IProfile& profile, IShell& shell, IMessageBox& messages,
                    const std::string& executablePath) {
    dir = profile.GetString("Config", "InstallDir", DefaultInstallDir(executablePath));
    if (dir.empty() || dir.back() != '/') dir += '/';
    if (!shell.DirectoryExists(dir)) {
        messages.Show(kInstallDirMessage, Buttons::Ok, Icon::Error);
        return false;
    }
    return true;
}

}  // namespace plat
