// CBlockList: a doubly linked list of heap blocks with a running count of
// blocks and bytes. It carries PCM (the capture queue, decoded songs, the
// echo delay line), encoder output and the socket library's buffers. What a
// block's bytes and its position mean belongs to the list's user.
//
// Threads: a list belongs to one thread, except the capture queue, which
// calls EnableLocking(). Then the capture thread only appends at the tail,
// the user-interface thread only reads and removes blocks that are not the
// tail, and both read the links and counters only through Snapshot(). The
// lock covers the links and counters for a few pointer updates, never the
// copying of data.
#pragma once
#include <cstdint>
#include <mutex>

struct Block {
    Block* previous;   // toward the head; null at the head
    Block* next;       // toward the tail; null at the tail
    uint8_t* data;     // exactly `length` bytes, not initialised on creation
    uint32_t length;   // never 0
    uint32_t position; // user's cursor: read offset (PCM) or filled bytes (output, text)
};

class CBlockList {
public:
    CBlockList() { Init(); }
    ~CBlockList() { Clear(); }
    CBlockList(const CBlockList&) = delete;
    CBlockList& operator=(const CBlockList&) = delete;

    void Init();
    // Appends a block of `size` uninitialised bytes at the tail. Returns null
    // and changes nothing for size 0 or when memory runs out.
    Block* Append(uint32_t size);
    // Unlinks and frees a block of this list.
    void Remove(Block* block);
    void Clear();
    // Makes the list one block holding all its bytes in order: whole blocks,
    // or with `usePositions` each block's first `position` bytes; with
    // `addPositions` the new block's position is the sum of the old ones;
    // with `terminate` a 0 byte follows the data (not counted in position).
    // When the joined size is 0 or cannot be allocated the list is left as
    // it was, so no data is lost.
    void Join(bool addPositions, bool usePositions, bool terminate);
    uint32_t SumPositions() const;

    // Turns on the lock for a list shared by two threads (the capture queue).
    void EnableLocking() { locking_ = true; }

    struct View {
        Block* head;
        Block* tail;
        int32_t count;
        uint32_t totalBytes;
    };
    // A consistent reading of the links and counters. Blocks from `head` up
    // to but excluding `tail` stay stable while only this thread removes.
    View Snapshot() const;

    Block* head;
    Block* tail;
    int32_t count;
    uint32_t totalBytes;

private:
    void Lock() const {
        if (locking_) mutex_.lock();
    }
    void Unlock() const {
        if (locking_) mutex_.unlock();
    }

    bool locking_ = false;
    mutable std::mutex mutex_;
};
