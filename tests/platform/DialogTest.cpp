/*
 * Tests plat::Dialog built from a template in dialog units: font-based scaling, modal runs and
 * their end codes, ending during initialisation, how keyboard and close map to OK and Cancel,
 * radio groups, and modeless ending. It also checks that QtMessageBox captions are Japanese under
 * an English locale, and that PumpMessages reports a posted quit. Probe counts what its handlers
 * see.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "Dialog.h"
#include "QtMessageBox.h"
#include "Screenshot.h"
#include "WhenReady.h"

namespace {

// Controls with kGroup start a new radio group, so 11/12 and 13/14 are separate groups. Command 20
// starts disabled, 1 is the default button and 2 is Cancel.
const plat::DialogTemplate kTemplate{
    500, "テスト", "MS Shell Dlg", 8, 200, 100, plat::kDsSysMenu,
    {
        {10, plat::Kind::Edit, "abc", 10, 10, 80, 14},
        {11, plat::Kind::Radio, "A", 10, 30, 40, 10, plat::kGroup},
        {12, plat::Kind::Radio, "B", 60, 30, 40, 10},
        {13, plat::Kind::Radio, "C", 10, 45, 40, 10, plat::kGroup},
        {14, plat::Kind::Radio, "D", 60, 45, 40, 10},
        {20, plat::Kind::Button, "Go", 10, 70, 40, 14, plat::kDisabled},
        {1, plat::Kind::DefButton, "OK", 90, 70, 40, 14},
        {2, plat::Kind::Button, "キャンセル", 140, 70, 50, 14},
    }};

class Probe : public plat::Dialog {
public:
    explicit Probe(bool endInInit = false) : plat::Dialog(kTemplate), endInInit_(endInInit) {
        // Clicks on control 20 arrive through this binding rather than a virtual handler.
        Bind(20, [this] { ++goClicks; });
    }
    int goClicks = 0;
    int ticks = 0;
    int oks = 0;
    bool cancelRefused = false;

protected:
    bool OnInitDialog() override {
        // Ending here makes DoModal return 7 without the window ever being shown.
        if (endInInit_) EndDialog(7);
        SetTimer(5, 10);
        return true;
    }
    void OnTimer(int id) override {
        // Timer 5 fires every 10 ms and is killed on its third tick, so ticks stays at 3.
        if (id == 5 && ++ticks == 3) KillTimer(5);
    }
    void OnOK() override {
        ++oks;
        EndDialog(kOk);
    }
    void OnCancel() override {
        // While refused, Escape and the close box both leave the dialog open.
        if (cancelRefused) return;
        EndDialog(kCancel);
    }

private:
    bool endInInit_;
};

TEST(Dialog, DialogUnitsFollowTheFont) {
    Probe dlg;
    plat::BaseUnits u = plat::DialogBaseUnits(plat::DialogFont("MS Shell Dlg", 8));
    EXPECT_GT(u.x, 3);
    EXPECT_LT(u.x, 10);
    EXPECT_GT(u.y, 8);
    EXPECT_LT(u.y, 20);
    // Widths scale by u.x / 4 and heights by u.y / 8 per dialog unit; the 200 × 100 template
    // converts to the window's own size.
    QRect r = dlg.DluToPixels(0, 0, 200, 100);
    EXPECT_NEAR(r.width(), 200 * u.x / 4, 1);
    EXPECT_NEAR(r.height(), 100 * u.y / 8, 1);
    EXPECT_EQ(dlg.size(), r.size());
    // Neighbouring controls in dialog units stay neighbours in pixels.
    QRect a = dlg.DluToPixels(10, 10, 80, 14), b = dlg.DluToPixels(90, 10, 10, 14);
    // Edges are converted rather than widths, so a control ending at x = 90 touches one starting
    // at 90 with no gap or overlap.
    EXPECT_EQ(a.right() + 1, b.left());
}

TEST(Dialog, ModalRunReturnsTheEndCode) {
    Probe dlg;
    // The window timer runs three times and is killed; the clicks come after.
    WhenReady([&] { return dlg.ticks >= 3; }, [&] {
        EXPECT_EQ(dlg.ItemText(10), "abc");
        EXPECT_FALSE(dlg.IsItemEnabled(20));
        dlg.EnableItem(20, true);
        QTest::mouseClick(dlg.Item(20), Qt::LeftButton);
        QTest::mouseClick(dlg.Item(1), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(dlg.ticks, 3);
    EXPECT_EQ(dlg.goClicks, 1);
    EXPECT_EQ(dlg.oks, 1);
}

TEST(Dialog, EndingDuringInitialisationReturnsAtOnce) {
    Probe dlg(true);
    EXPECT_EQ(dlg.DoModal(), 7);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(Dialog, EscapeAndCloseBoxAreCancelEnterIsOk) {
    Probe dlg;
    dlg.cancelRefused = true;
    QTimer::singleShot(20, [&] {
        QTest::keyClick(&dlg, Qt::Key_Escape);
        dlg.close();
        EXPECT_TRUE(dlg.isVisible());  // the window refused both
        dlg.Item(10)->setFocus();
        // Return in the edit field activates the default OK button, giving 1.
        QTest::keyClick(dlg.Item(10), Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), 1);
    Probe cancelled;
    QTimer::singleShot(20, [&] { QTest::keyClick(&cancelled, Qt::Key_Escape); });
    EXPECT_EQ(cancelled.DoModal(), 2);
}

TEST(Dialog, RadioGroupsAreExclusiveWithinThemselves) {
    Probe dlg;
    // Create builds the controls without showing or running the dialog.
    dlg.Create();
    dlg.CheckItem(11, true);
    dlg.CheckItem(13, true);
    EXPECT_TRUE(dlg.IsItemChecked(11));
    EXPECT_TRUE(dlg.IsItemChecked(13));
    // Checking 12 unchecks only 11 in its own group; 13 in the other group stays checked.
    dlg.CheckItem(12, true);
    EXPECT_FALSE(dlg.IsItemChecked(11));
    EXPECT_TRUE(dlg.IsItemChecked(13));
    EXPECT_EQ(dlg.Item(99), nullptr);
    // An unknown id has no control, and setting its text does nothing.
    dlg.SetItemText(99, "nothing happens");
}

TEST(Dialog, ModelessEndHidesTheWindow) {
    Probe dlg;
    dlg.Create();
    dlg.show();
    // Command 1 runs OnOK, whose EndDialog hides a modeless window instead of returning a code.
    dlg.SendCommand(1);
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_FALSE(dlg.isVisible());
}

TEST(QtMessageBox, StandardButtonsReadInJapaneseWhateverTheDesktopLanguage) {
    // An English default locale shows the captions come from the box itself, not the locale; it is
    // restored after the loop.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        plat::Buttons buttons;
        plat::Icon icon;
        std::vector<std::string> captions;  // sorted
        std::string press;
        int result;
        const char* screenshot;
    };
    const Case cases[] = {
        {plat::Buttons::YesNo, plat::Icon::Question, {"いいえ", "はい"}, "はい", plat::kIdYes, "message-box-yes-no"},
        {plat::Buttons::YesNo, plat::Icon::Question, {"いいえ", "はい"}, "いいえ", plat::kIdNo, nullptr},
        {plat::Buttons::OkCancel, plat::Icon::Warning, {"OK", "キャンセル"}, "キャンセル", plat::kIdCancel,
         "message-box-ok-cancel"},
        {plat::Buttons::Ok, plat::Icon::Information, {"OK"}, "OK", plat::kIdOk, nullptr},
    };
    plat::QtMessageBox messages("Tsubame DJ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        std::vector<std::string> captions;
        WhenReady([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                  [&] {
                      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                      QAbstractButton* press = nullptr;
                      for (QAbstractButton* b : box->buttons()) {
                          captions.push_back(b->text().toStdString());
                          if (b->text().toStdString() == c.press) press = b;
                      }
                      if (c.screenshot) {
                          EXPECT_FALSE(SaveScreenshot(box, c.screenshot).empty());
                      }
                      if (press) QTest::mouseClick(press, Qt::LeftButton);
                      else box->done(QMessageBox::Escape);  // ends the box; the test fails below
                  });
        int result = messages.Show("放送の録音が終わりました。\n\nこのフォルダを開きますか？", c.buttons, c.icon);
        // The captions are sorted so button order does not matter.
        std::sort(captions.begin(), captions.end());
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(result, c.result);
    }
    QLocale::setDefault(QLocale::system());
}

// Last (a suite of its own, after the others): the quit it posts ends every
// modal loop that would start after it.
TEST(PumpMessages, ReportsAQuit) {
    // A quit is reported once: the pump returns false after the posted Quit and true again on the
    // next call.
    EXPECT_TRUE(plat::PumpMessages());
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
    EXPECT_FALSE(plat::PumpMessages());
    EXPECT_TRUE(plat::PumpMessages());
}

}  // namespace
