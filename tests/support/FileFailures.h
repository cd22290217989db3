// Real file-system failures for the tests of what happens when a write
// cannot be done: a folder nobody can write into, and a limit on the size of
// every file this process writes. Both hold for root too, who ignores the
// permission bits: as root the folder is a read-only tmpfs mounted over it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// A folder under `parent` in which no file can be created. Ok() is false,
// with Why() saying so, when neither a read-only mount (root) nor the
// permission bits (anyone else) could make it so.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& parent) : path_(parent + "/read-only") {
        if (mkdir(path_.c_str(), 0755) != 0) {
            why_ = "mkdir: " + std::string(strerror(errno));
            return;
        }
        if (geteuid() == 0) {
            if (mount("tsbdj-test", path_.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") == 0)
                mounted_ = true;
            else
                why_ = "mount: " + std::string(strerror(errno));
        } else {
            chmod(path_.c_str(), 0555);
        }
        std::string probe = path_ + "/probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            ok_ = true;
            return;
        }
        close(fd);
        unlink(probe.c_str());
        if (why_.empty()) why_ = "the folder can still be written";
    }
    ~ReadOnlyFolder() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
        chmod(path_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
    bool ok_ = false;
};

// While it lives, no file this process (or a child it starts) writes may
// grow beyond `bytes`: a write that would is cut short, then fails with
// EFBIG. SIGXFSZ, which would end the process, is ignored meanwhile. Both
// are restored when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
    bool ok_ = false;
};
