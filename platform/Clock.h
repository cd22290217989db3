// Millisecond clock and sleep (the system's timeGetTime and Sleep).
#pragma once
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

}  // namespace plat
