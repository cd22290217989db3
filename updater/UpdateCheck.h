// One update check of the updater: fetch the version text; when it names
// another version, fetch the package of the installed version, unpack it
// through the decompressor and write its files into the installation
// folder. The window runs one check per timer tick; this part has no
// windows of its own, so that it can be driven directly.
//
// Blocks the calling thread for the whole check (fetches, the sleeps
// between attempts, unpacking and writing). User-interface thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Clock.h"
#include "MessageBox.h"
#include "Shell.h"

class Decompressor;

namespace upd {

inline constexpr const char* kUnpackFailedText = "ファイルが異常です。\nパソコンを再起動して実行してみてください。";
inline constexpr const char* kCreateFailedText = "ファイルが作成できません。";

// The progress bar as the check drives it.
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void SetRange(uint32_t low, uint32_t high) = 0;
    virtual void SetPosition(uint32_t position) = 0;
};

// What a check ends with.
enum CheckResult : int {
    kCheckAgain = 0,     // files written, no self-update: check again next tick
    kCheckCurrent = 1,   // current version, or a self-update was written: start the console
    kCheckFailed = 2,    // after its message
};

class CUpdateCheck {
public:
    // `installDir` ends with '/'; the web site is http://host:port.
    CUpdateCheck(plat::IClock& clock, plat::IMessageBox& messages, plat::IShell& shell, Decompressor& decompressor,
                 std::string installDir, std::string host, uint16_t port);

    CheckResult Run(IProgress& progress);

    // Files written by the last check, in package order (for tests).
    std::vector<std::string> written;

private:
    CheckResult Fail(const char* text);

    plat::IClock& clock_;
    plat::IMessageBox& messages_;
    plat::IShell& shell_;
    Decompressor& decompressor_;
    std::string installDir_;
    std::string host_;
    uint16_t port_;
};

}  // namespace upd
