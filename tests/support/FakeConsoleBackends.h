// Console back-ends for tests: a sound server with a microphone and a
// desktop-sound source that deliver what the test pushes, no wave input, a
// monitor output that plays nothing, and the program's own sound resources.
// Link tsbdj_console.
#pragma once
#include <functional>

#include "ConsoleBackends.h"
#include "FakeEndpoints.h"
#include "FakeMixer.h"
#include "FakeRingPlayer.h"
#include "FakeWaveIn.h"
#include "ResourceModule.h"
#include "SoundResources.h"

struct FakeConsoleBackends {
    FakeConsoleBackends() {
        endpoints.endpoints = {{"mic", "Sine microphone", true, snd::kFormFactorMicrophone},
                               {"out.monitor", "Monitor of Headphones", true, snd::kFormFactorUnknown}};
    }
    snd::FakeEndpoints endpoints;
    snd::FakeWaveIn waveIn;
    snd::FakeMixer mixer;
    snd::FakeRingPlayer monitor;
    // How often the console opened the sound system, and what it ran before.
    int soundOpens = 0;
    std::function<void()> onOpenSound;
    ConsoleBackends backends{[this] {
                                 ++soundOpens;
                                 if (onOpenSound) onOpenSound();
                                 return SoundBackends{&endpoints, waveIn, mixer, monitor};
                             },
                             ProgramResources()};
};
