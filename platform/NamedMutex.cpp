#include "NamedMutex.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

namespace {

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home && *home) return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The user's runtime folder; without one, the user's cache folder, which
// no other user can create files in (a fixed name in the shared temporary
// folder could be taken first by anyone).
std::string UserLockFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return runtime;
    const char* cache = getenv("XDG_CACHE_HOME");
    std::string folder = (cache && *cache) ? cache : HomeFolder() + "/.cache";
    mkdir(folder.c_str(), 0700);
    return folder;
}

}  // namespace

NamedMutex::NamedMutex(std::string folder) : folder_(std::move(folder)) {
    if (folder_.empty()) folder_ = UserLockFolder();
}

NamedMutex::~NamedMutex() { Close(); }

std::string NamedMutex::LockPath(const std::string& name) const {
    std::string path = folder_;
    if (path.empty() || path.back() != '/') path += '/';
    return path + name + ".lock";
}

bool NamedMutex::Create(const std::string& name) {
    Close();
    int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void NamedMutex::Close() {
    if (fd_ >= 0) {
        close(fd_);  // releases the flock
        fd_ = -1;
    }
}

}  // namespace plat
