/*
 * Tests LoadSettings and SaveSettings against two kinds of profile. MemoryProfile logs every write
 * as section/key and counts commits; IniProfile is a file on disk. Loading derives the sample rate
 * and bitrate from the channel mode and rate index through the quality tables, and fills defaults
 * for anything missing. When the installation folder does not exist, loading shows one message and
 * returns false. Saving writes keys in a fixed order, commits once, replaces the file by a rename,
 * and keeps both the file and its folder readable only by the user. FolderWatch counts file events
 * through inotify, and ModeOf reads permission bits.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MemoryProfile.h"
#include "ScriptedMessageBox.h"
#include "Settings.h"
#include "ServiceConfig.h"
#include "TempDir.h"

namespace {

// One load scenario. setUp seeds the profile and may use the temporary folder, and the remaining
// fields are the expected results. When loads is false, only the message is checked.
struct LoadCase {
    const char* name;
    std::function<void(plat::MemoryProfile&, const TempDir&)> setUp;
    bool loads;
    uint8_t channelMode;
    uint8_t rateIndex;
    uint32_t sampleRate;
    uint16_t bitrateKbps;
    std::string qualityText;
};

// Worked cases: channel 258 is 0x102, whose low byte 2 reads as stereo. rateindex 0x104 keeps its
// low byte 4, which gives 44100 Hz at 48 kbps in mono. rateindex 12 is past the last row and lands
// on row 7. A string stored where an int is expected counts as absent, so the load falls back to
// mono row 0 (22050 Hz, 24 kbps).
TEST(Settings, LoadingRules) {
    auto noop = [](plat::MemoryProfile&, const TempDir&) {};
    const LoadCase cases[] = {
        {"empty profile", noop, true, 1, 0, 22050, 24, "24kbps 22050Hz Monoral"},
        {"channel 0 is mono", [](auto& p, auto&) { p.WriteInt("Quality", "channel", 0); }, true, 1, 0, 22050, 24,
         "24kbps 22050Hz Monoral"},
        {"channel 5 is stereo", [](auto& p, auto&) { p.WriteInt("Quality", "channel", 5); }, true, 2, 0, 11025, 24,
         "24kbps 11025Hz Stereo"},
        {"channel 258 keeps its low byte 2",
         [](auto& p, auto&) {
             p.WriteInt("Quality", "channel", 258);
             p.WriteInt("Quality", "rateindex", 7);
         },
         true, 2, 7, 44100, 96, "96kbps 44100Hz Stereo"},
        {"rateindex 12 is the last row", [](auto& p, auto&) { p.WriteInt("Quality", "rateindex", 12); }, true, 1, 7,
         44100, 64, "64kbps 44100Hz Monoral"},
        {"rateindex low byte", [](auto& p, auto&) { p.WriteInt("Quality", "rateindex", 0x104); }, true, 1, 4, 44100,
         48, "48kbps 44100Hz Monoral"},
        {"channel of the wrong type reads as missing",
         [](auto& p, auto&) { p.WriteString("Quality", "channel", "2"); }, true, 1, 0, 22050, 24,
         "24kbps 22050Hz Monoral"},
        {"missing installation folder",
         [](auto& p, auto& d) { p.WriteString("Config", "InstallDir", d.Path() + "/gone"); }, false, 1, 7, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, profile and message box, so no case can see another's
        // messages or writes.
        TempDir dir;
        plat::MemoryProfile profile;
        plat::SystemShell shell;
        plat::ScriptedMessageBox messages;
        c.setUp(profile, dir);
        Settings s;
        // The last argument is a program path inside the temporary folder. With no stored
        // InstallDir, its folder becomes installDir.
        bool ok = LoadSettings(s, profile, shell, messages, dir.Path() + "/tsbdj");
        ASSERT_EQ(ok, c.loads);
        if (!ok) {
            // A failed load shows exactly one message, the one about the installation folder.
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0], plat::kInstallDirMessage);
            continue;
        }
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(s.channelMode, c.channelMode);
        EXPECT_EQ(s.rateIndex, c.rateIndex);
        EXPECT_EQ(s.sampleRate, c.sampleRate);
        EXPECT_EQ(s.bitrateKbps, c.bitrateKbps);
        EXPECT_EQ(s.QualityText(), c.qualityText);
    }
}

TEST(Settings, DefaultsAndFolders) {
    TempDir dir;
    plat::MemoryProfile profile;
    plat::SystemShell shell;
    plat::ScriptedMessageBox messages;
    Settings s;
    ASSERT_TRUE(LoadSettings(s, profile, shell, messages, dir.Path() + "/tsbdj"));
    // With no stored InstallDir, the folder of the program path is used, ending in a separator.
    EXPECT_EQ(s.installDir, dir.Path() + "/");
    EXPECT_EQ(s.recordFolder, s.installDir);  // "folder" missing: recordings go beside the program
    EXPECT_FALSE(s.recordEnabled);
    EXPECT_EQ(s.programName, "My talk show");
    EXPECT_EQ(s.programGenre, "Talk");
    EXPECT_EQ(s.programUrl, plat::kWebSite);
    EXPECT_EQ(s.programUrl4bbs, plat::kWebSite);
    EXPECT_NE(s.programDesc.find(plat::kWebHost), std::string::npos);
    EXPECT_EQ(s.serverId, "");
    EXPECT_EQ(s.noMicNotice, 0u);

    // A stored folder without the trailing separator gets one.
    plat::MemoryProfile stored;
    stored.WriteString("Config", "InstallDir", dir.Path());
    Settings t;
    // The program path points nowhere here, so installDir can only come from the stored value.
    ASSERT_TRUE(LoadSettings(t, stored, shell, messages, "/nowhere/tsbdj"));
    EXPECT_EQ(t.installDir, dir.Path() + "/");
}

TEST(Settings, LastRowsComeFromTheTables) {
    Settings s;
    // Both maxima are the last real row of their table.
    EXPECT_EQ(s.maxRateIndexMono, 7);
    EXPECT_EQ(s.maxRateIndexStereo, 7);
    EXPECT_EQ(s.channelMode, 1);
    EXPECT_EQ(s.rateIndex, 7);
    EXPECT_EQ(s.sampleRate, 44100u);  // constructor applies row 7 of the mono table
    const QualityRow shorter[] = {{8000, 8}, {11025, 16}, {0, 0}};
    // LastQualityRow stops at the {0, 0} terminator, so a table with two real rows gives index 1.
    EXPECT_EQ(LastQualityRow(shorter), 1);
}

TEST(Settings, SaveThenLoadKeepsEveryValueInOrder) {
    TempDir dir;
    plat::SystemShell shell;
    plat::ScriptedMessageBox messages;
    Settings s;
    s.installDir = dir.Path() + "/";
    s.channelMode = 2;
    s.rateIndex = 5;
    s.recordEnabled = true;
    s.recordFolder = dir.Path() + "/録音/";
    s.soundInType = 1;
    s.soundInDevice = 3;
    s.serverId = "dj01";
    s.serverPass = "p@ss word";
    s.programName = "深夜のラジオ";
    s.programUrl = "http://example.org/a";
    s.programUrl4bbs = "http://example.org/bbs";
    s.programGenre = "Jazz";
    s.programDesc = "説明, with a comma";
    s.noMicNotice = 1;
    s.noMonitorNotice = 0;

    // The settings are saved twice: to a real file for reloading, and to a memory profile whose
    // writeLog records the key order.
    plat::IniProfile file(dir.File("tsbdj.conf"));
    SaveSettings(s, file);
    plat::MemoryProfile memory;
    SaveSettings(s, memory);
    // Fifteen keys in section order; InstallDir is not among them.
    EXPECT_EQ(memory.writeLog,
              "Quality/channel;Quality/rateindex;Record/isrec;Record/folder;SoundIN/type;SoundIN/device;"
              "Server/id;Server/pass;Program/name;Program/url;Program/url4bbs;Program/genre;Program/desc;"
              "Info/nm-mic;Info/nm-monitor;");
    EXPECT_EQ(memory.commits, 1);  // then stored once

    plat::IniProfile reread(dir.File("tsbdj.conf"));
    Settings t;
    ASSERT_TRUE(LoadSettings(t, reread, shell, messages, dir.Path() + "/tsbdj"));
    EXPECT_EQ(t.channelMode, 2);
    EXPECT_EQ(t.rateIndex, 5);
    // Row 5 of the stereo table: 22050 Hz at 64 kbps.
    EXPECT_EQ(t.sampleRate, 22050u);
    EXPECT_EQ(t.bitrateKbps, 64);
    EXPECT_TRUE(t.recordEnabled);
    EXPECT_EQ(t.recordFolder, s.recordFolder);
    EXPECT_EQ(t.soundInType, 1);
    EXPECT_EQ(t.soundInDevice, 3);
    EXPECT_EQ(t.serverId, s.serverId);
    EXPECT_EQ(t.serverPass, s.serverPass);
    EXPECT_EQ(t.programName, s.programName);
    EXPECT_EQ(t.programUrl, s.programUrl);
    EXPECT_EQ(t.programUrl4bbs, s.programUrl4bbs);
    EXPECT_EQ(t.programGenre, s.programGenre);
    EXPECT_EQ(t.programDesc, s.programDesc);
    EXPECT_EQ(t.noMicNotice, 1u);
    EXPECT_EQ(t.noMonitorNotice, 0u);
    EXPECT_EQ(reread.GetString("Config", "InstallDir"), std::nullopt);  // never written
}

// Watches one folder and counts what happens to one file name in it.
class FolderWatch {
public:
    FolderWatch(const std::string& folder, std::string name) : name_(std::move(name)) {
        // The watch is non-blocking, so Take's read loop ends once the queue is empty instead of
        // waiting for more events.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_MODIFY);
    }
    ~FolderWatch() { close(fd_); }
    // Events on the watched name since the last call: renames onto it and
    // writes into it in place.
    std::pair<int, int> Take() {
        int renames = 0, inPlace = 0;
        // The buffer is aligned so each record can be read as an inotify_event in place.
        alignas(inotify_event) char buffer[65536];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                // len is zero for events about the folder itself, which carry no name.
                if (e->len && name_ == e->name) {
                    if (e->mask & IN_MOVED_TO) ++renames;
                    if (e->mask & IN_MODIFY) ++inPlace;
                }
                // Each record is the fixed header followed by len bytes of name, including
                // padding.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return {renames, inPlace};
    }

private:
    int fd_;
    std::string name_;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // The mask keeps the permission and special bits only. A failed stat gives 0, which matches no
    // expected mode.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Settings, OneSaveWritesTheFileOnceByRenamingATemporaryFile) {
    TempDir dir;
    Settings s;
    s.serverPass = "secret";
    plat::IniProfile file(dir.File("tsbdj.conf"));
    // Creating the file before the watch starts means each round sees only the replacement.
    SaveSettings(s, file);  // the file exists from here on
    FolderWatch watch(dir.Path(), "tsbdj.conf");
    for (int round = 0; round < 2; ++round) {
        s.soundInDevice = uint16_t(round + 1);
        s.programName = "番組 " + std::to_string(round);
        SaveSettings(s, file);
        // Pending events are run so that any deferred write would land before the counts are
        // taken.
        QCoreApplication::processEvents();  // nothing is left for later
        auto [renames, inPlace] = watch.Take();
        EXPECT_EQ(renames, 1) << round;
        EXPECT_EQ(inPlace, 0) << round;  // never rewritten where it lies
    }
    plat::IniProfile reread(dir.File("tsbdj.conf"));
    EXPECT_EQ(reread.GetInt("SoundIN", "device"), 2u);
    EXPECT_EQ(reread.GetString("Program", "name"), "番組 1");
}

TEST(Settings, TheFileWithThePasswordIsTheUsersAlone) {
    TempDir dir;
    Settings s;
    s.serverPass = "secret";
    const std::string folder = dir.File("Kumoyama");
    const std::string path = folder + "/tsbdj.conf";
    {
        plat::IniProfile created(path);
        SaveSettings(s, created);
    }
    // The folder the profile creates is 0700, and the file holding the password is 0600.
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);

    // A file an older version left readable by everyone is tightened when
    // it is opened, and stays so through saves.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Opening the profile is enough to tighten the mode; no save is needed.
    plat::IniProfile existing(path);
    EXPECT_EQ(ModeOf(path), 0600u);
    SaveSettings(s, existing);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(existing.GetString("Server", "pass"), "secret");
}

TEST(Settings, DamagedProfileFileLoadsDefaults) {
    TempDir dir;
    plat::SystemShell shell;
    plat::ScriptedMessageBox messages;
    // Three kinds of damage: raw bytes with an embedded NUL (the explicit length of 12 keeps the
    // string from stopping at it), a truncated hex value, and non-numeric or empty values. Each
    // must still load the defaults.
    const std::string contents[] = {
        std::string("\xff\xfe\x00garbage[[[", 12),
        "[Quality]\nchannel=dword:0000000",  // cut short, still hex
        "[Quality]\nchannel=two\nrateindex=\n[Record]\nisrec=yes\n",
    };
    for (const auto& content : contents) {
        plat::IniProfile p(dir.Write("t.conf", content));
        Settings s;
        ASSERT_TRUE(LoadSettings(s, p, shell, messages, dir.Path() + "/tsbdj"));
        EXPECT_EQ(s.channelMode, 1);
        // A load with nothing usable gives row 0, unlike the constructor's row 7.
        EXPECT_EQ(s.rateIndex, 0);
        EXPECT_FALSE(s.recordEnabled);
    }
}

}  // namespace
