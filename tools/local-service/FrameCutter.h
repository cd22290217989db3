// Cuts a byte stream of MPEG audio into whole frames. The console sends
// whole frames, but TCP keeps no boundaries: the gateway sends a server only
// whole frames, so that after an outage it resumes on a frame's first byte.
// Bytes that start no Layer III frame are skipped (and counted) until one
// does. One owner thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace service {

class FrameCutter {
public:
    using Sink = std::function<void(const uint8_t* frame, size_t length)>;
    // Appends `length` bytes and hands every frame they complete to `sink`.
    void Feed(const uint8_t* bytes, size_t length, const Sink& sink);
    uint64_t Skipped() const { return skipped_; }

private:
    std::string pending_;
    uint64_t skipped_ = 0;
};

}  // namespace service
