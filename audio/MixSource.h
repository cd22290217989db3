// What the mixer needs of a song entry: its decoded PCM, its level and
// decoder state, its row in its list and the next entry. The song entry of
// the media subsystem implements it; tests fill the PCM directly.
//
// User-interface thread only: the mixer pass, the console tick and the
// list's handlers are the only callers.
#pragma once
#include <cstdint>

#include "BlockList.h"

class MixSource {
public:
    virtual ~MixSource() = default;

    // Decoded PCM at the output format (interleaved signed 16-bit) waiting
    // to be mixed; the mixer joins it and cuts it from the front.
    virtual CBlockList& Pcm() = 0;
    // 32767 divided by the song's peak; 1.0 until the song is measured.
    virtual double LevelFactor() const = 0;
    // The decoder has reached the end of the song.
    virtual bool IsFinished() const = 0;
    // The row that shows this entry in its list, or -1 for none.
    virtual int32_t Row() const = 0;
    // The entry after this one in its list, or null after the last.
    virtual MixSource* NextSource() const = 0;

    // Makes the PCM list hold at least `count` 16-bit samples; a finished
    // song is padded with silence. Returns 1, or 0 when decoding failed
    // (it has then told the user).
    virtual int Fill(uint32_t count) = 0;
    // Rewinds the decoder to the song's start and sets the output format.
    // Returns 1, or 0 when the entry has no open file.
    virtual int SetOutputFormat(uint32_t rate, uint8_t channels) = 0;
    // Refreshes the time shown in the entry's row; unless forced, only when
    // the value shown last has changed.
    virtual void ShowRemaining(bool force) = 0;
    virtual void ShowElapsed(bool force) = 0;
};
