/*
 * Tests drive the settings dialog and the details dialog through their item ids. The fixture wires
 * the settings dialog to fakes: two endpoints, a scripted message box that records each text
 * shown, and an in-memory profile. OK must either refuse with one message and stay open, or end
 * the dialog with the settings and profile already updated. The details dialog copies its fields
 * into the settings only on OK.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "FakeClock.h"
#include "FakeEndpoints.h"
#include "FakeMixer.h"
#include "FakeWaveIn.h"
#include "FileFailures.h"
#include "MemoryProfile.h"
#include "Screenshot.h"
#include "ScriptedMessageBox.h"
#include "SoundInput.h"
#include "TempDir.h"
#include "WinConfig.h"
#include "WinDescription.h"

namespace {

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Index 0 is the microphone and index 1 the monitor; the desktop-device test relies on
        // this order.
        endpoints.endpoints = {{"mic", "Sine microphone", true, snd::kFormFactorMicrophone},
                               {"out.monitor", "Monitor of Headphones", true, snd::kFormFactorUnknown}};
        // Stored with the trailing separator, the form OK writes, so an unchanged folder passes
        // the checks.
        settings.recordFolder = folder.Path() + "/";
    }

    // Opens the dialog modeless so that the test can drive it.
    std::unique_ptr<CWinConfig> Open() {
        // The first callback runs settings.ApplyQuality. The second writes the settings into the
        // profile, which the tests read back with GetInt and GetString.
        auto dlg = std::make_unique<CWinConfig>(settings, input, messages, shell, [this] { settings.ApplyQuality(); },
                                                [this] { SaveSettings(settings, profile); });
        dlg->Create();
        dlg->show();
        QApplication::processEvents();
        return dlg;
    }
    static std::string SelectedLine(CWinConfig& dlg) {
        auto* list = dlg.ItemAs<QListWidget>(CWinConfig::kQuality);
        // Returns "" when no row is current, so a cleared selection compares as empty.
        return list->currentItem() ? list->currentItem()->text().toStdString() : "";
    }

    TempDir folder;
    Settings settings;
    snd::FakeEndpoints endpoints;
    snd::FakeWaveIn waveIn;
    snd::FakeMixer mixer;
    plat::ScriptedMessageBox messages;
    plat::FakeClock clock;
    plat::SystemShell shell;
    plat::MemoryProfile profile;
    // Declared last because members are built in declaration order, and the input keeps references
    // to the fakes above it.
    CSoundInput input{&endpoints, waveIn, mixer, messages, clock};
};

// channelMode 1 opens with mono checked. rateIndex 7 selects row 7 of 8, shown as "64kbps 44100Hz"
// in mono; after the switch to stereo the same row reads "96kbps 44100Hz".
TEST_F(SettingsDialog, QualityListFollowsTheChannelButtons) {
    settings.channelMode = 1;
    settings.rateIndex = 7;
    auto dlg = Open();
    EXPECT_TRUE(dlg->IsItemChecked(CWinConfig::kMono));
    EXPECT_FALSE(dlg->IsItemChecked(CWinConfig::kStereo));
    EXPECT_EQ(SelectedLine(*dlg), "64kbps 44100Hz");
    EXPECT_EQ(dlg->ItemAs<QListWidget>(CWinConfig::kQuality)->count(), 8);
    QTest::mouseClick(dlg->Item(CWinConfig::kStereo), Qt::LeftButton);
    EXPECT_TRUE(dlg->IsItemChecked(CWinConfig::kStereo));
    EXPECT_FALSE(dlg->IsItemChecked(CWinConfig::kMono));
    EXPECT_EQ(SelectedLine(*dlg), "96kbps 44100Hz");  // row 7 kept
    // A click on the choice already made keeps it.
    QTest::mouseClick(dlg->Item(CWinConfig::kStereo), Qt::LeftButton);
    EXPECT_TRUE(dlg->IsItemChecked(CWinConfig::kStereo));
    EXPECT_FALSE(dlg->IsItemChecked(CWinConfig::kMono));
    EXPECT_EQ(SelectedLine(*dlg), "96kbps 44100Hz");
    EXPECT_EQ(dlg->ItemText(CWinConfig::kDeviceLabel), "入力");
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "settings-dialog").empty());
}

// Unticking the record box disables the folder and browse items. On OK the typed folder is
// ignored, and isrec is saved as 0.
TEST_F(SettingsDialog, RecordBoxEnablesTheFolder) {
    settings.recordEnabled = true;
    auto dlg = Open();
    EXPECT_TRUE(dlg->IsItemEnabled(CWinConfig::kFolder));
    QTest::mouseClick(dlg->Item(CWinConfig::kRecord), Qt::LeftButton);
    EXPECT_FALSE(dlg->IsItemEnabled(CWinConfig::kFolder));
    EXPECT_FALSE(dlg->IsItemEnabled(CWinConfig::kBrowse));
    std::string oldFolder = settings.recordFolder;
    dlg->SetItemText(CWinConfig::kFolder, "/does/not/matter");
    dlg->SendCommand(plat::kOkButton);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_FALSE(settings.recordEnabled);
    EXPECT_EQ(settings.recordFolder, oldFolder);
    EXPECT_EQ(profile.GetInt("Record", "isrec"), 0u);
}

// Row 4 becomes rateIndex 4 with sampleRate 44100. The folder gains its "/", and the profile holds
// both values without a separate save.
TEST_F(SettingsDialog, OkChecksAndStoresInOrder) {
    settings.recordEnabled = true;
    auto dlg = Open();
    // A folder typed without the trailing separator is stored with one.
    dlg->SetItemText(CWinConfig::kFolder, folder.Path());
    dlg->ItemAs<QListWidget>(CWinConfig::kQuality)->setCurrentRow(4);
    dlg->SendCommand(plat::kOkButton);
    ASSERT_TRUE(dlg->IsEnded());
    EXPECT_EQ(settings.recordFolder, folder.Path() + "/");
    EXPECT_EQ(settings.rateIndex, 4);
    EXPECT_EQ(settings.sampleRate, 44100u);
    // The profile holds the new values at once.
    EXPECT_EQ(profile.GetString("Record", "folder"), folder.Path() + "/");
    EXPECT_EQ(profile.GetInt("Quality", "rateindex"), 4u);
    EXPECT_TRUE(messages.shown.empty());
}

// Each case reopens a fresh dialog after restoring the settings and clearing the messages, so it
// expects exactly its own single message, and the dialog must stay open.
TEST_F(SettingsDialog, Refusals) {
    ReadOnlyFolder readOnly(folder.Path());
    struct Case {
        const char* name;
        std::function<void(CWinConfig&)> change;
        const char* message;
    };
    std::vector<Case> cases = {
        {"empty folder", [](CWinConfig& d) { d.SetItemText(CWinConfig::kFolder, ""); },
         "録音フォルダは、ディレクトリを指定してください。"},
        {"folder is a file",
         [this](CWinConfig& d) { d.SetItemText(CWinConfig::kFolder, folder.Write("file", "x")); },
         "録音フォルダは、ディレクトリを指定してください。"},
        {"no quality line",
         [](CWinConfig& d) { d.ItemAs<QListWidget>(CWinConfig::kQuality)->setCurrentRow(-1); },
         "音声品質が正しく選択されていません。"},
        {"no device", [](CWinConfig& d) { d.ItemAs<QComboBox>(CWinConfig::kDevice)->setCurrentIndex(-1); },
         "サウンド入力デバイスが選択されていません。"},
    };
    // The unwritable-folder case is added only where a read-only folder could be made.
    if (readOnly.Ok())
        cases.push_back({"folder nobody can write",
                         [&](CWinConfig& d) { d.SetItemText(CWinConfig::kFolder, readOnly.Path()); },
                         "録音フォルダに書き込めません。\n書き込めるフォルダを指定してください。"});
    else
        fprintf(stderr, "no read-only folder here (%s): that case is left out\n", readOnly.Why().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.recordEnabled = true;
        settings.recordFolder = folder.Path() + "/";
        messages.shown.clear();
        auto dlg = Open();
        c.change(*dlg);
        dlg->SendCommand(plat::kOkButton);
        EXPECT_FALSE(dlg->IsEnded());
        EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
    }
}

// The profile is saved with rateIndex 3 before the dialog opens, so the last check shows that the
// refused OK wrote nothing.
TEST_F(SettingsDialog, AQualityLineDeselectedWithCtrlClickIsRefused) {
    settings.channelMode = 1;
    settings.rateIndex = 3;
    SaveSettings(settings, profile);
    auto dlg = Open();
    auto* list = dlg->ItemAs<QListWidget>(CWinConfig::kQuality);
    QListWidgetItem* line = list->item(5);
    // A plain click selects row 5, and a Ctrl-click on it then deselects it, leaving no selected
    // row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(line).center());
    ASSERT_TRUE(line->isSelected());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualItemRect(line).center());
    ASSERT_TRUE(list->selectedItems().isEmpty());
    dlg->SendCommand(plat::kOkButton);
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_EQ(messages.shown, std::vector<std::string>{"音声品質が正しく選択されていません。"});
    EXPECT_EQ(settings.rateIndex, 3);
    EXPECT_EQ(profile.GetInt("Quality", "rateindex"), 3u);
}

// The combo lists the two fake endpoints, with the monitor at index 1.
TEST_F(SettingsDialog, DesktopDeviceChecksItsButtonAndBack) {
    auto dlg = Open();
    auto* combo = dlg->ItemAs<QComboBox>(CWinConfig::kDevice);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1).toStdString(), "Monitor of Headphones");
    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it by hand.
    emit combo->activated(1);
    EXPECT_TRUE(dlg->IsItemChecked(CWinConfig::kDesktop));
    EXPECT_FALSE(dlg->IsItemChecked(CWinConfig::kMicOnly));
    // The microphone button picks the microphone device again.
    QTest::mouseClick(dlg->Item(CWinConfig::kMicOnly), Qt::LeftButton);
    EXPECT_FALSE(dlg->IsItemChecked(CWinConfig::kDesktop));
    EXPECT_EQ(combo->currentIndex(), 0);
    QTest::mouseClick(dlg->Item(CWinConfig::kDesktop), Qt::LeftButton);
    EXPECT_EQ(combo->currentIndex(), 1);
    dlg->SendCommand(plat::kOkButton);
    // soundInType 1 and soundInDevice 1 are the stored results of choosing the desktop button.
    EXPECT_EQ(settings.soundInType, 1);
    EXPECT_EQ(settings.soundInDevice, 1);
}

// The replacement browser clicks browse again while it is open; the count of 1 shows the nested
// click opened nothing. An empty result is refused with a message, and nullopt, a cancel, leaves
// the folder text unchanged.
TEST_F(SettingsDialog, BrowseGuardsAgainstASecondBrowser) {
    settings.recordEnabled = true;
    auto dlg = Open();
    int browsers = 0;
    std::string title;
    dlg->browseFolder = [&](const std::string& t) -> std::optional<std::string> {
        ++browsers;
        title = t;
        dlg->SendCommand(CWinConfig::kBrowse);  // a second click while open
        return folder.Path();
    };
    dlg->SendCommand(CWinConfig::kBrowse);
    EXPECT_EQ(browsers, 1);
    EXPECT_EQ(title, "保存先のフォルダを指定してください。");
    EXPECT_EQ(dlg->ItemText(CWinConfig::kFolder), folder.Path());
    dlg->browseFolder = [](const std::string&) -> std::optional<std::string> { return std::string(); };
    dlg->SendCommand(CWinConfig::kBrowse);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"選択したフォルダは正しくありません。"});
    dlg->browseFolder = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    dlg->SendCommand(CWinConfig::kBrowse);
    EXPECT_EQ(dlg->ItemText(CWinConfig::kFolder), folder.Path());
}

// The five line edits that are checked for cursor position and blanked together.
constexpr int kDetailsFields[] = {CWinDescription::kName, CWinDescription::kDesc, CWinDescription::kUrl,
                                  CWinDescription::kGenre, CWinDescription::kUrl4bbs};

// Name comes from the settings and genre defaults to "Talk". The URL-for-BBS field sits above
// genre. A description longer than 60 characters makes the cursor-at-0 check meaningful for text
// wider than the field.
TEST(DetailsDialog, ShowsEditsAndStoresOnlyOnOk) {
    Settings s;
    s.programName = "typed in the main window";
    CWinDescription dlg(s);
    dlg.Create();
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.ItemText(CWinDescription::kName), "typed in the main window");
    EXPECT_EQ(dlg.ItemText(CWinDescription::kGenre), "Talk");
    EXPECT_LT(dlg.ItemRect(CWinDescription::kUrl4bbs).top(), dlg.ItemRect(CWinDescription::kGenre).top());
    // Every field opens at the start of its text, the long default description too.
    ASSERT_GT(s.programDesc.size(), 60u);
    for (int id : kDetailsFields) {
        auto* edit = dlg.ItemAs<QLineEdit>(id);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->cursorPosition(), 0) << id;
    }
    EXPECT_FALSE(SaveScreenshot(&dlg, "details-dialog").empty());
    dlg.SetItemText(CWinDescription::kGenre, "Jazz");
    // Cancel discards the genre edit.
    dlg.SendCommand(plat::kCancelButton);
    EXPECT_EQ(s.programGenre, "Talk");  // cancelled

    // A second dialog on the same settings shows that blank fields are stored as empty strings on
    // OK.
    CWinDescription again(s);
    again.Create();
    for (int id : kDetailsFields) again.SetItemText(id, "");
    again.SendCommand(plat::kOkButton);
    EXPECT_EQ(s.programName, "");
    EXPECT_EQ(s.programDesc, "");
    EXPECT_EQ(s.programUrl, "");
    EXPECT_EQ(s.programUrl4bbs, "");
    EXPECT_EQ(s.programGenre, "");
}

}  // namespace
