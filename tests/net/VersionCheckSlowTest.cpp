// The version check with real time: fifteen answers of 404 take about
// 15 x 1.5 s before the communication message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "Peers.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "VersionCheck.h"
#include "WinVersionCheck.h"

TEST(VersionCheckRealTime, FifteenNotFoundAnswersTakeTheirSleeps) {
    TempDir root;
    // The directory exists without a version file, so every request the service answers gets a
    // 404.
    mkdir(root.File("tsdjinstall").c_str(), 0755);
    peers::LocalService service(root.Path());
    ASSERT_TRUE(service.Ok());
    plat::SystemClock clock;
    plat::ScriptedMessageBox messages;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunVersionCheckDialog(clock, messages, "127.0.0.1", service.Port()), 2);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 15 × 1.5 + 0.3 = 22.8 s is the lower bound with a real clock. The 60 s upper bound catches a
    // hang.
    EXPECT_GE(took, 15 * 1.5 + 0.3);
    EXPECT_LT(took, 60.0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], net::kCommunicationFailedText);
}
