// The socket library's optional diagnostic log. Every CSockClient and
// CHttpClient holds a pointer to one; both programs leave it null, and then
// nothing is formatted at all. A log target belongs to the thread that uses
// the connections writing to it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace net {

class CSockLog {
public:
    CSockLog() = default;
    ~CSockLog();
    CSockLog(const CSockLog&) = delete;
    CSockLog& operator=(const CSockLog&) = delete;

    // Writes one line: "[hh:mm:ss](code) text\n", or "[hh:mm:ss] text\n" for
    // a code below 0. With keepOpen 0 the file at `path` is opened for
    // appending and closed again for this line; a file that cannot be opened
    // loses the line without any report.
    void WriteLine(int code, const char* text);

    FILE* file = nullptr;
    uint8_t keepOpen = 0;
    std::string path;
    // Source of the local time of day; tests fix it.
    std::tm (*localTime)() = &CurrentLocalTime;

    static std::tm CurrentLocalTime();
};

// Formats `format` into a buffer of strlen(format) + 65,536 bytes (longer
// results are cut) and writes it with `code` (-1: no code). Callers test the
// log pointer first; a null log is tolerated.
void LogPrintf(CSockLog* log, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Code of messages that carry none.
inline constexpr int kNoCode = -1;

}  // namespace net
