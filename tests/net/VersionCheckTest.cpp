// The version-check window against the local service, with a fake clock for
// the sleeps between attempts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "FakeClock.h"
#include "Peers.h"
#include "Screenshot.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "VersionCheck.h"
#include "WinVersionCheck.h"

namespace {

// One temporary root and one local service are shared by the whole suite: they are made once and
// deleted in reverse order, the service before the root it serves. Files written by one test stay
// for the next.
class VersionCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir;
        mkdir(root_->File("tsdjinstall").c_str(), 0755);
        service_ = new peers::LocalService(root_->Path());
    }
    static void TearDownTestSuite() {
        delete service_;
        delete root_;
    }
    // A service that failed to start stops each test here with a fatal assertion.
    void SetUp() override { ASSERT_TRUE(service_->Ok()); }

    static void ServeVersion(const std::string& text) { root_->Write("tsdjinstall/_tsdj.version.txt", text); }
    // With the file removed, each request is answered with 404.
    static void ServeNothing() { unlink(root_->File("tsdjinstall/_tsdj.version.txt").c_str()); }

    static TempDir* root_;
    static peers::LocalService* service_;
};

TempDir* VersionCheckTest::root_ = nullptr;
peers::LocalService* VersionCheckTest::service_ = nullptr;

}  // namespace

// Every text is settled by the first attempt with no sleep. A text shorter than 4 bytes gives 2
// with the maintenance message, and any other version gives 6 with no message. The bar still ends
// full at 15 after a single attempt.
TEST_F(VersionCheckTest, ResultsForTheVersionTexts) {
    struct Case {
        const char* text;
        int result;
        const char* message;  // null: none shown
    } cases[] = {
        {"0200\r\n", 1, nullptr},
        {"0200\n", 1, nullptr},
        {"201", 2, "メンテナンス中です。"},
        {"0201", 6, nullptr},
        {"01FF", 6, nullptr},
        {"Z200\n", 6, nullptr},
    };
    for (const auto& c : cases) {
        ServeVersion(c.text);
        plat::FakeClock clock;
        plat::ScriptedMessageBox messages;
        CWinVersionCheck dialog(clock, messages, "127.0.0.1", service_->Port());
        EXPECT_EQ(dialog.DoModal(), c.result) << c.text;
        EXPECT_EQ(clock.Sleeps(), 0) << c.text;
        EXPECT_EQ(dialog.Attempts(), 1) << c.text;
        if (c.message) {
            ASSERT_EQ(messages.shown.size(), 1u) << c.text;
            EXPECT_EQ(messages.shown[0], c.message);
        } else {
            EXPECT_TRUE(messages.shown.empty()) << c.text;
        }
        auto* bar = dialog.ItemAs<QProgressBar>(CWinVersionCheck::kProgress);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maximum(), 15);
        EXPECT_EQ(bar->value(), 15);
    }
    // The service log must hold a 200 answer for the version path.
    EXPECT_NE(service_->Log().find("\"GET /tsdjinstall/_tsdj.version.txt HTTP/1.1\" 200 "), std::string::npos);
}

// The fake clock starts at 5000 and each failure sleeps 1500, so it ends at 5000 + 22500 = 27500.
TEST_F(VersionCheckTest, FifteenFailedAttemptsGiveTheCommunicationMessage) {
    ServeNothing();
    plat::FakeClock clock(5000);
    plat::ScriptedMessageBox messages;
    std::vector<int> positions;
    CWinVersionCheck dialog(clock, messages, "127.0.0.1", service_->Port());
    // The progress position: 0 at the start, then the attempts made after each failure.
    auto* bar = static_cast<QProgressBar*>(nullptr);
    // The zero-delay timer fires only once the modal loop runs, when the bar exists. Connecting
    // there records every position from 0 up to 15, one step per failure.
    QTimer::singleShot(0, [&] {
        bar = dialog.ItemAs<QProgressBar>(CWinVersionCheck::kProgress);
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { positions.push_back(v); });
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(clock.Sleeps(), 15);
    EXPECT_EQ(clock.Now(), 5000u + 15 * 1500);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], net::kCommunicationFailedText);
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(positions, expected);
    std::string log = service_->Log();
    size_t count = 0;
    // Each search resumes one byte past the last hit, so every 404 line is counted once; there is
    // one per attempt.
    for (size_t at = log.find("_tsdj.version.txt HTTP/1.1\" 404"); at != std::string::npos;
         at = log.find("_tsdj.version.txt HTTP/1.1\" 404", at + 1))
        ++count;
    EXPECT_EQ(count, 15u);
}

TEST_F(VersionCheckTest, NoServerAtAllFailsAfterFifteenAttempts) {
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    // Nothing listens on the free port, so failed connections count as attempts just as 404s do:
    // 15 sleeps and result 2.
    EXPECT_EQ(RunVersionCheckDialog(clock, messages, "127.0.0.1", peers::FreePort()), 2);
    EXPECT_EQ(clock.Sleeps(), 15);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], net::kCommunicationFailedText);
}

// Cancel is clicked at 50 ms, before the check's first attempt. The window still ends with 2, no
// request is counted and no message is shown.
TEST_F(VersionCheckTest, WindowAndCancelBeforeTheFirstTick) {
    ServeVersion("0200");
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    CWinVersionCheck dialog(clock, messages, "127.0.0.1", service_->Port());
    std::string shot;
    QTimer::singleShot(50, [&] {
        auto* label = dialog.ItemAs<QLabel>(CWinVersionCheck::kLabel);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), "バージョンの確認をしています。");
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        auto* cancel = dialog.ItemAs<QPushButton>(plat::kCancelButton);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text().toStdString(), "キャンセル");
        EXPECT_TRUE(dialog.windowTitle().isEmpty());
        shot = SaveScreenshot(&dialog, "version_check");
        cancel->click();
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(dialog.Attempts(), 0);  // the check never ran
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(shot.empty());
}
