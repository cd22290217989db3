/*
 * Keeps a queue's links, head, tail and count in step as entries come and go, and runs the
 * preparation of both lists one step per call. RemoveWithRow deletes the control's row along with
 * the entry, so each remaining entry's item stays equal to its row. PrepareNextSong finishes the
 * featured queue before it touches the background one.
 */
#include "SongQueue.h"

#include <new>

#include "SongListView.h"

SongEntry* SongQueue::AddNew() {
    auto* entry = new (std::nothrow) SongEntry(messages_, clock_);
    if (!entry) return nullptr;
    entry->previous = tail;
    entry->next = nullptr;
    if (tail) tail->next = entry;
    else head = entry;
    tail = entry;
    ++count;
    return entry;
}

void SongQueue::RemoveEntry(SongEntry* entry) {
    if (!head || !entry) return;
    if (entry->previous) entry->previous->next = entry->next;
    else head = entry->next;
    if (entry->next) entry->next->previous = entry->previous;
    else tail = entry->previous;
    delete entry;
    if (count > 0) --count;
}

void SongQueue::RemoveAll() {
    while (head) RemoveEntry(head);
    head = tail = nullptr;
    count = 0;
}

void SongQueue::RemoveWithRow(SongEntry* entry) {
    if (!entry) return;
    if (entry->listView) entry->listView->DeleteItem(entry->item);
    // The loop starts at the entry itself, which is destroyed next; removing row 1 of rows 0..3
    // makes the old rows 2 and 3 items 1 and 2, matching the control after DeleteItem.
    for (SongEntry* e = entry; e; e = e->next) --e->item;
    RemoveEntry(entry);
    if (!head && view) view->SetStatusText("STANDBY");
}

SongEntry* SongQueue::Find(const MixSource* source) const {
    for (SongEntry* e = head; e; e = e->next)
        if (static_cast<const MixSource*>(e) == source) return e;
    return nullptr;
}

bool SongQueue::AllReady() const {
    if (!head) return false;
    for (SongEntry* e = head; e; e = e->next)
        if (!e->ready) return false;
    return true;
}

SongEntry* SongQueue::FirstUnprepared(SongEntry* from) {
    for (SongEntry* e = from; e; e = e->next)
        if (!e->ready) return e;
    return nullptr;
}

SongQueue* PrepareNextSong(SongQueue& featured, SongQueue& background) {
    SongQueue* queue = &featured;
    SongEntry* entry = SongQueue::FirstUnprepared(featured.head);
    if (!entry) {
        queue = &background;
        entry = SongQueue::FirstUnprepared(background.head);
    }
    if (!entry) return nullptr;

    SongEntry* from = entry;
    if (!entry->PrepareStep()) {
        // The successor is taken before RemoveWithRow destroys the entry, so the search below
        // resumes just after the removed song.
        from = entry->next;
        queue->RemoveWithRow(entry);
    }
    if (SongQueue::FirstUnprepared(from)) return nullptr;
    if (queue->view) queue->view->SetStatusText(queue->head ? "READY" : "STANDBY");
    return queue;
}
