// The monitor's output: a one-second ring played in an endless loop on the
// default output, fed from the ring by the player's own thread. The real
// players are a PulseAudio playback stream and, without a server, ALSA.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "SoundTypes.h"

namespace snd {

class IRingPlayer {
public:
    virtual ~IRingPlayer() = default;
    // Opens the default output at `format` (16-bit PCM) and plays `ring`
    // (`size` bytes, owned by the caller, alive until Close) in a loop from
    // its start. False when the output cannot be opened. User-interface thread.
    virtual bool Open(const PcmFormat& format, const uint8_t* ring, uint32_t size) = 0;
    // Bytes heard since Open, counting every pass of the loop (64 bits: it
    // never wraps). Any thread; never blocks.
    virtual uint64_t BytesPlayed() = 0;
    // Stops playing; the output stays open.
    virtual DeviceResult Reset() = 0;
    // Paused, the output plays nothing at all (a sound server is not kept
    // busy playing a silent ring) while the ring's clock goes on: BytesPlayed
    // keeps growing in real time, so that unpaused the output goes on at the
    // ring's place for that moment. Remembered across Open. User-interface
    // thread.
    virtual void Pause(bool paused) = 0;
    // Stops and releases the output.
    virtual DeviceResult Close() = 0;
    virtual bool IsOpen() const = 0;
    // The player's thread reads the ring under this lock; whoever writes the
    // ring holds it for the copy only. Never held across I/O.
    std::mutex& RingMutex() { return ringMutex_; }

private:
    std::mutex ringMutex_;
};

}  // namespace snd
