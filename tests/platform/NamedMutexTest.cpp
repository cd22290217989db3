#include <gtest/gtest.h>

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
    EXPECT_TRUE(second.Create("Other"));
    first.Close();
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

}  // namespace
