/*
 * Implements the helpers as plain byte loops over zero-terminated texts. Both searches measure
 * their inputs, turn away an empty or too long pattern, then run one shared Horspool scan. The
 * case-free search scans upper-cased copies and maps the hit back into the caller's text.
 * Base64Encode needs `out` sized by Base64Length, which counts the same characters and line feeds
 * it writes.
 */
#include "TextFunctions.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace net {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks a byte that is not a hexadecimal digit; PercentDecode then leaves that "%" as it is.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Horspool search of `pattern` (length m) in `text` (length n), m <= n, m > 0.
const char* Horspool(const char* text, size_t n, const char* pattern, size_t m) {
    size_t skip[256];
    for (size_t& s : skip) s = m;
    // A byte that does not occur in the pattern shifts by m. A byte that occurs before the last
    // position shifts by its distance from the end, and its last such occurrence wins. For "ABCA":
    // A 3, B 2, C 1, any other byte 4.
    for (size_t i = 0; i + 1 < m; ++i) skip[static_cast<unsigned char>(pattern[i])] = m - 1 - i;
    size_t pos = 0;
    while (pos + m <= n) {
        size_t j = m - 1;
        // Compares from the pattern's end backwards. The shift depends on the text byte under the
        // pattern's last position, whatever matched.
        while (text[pos + j] == pattern[j]) {
            if (j == 0) return text + pos;
            --j;
        }
        pos += skip[static_cast<unsigned char>(text[pos + m - 1])];
    }
    return nullptr;
}

void UpperCase(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = char(*s - 'a' + 'A');
}

}  // namespace

uint64_t Base64Length(uint32_t length, uint32_t lineLength) {
    // Four characters for each started group of three bytes. 5 bytes give 8; with lineLength 4,
    // two line feeds follow, so 11 bytes with the terminator.
    uint64_t chars = (uint64_t(length) + 2) / 3 * 4;
    uint64_t breaks = lineLength ? chars / lineLength : 0;
    return chars + breaks + 1;
}

uint32_t Base64Encode(const uint8_t* bytes, uint32_t length, char* out, uint32_t lineLength) {
    uint32_t written = 0;
    uint32_t onLine = 0;
    auto put = [&](char c) {
        out[written++] = c;
        // A line feed also follows a line that ends the output exactly, and Base64Length counts
        // that one too.
        if (lineLength && ++onLine == lineLength) {
            out[written++] = '\n';
            onLine = 0;
        }
    };
    uint32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put(kAlphabet[v & 63]);
    }
    // The missing bits are zeros, then "=" pads the group to four: "M" gives "TQ==", "Ma" gives
    // "TWE=".
    if (uint32_t rest = length - i) {
        uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
        put('=');
    }
    out[written] = 0;
    return written;
}

uint32_t TrimRight(char* text) {
    size_t n = strlen(text);
    size_t end = n;
    while (end > 0) {
        char c = text[end - 1];
        if (c != '\t' && c != '\n' && c != '\r' && c != 0x1A && c != ' ') break;
        --end;
    }
    text[end] = 0;
    return uint32_t(n - end);
}

uint32_t TrimLeft(char* text) {
    size_t start = 0;
    while (text[start] == '\t' || text[start] == '\n' || text[start] == '\r' || text[start] == ' ') ++start;
    if (start) memmove(text, text + start, strlen(text + start) + 1);
    return uint32_t(start);
}

const char* FindText(const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    size_t m = strlen(pattern);
    size_t n = strlen(text);
    if (m == 0 || m > n) return nullptr;
    return Horspool(text, n, pattern, m);
}

char* FindText(char* text, const char* pattern) {
    return const_cast<char*>(FindText(static_cast<const char*>(text), pattern));
}

const char* FindTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    size_t m = strlen(pattern);
    size_t n = strlen(text);
    if (m == 0 || m > n) return nullptr;
    std::unique_ptr<char[]> t(new (std::nothrow) char[n + 1]);
    std::unique_ptr<char[]> p(new (std::nothrow) char[m + 1]);
    if (!t || !p) return nullptr;
    memcpy(t.get(), text, n + 1);
    memcpy(p.get(), pattern, m + 1);
    UpperCase(t.get());
    UpperCase(p.get());
    const char* found = Horspool(t.get(), n, p.get(), m);
    // The copies keep the original's offsets, so the hit's offset points at the same place in
    // `text`.
    return found ? text + (found - t.get()) : nullptr;
}

char* FindTextNoCase(char* text, const char* pattern) {
    return const_cast<char*>(FindTextNoCase(static_cast<const char*>(text), pattern));
}

void PercentDecode(char* text) {
    char* out = text;
    const char* in = text;
    // Each step writes one byte for one to three bytes read, so writing never gets ahead of
    // reading and the text can be decoded in place.
    while (*in) {
        if (in[0] == '%') {
            if (in[1] == '%') {
                *out++ = '%';
                in += 2;
                continue;
            }
            int hi = HexValue(static_cast<unsigned char>(in[1]));
            // The second digit is read only after the first proved to be a digit, so a "%" just
            // before the terminator never reads past it. A final "%4" is copied unchanged.
            int lo = hi >= 0 ? HexValue(static_cast<unsigned char>(in[2])) : -1;
            if (hi >= 0 && lo >= 0) {
                *out++ = char(hi << 4 | lo);
                in += 3;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = 0;
}

}  // namespace net
