/*
 * Checks the three voice-effect buttons, each of which holds an EngineState flag on while pressed
 * and clears it on release. Real and synthetic Qt events show several rules. Only the left mouse
 * button and Space hold a button. A desktop key repeat keeps the echo on but retakes its start
 * time from the fake clock and empties its line. Every way a hold can end, including another key,
 * moved focus, disabling or window deactivation, must clear both the flag and the drawn pressed
 * state. The HeldButtons fixture supplies an active window with a plain button that can take
 * focus.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ButtonEffects.h"
#include "FakeClock.h"
#include "Screenshot.h"

namespace {

void SendKey(QWidget* w, QEvent::Type type, bool autoRepeat) {
    // The event is built by hand so its autoRepeat flag can be set; sendEvent delivers it to w at
    // once.
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, " ", autoRepeat);
    QApplication::sendEvent(w, &event);
}

}  // namespace

TEST(ButtonEffects, CaptionsAndMouseHold) {
    EngineState state;
    plat::FakeClock clock(5000);
    QWidget window;
    // The layout is parented to window and takes the buttons into it, so window owns and deletes
    // them.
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
        // A pointer to member lets one loop check each button against its own flag.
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
    // The fake clock was never advanced, so the echo's start time is its initial 5000 from the
    // press.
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
    // A held key arrives as release/press pairs flagged autoRepeat, and the release half must not
    // end the effect.
    SendKey(&echo, QEvent::KeyRelease, true);  // the desktop's repeat pair
    EXPECT_TRUE(state.echoOn);
    SendKey(&echo, QEvent::KeyPress, true);
    EXPECT_TRUE(state.echoOn);
    // 1000 plus the 500 advanced: the repeat press took the clock's new reading.
    EXPECT_EQ(state.echoStart, 1500u);
    EXPECT_EQ(state.echoLine.count, 0);

    SendKey(&echo, QEvent::KeyRelease, false);
    EXPECT_FALSE(state.echoOn);

    // Releasing keeps the line for the next press to clear.
    state.echoLine.Append(64);
    SendKey(&tanuki, QEvent::KeyPress, false);
    EXPECT_TRUE(state.tanukiVoiceOn);
    SendKey(&tanuki, QEvent::KeyRelease, false);
    EXPECT_FALSE(state.tanukiVoiceOn);
    // Pressing the tanuki button does not touch the echo line, so its one block remains.
    EXPECT_EQ(state.echoLine.count, 1);
}

namespace {

// Three effect buttons and a plain one in a shown, active window, driven by
// real key and mouse events.
struct HeldButtons : ::testing::Test {
    // The member initialisers have already created the buttons before this body runs, and the
    // layout then moves them into window.
    HeldButtons() {
        auto* layout = new QHBoxLayout(&window);
        for (QPushButton* b : {static_cast<QPushButton*>(echo), static_cast<QPushButton*>(down),
                               static_cast<QPushButton*>(tanuki), other})
            layout->addWidget(b);
        window.show();
        // Key and focus events depend on an active window; if activation never comes, the wait
        // reports a failure.
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    struct Effect {
        const char* name;
        QPushButton* button;
        bool EngineState::*flag;
    };
    std::vector<Effect> Effects() {
        return {{"echo", echo, &EngineState::echoOn},
                {"lowered voice", down, &EngineState::voiceDownOn},
                {"comic voice", tanuki, &EngineState::tanukiVoiceOn}};
    }
    // Holds `b` by its mouse or its Space key.
    static void Hold(QPushButton* b, bool byKey) {
        if (byKey) {
            b->setFocus();
            QTest::keyPress(b, Qt::Key_Space);
        } else {
            QTest::mousePress(b, Qt::LeftButton);
        }
    }

    EngineState state;
    plat::FakeClock clock{1000};
    QWidget window;
    // state and clock are declared above, so they exist before the buttons that are given them.
    CButtonEcho* echo = new CButtonEcho(state, clock);
    CButtonVCDown* down = new CButtonVCDown(state);
    CButtonVCTanuki* tanuki = new CButtonVCTanuki(state);
    QPushButton* other = new QPushButton("other");
};

TEST_F(HeldButtons, OnlySpaceAndTheLeftMouseButtonHold) {
    const Qt::Key keys[] = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left,  Qt::Key_Right,
                            Qt::Key_Up,     Qt::Key_Down,   Qt::Key_A,     Qt::Key_Tab};
    for (const Effect& e : Effects()) {
        SCOPED_TRACE(e.name);
        for (Qt::Key key : keys) {
            e.button->setFocus();
            QTest::keyPress(e.button, key);
            EXPECT_FALSE(state.*e.flag) << key;
            QTest::keyRelease(e.button, key);
        }
        QTest::mouseClick(e.button, Qt::LeftButton);  // leaves the focus on the button
        ASSERT_FALSE(state.*e.flag);
        QTest::keyPress(e.button, Qt::Key_Escape);
        EXPECT_FALSE(state.*e.flag);
        QTest::keyRelease(e.button, Qt::Key_Escape);

        e.button->setFocus();
        QTest::keyPress(e.button, Qt::Key_Space);
        EXPECT_TRUE(state.*e.flag);
        QTest::keyRelease(e.button, Qt::Key_Space);
        EXPECT_FALSE(state.*e.flag);
    }
}

TEST_F(HeldButtons, EveryWayOutEndsTheEffect) {
    struct Way {
        const char* name;
        std::function<void(QPushButton*)> leave;
    };
    const Way ways[] = {
        {"another key", [](QPushButton* b) { QTest::keyPress(b, Qt::Key_Escape); }},
        {"an arrow key", [](QPushButton* b) { QTest::keyPress(b, Qt::Key_Right); }},
        {"focus to another button", [this](QPushButton*) { QTest::mouseClick(other, Qt::LeftButton); }},
        {"focus away by Tab", [](QPushButton* b) { QTest::keyPress(b, Qt::Key_Tab); }},
        {"disabled", [](QPushButton* b) { b->setEnabled(false); }},
        {"the window deactivated",
         [this](QPushButton*) {
             // Clearing the active window and the focus stands in for the user switching to
             // another application.
             QApplication::setActiveWindow(nullptr);
             window.clearFocus();
         }},
    };
    // Every way out is tried for both holding methods and all three effects: 2 x 6 x 3 = 36 runs.
    for (bool byKey : {false, true}) {
        for (const Way& way : ways) {
            for (const Effect& e : Effects()) {
                SCOPED_TRACE(std::string(way.name) + (byKey ? ", held by Space, " : ", held by the mouse, ") + e.name);
                Hold(e.button, byKey);
                ASSERT_TRUE(state.*e.flag);
                way.leave(e.button);
                EXPECT_FALSE(state.*e.flag);
                EXPECT_FALSE(e.button->isDown());
                // A late key repeat, or the release that follows, turns nothing on again.
                if (byKey) {
                    // A repeat that arrives after the effect has ended must not start it again.
                    QKeyEvent lateRepeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
                    QApplication::sendEvent(e.button, &lateRepeat);
                    EXPECT_FALSE(state.*e.flag);
                    QTest::keyRelease(e.button, Qt::Key_Space);
                } else {
                    QTest::mouseRelease(e.button, Qt::LeftButton);
                }
                EXPECT_FALSE(state.*e.flag);
                // Restores what the ways out changed, the disabled button and the inactive window,
                // so the next run starts from an enabled button in the active window.
                e.button->setEnabled(true);
                QApplication::setActiveWindow(&window);
            }
        }
    }
}

}  // namespace
