/*
 * Appends each chunk to pending_, then scans it: a word that is no Layer III header skips one
 * byte, a whole frame goes to the sink, and a partial frame waits; consumed bytes are then erased.
 */
#include "FrameCutter.h"

#include "FrameHeader.h"

namespace service {

void FrameCutter::Feed(const uint8_t* bytes, size_t length, const Sink& sink) {
    pending_.append(reinterpret_cast<const char*>(bytes), length);
    size_t at = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(pending_.data());
    while (pending_.size() - at >= 4) {
        uint32_t word = FrameHeaderWord(data + at);
        if (!IsLayer3Frame(word)) {
            ++at;
            ++skipped_;
            continue;
        }
        uint32_t frameLength = ParseFrameHeader(word).frameLength;
        if (pending_.size() - at < frameLength) break;
        sink(data + at, frameLength);
        at += frameLength;
    }
    pending_.erase(0, at);
}

}  // namespace service
