#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        plat::NamedMutex m(dir.Path());
        char ok = m.Create("TsubameDJ") ? 'y' : 'n';
        (void)!write(fromChild[1], &ok, 1);
        char c;
        (void)!read(toChild[0], &c, 1);  // hold until told
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(fromChild[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    plat::NamedMutex mine(dir.Path());
    EXPECT_FALSE(mine.Create("TsubameDJ"));
    (void)!write(toChild[1], "x", 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(mine.Create("TsubameDJ"));  // the kernel released it at exit
}

}  // namespace
