/*
 * Checks that a named lock has only one holder per name at a time. Two instances in one process
 * compete for it, and a lock held by a separate holder process blocks others until that process
 * ends. With no runtime folder set, the lock file must lie under HOME, be owned by the user and be
 * closed to group and others. The last test changes environment variables and restores them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "MutexHolder.h"
#include "NamedMutex.h"
#include "TempDir.h"

namespace {

TEST(NamedMutex, OneHolderAtATime) {
    TempDir dir;
    plat::NamedMutex first(dir.Path());
    plat::NamedMutex second(dir.Path());
    ASSERT_TRUE(first.Create("TsubameDJ"));
    EXPECT_FALSE(second.Create("TsubameDJ"));
    // A different name is a separate lock, so the refusal above is per name and not per instance.
    EXPECT_TRUE(second.Create("Other"));
    first.Close();
    // Close gives up the first holder's claim, so the same name can now be taken by the second.
    EXPECT_TRUE(second.Create("TsubameDJ"));
}

TEST(NamedMutex, AnotherProcessIsRefusedUntilTheHolderEnds) {
    TempDir dir;
    MutexHolderProcess holder(dir.Path(), "TsubameDJ");
    ASSERT_TRUE(holder.Held());
    plat::NamedMutex mine(dir.Path());
    EXPECT_FALSE(mine.Create("TsubameDJ"));
    holder.Release();
    EXPECT_TRUE(mine.Create("TsubameDJ"));  // the kernel released it at exit
}

TEST(NamedMutex, WithoutARuntimeFolderTheLockLivesInTheUsersHome) {
    // The shared temporary folder is no place for it: another user could
    // create the file first and keep every start refused.
    TempDir home;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    // With both XDG variables unset, the test expects the path to fall under HOME.
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", home.Path().c_str(), 1);
    {
        plat::NamedMutex first;
        plat::NamedMutex second;
        const std::string path = first.LockPath("TsubameDJ");
        // rfind with start 0 is a prefix check: it returns 0 only when the path begins with the
        // home folder and a slash.
        EXPECT_EQ(path.rfind(home.Path() + "/", 0), 0u) << path;
        ASSERT_TRUE(first.Create("TsubameDJ"));
        EXPECT_FALSE(second.Create("TsubameDJ"));
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, getuid());
        // Masking with 0077 keeps only the group and other bits, so zero means only the owner has
        // access.
        EXPECT_EQ(st.st_mode & 0077, 0u);
    }
    setenv("HOME", savedHome.c_str(), 1);
    if (!savedRuntime.empty()) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

}  // namespace
