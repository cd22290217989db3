// The carets' blink time-out on real Qt text fields (offscreen platform): a
// fast blink and a short idle time; every wait is for a condition, with a
// generous bound.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CaretBlinkTimeout.h"

using namespace std::chrono_literals;

namespace {

constexpr int kFlashMs = 40;  // a blink every 20 ms
// The upper bound for every wait on a condition, so a slow machine passes and only a real hang
// fails.
constexpr int kBoundMs = 30000;

// Counts the timer events of a field's own objects (its caret's blink timer).
class TimerCount : public QObject {
public:
    // Filters every object's events application-wide and counts Timer events whose target is the
    // field or any of its descendants, found by walking up the parents. It returns false so each
    // event is still delivered.
    explicit TimerCount(QWidget* field) : field_(field) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            for (QObject* o = watched; o; o = o->parent())
                if (o == field_) ++count;
        }
        return false;
    }

private:
    QWidget* field_;
};

class CaretBlink : public ::testing::Test {
protected:
    // Saves the desktop flash time for TearDown, then sets the fast one. It shows two top-level
    // windows (the second holds a field for cross-window cases) and records each flash-time change
    // in flashTimes.
    void SetUp() override {
        desktopFlashTime_ = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(kFlashMs);
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{line, plain, label}) layout->addWidget(w);
        (new QVBoxLayout(&other))->addWidget(otherLine);
        window.resize(240, 160);
        other.resize(200, 60);
        other.show();
        window.show();
        changes = QObject::connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged,
                                   [this](int ms) { flashTimes.push_back(ms); });
    }
    void TearDown() override {
        QObject::disconnect(changes);
        QApplication::setCursorFlashTime(desktopFlashTime_);
    }

    // The window is activated first because a field only takes the focus in the active window;
    // both waits are bounded.
    void Focus(QWidget* field) {
        QWidget* top = field->window();
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top, kBoundMs));
        field->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), kBoundMs);
    }
    // Resting means the application flash time is 0, which stops every caret's blink timer.
    static void WaitForRest(const plat::CaretBlinkTimeout& carets) {
        QTRY_VERIFY_WITH_TIMEOUT(!carets.Blinking(), kBoundMs);
        EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    }
    static QImage Picture(QWidget* field) { return field->grab().toImage(); }
    // Sums 255 minus the grey level of each pixel, so a picture with the caret drawn scores higher
    // than one without.
    static qint64 Darkness(const QImage& image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += 255 - qGray(image.pixel(x, y));
        return sum;
    }
    // Watches the field until its caret was seen shown and hidden, and returns
    // the picture with the caret shown (the darker one), or a null image. A
    // machine too busy to catch both before the carets rest gets a key that
    // leaves the text alone, and another go.
    static QImage ShownCaretWhileBlinking(QWidget* field, const plat::CaretBlinkTimeout& carets) {
        const QImage first = Picture(field);
        QDeadlineTimer deadline(kBoundMs);
        while (!deadline.hasExpired()) {
            QTest::qWait(3);
            const QImage now = Picture(field);
            // Any change from the first picture means the caret toggled, and the darker of the two
            // is the one with the caret.
            if (now != first) return Darkness(now) > Darkness(first) ? now : first;
            // End leaves the text alone but counts as a key, so resting carets start blinking
            // again.
            if (!carets.Blinking()) QTest::keyClick(field, Qt::Key_End);
        }
        ADD_FAILURE() << "the caret did not blink";
        return {};
    }

    QWidget window;
    QLineEdit* line = new QLineEdit;
    QPlainTextEdit* plain = new QPlainTextEdit;
    QLabel* label = new QLabel("STANDBY");
    QWidget other;
    QLineEdit* otherLine = new QLineEdit;
    std::vector<int> flashTimes;  // every change of the flash time, in order
    QMetaObject::Connection changes;
    std::unique_ptr<plat::CaretBlinkTimeout> carets_;

private:
    int desktopFlashTime_ = 0;
};

TEST_F(CaretBlink, StopsWithTheCaretShownAfterTheIdleTimeAndBlinksAgainOnAKey) {
    for (QWidget* field : std::initializer_list<QWidget*>{line, plain}) {
        SCOPED_TRACE(field->metaObject()->className());
        // A fresh object with a 1 s idle time is used for each field type.
        auto carets = std::make_unique<plat::CaretBlinkTimeout>(1s);
        Focus(field);
        const QImage shown = ShownCaretWhileBlinking(field, *carets);
        ASSERT_FALSE(shown.isNull());

        WaitForRest(*carets);
        EXPECT_EQ(Picture(field), shown);
        // Counts from here on: 300 ms with no timer events on the field shows the blink timer
        // really stopped, not just unseen.
        TimerCount blinks(field);
        QTest::qWait(300);
        EXPECT_EQ(blinks.count, 0);
        EXPECT_EQ(Picture(field), shown);

        // Home wakes the carets at once, restoring the fast flash time before any event loop runs.
        QTest::keyClick(field, Qt::Key_Home);
        EXPECT_TRUE(carets->Blinking());
        EXPECT_EQ(QApplication::cursorFlashTime(), kFlashMs);
        EXPECT_EQ(ShownCaretWhileBlinking(field, *carets), shown);

        // The desktop's flash time is given back.
        WaitForRest(*carets);
        carets.reset();
        EXPECT_EQ(QApplication::cursorFlashTime(), kFlashMs);
    }
}

// One 300 ms object serves every case, and each case first waits for rest. A waking case must
// change the flash time back to the fast value first. A non-waking one must change nothing and
// leave the carets resting.
TEST_F(CaretBlink, UserActionsAndTextChangesInAnyWindowWakeItOthersDoNot) {
    const QPoint inLine(5, line->height() / 2);
    struct Case {
        std::string what;
        QWidget* focused;  // the field with the focus while the carets rest
        std::function<void()> act;
        bool wakes;
    };
    const std::vector<Case> cases = {
        {"a key that leaves the text alone", line, [&] { QTest::keyClick(line, Qt::Key_End); }, true},
        {"a typed character", line, [&] { QTest::keyClick(line, Qt::Key_A); }, true},
        {"a mouse press in the focused field", line, [&] { QTest::mouseClick(line, Qt::LeftButton, {}, inLine); },
         true},
        {"a double click", line, [&] { QTest::mouseDClick(line, Qt::LeftButton, {}, inLine); }, true},
        {"text composed by an input method",
         line,
         [&] {
             QInputMethodEvent composed;
             composed.setCommitString("番組");
             QApplication::sendEvent(line, &composed);
         },
         true},
        {"the focus moving to another field", line, [&] { plain->setFocus(); }, true},
        {"a field of another window taking the focus", line, [&] { Focus(otherLine); }, true},
        {"a key in the other window's field", otherLine, [&] { QTest::keyClick(otherLine, Qt::Key_Left); }, true},
        {"the program changing the focused line's text", line, [&] { line->setText("放送"); }, true},
        {"the program changing the focused plain text", plain, [&] { plain->setPlainText("放送"); }, true},
        {"the mouse moving over the field", line, [&] { QTest::mouseMove(line, inLine + QPoint(20, 0)); }, false},
        {"a label repainting", line,
         [&] {
             label->setText("00:00:01.00");
             label->repaint();
         },
         false},
        {"the program changing a field without the focus", line, [&] { plain->setPlainText("BGM"); }, false},
        {"the program changing the field that lost the focus", plain,
         [&] {
             plain->clearFocus();
             plain->setPlainText("ニュース");
         },
         false},
    };
    carets_ = std::make_unique<plat::CaretBlinkTimeout>(300ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Focus(c.focused);
        WaitForRest(*carets_);
        flashTimes.clear();
        c.act();
        // Delivers any queued events the action posted before the flash-time changes are read.
        QApplication::processEvents();
        if (c.wakes) {
            ASSERT_FALSE(flashTimes.empty());
            EXPECT_EQ(flashTimes.front(), kFlashMs);
        } else {
            EXPECT_EQ(flashTimes, std::vector<int>{});
            EXPECT_FALSE(carets_->Blinking());
        }
    }
    carets_.reset();
}

TEST_F(CaretBlink, ChangesNothingWhereTheDesktopDoesNotBlinkCarets) {
    // With a flash time of 0 at construction, the object never blinks or changes the flash time,
    // even on a typed key, and its destruction leaves 0.
    QApplication::setCursorFlashTime(0);
    flashTimes.clear();
    {
        plat::CaretBlinkTimeout carets(300ms);
        Focus(line);
        QTest::keyClick(line, Qt::Key_A);
        EXPECT_FALSE(carets.Blinking());
    }
    EXPECT_EQ(flashTimes, std::vector<int>{});
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
}

}  // namespace
