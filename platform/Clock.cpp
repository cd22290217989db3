/*
 * Reads the monotonic clock in milliseconds and sleeps with nanosleep.
 */
#include "Clock.h"

#include <ctime>

namespace plat {

uint32_t SystemClock::Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // The cast wraps the count at 2^32 ms, about 49.7 days.
    return uint32_t(ms);
}

void SystemClock::Sleep(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep stores the time left in ts, so an interrupted sleep carries on for the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace plat
