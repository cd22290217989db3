// Text helpers of the socket library: Base64 for Basic authorisation,
// trimming and searching for header and cookie parsing, and percent-decoding
// of redirect locations. All work on zero-terminated 8-bit texts and keep no
// state between calls; any thread.
#pragma once
#include <cstdint>

namespace net {

// Standard Base64 (RFC 4648 alphabet, "=" padding) of `length` bytes into
// `out`, with a line feed after every `lineLength` output characters when
// lineLength is not 0. Zero-terminates and returns the length written.
// `out` must hold Base64Length(length, lineLength) bytes.
uint32_t Base64Encode(const uint8_t* bytes, uint32_t length, char* out, uint32_t lineLength);
// Bytes Base64Encode writes for `length` input bytes, terminator included.
uint64_t Base64Length(uint32_t length, uint32_t lineLength);

// Removes trailing tab, line feed, carriage return, 0x1A and spaces; returns
// the number removed.
uint32_t TrimRight(char* text);
// Removes leading tab, line feed, carriage return and spaces by moving the
// rest to the front (0x1A stays); returns the number removed.
uint32_t TrimLeft(char* text);

// First occurrence of `pattern` in `text` (Boyer-Moore-Horspool), or null
// when either is null, the pattern is empty or longer than the text.
const char* FindText(const char* text, const char* pattern);
char* FindText(char* text, const char* pattern);
// The same ignoring the case of a-z; the result points into `text`. Null
// also when memory for the folded copies runs out.
const char* FindTextNoCase(const char* text, const char* pattern);
char* FindTextNoCase(char* text, const char* pattern);

// In place: "%%" becomes "%", "%" and two hexadecimal digits become that
// byte, any other "%" stays.
void PercentDecode(char* text);

}  // namespace net
