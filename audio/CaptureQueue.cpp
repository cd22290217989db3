#include "CaptureQueue.h"

#include <cstring>

void CaptureQueue::KeepOnlyNewest(bool on) {
    if (keepOnlyNewest_.load(std::memory_order_relaxed) == on) return;
    std::lock_guard lock(trimming_);
    keepOnlyNewest_.store(on, std::memory_order_release);
    // Trimmed deliveries never fill the queue; a flag left from before must
    // not drop the first deliveries on air.
    if (on) full_.store(false, std::memory_order_release);
}

void CaptureQueue::DropAllBut(Block* newest) {
    // Only this side removes while trimming, and it holds `trimming_`: the
    // blocks before the newest are its own to free.
    for (Block* b = list_.Snapshot().head; b && b != newest;) {
        Block* next = b->next;
        list_.Remove(b);
        b = next;
    }
}

uint32_t CaptureQueue::Take(bool onAir, uint32_t samplesPerChunk, int16_t* out, uint32_t maxSamples) {
    if (KeepsOnlyNewest()) return 0;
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
