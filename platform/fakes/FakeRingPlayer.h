// A stand-in monitor output whose play position the test sets. Tests only.
#pragma once
#include <atomic>

#include "RingPlayer.h"

namespace snd {

class FakeRingPlayer final : public IRingPlayer {
public:
    bool openFails = false;
    DeviceResult resetResult = DeviceResult::Ok;
    DeviceResult closeResult = DeviceResult::Ok;
    std::atomic<uint64_t> played{0};
    PcmFormat format{};
    const uint8_t* ring = nullptr;
    uint32_t size = 0;
    int resets = 0;
    bool paused = false;

    bool Open(const PcmFormat& f, const uint8_t* r, uint32_t s) override {
        // A refused Open leaves format, ring, size and the open state as they were.
        if (openFails) return false;
        format = f;
        ring = r;
        size = s;
        open_ = true;
        return true;
    }
    uint64_t BytesPlayed() override { return played.load(); }
    DeviceResult Reset() override {
        ++resets;
        // Every Reset is counted, even with nothing open; then it returns InvalidHandle instead of
        // resetResult.
        return open_ ? resetResult : DeviceResult::InvalidHandle;
    }
    void Pause(bool p) override { paused = p; }
    DeviceResult Close() override {
        // Closing twice, or before Open, gives InvalidHandle and leaves closeResult unused; a
        // close clears ring but keeps format and size.
        if (!open_) return DeviceResult::InvalidHandle;
        open_ = false;
        ring = nullptr;
        return closeResult;
    }
    bool IsOpen() const override { return open_; }

private:
    bool open_ = false;
};

}  // namespace snd
