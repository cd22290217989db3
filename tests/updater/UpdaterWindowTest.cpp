// The updater window: its template, icon and progress bar, the screenshot,
// the cancel button, and the tick guard while a check waits in a message box.
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "FakeClock.h"
#include "Resources.h"
#include "Screenshot.h"
#include "ScriptedMessageBox.h"
#include "UpdaterFixture.h"
#include "XzDecompressor.h"

using namespace updtest;

namespace {

// A message box that keeps the event loop running while it is "open", the
// way a real one does, so that timer ticks arrive during the check.
class EventLoopMessageBox final : public plat::IMessageBox {
public:
    int Show(const std::string& text, plat::Buttons, plat::Icon) override {
        shown.push_back(text);
        QTest::qWait(900);  // three ticks of the window's timer
        return plat::kIdOk;
    }
    std::vector<std::string> shown;
};

class UpdaterWindowTest : public SiteSuite {
protected:
    static void SetUpTestSuite() {
        InitImageResources();
        SiteSuite::SetUpTestSuite();
    }
    void TearDown() override { decompressor_->Release(); }

    upd::CUpdateCheck MakeCheck(plat::IMessageBox& messages) {
        return upd::CUpdateCheck(clock_, messages, shell_, *decompressor_, install_.Path() + "/", "127.0.0.1",
                                 site_->service->Port());
    }

    TempDir install_;
    plat::FakeClock clock_;
    plat::RecordingShell shell_;
    Decompressor* decompressor_ = NewXzDecompressor();
};


}  // namespace

TEST_F(UpdaterWindowTest, TemplateIconAndScreenshot) {
    plat::ScriptedMessageBox messages;
    upd::CUpdateCheck check = MakeCheck(messages);
    CupdaterDlg dialog(check);
    ASSERT_TRUE(dialog.Create());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "");
    EXPECT_FALSE(dialog.windowIcon().availableSizes().isEmpty());  // icon 128 was found
    auto* cancel = dialog.ItemAs<QPushButton>(plat::kCancelButton);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "キャンセル");
    ASSERT_NE(dialog.ItemAs<QProgressBar>(CupdaterDlg::kProgress), nullptr);
    QStringList labels;
    for (auto* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("Tsubame DJ"));
    EXPECT_TRUE(labels.contains("プログラムのバージョンを新しくしています。"));
    // Every control inside the window.
    for (auto* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << child->metaObject()->className();

    dialog.SetRange(0, 4200000);
    dialog.SetPosition(2600000);
    EXPECT_FALSE(SaveScreenshot(&dialog, "updater_window").empty());
    dialog.EndDialog(2);
}

TEST_F(UpdaterWindowTest, ProgressBeyondTheWidgetsRangeIsScaled) {
    plat::ScriptedMessageBox messages;
    upd::CUpdateCheck check = MakeCheck(messages);
    CupdaterDlg dialog(check);
    ASSERT_TRUE(dialog.Create());
    auto* bar = dialog.ItemAs<QProgressBar>(CupdaterDlg::kProgress);
    struct Case {
        uint32_t high, position;
    } cases[] = {{15, 7}, {1000, 1000}, {0x7FFFFFFF, 0x40000000}, {0xFFFFFFFF, 0x80000000}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        dialog.SetRange(0, c.high);
        dialog.SetPosition(c.position);
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_NEAR(double(bar->value()) / bar->maximum(), double(c.position) / c.high, 1e-6) << c.high;
        EXPECT_EQ(dialog.Position(), c.position);
    }
    dialog.EndDialog(2);
}

TEST_F(UpdaterWindowTest, CancelBeforeTheFirstTickChecksNothing) {
    site_->ServeVersion("0200");
    plat::ScriptedMessageBox messages;
    upd::CUpdateCheck check = MakeCheck(messages);
    CupdaterDlg dialog(check);
    QTimer::singleShot(50, [&] { QTest::mouseClick(dialog.ItemAs<QPushButton>(plat::kCancelButton), Qt::LeftButton); });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(dialog.Checks(), 0);
}

TEST_F(UpdaterWindowTest, TicksDuringAMessageBoxRunNoSecondCheck) {
    site_->ServeVersion("201");  // too short: the maintenance message
    EventLoopMessageBox messages;
    upd::CUpdateCheck check = MakeCheck(messages);
    CupdaterDlg dialog(check);
    int checksStarted = 0;
    dialog.afterCheck = [&](int) { ++checksStarted; };
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(checksStarted, 1);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"メンテナンス中です。"});
}

TEST_F(UpdaterWindowTest, FileThatCannotBeCreatedEndsTheWindow) {
    // A folder where the package puts a file: the file cannot be created,
    // and the ticks that arrive while its message is open do nothing.
    site_->ServeVersion("0201");
    TempDir sources;
    ASSERT_TRUE(Mkupdate(site_->PackagePath(), {"notes.txt=" + sources.Write("n", "new"), "tsbdj=" + sources.Write("f", "x")}));
    mkdir(install_.File("tsbdj").c_str(), 0755);
    EventLoopMessageBox messages;
    upd::CUpdateCheck check = MakeCheck(messages);
    CupdaterDlg dialog(check);
    int checks = 0;
    dialog.afterCheck = [&](int) { ++checks; };
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"ファイルが作成できません。"});
    // Files before the failing one stay written.
    EXPECT_EQ(TempDir::Read(install_.File("notes.txt")), "new");
}
