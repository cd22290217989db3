/*
 * Implements the locked block list: Append allocates outside the lock and links at the tail under
 * it, while Remove unlinks under the lock and frees afterwards. Clear removes from the head and
 * then resets the counters. Join builds one new tail block from all the others and removes them
 * head first. SumPositions walks the links without taking the lock.
 */
#include "BlockList.h"

#include <cstring>
#include <new>

void CBlockList::Init() {
    head = nullptr;
    tail = nullptr;
    count = 0;
    totalBytes = 0;
}

// Both allocations happen before Lock, so a failure leaves the list untouched and the lock covers
// only the link updates.
Block* CBlockList::Append(uint32_t size) {
    if (size == 0) return nullptr;
    Block* block = new (std::nothrow) Block{};
    if (!block) return nullptr;
    block->data = new (std::nothrow) uint8_t[size];
    if (!block->data) {
        delete block;
        return nullptr;
    }
    block->length = size;
    block->position = 0;
    block->next = nullptr;

    Lock();
    block->previous = tail;
    if (tail) tail->next = block;
    tail = block;
    if (!head) head = block;
    totalBytes += size;
    ++count;
    Unlock();
    return block;
}

void CBlockList::Remove(Block* block) {
    if (!block) return;
    Lock();
    if (block->previous) block->previous->next = block->next;
    else head = block->next;
    if (block->next) block->next->previous = block->previous;
    else tail = block->previous;
    // Clamped at 0 so a counter smaller than the block cannot wrap around.
    totalBytes = block->length > totalBytes ? 0 : totalBytes - block->length;
    if (count > 0) --count;
    Unlock();
    // The memory is freed after Unlock, keeping the other thread's wait short.
    delete[] block->data;
    delete block;
}

void CBlockList::Clear() {
    while (head) Remove(head);
    Lock();
    Init();
    Unlock();
}

CBlockList::View CBlockList::Snapshot() const {
    Lock();
    View view{head, tail, count, totalBytes};
    Unlock();
    return view;
}

uint32_t CBlockList::SumPositions() const {
    uint32_t sum = 0;
    for (const Block* b = head; b; b = b->next) sum += b->position;
    return sum;
}

void CBlockList::Join(bool addPositions, bool usePositions, bool terminate) {
    if (!head) {
        if (terminate) {
            if (Block* b = Append(1)) b->data[0] = 0;
        }
        return;
    }
    if (head == tail) {
        if (!terminate) return;
        Block* block = head;
        // With length 10, a block at position 5 gets its 0 at index 5 in place. At position 9 it
        // moves to a new 10-byte block.
        if (uint64_t(block->position) + 1 >= block->length) {
            // No room for the terminator after the used bytes: move them to a
            // block one byte longer than the position.
            if (block->position == UINT32_MAX) return;
            // Appended before the old block is removed, so if this fails the original data stays
            // in the list.
            Block* grown = Append(block->position + 1);
            if (!grown) return;
            memcpy(grown->data, block->data, block->position);
            grown->position = block->position;
            Remove(block);
            block = grown;
        }
        block->data[block->position] = 0;
        return;
    }

    auto used = [usePositions](const Block* b) -> uint32_t {
        if (!usePositions) return b->length;
        return b->position < b->length ? b->position : b->length;
    };
    // Summed in 64 bits so many large blocks cannot wrap before the UINT32_MAX check.
    uint64_t size = 0;
    for (const Block* b = head; b; b = b->next) size += used(b);
    if (terminate) ++size;
    if (size == 0 || size > UINT32_MAX) return;
    Block* joined = Append(uint32_t(size));
    if (!joined) return;
    uint32_t offset = 0;
    // The joined block is the tail, so removing heads until it leads takes exactly the old blocks
    // in order. With positions 3 and 5 and usePositions, they copy to offsets 0 and 3, and
    // terminate puts the 0 at 8.
    while (head != joined) {
        Block* b = head;
        uint32_t n = used(b);
        memcpy(joined->data + offset, b->data, n);
        offset += n;
        if (addPositions) joined->position += b->position;
        Remove(b);
    }
    if (terminate) joined->data[offset] = 0;
}
