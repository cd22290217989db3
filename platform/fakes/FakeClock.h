// The clock the tests move by hand.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Clock.h"

namespace plat {

// Test clock: time moves only when told. Sleep advances it at once, unless
// the clock sleeps for real: then Sleep waits and leaves the time alone, so
// that a thread pacing itself with the clock while the test moves the time
// (a console window's capture thread) neither spins nor runs the time away.
class FakeClock final : public IClock {
public:
    enum class OnSleep { Advance, WaitForReal };
    explicit FakeClock(uint32_t start = 1000, OnSleep onSleep = OnSleep::Advance)
        : now_(start), onSleep_(onSleep) {}
    uint32_t Now() override { return now_.load(); }
    void Sleep(uint32_t ms) override {
        ++sleeps_;
        if (onSleep_ == OnSleep::WaitForReal)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        else
            now_ += ms;
    }
    void Advance(uint32_t ms) { now_ += ms; }
    int Sleeps() const { return sleeps_.load(); }

private:
    std::atomic<uint32_t> now_;
    const OnSleep onSleep_;
    std::atomic<int> sleeps_{0};
};

}  // namespace plat
