/*
 * Checks the settings store. An IniProfile file keeps each value's type, int or string, across
 * instances. Reading with the wrong type, from a damaged file or from an unreadable path gives
 * nullopt or the supplied default. DefaultPath builds on XDG_CONFIG_HOME, and MemoryProfile
 * follows the same typing while logging its writes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "MemoryProfile.h"
#include "Profile.h"
#include "TempDir.h"

#include <sys/stat.h>

namespace {

TEST(IniProfile, ValuesKeepTheirTypeAcrossInstances) {
    TempDir dir;
    // The sub folder does not exist beforehand, yet every write below is expected to succeed.
    std::string path = dir.File("sub/tsbdj.conf");
    {
        plat::IniProfile p(path);
        EXPECT_TRUE(p.WriteInt("Quality", "channel", 258));
        EXPECT_TRUE(p.WriteString("Program", "name", "深夜のトーク, 第1回"));
        // A string shaped like the int encoding must come back as a string, and reading it as an
        // int must give nullopt.
        EXPECT_TRUE(p.WriteString("Program", "genre", "dword:00000001"));  // looks like an int
        EXPECT_TRUE(p.WriteString("Server", "id", ""));
    }
    plat::IniProfile p(path);
    EXPECT_EQ(p.GetInt("Quality", "channel"), 258u);
    EXPECT_EQ(p.GetString("Program", "name"), "深夜のトーク, 第1回");
    EXPECT_EQ(p.GetString("Program", "genre"), "dword:00000001");
    EXPECT_EQ(p.GetInt("Program", "genre"), std::nullopt);
    EXPECT_EQ(p.GetString("Server", "id"), "");
    // Wrong type reads as missing.
    EXPECT_EQ(p.GetString("Quality", "channel"), std::nullopt);
    EXPECT_EQ(p.GetInt("Program", "name"), std::nullopt);
    // The third argument is the fallback returned when the section or key is missing.
    EXPECT_EQ(p.GetInt("Nope", "x", 42u), 42u);
}

TEST(IniProfile, DamagedFilesReadAsMissing) {
    // Every content below must read as missing for both keys; the first entry passes an explicit
    // length of 8 because it contains a NUL byte.
    const std::pair<const char*, std::string> files[] = {
        {"binary garbage", std::string("\x00\xff\xfe[\x01=\x02\n", 8)},
        {"truncated value", "[Quality]\nchannel=dwo"},
        {"bad int digits", "[Quality]\nchannel=dword:zz\nrateindex=dword:123456789\n"},
        {"plain number", "[Quality]\nchannel=2\n"},
    };
    for (const auto& [name, content] : files) {
        // SCOPED_TRACE labels any failure inside this iteration with the case name.
        SCOPED_TRACE(name);
        TempDir dir;
        plat::IniProfile p(dir.Write("t.conf", content));
        EXPECT_EQ(p.GetInt("Quality", "channel"), std::nullopt);
        EXPECT_EQ(p.GetInt("Quality", "rateindex"), std::nullopt);
    }
    // A file that cannot be read at all (a folder in its place).
    TempDir dir;
    std::string folder = dir.File("x.conf");
    // A folder at the file's path makes the read fail, which must also read as missing.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    plat::IniProfile p(folder);
    EXPECT_EQ(p.GetString("Program", "name"), std::nullopt);
}

TEST(IniProfile, DefaultPathIsUnderTheCompanyFolder) {
    // The variable stays set for the rest of the test process.
    setenv("XDG_CONFIG_HOME", "/tmp/cfg-home", 1);
    EXPECT_EQ(plat::IniProfile::DefaultPath("Kumoyama", "tsbdj"), "/tmp/cfg-home/Kumoyama/tsbdj.conf");
}

TEST(MemoryProfile, TypedLikeTheRealStore) {
    plat::MemoryProfile p;
    p.WriteInt("A", "i", 5);
    p.WriteString("A", "s", "x");
    EXPECT_EQ(p.GetInt("A", "i"), 5u);
    EXPECT_EQ(p.GetString("A", "i"), std::nullopt);
    EXPECT_EQ(p.GetInt("A", "s"), std::nullopt);
    // writeLog records each write as section/key followed by a semicolon, in call order.
    EXPECT_EQ(p.writeLog, "A/i;A/s;");
}

}  // namespace
