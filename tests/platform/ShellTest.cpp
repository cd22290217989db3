/*
 * Tests two shells. SystemShell is run against the real filesystem inside a temporary directory.
 * RecordingShell logs every target it opens and every delete attempt. It refuses to delete files
 * listed in its lockedFiles set, and read-only files until SetNormalAttributes makes them
 * writable.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Shell.h"
#include "TempDir.h"

namespace {

TEST(SystemShell, OpenStartsAnExecutableDetached) {
    TempDir dir;
    std::string marker = dir.File("started");
    std::string script = dir.Write("prog", "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(script.c_str(), 0755);
    plat::SystemShell shell;
    ASSERT_TRUE(shell.Open(script));
    // Open starts the program detached and may return before the script runs, so this polls up to
    // 200 times at 10 ms each, about two seconds.
    for (int i = 0; i < 200 && !shell.FileExists(marker); ++i) usleep(10000);
    EXPECT_TRUE(shell.FileExists(marker));
}

TEST(SystemShell, FileOperations) {
    TempDir dir;
    plat::SystemShell shell;
    std::string a = dir.Write("a", "1");
    chmod(a.c_str(), 0444);
    EXPECT_TRUE(shell.FileExists(a));
    // A directory is not a file, and a file is not a directory, so each check rejects the other
    // kind.
    EXPECT_FALSE(shell.FileExists(dir.Path()));
    EXPECT_TRUE(shell.DirectoryExists(dir.Path()));
    EXPECT_FALSE(shell.DirectoryExists(a));
    // Turns the 0444 mode set above into 0644.
    EXPECT_TRUE(shell.SetNormalAttributes(a));
    // The mode bits, not access(): root may write whatever they say.
    struct stat st {};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(shell.RenameFile(a, dir.File("b")));
    EXPECT_FALSE(shell.FileExists(a));
    EXPECT_TRUE(shell.DeleteFile(dir.File("b")));
    // The second delete fails because the first one already removed the file.
    EXPECT_FALSE(shell.DeleteFile(dir.File("b")));
    EXPECT_FALSE(shell.SetNormalAttributes(dir.File("missing")));
}

TEST(RecordingShell, RecordsOpensAndRefusesLockedDeletes) {
    TempDir dir;
    plat::RecordingShell shell;
    std::string f = dir.Write("f", "x");
    // The file exists and was just written, so only this entry makes its delete fail.
    shell.lockedFiles.insert(f);
    EXPECT_TRUE(shell.Open("http://example.invalid/"));
    EXPECT_FALSE(shell.DeleteFile(f));
    EXPECT_TRUE(shell.FileExists(f));
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://example.invalid/"});
    // The refused delete still counts as one attempt.
    EXPECT_EQ(shell.deleteAttempts.size(), 1u);
    // A read-only file is refused, for root as well, until it is made writable.
    std::string g = dir.Write("g", "y");
    chmod(g.c_str(), 0444);
    EXPECT_FALSE(shell.DeleteFile(g));
    EXPECT_TRUE(shell.SetNormalAttributes(g));
    EXPECT_TRUE(shell.DeleteFile(g));
}

}  // namespace
