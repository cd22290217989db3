// SongQueue: the songs of one list (featured songs or background music) as a
// doubly linked chain of SongEntry records in row order. The queue owns its
// entries. User-interface thread only.
#pragma once
#include <cstdint>

#include "Clock.h"
#include "MessageBox.h"
#include "SongEntry.h"

class ISongListView;

class SongQueue {
public:
    SongQueue(plat::IMessageBox& messages, plat::IClock& clock) : messages_(messages), clock_(clock) {}
    ~SongQueue() { RemoveAll(); }
    SongQueue(const SongQueue&) = delete;
    SongQueue& operator=(const SongQueue&) = delete;

    // A new empty entry linked at the tail; null when memory runs out.
    SongEntry* AddNew();
    // Unlinks and destroys `entry`; nothing when the queue is empty.
    void RemoveEntry(SongEntry* entry);
    // Destroys every entry.
    void RemoveAll();
    // Takes `entry` out with its row: the row is deleted, the entries after
    // it move up a row (the rows keep their "#" numbers) and the entry is
    // destroyed; an emptied list's label reads "STANDBY". Null is ignored.
    void RemoveWithRow(SongEntry* entry);
    // The entry that is `source`, or null when it is not in this queue.
    SongEntry* Find(const MixSource* source) const;
    // True when the queue holds songs and every one of them is prepared.
    bool AllReady() const;
    // The first entry from `from` on whose preparation is not complete.
    static SongEntry* FirstUnprepared(SongEntry* from);

    SongEntry* head = nullptr;
    SongEntry* tail = nullptr;
    int32_t count = 0;
    // The list control that shows the queue, with the list's status label.
    ISongListView* view = nullptr;

private:
    plat::IMessageBox& messages_;
    plat::IClock& clock_;
};

// One preparation step of the song lists, run by the console tick before the
// mixer pass: a step for the first unprepared song of the featured queue,
// or, when every featured song is ready, of the background queue. A song
// whose step fails loses its row and its entry (the other rows keep their
// numbers). When the queue has no unprepared song left its status label
// reads "READY" ("STANDBY" if it is now empty) and the function returns
// that queue, so that the window can refresh its play buttons; otherwise
// it returns null.
SongQueue* PrepareNextSong(SongQueue& featured, SongQueue& background);
