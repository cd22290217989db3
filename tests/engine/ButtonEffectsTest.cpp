/*
 * Checks that the three voice-effect buttons show their captions and hold their EngineState flag
 * only while pressed, by the left mouse button or by the space key. A press sets the flag and
 * keeps the button drawn down, a release clears it, and the right mouse button changes nothing.
 * The echo button also stamps the fake clock's time into echoStart on each press, and a key-repeat
 * pair keeps the echo on while restarting it and emptying echoLine.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "ButtonEffects.h"
#include "Screenshot.h"

namespace {

// sendEvent delivers the event synchronously, so the button's flag can be checked on the very next
// line; autoRepeat marks the pairs a desktop sends while a key is held.
void SendKey(QWidget* w, QEvent::Type type, bool autoRepeat) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, " ", autoRepeat);
    QApplication::sendEvent(w, &event);
}

}  // namespace

TEST(ButtonEffects, CaptionsAndMouseHold) {
    EngineState state;
    plat::FakeClock clock(5000);
    QWidget window;
    // The layout is parented to the window and addWidget reparents each button into it, so the
    // window owns and deletes all three.
    auto* layout = new QHBoxLayout(&window);
    auto* echo = new CButtonEcho(state, clock);
    auto* down = new CButtonVCDown(state);
    auto* tanuki = new CButtonVCTanuki(state);
    layout->addWidget(echo);
    layout->addWidget(down);
    layout->addWidget(tanuki);
    window.show();

    EXPECT_EQ(echo->text(), QString::fromUtf8("エコー"));
    EXPECT_EQ(down->text(), QString::fromUtf8("犯人"));
    EXPECT_EQ(tanuki->text(), QString::fromUtf8("たぬき"));

    struct Case {
        QPushButton* button;
        // A pointer to member lets one loop check each button against its own flag in state.
        bool EngineState::*flag;
    };
    const Case cases[] = {{echo, &EngineState::echoOn},
                          {down, &EngineState::voiceDownOn},
                          {tanuki, &EngineState::tanukiVoiceOn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        QTest::mousePress(c.button, Qt::LeftButton);
        EXPECT_TRUE(state.*c.flag);
        EXPECT_TRUE(c.button->isDown());  // still drawn pressed
        if (c.button == down) SaveScreenshot(&window, "voice_effect_buttons_held");
        QTest::mouseRelease(c.button, Qt::LeftButton);
        EXPECT_FALSE(state.*c.flag);
        EXPECT_FALSE(c.button->isDown());

        // Other mouse buttons do nothing.
        QTest::mousePress(c.button, Qt::RightButton);
        EXPECT_FALSE(state.*c.flag);
        QTest::mouseRelease(c.button, Qt::RightButton);
    }
    // The clock never moves in this test, so the echo's press stamped 5000, and the release left
    // the stamp in place.
    EXPECT_EQ(state.echoStart, 5000u);
}

TEST(ButtonEffects, KeyHoldAndRepeatRestartsTheEcho) {
    EngineState state;
    plat::FakeClock clock(1000);
    CButtonEcho echo(state, clock);
    CButtonVCTanuki tanuki(state);
    echo.show();

    SendKey(&echo, QEvent::KeyPress, false);
    EXPECT_TRUE(state.echoOn);
    EXPECT_EQ(state.echoStart, 1000u);
    EXPECT_TRUE(echo.isDown());

    // While held, the line fills; a repeat empties it and takes the time again.
    state.echoLine.Append(64);
    clock.Advance(500);
    // A release that is part of a repeat pair must not clear echoOn; only the final non-repeat
    // release does.
    SendKey(&echo, QEvent::KeyRelease, true);  // the desktop's repeat pair
    EXPECT_TRUE(state.echoOn);
    SendKey(&echo, QEvent::KeyPress, true);
    EXPECT_TRUE(state.echoOn);
    EXPECT_EQ(state.echoStart, 1500u);
    // The repeat press restamps 1000 + 500 = 1500 and empties the line that held one block.
    EXPECT_EQ(state.echoLine.count, 0);

    SendKey(&echo, QEvent::KeyRelease, false);
    EXPECT_FALSE(state.echoOn);

    // Releasing keeps the line for the next press to clear.
    state.echoLine.Append(64);
    SendKey(&tanuki, QEvent::KeyPress, false);
    EXPECT_TRUE(state.tanukiVoiceOn);
    SendKey(&tanuki, QEvent::KeyRelease, false);
    EXPECT_FALSE(state.tanukiVoiceOn);
    // Pressing another button leaves echoLine alone, so the block appended after release is still
    // counted.
    EXPECT_EQ(state.echoLine.count, 1);
}
