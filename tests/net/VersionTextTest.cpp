/*
 * CompareVersionText sorts raw version bytes into current (0x200), other, or failed, and
 * ReadVersionText parses them as hexadecimal. Fewer than 4 bytes fail. Parsing stops at the first
 * non-hex byte, including a zero byte. A leading "0x" is accepted, a non-hex start reads as 0, and
 * values past 32 bits saturate at 0xFFFFFFFF.
 */
#include <gtest/gtest.h>

#include <string>

#include "VersionCheck.h"

using namespace net;

TEST(VersionText, ReadAndCompared) {
    struct Case {
        std::string text;
        VersionCheckResult result;
        uint32_t version;
    } cases[] = {
        {"0200\r\n", kVersionCurrent, 0x200},
        {"0200", kVersionCurrent, 0x200},
        {"0200\nsomething else", kVersionCurrent, 0x200},
        {"200\n", kVersionCurrent, 0x200},
        {"201", kVersionFailed, 0},  // shorter than 4 bytes: maintenance
        {"", kVersionFailed, 0},
        {"0201", kVersionOther, 0x201},
        {"01FF", kVersionOther, 0x1FF},
        {"01ff", kVersionOther, 0x1FF},
        {"x200", kVersionOther, 0},  // not hexadecimal: reads as 0
        {"0x200", kVersionCurrent, 0x200},
        {"10200", kVersionOther, 0x10200},
        {"123456789ABC", kVersionOther, 0xFFFFFFFF},
        {std::string("02\0" "0", 4), kVersionOther, 0x2},
    };
    for (const auto& c : cases) {
        auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
        EXPECT_EQ(CompareVersionText(bytes, uint32_t(c.text.size())), c.result) << c.text;
        // The version is checked only when ReadVersionText reports success.
        uint32_t version = 12345;
        if (ReadVersionText(bytes, uint32_t(c.text.size()), &version)) {
            EXPECT_EQ(version, c.version) << c.text;
        }
    }
    // Port 80 is left out of the URL; any other port is written after a colon.
    EXPECT_EQ(WebUrl("127.0.0.1", 80, kVersionTextPath), "http://127.0.0.1/tsdjinstall/_tsdj.version.txt");
    EXPECT_EQ(WebUrl("localhost", 8080, "/x"), "http://localhost:8080/x");
}
