// CTsbdjApp: the console's application object. It owns every piece of state
// that more than one part of the console shares (settings, engine flags, the
// broadcast clock) and runs start-up: sockets, settings, the single-instance
// mutex, the hand-over of staged update files, the version check, and the
// console window as a modal dialog. User-interface thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConsoleBackends.h"
#include "EffectBank.h"
#include "EngineState.h"
#include "Mp3Encoder.h"
#include "NamedMutex.h"
#include "Platform.h"
#include "Recording.h"
#include "Settings.h"
#include "SongQueue.h"
#include "SoundInput.h"
#include "SoundMonitor.h"
#include "StreamSource.h"

class CTsbdjDlg;

class CTsbdjApp {
public:
    // Bytes of the mixer's working buffer: 882,000 16-bit samples.
    static constexpr uint32_t kMixBufferBytes = 1764000;
    static constexpr int kUpdateTries = 5;
    static constexpr uint32_t kUpdateRetryMs = 1000;

    CTsbdjApp(plat::Platform& platform, ConsoleBackends& backends);
    virtual ~CTsbdjApp();
    CTsbdjApp(const CTsbdjApp&) = delete;
    CTsbdjApp& operator=(const CTsbdjApp&) = delete;

    // The start-up sequence; the program ends when it returns (always false).
    bool InitInstance();
    // Runs the version check and maps its end code: +1 another version
    // exists (update), -1 refused or failed (after "プログラムを終了します。"),
    // 0 carry on.
    int RunVersionCheck();
    // Lets waiting window messages run; false when the program must quit.
    bool PumpMessages();
    // Applies the quality row and shows its text in the main window's notes.
    void ApplyQuality();
    // Opens the sound system and builds the input and the monitor on it;
    // the console window does this as it starts. Later calls do nothing.
    void OpenSound();
    // Opens the encoder stream for the current settings and the open input.
    bool OpenEncoder();
    void SaveSettings();

    plat::Platform& platform;
    ConsoleBackends& backends;
    Settings settings;
    EngineState engine;

    // The engine, constructed in this order and released in reverse. The
    // input and the monitor exist from OpenSound on.
    std::optional<CSoundInput> input;
    Mp3Encoder encoder;
    std::optional<CSoundMonitor> monitor;
    SongQueue featuredSongs;
    SongQueue backgroundSongs;
    EffectBank effects;
    // The source connection and its listener-count connection.
    net::CStreamSource source;
    // This broadcast's recording, closed before the connections.
    Recording recording;

    // Broadcast clock and listener state.
    uint32_t onAirStartTime = 0;
    long maxListeners = 0;
    // MP3 bytes handed to the source connection since the program started.
    uint64_t sentBytes = 0;
    std::string recordFilePath;

    plat::NamedMutex instanceMutex;
    // The mixer's working buffer; only while the console window is open.
    int16_t* mixBuffer = nullptr;
    // The console window while it runs.
    CTsbdjDlg* mainWindow = nullptr;

    // The version check: returns the check window's end code (1 current
    // version, 6 another version, 2 failed or cancelled). Until set, the
    // version counts as current.
    std::function<int()> versionCheck;

protected:
    // Builds and runs the console window; returns its end code.
    virtual int RunConsole();

private:
    bool HandOverStagedFiles();
    void StartUpdater();
};
