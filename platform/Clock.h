// Millisecond clock and sleep (the system's timeGetTime and Sleep).
#pragma once
#include <atomic>
#include <cstdint>

namespace plat {

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds, wrapping at 2^32. Any thread.
    virtual uint32_t Now() = 0;
    // Blocks the calling thread for about `ms` milliseconds.
    virtual void Sleep(uint32_t ms) = 0;
};

class SystemClock final : public IClock {
public:
    uint32_t Now() override;
    void Sleep(uint32_t ms) override;
};

// Test clock: time moves only when told; Sleep advances it at once.
class FakeClock final : public IClock {
public:
    explicit FakeClock(uint32_t start = 1000) : now_(start) {}
    uint32_t Now() override { return now_.load(); }
    void Sleep(uint32_t ms) override { now_ += ms; ++sleeps_; }
    void Advance(uint32_t ms) { now_ += ms; }
    int Sleeps() const { return sleeps_; }

private:
    std::atomic<uint32_t> now_;
    int sleeps_ = 0;
};

}  // namespace plat
