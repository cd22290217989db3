// A system-wide named mutex shared by the console and the updater: an
// exclusive flock on "<folder>/<name>.lock" in a folder that belongs to the
// user alone. The lock is released by the kernel when the process ends, so
// a crash never leaves it stale.
#pragma once
#include <string>

namespace plat {

class NamedMutex {
public:
    // `folder` empty: the user's runtime folder ($XDG_RUNTIME_DIR), else the
    // user's cache folder ($XDG_CACHE_HOME, else ~/.cache).
    explicit NamedMutex(std::string folder = {});
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Returns true when this process now holds the mutex; false when another
    // holder exists or the lock file cannot be made (both mean: do not run).
    bool Create(const std::string& name);
    void Close();
    bool IsHeld() const { return fd_ >= 0; }
    std::string LockPath(const std::string& name) const;

private:
    std::string folder_;
    int fd_ = -1;
};

}  // namespace plat
