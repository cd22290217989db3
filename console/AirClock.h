// The air-time clock of the console window: the time since the login, less
// the programme offset the server gave (an artist programme starts below
// zero), as "h:mm:ss.cc" with a leading "-" before the start.
#pragma once
#include <cstdint>
#include <string>

// `now` and `onAirStart` are readings of the wrapping millisecond clock;
// `programOffset` is in seconds. The arithmetic wraps at 32 bits, as the
// clock does, so no input is out of range.
std::string AirTimeText(uint32_t now, uint32_t onAirStart, int32_t programOffset);
