/*
 * Implements CFileBatch as a two-phase write. Add first removes temporaries an earlier run left
 * for the same target, then writes the data whole into a fresh temporary beside it, copies the
 * target's permission bits and flushes it. Commit renames the staged temporaries onto their
 * targets in the order they were added, removes whatever was not renamed and then flushes each
 * folder that took a rename. staged_ holds only temporaries that are complete and not yet renamed,
 * and the destructor removes whatever is left in it.
 */
#include "FileBatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace upd {

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes what an interrupted run left under the temporary names of
// `target`, sparing the temporary files of this run (`own`).
void RemoveLeftovers(const std::string& target, const std::set<std::string>& own) {
    std::string folder = FolderOf(target);
    std::string prefix = BaseOf(TemporaryPrefix(target));
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name).rfind(prefix, 0) == 0) found.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : found)
        if (!own.count(folder + name)) unlink((folder + name).c_str());
}

// A new temporary file beside `target`, open for writing, or -1.
int CreateTemporary(const std::string& target, std::string* path) {
    // The process id together with the counter gives each call a new name; O_EXCL turns a clash
    // with an existing file into EEXIST, which is retried with the next counter value up to 100
    // times, while any other error returns -1 at once.
    static unsigned counter = 0;
    std::string prefix = TemporaryPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = prefix + std::to_string(getpid()) + "-" + std::to_string(++counter);
        int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const uint8_t* data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 would loop forever, so it counts as a failure, as a disk that is
        // full does.
        if (n <= 0) return false;
        done += uint32_t(n);
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string TemporaryPrefix(const std::string& target) {
    return FolderOf(target) + "." + BaseOf(target) + ".updating-";
}

CFileBatch::~CFileBatch() { RemoveStaged(); }

void CFileBatch::RemoveStaged() {
    for (const Staged& s : staged_) unlink(s.temporary.c_str());
    staged_.clear();
}

bool CFileBatch::Add(const std::string& target, const uint8_t* data, uint32_t size) {
    std::set<std::string> own;
    for (const Staged& s : staged_) own.insert(s.temporary);
    RemoveLeftovers(target, own);
    std::string temporary;
    int fd = CreateTemporary(target, &temporary);
    if (fd < 0) return false;
    struct stat old {};
    bool ok = true;
    // Only the permission bits of a regular file are copied; when the target does not exist the
    // temporary keeps 0755 less the umask.
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, data, size) && fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is never leaked, and a failing close
    // also fails the add.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    staged_.push_back({temporary, target});
    return true;
}

bool CFileBatch::Commit() {
    std::set<std::string> folders;
    bool ok = true;
    size_t i = 0;
    for (; i < staged_.size(); ++i) {
        if (rename(staged_[i].temporary.c_str(), staged_[i].target.c_str()) != 0) {
            ok = false;
            break;
        }
        committed.push_back(staged_[i].target);
        folders.insert(FolderOf(staged_[i].target));
    }
    // For example, with three staged files where the second rename fails, i is 1: the first entry
    // is dropped, RemoveStaged unlinks the second and third temporaries, and committed holds only
    // the first target.
    staged_.erase(staged_.begin(), staged_.begin() + long(i));
    RemoveStaged();
    // The renames themselves reach the disk.
    for (const std::string& folder : folders) SyncFolder(folder);
    return ok;
}

}  // namespace upd
