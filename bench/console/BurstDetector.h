// Finds the test signal's bursts in an MP3 stream as it arrives: decodes it
// frame by frame and notes, for each frame in which a burst begins, when
// the bytes that completed it arrived. The same detector serves a listener
// of the server and the tap in front of it, so that both figures mean the
// same frame. One owner thread.
#pragma once
#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace onair {

class BurstDetector {
public:
    BurstDetector();
    ~BurstDetector();
    BurstDetector(const BurstDetector&) = delete;
    BurstDetector& operator=(const BurstDetector&) = delete;

    // Bytes of the stream that arrived at `arrived` (Now()); returns the
    // onsets they completed (arrival times).
    std::vector<double> Feed(const uint8_t* bytes, size_t length, double arrived);
    uint64_t Frames() const { return frames_; }

private:
    mpg123_handle* decoder_;
    int quietFrames_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace onair
