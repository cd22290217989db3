#include "Recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FrameHeader.h"

namespace {

// Where the whole frames of data[0, end) end: the offset after the last
// frame that lies wholly before `end`, walking as the sending does.
uint32_t WholeFramesEnd(const uint8_t* data, uint32_t end) {
    uint32_t at = 0, whole = 0;
    for (uint32_t length; (length = NextLayer3Frame(data, end, at)) != 0 && length <= end - at; at += length)
        whole = at + length;
    return whole;
}

// Bytes written of `size`: fewer when the file system refused the rest
// (full, too large, read-only).
uint32_t WriteAll(int fd, const uint8_t* data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

}  // namespace

std::string RecordFileMessage(const std::string& path) {
    const char* at = strstr(kRecordFileMessage, "%s");
    std::string text(kRecordFileMessage, at);
    text += path;
    text += at + 2;
    return text;
}

Recording::~Recording() { Close(); }

void Recording::Fail() {
    failed_ = true;
    failureUntold_ = true;
}

void Recording::Append(const uint8_t* frames, uint32_t count) {
    if (path_.empty() || failed_) return;
    if (fd_ == -1) fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd_ == -1) return Fail();
    off_t start = lseek(fd_, 0, SEEK_END);
    uint32_t written = start < 0 ? 0 : WriteAll(fd_, frames, count);
    if (start >= 0 && written == count) return;

    Fail();
    if (start < 0) return;  // nothing written: what is there stays
    off_t keep = start + off_t(WholeFramesEnd(frames, written));
    if (ftruncate(fd_, keep) != 0) return;  // cannot be cut back: kept as it is
    if (keep > 0) return;  // stays open, written no more, offered at the stop
    // Nothing was recorded before the failure: no empty file is left.
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

int Recording::Close() {
    failed_ = false;
    failureUntold_ = false;
    if (fd_ == -1) return 0;
    close(fd_);
    fd_ = -1;
    return 1;
}

int Recording::TakeFailure() {
    if (!failureUntold_) return 0;
    failureUntold_ = false;
    return 1;
}
