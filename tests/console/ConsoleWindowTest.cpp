/*
 * Tests the console dialog that the fixture opens with Open(). They check each control id against
 * its widget class and caption, the window layout, and how UpdateControls enables and clears
 * controls as the engine goes on and off air. They also cover Enter, Escape and the close box, a
 * full start-up and shutdown through InitInstance, the red lighting of checked buttons, and the
 * links from the about box and help. The tests share fixture state: the engine flags in
 * app.engine, the message fake (queued answers in, shown texts out) and the shell fake's list of
 * opened URLs. The dialog reads the engine flags only when UpdateControls runs, so every flag
 * change is followed by that call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "ConsoleFixture.h"
#include "MemoryProfile.h"
#include "NamedMutex.h"
#include "WhenReady.h"
#include "Screenshot.h"

namespace {

using enum ConsoleControls::Id;

using ConsoleWindow = ConsoleFixture;

// One expected control: its id, a Qt class name checked with QObject::inherits, and the caption
// compared with ItemText. An empty caption means the control shows no text.
struct ControlCase {
    int id;
    const char* type;
    const char* caption;
};

// The captions are compared byte for byte as UTF-8, so the literals must match the dialog template
// exactly.
const ControlCase kControls[] = {
    {kProgramName, "QLineEdit", "深夜のラジオ"},
    {kDetails, "QPushButton", "詳細"},
    {kServerId, "QLineEdit", "dj01"},
    {kServerPass, "QLineEdit", ""},
    {kBroadcast, "QPushButton", "放送する"},
    {kTime, "QLabel", "STANDBY"},
    {kListeners, "QLabel", "--"},
    {kNoBehaviourStatic, "QLabel", "--"},
    {kNoBehaviourList, "QTreeWidget", ""},
    {kNotes, "QLabel", "24kbps 22050Hz Monoral"},
    {kSettings, "QPushButton", "設定"},
    {kHelp, "QPushButton", "?"},
    {kTalk, "QPushButton", "話す"},
    {kEcho, "QPushButton", "エコー"},
    {kVoiceDown, "QPushButton", "犯人"},
    {kTanuki, "QPushButton", "たぬき"},
    {kGreyBox, "QLabel", ""},
    {kMonitor, "QPushButton", ""},
    {kMeter, "QWidget", ""},
    {kSongList, "QTreeWidget", ""},
    {kBgmList, "QTreeWidget", ""},
    {kSongStatus, "QLabel", "STANDBY"},
    {kSongPlay, "QPushButton", "再生"},
    {kBgmStatus, "QLabel", "STANDBY"},
    {kBgmPlay, "QPushButton", "再生"},
};

TEST_F(ConsoleWindow, EveryControlByIdWithItsCaption) {
    auto dlg = Open();
    for (const auto& c : kControls) {
        SCOPED_TRACE(c.id);
        QWidget* w = dlg->Item(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(c.type)) << w->metaObject()->className();
        // The meter and the three tree views have no single text, so only their type is checked
        // and their table captions are not compared.
        if (c.id != kMeter && c.id != kNoBehaviourList && c.id != kSongList && c.id != kBgmList) {
            EXPECT_EQ(dlg->ItemText(c.id), c.caption);
        }
    }
    // One-shot buttons fire on a click and are not checkable. Bed buttons toggle. Both kinds must
    // carry an icon rather than text.
    for (int id : CTsbdjDlg::kShotButtons) {
        auto* b = dlg->ItemAs<QPushButton>(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_FALSE(b->isCheckable());
        EXPECT_FALSE(b->icon().isNull()) << id;
    }
    for (int id : CTsbdjDlg::kBedButtons) {
        auto* b = dlg->ItemAs<QPushButton>(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_TRUE(b->isCheckable());
        EXPECT_FALSE(b->icon().isNull()) << id;
    }
    for (int id : {kBroadcast, kTalk, kSongPlay, kBgmPlay, kMonitor})
        EXPECT_TRUE(dlg->ItemAs<QPushButton>(id)->isCheckable()) << id;
    EXPECT_EQ(dlg->ItemAs<QLineEdit>(kServerPass)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg->ItemAs<QPushButton>(kMonitor)->icon().isNull());
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Tsubame DJ - http://127.0.0.1/");

    QStringList groups;
    for (auto* g : dlg->findChildren<QGroupBox*>()) groups << g->title();
    groups.sort();
    EXPECT_EQ(groups, QStringList({"BGM", "ONE SHOT"}));

    // Time display: bold, light text on dark blue.
    auto* time = dlg->ItemAs<QLabel>(kTime);
    EXPECT_TRUE(time->font().bold());
    EXPECT_EQ(time->palette().color(QPalette::Window), QColor(0, 0, 0x42));
    EXPECT_EQ(time->palette().color(QPalette::WindowText), QColor(0xEE, 0xEE, 0xFF));
    // The time font is sized from the label itself: a label 20 pixels high must use an 18 pixel
    // font. Resizing the label in the template changes the font with it.
    EXPECT_EQ(time->font().pixelSize(), time->height() - 2);
}

TEST_F(ConsoleWindow, LayoutFollowsTheTable) {
    auto dlg = Open();
    // 295 x 197 dialog units in a 9 pt Japanese UI font.
    EXPECT_GT(dlg->width(), 380);
    EXPECT_LT(dlg->width(), 560);
    EXPECT_GT(dlg->height(), 250);
    EXPECT_LT(dlg->height(), 400);
    // No two addressable controls overlap, and every one lies inside the window.
    std::vector<std::pair<int, QRect>> rects;
    // Only template entries with an id of zero or more are compared. Entries with negative ids,
    // such as unaddressed statics, may overlap. Every pair is tested once.
    for (const auto& c : dlg->Template().controls)
        if (c.id >= 0) rects.push_back({c.id, dlg->ItemRect(c.id)});
    for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(dlg->rect().contains(rects[i].second)) << rects[i].first;
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].second.intersects(rects[j].second)) << rects[i].first << " " << rects[j].first;
    }
    // The one-shot rows sit inside their group box, the beds inside theirs.
    QRect shots, beds;
    // Any group box not titled "BGM" is taken as the one-shot group. This relies on there being
    // exactly the two groups checked in the first test.
    for (auto* g : dlg->findChildren<QGroupBox*>()) (g->title() == "BGM" ? beds : shots) = g->geometry();
    for (int id : CTsbdjDlg::kShotButtons) EXPECT_TRUE(shots.contains(dlg->ItemRect(id))) << id;
    for (int id : CTsbdjDlg::kBedButtons) EXPECT_TRUE(beds.contains(dlg->ItemRect(id))) << id;
    EXPECT_LT(dlg->ItemRect(kSongList).right(), dlg->ItemRect(kBgmList).left());
    // SaveScreenshot returns the written path, and an empty result means the image could not be
    // saved.
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-window").empty());
}

TEST_F(ConsoleWindow, UpdateControlsInBothStates) {
    auto dlg = Open();
    // These connection and settings controls are editable only while off air.
    const std::vector<int> fields = {kProgramName, kServerId, kServerPass, kDetails, kSettings};
    const std::vector<int> voice = {kTalk, kEcho, kVoiceDown, kTanuki};
    auto enabled = [&](const std::vector<int>& ids, bool expect) {
        for (int id : ids) EXPECT_EQ(dlg->IsItemEnabled(id), expect) << id;
    };
    // Effects are the one-shot buttons followed by the bed buttons, so they can be checked
    // together.
    std::vector<int> effects(std::begin(CTsbdjDlg::kShotButtons), std::end(CTsbdjDlg::kShotButtons));
    effects.insert(effects.end(), std::begin(CTsbdjDlg::kBedButtons), std::end(CTsbdjDlg::kBedButtons));

    // Off air (as opened).
    enabled(fields, true);
    enabled(voice, false);
    enabled(effects, false);
    enabled({kSongPlay, kBgmPlay}, false);
    EXPECT_TRUE(dlg->IsItemEnabled(kBroadcast));

    // On air, song lists not ready.
    app.engine.onAir = true;
    dlg->UpdateControls();
    enabled(fields, false);
    enabled(voice, true);
    enabled(effects, true);
    enabled({kSongPlay, kBgmPlay}, false);

    // On air with both lists ready; a featured song playing leaves only the
    // song and the broadcast button.
    dlg->songQueueReady = [](bool) { return true; };
    dlg->UpdateControls();
    enabled({kSongPlay, kBgmPlay}, true);
    app.engine.songMode = true;
    dlg->UpdateControls();
    enabled(voice, false);
    enabled(effects, false);
    EXPECT_TRUE(dlg->IsItemEnabled(kSongPlay));
    EXPECT_FALSE(dlg->IsItemEnabled(kBgmPlay));
    EXPECT_TRUE(dlg->IsItemEnabled(kBroadcast));

    // Back off air: modes and positions cleared, beds unchecked, talk kept.
    app.engine.songMode = false;
    dlg->UpdateControls();
    // Checks and engine flags are set while on air so that the off-air update below shows what it
    // clears (bgm mode, effect playback and position, bed playback and bed checks) and what it
    // keeps (the talk check and micOn).
    dlg->CheckItem(CTsbdjDlg::kBedButtons[2], true);
    dlg->CheckItem(kTalk, true);
    app.engine.micOn = true;
    app.engine.bgmMode = true;
    app.engine.effectPlaying = true;
    app.engine.effectPos = 10;
    app.engine.bedPlaying = true;
    app.engine.onAir = false;
    dlg->UpdateControls();
    EXPECT_FALSE(app.engine.bgmMode);
    EXPECT_FALSE(app.engine.effectPlaying);
    EXPECT_EQ(app.engine.effectPos, 0u);
    EXPECT_FALSE(app.engine.bedPlaying);
    EXPECT_FALSE(dlg->IsItemChecked(CTsbdjDlg::kBedButtons[2]));
    EXPECT_TRUE(dlg->IsItemChecked(kTalk));
    EXPECT_TRUE(app.engine.micOn);
    enabled(effects, false);
}

TEST_F(ConsoleWindow, EnterDoesNothingEscapeAsks) {
    auto dlg = Open();
    // Return inside an edit field and Enter on the dialog must neither end the dialog nor raise
    // any message.
    dlg->Item(kProgramName)->setFocus();
    QTest::keyClick(dlg->Item(kProgramName), Qt::Key_Return);
    QTest::keyClick(dlg.get(), Qt::Key_Enter);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(messages.shown.empty());

    // The message fake answers the queued kIdNo, so the quit question is declined and the dialog
    // stays open.
    messages.answers = {plat::kIdNo};
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Tsubame DJ を終了しますか？"});
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsEnded());

    // The close box arrives as the same question; on air it is refused.
    app.engine.onAir = true;
    // Closing while on air shows the refusal text instead of the question, and the window stays
    // visible.
    dlg->close();
    EXPECT_EQ(messages.shown.back(), "放送中は終了できません。\n放送を終了してから終了してください。");
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ConsoleWindow, EscapeThenYesEndsTheProgramAndSavesSettings) {
    // The whole start-up with the real window in its modal loop.
    plat::MemoryProfile fresh;
    // The profile starts with only InstallDir, so every value read or written afterwards comes
    // from this run.
    fresh.WriteString("Config", "InstallDir", TSBDJ_BIN_DIR);
    plat::Platform p{clock, fresh, shell, messages, libraries, "/x/tsbdj", runtime.Path()};
    CTsbdjApp real(p, fakes.backends);
    // The sound opens with the window, after the instance lock was taken.
    bool lockHeldAtSoundOpen = false;
    // The probe tries to create the same named mutex. Create fails only if the mutex is already
    // held, so a failed Create means the app took the lock before opening sound.
    fakes.onOpenSound = [&] {
        plat::NamedMutex probe(runtime.Path());
        lockHeldAtSoundOpen = !probe.Create("TsubameDJ");
    };
    messages.answers = {plat::kIdYes};
    bool sawWindow = false;
    // InitInstance blocks inside the window's modal loop, so the actions must be scheduled
    // beforehand. WhenReady runs them once the main window is visible.
    WhenReady([&] { return real.mainWindow && real.mainWindow->isVisible(); },
              [&] {
                  sawWindow = true;
                  // The typed name must not be saved. The check below expects "My talk show" in
                  // the profile, not this text.
                  real.mainWindow->SetItemText(kProgramName, "ignored until a broadcast starts");
                  QTest::keyClick(real.mainWindow, Qt::Key_Escape);
              });
    // The log is cleared so only writes made during InitInstance count. Entries have the form
    // "Section/key;".
    fresh.writeLog.clear();
    EXPECT_FALSE(real.InitInstance());
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Tsubame DJ を終了しますか？"});
    EXPECT_NE(fresh.writeLog.find("Program/name;"), std::string::npos);
    EXPECT_EQ(fresh.GetString("Program", "name"), "My talk show");
    // After the dialog ends, the mix buffer is gone, the instance lock is released and sound was
    // opened exactly once.
    EXPECT_EQ(real.mixBuffer, nullptr);
    EXPECT_FALSE(real.instanceMutex.IsHeld());
    EXPECT_EQ(fakes.soundOpens, 1);
    EXPECT_TRUE(lockHeldAtSoundOpen);
}

// Share of a widget's pixels that read as a lit red.
double RedShare(QWidget* w) {
    // grab renders the widget as shown. A pixel counts as red when red is above 170 and both green
    // and blue are below 90, so (200, 40, 40) counts and (200, 120, 40) does not.
    QImage image = w->grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.red() > 170 && c.green() < 90 && c.blue() < 90) ++red;
        }
    return double(red) / (image.width() * image.height());
}

TEST_F(ConsoleWindow, OnAirAndTalkAreLitWhenChecked) {
    auto dlg = Open();
    app.engine.onAir = true;  // talk is live only on air
    dlg->UpdateControls();
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-unchecked").empty());
    // Unchecked buttons must be under 5% red, while checked ones below must be over half red.
    for (int id : {kBroadcast, kTalk}) EXPECT_LT(RedShare(dlg->Item(id)), 0.05) << id;
    // The mouse click toggles talk through its normal handler, which also sets micOn. Broadcast is
    // checked directly because no login runs here.
    QTest::mouseClick(dlg->Item(kTalk), Qt::LeftButton);
    dlg->CheckItem(kBroadcast, true);  // as after a successful login
    ASSERT_TRUE(dlg->IsItemChecked(kTalk));
    // Events are processed so the buttons repaint before they are grabbed.
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-on-air-talking").empty());
    for (int id : {kBroadcast, kTalk}) EXPECT_GT(RedShare(dlg->Item(id)), 0.5) << id;
    // What the buttons do is unchanged.
    EXPECT_TRUE(app.engine.micOn);
    // A featured song disables talk; it still shows that it is checked.
    app.engine.songMode = true;
    dlg->UpdateControls();
    ASSERT_FALSE(dlg->IsItemEnabled(kTalk));
    // Only the image is saved here. The checked-but-disabled look is not measured.
    EXPECT_FALSE(SaveScreenshot(dlg->Item(kTalk), "talk-checked-disabled").empty());
    app.engine.songMode = false;
    app.engine.onAir = false;
}

TEST_F(ConsoleWindow, AboutBoxLinkOpensTheSite) {
    auto dlg = Open();
    // The about box is created modeless over the console, and events are processed so it is laid
    // out before the click.
    CAboutDlg about(app, dlg.get());
    about.Create(dlg.get());
    about.show();
    QApplication::processEvents();
    auto* link = about.ItemAs<QLabel>(CAboutDlg::kLink);
    EXPECT_EQ(link->text().toStdString(), "http://127.0.0.1/");
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 0xFF));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The click lands at the label's centre. The shell fake records each URL passed to it instead
    // of opening it.
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://127.0.0.1/"});
    EXPECT_FALSE(SaveScreenshot(&about, "about-box").empty());
}

TEST_F(ConsoleWindow, HelpOpensTheDjPage) {
    auto dlg = Open();
    // SendCommand dispatches kHelp as if the button were pressed. The help page is the site
    // address with "dj/" appended.
    dlg->SendCommand(kHelp);
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://127.0.0.1/dj/"});
}

}  // namespace
