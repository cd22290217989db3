/*
 * Holds the two quality tables and the settings' defaults, loading and saving. A Settings is built
 * with its defaults and the last row of each table as its quality limit; LoadSettings then finds
 * the installation folder, reads each value from the profile with corrections, and ApplyQuality
 * turns the channel mode and rate index into a sample rate and bit rate. SaveSettings writes the
 * same keys back and commits them in one write.
 */
#include "Settings.h"

#include <cstdio>

#include "ServiceConfig.h"

const QualityRow kQualityMono[9] = {
    {22050, 24}, {22050, 32}, {22050, 40}, {22050, 48}, {44100, 48},
    {22050, 56}, {44100, 56}, {44100, 64}, {0, 0},
};

const QualityRow kQualityStereo[9] = {
    {11025, 24}, {11025, 32}, {22050, 40}, {22050, 48}, {22050, 56},
    {22050, 64}, {22050, 80}, {44100, 96}, {0, 0},
};

// Counts rows up to the zero row: eight rows give 7. The table must hold at least one row before
// it.
uint8_t LastQualityRow(const QualityRow* table) {
    int rows = 0;
    while (table[rows].sampleRate != 0) ++rows;
    return uint8_t(rows - 1);
}

namespace {

std::string DefaultProgramDesc() {
    return std::string("Start your own internet radio show today - it's free at ") + plat::kWebHost + "!";
}

}  // namespace

// Both limits come out as 7, so the default rate index 7 in mono gives row 7: 44100 Hz at 64 kbps.
Settings::Settings()
    : programName("My talk show"),
      programUrl(plat::kWebSite),
      programUrl4bbs(plat::kWebSite),
      programGenre("Talk"),
      programDesc(DefaultProgramDesc()),
      maxRateIndexMono(LastQualityRow(kQualityMono)),
      maxRateIndexStereo(LastQualityRow(kQualityStereo)) {
    ApplyQuality();
}

void Settings::ApplyQuality() {
    // Only channelMode 1 chooses the mono table; any other value chooses stereo.
    const QualityRow* table = channelMode == 1 ? kQualityMono : kQualityStereo;
    uint8_t last = channelMode == 1 ? maxRateIndexMono : maxRateIndexStereo;
    // Loading clamps the index; a caller that set it directly past the end
    // gets the last row rather than the terminator.
    const QualityRow& row = table[rateIndex <= last ? rateIndex : last];
    sampleRate = row.sampleRate;
    bitrateKbps = row.bitrateKbps;
}

std::string Settings::QualityText() const {
    char text[64];
    // Stereo at rate index 7 reads "96kbps 44100Hz Stereo".
    snprintf(text, sizeof text, "%ukbps %luHz %s", unsigned(bitrateKbps), static_cast<unsigned long>(sampleRate),
             channelMode == 1 ? "Monoral" : "Stereo");
    return text;
}

bool LoadSettings(Settings& s, plat::IProfile& p, plat::IShell& shell, plat::IMessageBox& messages,
                  const std::string& executablePath) {
    // Done first, since the record folder's default is the installation folder; on failure nothing
    // else is read.
    if (!plat::FindInstallDir(s.installDir, p, shell, messages, executablePath)) return false;

    // Clamped to 1 or 2 after the cast: 0 becomes 1, 5 becomes 2.
    s.channelMode = uint8_t(p.GetInt("Quality", "channel", 1));
    if (s.channelMode == 0) s.channelMode = 1;
    if (s.channelMode > 2) s.channelMode = 2;
    s.rateIndex = uint8_t(p.GetInt("Quality", "rateindex", 0));
    // The limit depends on the channel mode, so that is settled first; a stored index of 12
    // becomes 7.
    uint8_t last = s.channelMode == 1 ? s.maxRateIndexMono : s.maxRateIndexStereo;
    if (s.rateIndex > last) s.rateIndex = last;
    // Runs only once both choices are corrected.
    s.ApplyQuality();

    s.recordEnabled = p.GetInt("Record", "isrec", 0) != 0;
    s.recordFolder = p.GetString("Record", "folder", s.installDir);
    s.soundInType = uint8_t(p.GetInt("SoundIN", "type", 0));
    s.soundInDevice = uint16_t(p.GetInt("SoundIN", "device", 0));
    s.serverId = p.GetString("Server", "id", "");
    s.serverPass = p.GetString("Server", "pass", "");
    // A fresh object gives the constructor's program texts as defaults, whatever s already holds.
    Settings defaults;
    s.programName = p.GetString("Program", "name", defaults.programName);
    s.programUrl = p.GetString("Program", "url", defaults.programUrl);
    s.programUrl4bbs = p.GetString("Program", "url4bbs", defaults.programUrl4bbs);
    s.programGenre = p.GetString("Program", "genre", defaults.programGenre);
    s.programDesc = p.GetString("Program", "desc", defaults.programDesc);
    // Any nonzero stored value reads as 1.
    s.noMicNotice = p.GetInt("Info", "nm-mic", 0) != 0 ? 1 : 0;
    s.noMonitorNotice = p.GetInt("Info", "nm-monitor", 0) != 0 ? 1 : 0;
    return true;
}

// The installation folder is not written; it is found again at each load.
void SaveSettings(const Settings& s, plat::IProfile& p) {
    p.WriteInt("Quality", "channel", s.channelMode);
    p.WriteInt("Quality", "rateindex", s.rateIndex);
    p.WriteInt("Record", "isrec", s.recordEnabled ? 1 : 0);
    p.WriteString("Record", "folder", s.recordFolder);
    p.WriteInt("SoundIN", "type", s.soundInType);
    p.WriteInt("SoundIN", "device", s.soundInDevice);
    p.WriteString("Server", "id", s.serverId);
    p.WriteString("Server", "pass", s.serverPass);
    p.WriteString("Program", "name", s.programName);
    p.WriteString("Program", "url", s.programUrl);
    p.WriteString("Program", "url4bbs", s.programUrl4bbs);
    p.WriteString("Program", "genre", s.programGenre);
    p.WriteString("Program", "desc", s.programDesc);
    p.WriteInt("Info", "nm-mic", s.noMicNotice ? 1 : 0);
    p.WriteInt("Info", "nm-monitor", s.noMonitorNotice ? 1 : 0);
    p.Commit();  // one write of the whole store
}
