/*
 * Tests drive the hint window through OpenHint, which is given a flag, a slot that holds the open
 * window, and a save callback. OK with the box ticked sets the flag, calls the callback once,
 * clears the slot and lets the window delete itself. OK alone leaves the flag so the hint comes
 * back, and Escape leaves the window up. A notice built directly with Create can hide both
 * buttons.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QTest>

#include "Screenshot.h"
#include "WinInfo.h"

namespace {

// A plain processEvents does not run DeferredDelete events, so the explicit send is what destroys
// a window that scheduled its own deletion before the next check.
void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(InfoWindow, OkWithTheBoxTickedSetsTheFlagAndSavesAtOnce) {
    uint32_t flag = 0;
    CWinInfo* slot = nullptr;
    int saves = 0;
    // While the slot holds a window, or once the flag is set, OpenHint returns nullptr instead of
    // a new window.
    CWinInfo* info = CWinInfo::OpenHint(nullptr, kTalkHint, &flag, &slot, [&] { ++saves; });
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(slot, info);
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(info->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(SaveScreenshot(info, "info-window").empty());
    // A second opening while it is up shows nothing new.
    EXPECT_EQ(CWinInfo::OpenHint(nullptr, kTalkHint, &flag, &slot, [&] { ++saves; }), nullptr);

    // The QPointer turns null when the window is destroyed, which is how the test sees the
    // self-deletion.
    QPointer<CWinInfo> watch(info);
    info->CheckItem(CWinInfo::kNoMoreBox, true);
    QTest::mouseClick(info->Item(CWinInfo::kOkButton), Qt::LeftButton);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(slot, nullptr);
    Settle();
    EXPECT_TRUE(watch.isNull());  // the window freed itself
    // Once set, the hint is not shown again.
    EXPECT_EQ(CWinInfo::OpenHint(nullptr, kTalkHint, &flag, &slot, [&] { ++saves; }), nullptr);
}

TEST(InfoWindow, OkWithoutTheBoxLeavesTheFlag) {
    uint32_t flag = 0;
    CWinInfo* slot = nullptr;
    int saves = 0;
    CWinInfo* info = CWinInfo::OpenHint(nullptr, kHeadphoneWarning, &flag, &slot, [&] { ++saves; });
    ASSERT_NE(info, nullptr);
    // SendCommand reaches the OK handler without a mouse click; the box stays unticked, so flag
    // and saves stay 0.
    info->SendCommand(CWinInfo::kOkButton);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(slot, nullptr);
    Settle();
    CWinInfo* again = CWinInfo::OpenHint(nullptr, kHeadphoneWarning, &flag, &slot, [&] { ++saves; });
    EXPECT_NE(again, nullptr);  // shown again next time
    // Closes the second window so it does not outlive the test.
    again->SendCommand(CWinInfo::kOkButton);
    Settle();
}

TEST(InfoWindow, EscapeIsIgnored) {
    uint32_t flag = 0;
    CWinInfo* slot = nullptr;
    CWinInfo* info = CWinInfo::OpenHint(nullptr, kTalkHint, &flag, &slot, {});
    ASSERT_NE(info, nullptr);
    QTest::keyClick(info, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(slot, info);
    EXPECT_TRUE(info->isVisible());
    info->SendCommand(CWinInfo::kOkButton);
    Settle();
}

TEST(InfoWindow, StartupNoticeWithoutButtons) {
    // A stack object made without OpenHint, so no flag, slot or save callback takes part.
    CWinInfo notice;
    notice.Create(nullptr);
    notice.ShowItem(CWinInfo::kOkButton, false);
    notice.ShowItem(CWinInfo::kNoMoreBox, false);
    notice.SetText(kStartupNotice);
    notice.show();
    QApplication::processEvents();
    EXPECT_FALSE(notice.Item(CWinInfo::kOkButton)->isVisible());
    EXPECT_NE(notice.ItemText(CWinInfo::kText).find("[放送する]ボタンを連打すると"), std::string::npos);
    EXPECT_FALSE(SaveScreenshot(&notice, "startup-notice").empty());
}

}  // namespace
