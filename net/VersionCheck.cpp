/*
 * Builds the address of the version text and fetches it with a fixed number of retries. It then
 * reads the first line of the answer as a hexadecimal version and compares it with the program's
 * own.
 */
#include "VersionCheck.h"

#include <cstring>

#include "HttpClient.h"

namespace net {

std::string WebUrl(const std::string& host, uint16_t port, const char* path) {
    std::string url = "http://" + host;
    if (port != 80) url += ":" + std::to_string(port);
    return url + path;
}

bool FetchWithRetries(CHttpClient& client, const char* url, plat::IClock& clock,
                      const std::function<void(int)>& progress) {
    for (int attempt = 1; attempt <= kFetchAttempts; ++attempt) {
        if (client.Request("", url, nullptr, 0, nullptr) == 200) return true;
        // A failed last attempt still sleeps and reports, so progress reaches 15.
        clock.Sleep(kRetrySleepMs);
        if (progress) progress(attempt);
    }
    return false;
}

bool ReadVersionText(const uint8_t* body, uint32_t length, uint32_t* version) {
    // The length test counts the whole body, not only its first line.
    if (!body || length < 4) return false;
    // The first line only: cut at the first carriage return and line feed.
    uint32_t end = 0;
    while (end < length && body[end] != '\r' && body[end] != '\n' && body[end] != 0) ++end;
    // The copy is zero-terminated, and that zero stops the digit loop at the end of the line.
    std::string line(reinterpret_cast<const char*>(body), end);
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint64_t value = 0;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        else break;
        // Too many digits reads as the largest number, as strtoul does.
        value = value * 16 + uint64_t(digit);
        // Clamping at each step keeps value below 2^36, so nine or more digits cannot overflow it.
        if (value > UINT32_MAX) value = UINT32_MAX;
    }
    *version = uint32_t(value);
    return true;
}

// A body "200\r\n" reads as 0x200, equals kOwnVersion, and gives kVersionCurrent.
VersionCheckResult CompareVersionText(const uint8_t* body, uint32_t length, uint32_t own) {
    uint32_t version = 0;
    if (!ReadVersionText(body, length, &version)) return kVersionFailed;
    return version == own ? kVersionCurrent : kVersionOther;
}

}  // namespace net
