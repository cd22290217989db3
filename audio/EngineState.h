// The engine flags and positions that the window's handlers set and the
// mixer reads, held by the application object. User-interface thread only.
#pragma once
#include <cstdint>

#include "BlockList.h"
#include "MixSource.h"

struct EngineState {
    bool onAir = false;
    bool mixStarted = false;
    bool micOn = false;
    bool songMode = false;
    bool bgmMode = false;
    bool monitorOn = false;

    // The playing entry of each song list (a song entry), or null.
    MixSource* currentSong = nullptr;
    MixSource* currentBgm = nullptr;

    bool bedPlaying = false;
    uint8_t bedIndex = 0;  // 0..7
    uint32_t bedPos = 0;  // byte offset
    uint8_t bedDivisor = 1;

    bool effectPlaying = false;
    uint8_t effectIndex = 0;  // 0..13
    uint32_t effectPos = 0;  // byte offset

    // Voice level; starts at 1.0 and is never reset.
    double agcGain = 1.0;

    bool echoOn = false;
    uint32_t echoStart = 0;  // milliseconds
    CBlockList echoLine;     // delay line of 16-bit samples
    bool voiceDownOn = false;
    bool tanukiVoiceOn = false;
};
