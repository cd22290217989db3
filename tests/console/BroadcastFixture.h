// Broadcast control with no window and no sound device: the engine flags,
// settings, a stream source, an encoder output list filled by the test, a
// monitor over a fake output, and the clock fake. The control is made once
// the test knows where the streaming server listens.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "BroadcastControl.h"
#include "FakeClock.h"
#include "FakeRingPlayer.h"
#include "MessageBox.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"

class BroadcastFixture : public testing::Test {
protected:
    BroadcastFixture() {
        settings.recordFolder = records.Path() + "/";
        settings.bitrateKbps = 64;
        settings.sampleRate = 44100;
        // Open, with something written, so that a reset shows.
        monitor.Open(44100, 1);
        Written();
    }

    BroadcastControl& Control(uint16_t serverPort = 0) {
        port = serverPort;
        control = std::make_unique<BroadcastControl>(BroadcastParts{engine, settings, source, recording, encoded,
                                                                    monitor, clock, host, port, onAirStartTime,
                                                                    maxListeners, sentBytes, recordFilePath});
        return *control;
    }

    // MPEG-1 Layer III frames of 417 bytes (128 kbit/s, 44.1 kHz), each
    // filled with its own pattern.
    static std::string Frames(int count, int seed) {
        std::string out;
        for (int f = 0; f < count; ++f) {
            std::string frame(417, '\0');
            const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x64};
            memcpy(frame.data(), header, 4);
            for (size_t i = 4; i < frame.size(); ++i) frame[i] = char((i * 3 + size_t(seed) * 31 + size_t(f)) % 0xF0);
            out += frame;
        }
        return out;
    }
    // Queues `bytes` as one block of encoder output.
    void Encoded(const std::string& bytes) {
        Block* b = encoded.Append(uint32_t(bytes.size()));
        memcpy(b->data, bytes.data(), bytes.size());
        b->position = uint32_t(bytes.size());
    }
    // Writes a pass into the monitor; true when it was placed (not waiting
    // for a fresh start after a reset).
    bool Written() {
        const int16_t tone[64] = {1000, -1000};
        monitor.Write(tone, sizeof tone);
        return !monitor.Resync();
    }

    TempDir records;
    plat::FakeClock clock{1000};
    plat::ScriptedMessageBox messages;
    snd::FakeRingPlayer output;
    CSoundMonitor monitor{output, messages};
    EngineState engine;
    Settings settings;
    net::CStreamSource source{clock, messages};
    Recording recording;
    CBlockList encoded;
    uint32_t onAirStartTime = 0;
    long maxListeners = 0;
    uint64_t sentBytes = 0;
    std::string recordFilePath;
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    std::unique_ptr<BroadcastControl> control;
};
