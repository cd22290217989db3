// Recording: a broadcast's recording file, the one place that opens, appends
// to and closes it. Frame delivery appends every block of frames it sends, so
// the file is a byte-exact copy of what went out.
//
// The file is written through its descriptor, without stdio's buffer, so
// that a failed write is seen at the block that failed. A recording that
// cannot be created or written ends there for this broadcast: the file is
// cut back to the whole frames written before the failed write (and removed
// when that leaves it empty), nothing more is written until Close, and
// TakeFailure reports it once. Nothing is shown here: the console tells the
// user outside its tick, so that the ticks behind a message box go on
// sending.
//
// User-interface thread only (the console tick).
#pragma once
#include <cstdint>
#include <string>
#include <utility>

// Shown, with the full path, when the recording file cannot be created or
// written.
inline constexpr const char* kRecordFileMessage = "ファイルを作成できません。\n%s";

// kRecordFileMessage with `path` in it.
std::string RecordFileMessage(const std::string& path);

class Recording {
public:
    Recording() = default;
    // Closes the file.
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Where this broadcast's frames go, folder included; empty: nothing is
    // recorded. Set before the broadcast's first block; the file is opened
    // for binary append by the first Append.
    void SetPath(std::string path) { path_ = std::move(path); }
    const std::string& Path() const { return path_; }

    // Appends `count` bytes of MPEG audio frames (the last one may be cut
    // off by the end of its block). Does nothing without a path or once
    // this broadcast's recording has failed.
    void Append(const uint8_t* frames, uint32_t count);
    // 1 when a file was open (it is now closed), else 0. Ends the recording
    // of a broadcast: a failure of it is forgotten, so that the next
    // broadcast records (and reports a failure) afresh.
    int Close();
    // 1 once after this broadcast's recording failed, then 0 until the next
    // failure of a later broadcast.
    int TakeFailure();
    // A file is open (it was created and is being written).
    bool IsOpen() const { return fd_ != -1; }

private:
    void Fail();

    std::string path_;
    int fd_ = -1;
    bool failed_ = false;          // nothing more is written until Close
    bool failureUntold_ = false;  // TakeFailure has yet to report it
};
