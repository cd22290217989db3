#include "AirClock.h"

#include <cstdio>

std::string AirTimeText(uint32_t now, uint32_t onAirStart, int32_t programOffset) {
    // All in unsigned 32 bits, where wrapping is defined; only the sign is
    // read from the signed view.
    const uint32_t t = (now - onAirStart) - uint32_t(programOffset) * 1000u;
    const bool negative = int32_t(t) < 0;
    const char* sign = negative ? "-" : "";
    const unsigned long magnitude = negative ? 0u - t : t;
    unsigned long s = magnitude / 1000;
    unsigned long h = s / 3600;
    unsigned long m = (s - h * 3600) / 60;
    unsigned long sec = s % 60;
    unsigned long cs = (magnitude % 1000) / 10;
    char text[64];
    snprintf(text, sizeof text, "%s%lu:%02lu:%02lu.%02lu", sign, h, m, sec, cs);
    return text;
}
