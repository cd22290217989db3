// A clock for window tests: time moves only when the test says so, but
// Sleep really waits, so that a capture thread pacing itself with the clock
// does not spin.
#pragma once
#include <unistd.h>

#include <atomic>

#include "Clock.h"

class ManualClock final : public plat::IClock {
public:
    uint32_t Now() override { return now_.load(); }
    void Sleep(uint32_t ms) override { usleep(useconds_t(ms) * 1000); }
    void Advance(uint32_t ms) { now_ += ms; }

private:
    std::atomic<uint32_t> now_{1000};
};
