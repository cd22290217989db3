// The capture queue: PCM from the capture thread to the mixer.
//
// Invariants: the capture side only appends at the tail (Deliver); the mixer
// on the user-interface thread only reads and removes blocks that are not
// the tail (Take). A block is filled completely before the next one is
// appended, so every block the mixer may read is complete. The list's lock
// covers links and counters; `full` is an atomic flag.
//
// Off air nothing is mixed, and the console's tick may sleep for minutes:
// the capture side then keeps only its newest block itself (KeepOnlyNewest),
// so that nothing piles up, and the mixer takes nothing. Switching that off
// waits for a delivery that is trimming, so that from then on only the
// mixer removes blocks again, and the first pass on air finds fresh sound.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "BlockList.h"

class CaptureQueue {
public:
    // At this many queued bytes deliveries are dropped until the mixer drains.
    static constexpr uint32_t kFillLimit = 1024000;  // 0xFA000
    // The most samples one mixer pass takes.
    static constexpr uint32_t kMaxSamplesPerPass = 882000;

    enum class Delivery { Queued, Dropped, OutOfMemory };

    CaptureQueue() { list_.EnableLocking(); }

    // Capture thread. Appends one block of `size` bytes and lets `fill(data)`
    // write all of it. While the queue is full the delivery is dropped
    // unread; the first delivery that finds the queue below the limit clears
    // the flag and is itself still dropped. Never blocks on the other thread
    // beyond the list's short lock.
    template <class Fill>
    Delivery Deliver(uint32_t size, Fill&& fill) {
        if (keepOnlyNewest_.load(std::memory_order_acquire)) {
            std::lock_guard lock(trimming_);
            if (keepOnlyNewest_.load(std::memory_order_relaxed)) {
                // A delivery that began before trimming may have raised the
                // flag after KeepOnlyNewest cleared it: nothing fills now.
                if (full_.load(std::memory_order_relaxed)) full_.store(false, std::memory_order_release);
                if (size == 0) return Delivery::Queued;
                Block* block = list_.Append(size);
                if (!block) return Delivery::OutOfMemory;
                fill(block->data);
                DropAllBut(block);
                return Delivery::Queued;
            }
        }
        if (full_.load(std::memory_order_acquire)) {
            if (list_.Snapshot().totalBytes < kFillLimit) full_.store(false, std::memory_order_release);
            return Delivery::Dropped;
        }
        if (size == 0) return Delivery::Queued;
        Block* block = list_.Append(size);
        if (!block) return Delivery::OutOfMemory;
        fill(block->data);
        if (list_.Snapshot().totalBytes >= kFillLimit) full_.store(true, std::memory_order_release);
        return Delivery::Queued;
    }

    // User-interface thread. While on, each delivery leaves its own block
    // alone in the queue and Take takes nothing. Turning it off returns once
    // no delivery is trimming any more.
    void KeepOnlyNewest(bool on);
    bool KeepsOnlyNewest() const { return keepOnlyNewest_.load(std::memory_order_acquire); }

    // User-interface thread, once per mixer pass. With fewer than two blocks
    // (or while the capture side keeps only its newest) nothing happens. Off air, every block but the newest is discarded.
    // On air, nothing is taken until the bytes outside the newest block reach
    // two bytes per sample of one encoder chunk (`samplesPerChunk`); then up
    // to `maxSamples` 16-bit samples are copied to `out` from the head,
    // blocks read to their end are removed and a part-read block keeps its
    // read offset in `position`. Returns the number of samples copied.
    uint32_t Take(bool onAir, uint32_t samplesPerChunk, int16_t* out, uint32_t maxSamples);

    bool IsFull() const { return full_.load(std::memory_order_acquire); }
    // Discards everything; only while the capture side is stopped.
    void Clear() {
        list_.Clear();
        full_.store(false);
    }
    CBlockList::View Snapshot() const { return list_.Snapshot(); }
    CBlockList& List() { return list_; }

private:
    // Capture side, holding `trimming_`: removes every block before `newest`.
    void DropAllBut(Block* newest);

    CBlockList list_;
    std::atomic<bool> full_{false};
    std::atomic<bool> keepOnlyNewest_{false};
    std::mutex trimming_;
};
