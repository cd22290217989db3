#include "FrameDelivery.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "FrameHeader.h"

namespace {

// The frame that starts at `p`, or 0 bytes when the word there is not a
// usable Layer III frame header.
uint32_t FrameAt(const uint8_t* data, uint32_t p) {
    uint32_t word = FrameHeaderWord(data + p);
    if (!IsLayer3Frame(word)) return 0;
    return ParseFrameHeader(word).frameLength;
}

// Where the whole frames of data[from, end) end: the offset after the last
// frame that lies wholly before `end`, walking as the sending does.
uint32_t WholeFramesEnd(const uint8_t* data, uint32_t from, uint32_t end) {
    uint32_t at = from, whole = from;
    while (at + 4 <= end) {
        uint32_t length = FrameAt(data, at);
        if (length < 4) {
            ++at;
            continue;
        }
        if (length > end - at) break;
        at += length;
        whole = at;
    }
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

void FailRecording(net::CStreamSource& source) {
    source.recordFailed = true;
    source.recordFailureUntold = true;
}

// Appends data[from, count) to the recording, opening it first. The file is
// written through its descriptor, without stdio's buffer, so that a failed
// write is seen at the block that failed and the file can be cut back to
// whole frames.
void Record(net::CStreamSource& source, const uint8_t* data, uint32_t from, uint32_t count) {
    const std::string& path = source.settings.recordFilePath;
    if (!source.recordFile) source.recordFile = fopen(path.c_str(), "ab");
    if (!source.recordFile) return FailRecording(source);
    int fd = fileno(source.recordFile);
    off_t start = lseek(fd, 0, SEEK_END);
    uint32_t written = start < 0 ? 0 : WriteAll(fd, data + from, count - from);
    if (start >= 0 && written == count - from) return;

    FailRecording(source);
    if (start < 0) return;  // nothing written: what is there stays
    off_t keep = start + off_t(WholeFramesEnd(data, from, from + written) - from);
    if (ftruncate(fd, keep) != 0) return;  // cannot be cut back: kept as it is
    if (keep > 0) return;  // stays open, written no more, offered at the stop
    // Nothing was recorded before the failure: no empty file is left.
    fclose(source.recordFile);
    source.recordFile = nullptr;
    unlink(path.c_str());
}

}  // namespace

int TakeRecordFailure(net::CStreamSource& source) {
    if (!source.recordFailureUntold) return 0;
    source.recordFailureUntold = false;
    return 1;
}

std::string RecordFileMessage(const std::string& path) {
    const char* at = strstr(kRecordFileMessage, "%s");
    std::string text(kRecordFileMessage, at);
    text += path;
    text += at + 2;
    return text;
}

int DeliverEncoded(net::CStreamSource& source, const uint8_t* data, uint32_t count) {
    net::CSockClient& connection = source.connection;
    if (!connection.writable || connection.socket == -1 || count < 4) return 0;

    uint32_t p = 0;
    while (p + 4 <= count && !IsLayer3Frame(FrameHeaderWord(data + p))) ++p;
    if (p + 4 > count) return 1;  // no frame: taken, neither written nor sent

    if (source.settings.recordEnabled && !source.recordFailed) Record(source, data, p, count);

    while (p + 4 <= count) {
        uint32_t length = FrameAt(data, p);
        if (length < 4) {
            ++p;
            continue;
        }
        // A frame cut off by the end of the block goes out as far as it
        // reaches, as it went into the recording: never read past the block.
        if (length > count - p) length = count - p;
        if (!connection.SetSendData(data + p, length)) return 0;
        p += length;
    }
    return 1;
}

int EndLostBroadcast(net::CStreamSource& source) {
    int wasOpen = source.CloseRecording();
    source.Disconnect();
    return wasOpen;
}
