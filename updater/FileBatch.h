// Writing the files of one package so that no interruption (a full disk, a
// file-size limit, the updater killed, the power lost) ever leaves a file
// cut short under a name the programs use. Each file is first written whole
// under a temporary name beside its target and flushed to disk; only when
// every file of the package is there are they renamed onto their targets,
// in package order. A staged "_updater" or "_cps.kyl" therefore exists only
// complete, which is how the console's hand-over knows it may take it.
//
// Temporary names are hidden: "." + the target's name + ".updating-" and a
// suffix. What an interrupted run left behind under them is removed the
// next time a file of the same name is written. User-interface thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace upd {

class CFileBatch {
public:
    CFileBatch() = default;
    // Removes every temporary file that was not put in place.
    ~CFileBatch();
    CFileBatch(const CFileBatch&) = delete;
    CFileBatch& operator=(const CFileBatch&) = delete;

    // Writes `size` bytes to a new temporary file beside `target` and flushes
    // it to disk. The file gets the target's permissions when the target
    // exists, else rwxr-xr-x less the umask (a new file may be a program).
    // False when it cannot be created or written whole; nothing of it stays.
    bool Add(const std::string& target, const uint8_t* data, uint32_t size);

    // Renames every temporary file onto its target, in the order added, and
    // flushes the folders. False at the first rename that fails: the files
    // before it are in place, the rest are removed.
    bool Commit();

    // The targets put in place by Commit, in order.
    std::vector<std::string> committed;

private:
    struct Staged {
        std::string temporary;
        std::string target;
    };
    void RemoveStaged();

    std::vector<Staged> staged_;
};

// The temporary names of `target` start with this.
std::string TemporaryPrefix(const std::string& target);

}  // namespace upd
