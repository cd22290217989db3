#include "NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

NamedMutex::NamedMutex(std::string folder) : folder_(std::move(folder)) {
    if (folder_.empty()) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        folder_ = (runtime && *runtime) ? runtime : "/tmp";
    }
}

NamedMutex::~NamedMutex() { Close(); }

std::string NamedMutex::LockPath(const std::string& name) const {
    std::string path = folder_;
    if (path.empty() || path.back() != '/') path += '/';
    if (path == "/tmp/") path += "uid" + std::to_string(getuid()) + "-";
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
