// CUpdaterApp: the updater's start-up. It finds the installation folder in
// its own profile, takes the single-instance mutex it shares with the
// console, loads cps.kyl from the installation folder and makes one
// decompressor, runs the updater window, and on result 1 starts the console
// before releasing the mutex. Every failure before the window is told in a
// message box and ends the program. User-interface thread only.
#pragma once
#include <cstdint>
#include <string>

#include "NamedMutex.h"
#include "Platform.h"

class Decompressor;

class CUpdaterApp {
public:
    // The web site is http://host:port (the program passes the compiled-in
    // service host and port 80).
    CUpdaterApp(plat::Platform& platform, std::string host, uint16_t port);
    virtual ~CUpdaterApp();
    CUpdaterApp(const CUpdaterApp&) = delete;
    CUpdaterApp& operator=(const CUpdaterApp&) = delete;

    // The whole program; returns the window's end code, or 0 when start-up
    // failed before the window.
    int InitInstance();

    plat::Platform& platform;
    std::string installDir;  // with a trailing '/'
    plat::NamedMutex instanceMutex;
    // The decompressor; never freed, and its library never unloaded.
    Decompressor* decompressor = nullptr;

protected:
    // Runs the updater window modally and returns its end code.
    virtual int RunDialog();

    std::string host_;
    uint16_t port_;
};

inline constexpr const char* kAlreadyRunningText = "すでに実行中です。";
inline constexpr const char* kLibraryMissingText = "ファイルが壊れています。\nインストールし直して下さい。(1)";
inline constexpr const char* kFactoryMissingText = "ファイルが壊れています。\nインストールし直して下さい。(2)";
inline constexpr const char* kNoMemoryText = "メモリが足りません。\nパソコンを再起動してください。";
inline constexpr const char* kEndingText = "プログラムを終了します。";
