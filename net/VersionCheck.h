// Fetching and reading the version text of the service's web site, shared
// by the console's start-up check and the updater. No windows here: the
// console's dialog is in ui/WinVersionCheck.h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "Clock.h"

namespace net {

class CHttpClient;

// The version compiled into both programs.
inline constexpr uint32_t kOwnVersion = 0x200;
inline constexpr const char* kVersionTextPath = "/tsdjinstall/_tsdj.version.txt";
inline constexpr int kFetchAttempts = 15;
inline constexpr uint32_t kRetrySleepMs = 1500;

// End codes of the version check.
enum VersionCheckResult : int {
    kVersionCurrent = 1,  // the server names our own version
    kVersionFailed = 2,   // no valid answer, or cancelled
    kVersionOther = 6,    // another version, older or newer: update
};

inline constexpr const char* kCommunicationFailedText =
    "通信できないか、またはメンテナンス中です。\n"
    "インターネットセキュリティソフトウェアをインストールしている場合は、\n"
    "このプログラムからのインターネット通信を許可してください。";
inline constexpr const char* kMaintenanceText = "メンテナンス中です。";

// "http://host" + path, with ":port" unless the port is 80.
std::string WebUrl(const std::string& host, uint16_t port, const char* path);

// Up to 15 GET requests of `url` (empty extra-header text). Status 200 ends
// them; after any other result the thread sleeps 1,500 ms on `clock` and
// `progress` receives the number of attempts made (1 to 15). Returns true
// on status 200 (the client then holds the response). Blocks the calling
// thread; `progress` runs on it.
bool FetchWithRetries(CHttpClient& client, const char* url, plat::IClock& clock,
                      const std::function<void(int attempts)>& progress);

// Reads a version text: false when it is shorter than 4 bytes (the service
// is under maintenance); otherwise its first line as an unsigned 32-bit
// hexadecimal number (0 when it starts with anything else).
bool ReadVersionText(const uint8_t* body, uint32_t length, uint32_t* version);

// The check's verdict on a fetched version text: kVersionCurrent when it
// names `own`, kVersionOther for any other number, kVersionFailed when the
// text is too short.
VersionCheckResult CompareVersionText(const uint8_t* body, uint32_t length, uint32_t own = kOwnVersion);

}  // namespace net
