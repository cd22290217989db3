/*
 * Exercises the plain-text helpers: Base64 encoding with optional line breaking, in-place right
 * and left trimming that report how many characters they removed, in-place percent decoding, and
 * substring search with and without ASCII case folding. Each check is driven by a table of named
 * cases, and the name is streamed into any failure message so the failing row is easy to spot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TextFunctions.h"

using namespace net;

namespace {

// Sizes the buffer with Base64Length, then checks that the returned count equals strlen (the
// output is NUL-terminated with no zero inside) and is below the buffer size (the length leaves
// room for that NUL).
std::string Encode(const std::string& in, uint32_t lineLength = 0) {
    std::vector<char> out(Base64Length(uint32_t(in.size()), lineLength));
    uint32_t n = Base64Encode(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()), out.data(), lineLength);
    EXPECT_EQ(n, strlen(out.data()));
    EXPECT_LT(n, out.size());
    return out.data();
}

struct TextCase {
    const char* what;
    std::string input;
    std::string expected;
    // Used only by the two trim tables; the percent rows leave it at 0 and it is not read for
    // them.
    uint32_t count;  // characters removed, where it applies
};

}  // namespace

TEST(TextFunctions, Base64) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"source:", "c291cmNlOg=="},  // an empty password still gives a credential
        {"source:hackme", "c291cmNlOmhhY2ttZQ=="},
        {std::string("\xff\x00\xfe", 3), "/wD+"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Encode(in), out) << in;
    // With a line length of 4, a newline follows every 4 characters, including after the last
    // line: "foobar" gives "Zm9v\nYmFy\n".
    EXPECT_EQ(Encode("foobar", 4), "Zm9v\nYmFy\n");
}

TEST(TextFunctions, TrimAndDecodeTable) {
    // TrimRight strips any mix of blanks, tabs, CR, LF and the 0x1A byte from the end. In "mixed
    // tail" the five removed bytes are 0x1A, space, CR, LF, 0x1A, and the inner space of "a b"
    // stays.
    const TextCase right[] = {
        {"blanks and line ends", "abc \t\r\n", "abc", 4},
        {"end of file byte", "abc\x1A", "abc", 1},
        {"mixed tail", "a b\x1A \r\n\x1A", "a b", 5},
        {"nothing to trim", "abc", "abc", 0},
        {"all blank", " \t\r\n", "", 4},
        {"empty", "", "", 0},
    };
    for (const auto& c : right) {
        std::string s = c.input;
        uint32_t removed = TrimRight(s.data());
        EXPECT_STREQ(s.c_str(), c.expected.c_str()) << c.what;
        EXPECT_EQ(removed, c.count) << c.what;
    }
    // TrimLeft strips leading blanks and line ends but not 0x1A, and the rest is moved to the
    // start of the buffer, since the test reads s from its first byte.
    const TextCase left[] = {
        {"blanks and line ends", " \t\r\nabc ", "abc ", 4},
        {"end of file byte stays", "\x1A abc", "\x1A abc", 0},
        {"all blank", "  ", "", 2},
        {"empty", "", "", 0},
    };
    for (const auto& c : left) {
        std::string s = c.input;
        uint32_t removed = TrimLeft(s.data());
        EXPECT_STREQ(s.c_str(), c.expected.c_str()) << c.what;
        EXPECT_EQ(removed, c.count) << c.what;
    }
    // Only a percent sign followed by two hexadecimal digits (either case) is replaced, and "%%"
    // becomes one "%". A short or non-hex escape is kept literally. The string shrinks in place.
    const TextCase percent[] = {
        {"escaped blank", "a%20b", "a b", 0},
        {"double percent", "100%%", "100%", 0},
        {"not hexadecimal", "50%zz", "50%zz", 0},
        {"either case", "%41%6a%4A", "AjJ", 0},
        {"one digit at the end", "x%4", "x%4", 0},
        {"percent at the end", "x%", "x%", 0},
        {"relative path", "/%41/b", "/A/b", 0},
    };
    for (const auto& c : percent) {
        std::string s = c.input;
        PercentDecode(s.data());
        EXPECT_STREQ(s.c_str(), c.expected.c_str()) << c.what;
    }
}

// A null text or pattern, an empty pattern and a pattern longer than the text all give null.
// "repeated prefix" checks that the search still finds "aab" at 1 after the partial match at 0
// fails.
TEST(TextFunctions, FindTable) {
    const char* text = "Content-Location: /x\r\nLocation: /y";
    struct FindCase {
        const char* what;
        const char* text;
        const char* pattern;
        bool noCase;
        int offset;  // -1: null
    } cases[] = {
        {"first occurrence", text, "Location", false, 8},
        {"case matters", text, "location", false, -1},
        {"case folded", text, "LOCATION", true, 8},
        {"empty pattern", text, "", false, -1},
        {"empty pattern, no case", text, "", true, -1},
        {"pattern longer than text", "abc", "abcd", false, -1},
        {"pattern longer, no case", "abc", "ABCD", true, -1},
        {"null text", nullptr, "a", false, -1},
        {"null pattern", "a", nullptr, true, -1},
        {"whole text", "abc", "abc", false, 0},
        {"at the end", "xxabc", "abc", false, 2},
        {"repeated prefix", "aaab", "aab", false, 1},
        {"only a-z folded", "\xe0X", "\xc0x", true, -1},
        {"high bytes", "a\xff\xfe", "\xff\xfe", false, 1},
    };
    for (const auto& c : cases) {
        // The found pointer points into the searched text, so it is compared against text +
        // offset.
        const char* found = c.noCase ? FindTextNoCase(c.text, c.pattern) : FindText(c.text, c.pattern);
        if (c.offset < 0) EXPECT_EQ(found, nullptr) << c.what;
        else EXPECT_EQ(found, c.text + c.offset) << c.what;
    }
}
