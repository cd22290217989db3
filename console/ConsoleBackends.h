// The devices and built-in data the console's engine runs on, chosen once at
// start-up: the real program opens the sound system and the embedded
// resources; tests hand in fakes and tables.
#pragma once
#include <cstdint>
#include <string>

#include "EndpointBackend.h"
#include "MixerBackend.h"
#include "ResourceModule.h"
#include "RingPlayer.h"
#include "ServiceConfig.h"
#include "WaveInBackend.h"

struct ConsoleBackends {
    snd::IEndpointSystem* endpoints;  // null where no sound server answers
    snd::IWaveInSystem& waveIn;
    snd::IMixerSystem& mixer;
    snd::IRingPlayer& monitorOutput;
    const IResourceModule& resources;
    // The streaming server.
    std::string streamHost = service::kStreamServer;
    uint16_t streamPort = service::kStreamPort;
};
