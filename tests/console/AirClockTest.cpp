/*
 * Checks AirTimeText against a table of clock readings, air start times and programme offsets in
 * seconds, covering a wrapping clock, offsets that overflow when scaled to milliseconds, and both
 * ends of the offset range.
 */
#include <gtest/gtest.h>

#include "AirClock.h"

namespace {

TEST(AirClock, TextOfTheAirTime) {
    struct Case {
        const char* name;
        uint32_t now, start;
        int32_t offset;
        const char* text;
    };
    // Elapsed milliseconds minus the offset give the text; for example 1030 - 1000 = 30 ms, less 5
    // s, is -4970 ms, shown as -0:00:04.97.
    const Case cases[] = {
        {"first mix", 1030, 1000, 0, "0:00:00.03"},
        {"minutes", 66370, 1000, 0, "0:01:05.37"},
        {"before an artist programme's start", 1030, 1000, 5, "-0:00:04.97"},
        {"at the start", 6000, 1000, 5, "0:00:00.00"},
        {"hours", 3600000u * 25 + 61990, 0, 0, "25:01:01.99"},
        {"across the clock's wrap", 500, 0xFFFFFFFFu - 499, 0, "0:00:01.00"},
        // The offset times 1000 passes 32 bits; the clock wraps at 32 bits
        // with it: 3,000,000 s is 3e9 ms, which wraps to -1,294,967,296.
        {"offset beyond 2,147,483 s", 0, 0, 3000000, "359:42:47.29"},
        {"negative offset beyond range", 0, 0, -3000000, "-359:42:47.29"},
        {"the most negative time", 0x80000000u, 0, 0, "-596:31:23.64"},
        {"largest offset", 0, 0, INT32_MAX, "0:00:01.00"},
        {"smallest offset", 0, 0, INT32_MIN, "0:00:00.00"},
    };
    for (const auto& c : cases) {
        // Every case fails at the same line, so the name tells them apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AirTimeText(c.now, c.start, c.offset), c.text);
    }
}

}  // namespace
