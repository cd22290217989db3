// Fuzz target: the six text functions on arbitrary bytes. The input is cut
// at its first zero byte into a text and a pattern.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TextFunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find('\0');
    std::string text = all.substr(0, cut);
    std::string pattern = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    pattern = pattern.substr(0, pattern.find('\0'));

    // The first byte picks a line length from 0 to 79; an empty input uses 0.
    uint32_t lineLength = size ? data[0] % 80 : 0;
    std::vector<char> out(net::Base64Length(uint32_t(size), lineLength));
    uint32_t n = net::Base64Encode(data, uint32_t(size), out.data(), lineLength);
    // The encoder must write its n characters and a terminating zero within the length
    // Base64Length gave.
    if (n + 1 > out.size() || out[n] != 0) __builtin_trap();

    std::string right = text, left = text, decoded = text;
    uint32_t removed = net::TrimRight(right.data());
    // Each trim returns how many characters it removed, so what is left plus that count equals the
    // text: "ab  " leaves "ab" and returns 2.
    if (strlen(right.c_str()) + removed != text.size()) __builtin_trap();
    removed = net::TrimLeft(left.data());
    if (strlen(left.c_str()) + removed != text.size()) __builtin_trap();
    net::PercentDecode(decoded.data());
    // Percent decoding never lengthens the text.
    if (strlen(decoded.c_str()) > text.size()) __builtin_trap();

    const char* found = net::FindText(text.c_str(), pattern.c_str());
    if (found && strncmp(found, pattern.c_str(), pattern.size()) != 0) __builtin_trap();
    const char* foundNoCase = net::FindTextNoCase(text.c_str(), pattern.c_str());
    if (foundNoCase && (foundNoCase < text.c_str() || foundNoCase + pattern.size() > text.c_str() + text.size()))
        __builtin_trap();
    // A case-sensitive match is also a case-insensitive one, so the no-case search must find
    // something at or before it.
    if (found && (!foundNoCase || foundNoCase > found)) __builtin_trap();
    return 0;
}
