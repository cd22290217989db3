// The engine flags and positions that the window's handlers set and the
// mixer reads, held by the application object. User-interface thread only.
#pragma once
#include <cstdint>

#include "BlockList.h"

struct SongEntry;

struct EngineState {
    bool onAir = false;
    bool mixStarted = false;
    bool micOn = false;
    bool songMode = false;
    bool bgmMode = false;
    bool monitorOn = false;

    SongEntry* currentSong = nullptr;
    SongEntry* currentBgm = nullptr;

    bool bedPlaying = false;
    uint8_t bedIndex = 0;
    uint32_t bedPos = 0;  // byte offset
    uint8_t bedDivisor = 1;

    bool effectPlaying = false;
    uint8_t effectIndex = 0;
    uint32_t effectPos = 0;  // byte offset

    // Voice level; starts at 1.0 and is never reset.
    double agcGain = 1.0;

    bool echoOn = false;
    uint32_t echoStart = 0;  // milliseconds
    CBlockList echoLine;
    bool voiceDownOn = false;
    bool tanukiVoiceOn = false;
};
