// Small helpers shared by the sound tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "CaptureQueue.h"

namespace soundtest {

// Every 16-bit sample queued, in order (the queue is left empty).
inline std::vector<int16_t> Drain(CaptureQueue& q) {
    std::vector<int16_t> all;
    CBlockList& list = q.List();
    while (Block* b = list.Snapshot().head) {
        const size_t n = (b->length - b->position) / 2;
        size_t at = all.size();
        all.resize(at + n);
        memcpy(all.data() + at, b->data + b->position, n * 2);
        list.Remove(b);
    }
    return all;
}

inline std::vector<uint8_t> Samples16(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

}  // namespace soundtest
