// File names of the installed deliverables. No other code spells them, so a
// port to another system changes only this header.
#pragma once

namespace plat {
inline constexpr const char* kConsoleExe = "tsbdj";
inline constexpr const char* kUpdaterExe = "updater";
inline constexpr const char* kStagedUpdaterExe = "_updater";
inline constexpr const char* kDecompressorLib = "cps.kyl";
inline constexpr const char* kStagedDecompressorLib = "_cps.kyl";
inline constexpr const char* kEncoderLib = "liblame_enc.so";
// The product's name: message-box captions, the sound server's client name.
inline constexpr const char* kProductName = "Tsubame DJ";
// Company key of the profile store, shared by both programs.
inline constexpr const char* kCompanyKey = "Kumoyama";
// Named mutex shared by the console and the updater.
inline constexpr const char* kInstanceMutex = "TsubameDJ";
}  // namespace plat
