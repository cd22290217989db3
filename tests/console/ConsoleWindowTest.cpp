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
#include "NamedMutex.h"
#include "WhenReady.h"
#include "Screenshot.h"

namespace {

using ConsoleWindow = ConsoleFixture;

struct ControlCase {
    int id;
    const char* type;
    const char* caption;
};

const ControlCase kControls[] = {
    {1009, "QLineEdit", "深夜のラジオ"}, {1038, "QPushButton", "詳細"},   {1010, "QLineEdit", "dj01"},
    {1011, "QLineEdit", ""},            {1012, "QPushButton", "放送する"}, {1013, "QLabel", "STANDBY"},
    {1022, "QLabel", "--"},             {1046, "QLabel", "--"},         {1020, "QTreeWidget", ""},
    {1021, "QLabel", "24kbps 22050Hz Monoral"},                        {1019, "QPushButton", "設定"},
    {1023, "QPushButton", "?"},         {1000, "QPushButton", "話す"},   {1024, "QPushButton", "エコー"},
    {1026, "QPushButton", "犯人"},      {1027, "QPushButton", "たぬき"}, {1014, "QLabel", ""},
    {1044, "QPushButton", ""},          {1025, "QWidget", ""},          {1003, "QTreeWidget", ""},
    {1001, "QTreeWidget", ""},          {1015, "QLabel", "STANDBY"},    {1004, "QPushButton", "再生"},
    {1016, "QLabel", "STANDBY"},        {1002, "QPushButton", "再生"},
};

TEST_F(ConsoleWindow, EveryControlByIdWithItsCaption) {
    auto dlg = Open();
    for (const auto& c : kControls) {
        SCOPED_TRACE(c.id);
        QWidget* w = dlg->Item(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(c.type)) << w->metaObject()->className();
        if (c.id != 1025 && c.id != 1020 && c.id != 1003 && c.id != 1001) {
            EXPECT_EQ(dlg->ItemText(c.id), c.caption);
        }
    }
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
    for (int id : {1012, 1000, 1004, 1002, 1044}) EXPECT_TRUE(dlg->ItemAs<QPushButton>(id)->isCheckable()) << id;
    EXPECT_EQ(dlg->ItemAs<QLineEdit>(1011)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg->ItemAs<QPushButton>(1044)->icon().isNull());
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Tsubame DJ - http://127.0.0.1/");

    QStringList groups;
    for (auto* g : dlg->findChildren<QGroupBox*>()) groups << g->title();
    groups.sort();
    EXPECT_EQ(groups, QStringList({"BGM", "ONE SHOT"}));

    // Time display: bold, light text on dark blue.
    auto* time = dlg->ItemAs<QLabel>(1013);
    EXPECT_TRUE(time->font().bold());
    EXPECT_EQ(time->palette().color(QPalette::Window), QColor(0, 0, 0x42));
    EXPECT_EQ(time->palette().color(QPalette::WindowText), QColor(0xEE, 0xEE, 0xFF));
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
    for (const auto& c : dlg->Template().controls)
        if (c.id >= 0) rects.push_back({c.id, dlg->ItemRect(c.id)});
    for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(dlg->rect().contains(rects[i].second)) << rects[i].first;
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].second.intersects(rects[j].second)) << rects[i].first << " " << rects[j].first;
    }
    // The one-shot rows sit inside their group box, the beds inside theirs.
    QRect shots, beds;
    for (auto* g : dlg->findChildren<QGroupBox*>()) (g->title() == "BGM" ? beds : shots) = g->geometry();
    for (int id : CTsbdjDlg::kShotButtons) EXPECT_TRUE(shots.contains(dlg->ItemRect(id))) << id;
    for (int id : CTsbdjDlg::kBedButtons) EXPECT_TRUE(beds.contains(dlg->ItemRect(id))) << id;
    EXPECT_LT(dlg->ItemRect(1003).right(), dlg->ItemRect(1001).left());
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-window").empty());
}

TEST_F(ConsoleWindow, UpdateControlsInBothStates) {
    auto dlg = Open();
    const std::vector<int> fields = {1009, 1010, 1011, 1038, 1019};
    const std::vector<int> voice = {1000, 1024, 1026, 1027};
    auto enabled = [&](const std::vector<int>& ids, bool expect) {
        for (int id : ids) EXPECT_EQ(dlg->IsItemEnabled(id), expect) << id;
    };
    std::vector<int> effects(std::begin(CTsbdjDlg::kShotButtons), std::end(CTsbdjDlg::kShotButtons));
    effects.insert(effects.end(), std::begin(CTsbdjDlg::kBedButtons), std::end(CTsbdjDlg::kBedButtons));

    // Off air (as opened).
    enabled(fields, true);
    enabled(voice, false);
    enabled(effects, false);
    enabled({1004, 1002}, false);
    EXPECT_TRUE(dlg->IsItemEnabled(1012));

    // On air, song lists not ready.
    app.engine.onAir = true;
    dlg->UpdateControls();
    enabled(fields, false);
    enabled(voice, true);
    enabled(effects, true);
    enabled({1004, 1002}, false);

    // On air with both lists ready; a featured song playing leaves only the
    // song and the broadcast button.
    dlg->songQueueReady = [](bool) { return true; };
    dlg->UpdateControls();
    enabled({1004, 1002}, true);
    app.engine.songMode = true;
    dlg->UpdateControls();
    enabled(voice, false);
    enabled(effects, false);
    EXPECT_TRUE(dlg->IsItemEnabled(1004));
    EXPECT_FALSE(dlg->IsItemEnabled(1002));
    EXPECT_TRUE(dlg->IsItemEnabled(1012));

    // Back off air: modes and positions cleared, beds unchecked, talk kept.
    app.engine.songMode = false;
    dlg->UpdateControls();
    dlg->CheckItem(1041, true);
    dlg->CheckItem(1000, true);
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
    EXPECT_FALSE(dlg->IsItemChecked(1041));
    EXPECT_TRUE(dlg->IsItemChecked(1000));
    EXPECT_TRUE(app.engine.micOn);
    enabled(effects, false);
}

TEST_F(ConsoleWindow, EnterDoesNothingEscapeAsks) {
    auto dlg = Open();
    dlg->Item(1009)->setFocus();
    QTest::keyClick(dlg->Item(1009), Qt::Key_Return);
    QTest::keyClick(dlg.get(), Qt::Key_Enter);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(messages.shown.empty());

    messages.answers = {plat::kIdNo};
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Tsubame DJ を終了しますか？"});
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsEnded());

    // The close box arrives as the same question; on air it is refused.
    app.engine.onAir = true;
    dlg->close();
    EXPECT_EQ(messages.shown.back(), "放送中は終了できません。\n放送を終了してから終了してください。");
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ConsoleWindow, EscapeThenYesEndsTheProgramAndSavesSettings) {
    // The whole start-up with the real window in its modal loop.
    plat::MemoryProfile fresh;
    fresh.WriteString("Config", "InstallDir", TSBDJ_BIN_DIR);
    plat::Platform p{clock, fresh, shell, messages, libraries, "/x/tsbdj", runtime.Path()};
    CTsbdjApp real(p, fakes.backends);
    // The sound opens with the window, after the instance lock was taken.
    bool lockHeldAtSoundOpen = false;
    fakes.onOpenSound = [&] {
        plat::NamedMutex probe(runtime.Path());
        lockHeldAtSoundOpen = !probe.Create("TsubameDJ");
    };
    messages.answers = {plat::kIdYes};
    bool sawWindow = false;
    WhenReady([&] { return real.mainWindow && real.mainWindow->isVisible(); },
              [&] {
                  sawWindow = true;
                  real.mainWindow->SetItemText(1009, "ignored until a broadcast starts");
                  QTest::keyClick(real.mainWindow, Qt::Key_Escape);
              });
    fresh.writeLog.clear();
    EXPECT_FALSE(real.InitInstance());
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Tsubame DJ を終了しますか？"});
    EXPECT_NE(fresh.writeLog.find("Program/name;"), std::string::npos);
    EXPECT_EQ(fresh.GetString("Program", "name"), "My talk show");
    EXPECT_EQ(real.mixBuffer, nullptr);
    EXPECT_FALSE(real.instanceMutex.IsHeld());
    EXPECT_EQ(fakes.soundOpens, 1);
    EXPECT_TRUE(lockHeldAtSoundOpen);
}

// Share of a widget's pixels that read as a lit red.
double RedShare(QWidget* w) {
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
    for (int id : {1012, 1000}) EXPECT_LT(RedShare(dlg->Item(id)), 0.05) << id;
    QTest::mouseClick(dlg->Item(1000), Qt::LeftButton);
    dlg->CheckItem(1012, true);  // as after a successful login
    ASSERT_TRUE(dlg->IsItemChecked(1000));
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-on-air-talking").empty());
    for (int id : {1012, 1000}) EXPECT_GT(RedShare(dlg->Item(id)), 0.5) << id;
    // What the buttons do is unchanged.
    EXPECT_TRUE(app.engine.micOn);
    // A featured song disables talk; it still shows that it is checked.
    app.engine.songMode = true;
    dlg->UpdateControls();
    ASSERT_FALSE(dlg->IsItemEnabled(1000));
    EXPECT_FALSE(SaveScreenshot(dlg->Item(1000), "talk-checked-disabled").empty());
    app.engine.songMode = false;
    app.engine.onAir = false;
}

TEST_F(ConsoleWindow, AboutBoxLinkOpensTheSite) {
    auto dlg = Open();
    CAboutDlg about(app, dlg.get());
    about.Create(dlg.get());
    about.show();
    QApplication::processEvents();
    auto* link = about.ItemAs<QLabel>(CAboutDlg::kLink);
    EXPECT_EQ(link->text().toStdString(), "http://127.0.0.1/");
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 0xFF));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://127.0.0.1/"});
    EXPECT_FALSE(SaveScreenshot(&about, "about-box").empty());
}

TEST_F(ConsoleWindow, HelpOpensTheDjPage) {
    auto dlg = Open();
    dlg->SendCommand(1023);
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://127.0.0.1/dj/"});
}

}  // namespace
