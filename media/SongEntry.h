// SongEntry: one MP3 song file of a song list, with its decode state and the
// PCM decoded from it, waiting to be mixed.
//
// The file is read frame by frame into one buffer sized for the largest
// frame and converted one frame per call of its MP3 conversion
// (Mp3Conversion.h, over Acm.h); the
// PCM is turned into the console's output format (rate, channels) by taking
// the nearest earlier sample. Before a song may play, a preparation pass
// decodes it ten seconds per console tick to measure its length and peak.
//
// Everything here runs on the user-interface thread: the drop handler, the
// console tick and the mixer pass. Failures show one message box with a
// fixed text and make the operation return 0; the queue then removes the
// entry.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "Acm.h"
#include "BlockList.h"
#include "Clock.h"
#include "MessageBox.h"
#include "MixSource.h"
#include "Mp3Conversion.h"

class ISongListView;

struct SongEntry final : MixSource, Mp3Conversion {
    SongEntry(plat::IMessageBox& messages, plat::IClock& clock);
    ~SongEntry() override;
    SongEntry(const SongEntry&) = delete;
    SongEntry& operator=(const SongEntry&) = delete;

    // Opens `path`, finds its first run of three frames, measures its
    // largest frame and sets up the conversion. 0 after a message: "File
    // not found.", "Can't findout mp3 codec on this computer.", "Can't start
    // a engine of decode mp3 to PCM." or "Can't prepare for decode mp3 to
    // PCM.". A file without three frames in a row is still opened, with the
    // default format, decoding from offset 0.
    int OpenFile(const std::string& path);
    // Back to the first frame, not finished. 0 without a file.
    int Rewind();
    // Rewinds and makes later Fill calls give PCM at `rate` Hz and
    // `channels` (1 or 2). The pcm list is not touched. 0 without a file.
    int SetOutputFormat(uint32_t rate, uint8_t channels) override;
    // Starts the preparation pass: rewinds, forgets what was measured, and
    // decodes at the source format until the pass ends. 0 without a file.
    int BeginPreparation();
    // One step of the preparation pass: decodes ten seconds, takes their
    // peak and length, and shows the length measured so far. When the end
    // is reached the entry becomes ready, with its level factor, and its
    // output format is restored. 0 when decoding failed (message shown).
    int PrepareStep();
    // Makes pcm hold at least `count` 16-bit samples; a finished song gives
    // silence. Waits up to 10 s for the rest of a frame of a file that is
    // still being written; a file that has become shorter than it was when
    // opened ends where it ends now. 0 after "Can't read the song file.", "Can't
    // findout mp3 codec on this computer." or "Can't decode this song!".
    int Fill(uint32_t count) override;
    // Writes the measured length, "%lu'%02lu\"", into the Time column;
    // unless forced, only when it differs from the last length shown, or
    // another entry showed that.
    void ShowElapsed(bool force) override;
    // Writes the time left, "-%lu'%02lu\"", likewise.
    void ShowRemaining(bool force) override;

    // What the mixer reads (MixSource).
    CBlockList& Pcm() override { return pcm; }
    double LevelFactor() const override { return levelFactor; }
    bool IsFinished() const override { return finished != 0; }
    int32_t Row() const override { return listView ? item : -1; }
    MixSource* NextSource() const override { return next; }

    // The time texts as the Time column shows them.
    static std::string ElapsedText(uint32_t seconds);
    static std::string RemainingText(uint32_t seconds);
    // Forgets the values last shown (for a fresh list window, and tests).
    static void ResetShownTimes();

    std::string path;
    uint32_t fileSize = 0;
    CBlockList pcm;
    uint16_t peak = 0;
    acm::Mp3WaveFormat mp3Format{};
    acm::WaveFormatEx pcmFormat{};
    bool ready = false;
    ISongListView* listView = nullptr;
    int32_t item = 0;
    double levelFactor = 1.0;
    uint32_t totalSamples = 0;
    uint32_t decodedSamples = 0;
    uint32_t seconds = 0;
    int32_t finished = 0;
    SongEntry* previous = nullptr;
    SongEntry* next = nullptr;
    uint32_t outRate = 44100;
    uint8_t outChannels = 2;
    FILE* file = nullptr;
    uint32_t firstFrame = 0;
    uint32_t savedRate = 0;
    uint8_t savedChannels = 0;

private:
    void CloseFile();
    bool SeekTo(uint64_t offset);
    uint64_t Tell() const;
    // The size of the file now (0 when it cannot be had).
    uint64_t CurrentSize() const;
    void FindFirstFrame();
    // After a header word that is no frame: when it starts an ID3v1 or
    // ID3v2 tag with more of the file after it, moves past the tag and
    // returns true; else leaves the file just after the word and returns
    // false.
    bool SkipTag();

    plat::IMessageBox& messages_;
    plat::IClock& clock_;
    // Tells entries apart for the values last shown; never reused.
    const uint64_t serial_;

    // The value last shown and the entry that showed it, shared by all
    // entries: a row is rewritten when either differs.
    static uint32_t lastElapsedShown_;
    static uint32_t lastRemainingShown_;
    static uint64_t lastElapsedEntry_;
    static uint64_t lastRemainingEntry_;
    static uint64_t nextSerial_;
};

// The default source format of a song before its first frame is known.
acm::Mp3WaveFormat DefaultSongFormat();
