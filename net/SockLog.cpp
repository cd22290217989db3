/*
 * Writes the socket library's diagnostic lines. LogPrintf formats a message into a heap buffer and
 * passes it to CSockLog::WriteLine. WriteLine stamps the local time and writes to the open file,
 * or opens and closes the path for each line.
 */
#include "SockLog.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

namespace net {

CSockLog::~CSockLog() {
    // A file used with keepOpen set is not closed here.
    if (file && !keepOpen) fclose(file);
}

std::tm CSockLog::CurrentLocalTime() {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void CSockLog::WriteLine(int code, const char* text) {
    // With keepOpen 0 the file is reopened for every line, and an empty path drops the line.
    if (!keepOpen) file = path.empty() ? nullptr : fopen(path.c_str(), "a+");
    if (!file) return;
    std::tm t = localTime();
    unsigned h = unsigned(t.tm_hour), m = unsigned(t.tm_min), s = unsigned(t.tm_sec);
    if (code < 0) fprintf(file, "[%02u:%02u:%02u] %s\n", h, m, s, text);
    else fprintf(file, "[%02u:%02u:%02u](%d) %s\n", h, m, s, code, text);
    if (!keepOpen) {
        fclose(file);
        file = nullptr;
    } else {
        fflush(file);
    }
}

void LogPrintf(CSockLog* log, int code, const char* format, ...) {
    if (!log) return;
    size_t size = strlen(format) + 65536;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    // If the buffer cannot be allocated, a fixed text is logged in place of the message.
    if (!buffer) {
        log->WriteLine(code, "not enough error for log output.");
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(buffer.get(), size, format, args);
    va_end(args);
    log->WriteLine(code, buffer.get());
}

}  // namespace net
