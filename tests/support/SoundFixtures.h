// Small helpers shared by the sound tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "CaptureQueue.h"

namespace soundtest {

// Every 16-bit sample queued, in order, taken off the queue. While the
// capture side runs (`whileCapturing`), its newest block may still be being
// filled: it is left for a later call, as the mixer leaves it. Taking it
// would free a block the capture side is writing into.
inline std::vector<int16_t> Drain(CaptureQueue& q, bool whileCapturing = false) {
    std::vector<int16_t> all;
    CBlockList& list = q.List();
    for (;;) {
        const CBlockList::View view = list.Snapshot();
        Block* b = view.head;
        if (!b || (whileCapturing && b == view.tail)) break;
        const size_t n = (b->length - b->position) / 2;
        size_t at = all.size();
        all.resize(at + n);
        memcpy(all.data() + at, b->data + b->position, n * 2);
        list.Remove(b);
    }
    return all;
}
inline std::vector<int16_t> DrainWhileCapturing(CaptureQueue& q) { return Drain(q, true); }

inline std::vector<uint8_t> Samples16(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

}  // namespace soundtest
