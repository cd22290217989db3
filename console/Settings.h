// The console's settings: loaded once at start-up from the profile store,
// changed by the windows, saved as a whole at the moments the console
// chooses. Also the quality tables that turn the two quality choices into a
// sample rate and an MP3 bit rate.
#pragma once
#include <cstdint>
#include <string>

#include "InstallFolder.h"
#include "MessageBox.h"
#include "Profile.h"
#include "Shell.h"

struct QualityRow {
    uint32_t sampleRate;  // Hz; 0 ends a table
    uint16_t bitrateKbps;
};

// Eight rows each, then the zero row that ends the table.
extern const QualityRow kQualityMono[9];
extern const QualityRow kQualityStereo[9];

// Index of the last usable row: rows before the first zero rate, minus one.
uint8_t LastQualityRow(const QualityRow* table);

struct Settings {
    Settings();

    std::string installDir;     // with a trailing '/'
    uint8_t channelMode = 1;    // 1 mono, 2 stereo
    uint8_t rateIndex = 7;
    bool recordEnabled = false;
    std::string recordFolder;
    uint8_t soundInType = 0;    // 0 microphone, 1 desktop sound
    uint16_t soundInDevice = 0;
    std::string serverId;
    std::string serverPass;
    std::string programName;
    std::string programUrl;
    std::string programUrl4bbs;
    std::string programGenre;
    std::string programDesc;
    // 32-bit so that a notice window can hold a pointer to either.
    uint32_t noMicNotice = 0;
    uint32_t noMonitorNotice = 0;

    // Derived from the quality table by ApplyQuality; not stored.
    uint32_t sampleRate = 0;
    uint16_t bitrateKbps = 0;
    uint8_t maxRateIndexMono = 0;
    uint8_t maxRateIndexStereo = 0;

    // Sets sampleRate and bitrateKbps from row rateIndex of the table that
    // channelMode chooses.
    void ApplyQuality();
    // "64kbps 44100Hz Monoral": the notes text of the main window.
    std::string QualityText() const;
};

// Reads every value in the profile order, with defaults and corrections.
// Returns false (after showing plat::kInstallDirMessage) when the
// installation folder does not exist.
bool LoadSettings(Settings& s, plat::IProfile& profile, plat::IShell& shell, plat::IMessageBox& messages,
                  const std::string& executablePath);

// Writes every value but the installation folder, in the profile order.
// Individual write failures are ignored.
void SaveSettings(const Settings& s, plat::IProfile& profile);
