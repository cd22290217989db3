// The shell and the file system as the programs use them: "open" a file,
// folder, web page or program, and the few file operations of the update
// hand-over.
#pragma once
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace plat {

class IShell {
public:
    virtual ~IShell() = default;
    // Opens `target` with the verb "open": an executable file is started
    // detached with no arguments, anything else (a URL, a folder, a document)
    // goes to the desktop's default handler. Returns false when nothing could
    // be started. User-interface thread.
    virtual bool Open(const std::string& target) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool DirectoryExists(const std::string& path) = 0;
    // Clears read-only so that the file can be replaced.
    virtual bool SetNormalAttributes(const std::string& path) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
    virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
};

// POSIX file calls; Open starts programs with posix_spawn and hands the rest
// to xdg-open.
class SystemShell : public IShell {
public:
    bool Open(const std::string& target) override;
    bool FileExists(const std::string& path) override;
    bool DirectoryExists(const std::string& path) override;
    bool SetNormalAttributes(const std::string& path) override;
    bool DeleteFile(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
};

// Test shell: records every Open instead of starting anything, does the file
// operations for real, and refuses the deletions the original system refuses:
// a read-only file (by its mode bits, so that it holds for root too) and
// chosen paths (a file that another program keeps open there).
class RecordingShell final : public SystemShell {
public:
    bool Open(const std::string& target) override {
        opened.push_back(target);
        return openResult;
    }
    bool DeleteFile(const std::string& path) override {
        deleteAttempts.push_back(path);
        if (lockedFiles.count(path) || IsReadOnly(path)) return false;
        return SystemShell::DeleteFile(path);
    }

    std::vector<std::string> opened;
    std::vector<std::string> deleteAttempts;
    std::set<std::string> lockedFiles;
    bool openResult = true;

private:
    static bool IsReadOnly(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
    }
};

}  // namespace plat
