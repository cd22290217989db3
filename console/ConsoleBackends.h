// The devices and built-in data the console's engine runs on: the real
// program opens the sound system and the embedded resources; tests hand in
// fakes and tables.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "EndpointBackend.h"
#include "MixerBackend.h"
#include "ResourceModule.h"
#include "RingPlayer.h"
#include "ServiceConfig.h"
#include "WaveInBackend.h"

// The sound back-ends, chosen once when the sound system is opened.
struct SoundBackends {
    snd::IEndpointSystem* endpoints;  // null where no sound server answers
    snd::IWaveInSystem& waveIn;
    snd::IMixerSystem& mixer;
    snd::IRingPlayer& monitorOutput;
};

struct ConsoleBackends {
    // Opens the sound system. Called once, when the console window starts,
    // so that a second instance, an update hand-over or a refused version
    // never touch the sound server. What it returns lives as long as this.
    std::function<SoundBackends()> openSound;
    const plat::IResourceModule& resources;
    // The streaming server.
    std::string streamHost = plat::kStreamServer;
    uint16_t streamPort = plat::kStreamPort;
};
