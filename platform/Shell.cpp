/*
 * Implements the shell over POSIX calls. Open starts an executable file directly with posix_spawn;
 * anything else goes to xdg-open, or to gio open, whichever is installed first. The existence
 * checks use stat, and the attribute, delete and rename operations map onto chmod, unlink and
 * rename.
 */
#include "Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace plat {
namespace {

bool Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session: the started program outlives us and gets no signals
    // meant for our terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // args[0] is used as a path, so posix_spawn does not search PATH; the child's pid is neither
    // kept nor waited for.
    int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool SystemShell::Open(const std::string& target) {
    if (IsExecutableFile(target)) return Spawn({target});
    // xdg-open takes the target alone, while gio needs the subcommand "open" before it.
    for (const char* opener : {"/usr/bin/xdg-open", "/usr/bin/gio"}) {
        if (access(opener, X_OK) != 0) continue;
        if (std::string(opener) == "/usr/bin/gio") return Spawn({opener, "open", target});
        return Spawn({opener, target});
    }
    return false;
}

bool SystemShell::FileExists(const std::string& path) {
    struct stat st{};
    // Anything that is not a folder counts, devices and sockets included.
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SystemShell::DirectoryExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SystemShell::SetNormalAttributes(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return false;
    // Only the owner's write bit is added; every other mode bit stays as it was.
    return chmod(path.c_str(), st.st_mode | S_IWUSR) == 0;
}

bool SystemShell::DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool SystemShell::RenameFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace plat
