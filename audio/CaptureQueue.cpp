#include "CaptureQueue.h"

#include <cstring>

uint32_t CaptureQueue::Take(bool onAir, uint32_t samplesPerChunk, int16_t* out, uint32_t maxSamples) {
    CBlockList::View view = list_.Snapshot();
    if (view.count < 2) return 0;
    if (!onAir) {
        for (Block* b = view.head; b != view.tail;) {
            Block* next = b->next;
            list_.Remove(b);
            b = next;
        }
        return 0;
    }
    uint64_t outside = uint64_t(view.totalBytes) - view.tail->length;
    if (outside < uint64_t(samplesPerChunk) * 2) return 0;

    uint32_t taken = 0;
    Block* block = view.head;
    while (block != view.tail && taken < maxSamples) {
        uint32_t available = (block->length - block->position) / 2;
        uint32_t n = available < maxSamples - taken ? available : maxSamples - taken;
        memcpy(out + taken, block->data + block->position, size_t(n) * 2);
        taken += n;
        block->position += n * 2;
        Block* next = block->next;
        if (block->length - block->position < 2) {
            list_.Remove(block);  // read to its end (an odd last byte is no sample)
            block = next;
        } else {
            break;  // maxSamples reached inside this block
        }
    }
    return taken;
}
