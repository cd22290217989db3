/*
 * Runs the settings dialog directly over the live Settings object. OnInitDialog copies the channel
 * mode, quality row, recording folder and sound input into the controls. The handlers bound in the
 * constructor keep each pair of boxes opposite and refill the controls that depend on them. OnOK
 * checks the choices and writes them to the settings section by section. Device lists pass through
 * ComboAdapter, so CSoundInput fills and reads the combo box only through IDeviceCombo calls.
 * Quality is kept as a row index into the mono or stereo table, so the list is refilled whenever
 * the channel box changes.
 */
#include "WinConfig.h"

#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>

#include <unistd.h>

#include <cstdio>

#include "SoundInput.h"
#include "Templates.h"

namespace {

// The device list of the input, shown in the dialog's combo box.
class ComboAdapter final : public IDeviceCombo {
public:
    explicit ComboAdapter(QComboBox* box) : box_(box) {}
    void ResetContent() override { box_->clear(); }
    // Returns the new item's index, which is always the last one because items are only appended.
    int AddString(const std::string& text) override {
        box_->addItem(QString::fromStdString(text));
        return box_->count() - 1;
    }
    // An index outside the list, such as -1, clears the selection instead of being passed on to
    // the box.
    void SetCurSel(int index) override { box_->setCurrentIndex(index >= 0 && index < box_->count() ? index : -1); }
    int GetCurSel() const override { return box_->currentIndex(); }
    int GetCount() const override { return box_->count(); }

private:
    QComboBox* box_;
};

}  // namespace

CWinConfig::CWinConfig(Settings& settings, CSoundInput& input, plat::IMessageBox& messages, plat::IShell& shell,
                       std::function<void()> applyQuality, std::function<void()> saveSettings, QWidget* parent)
    : plat::Dialog(SettingsTemplate(), parent),
      settings_(settings),
      input_(input),
      messages_(messages),
      shell_(shell),
      applyQuality_(std::move(applyQuality)),
      saveSettings_(std::move(saveSettings)) {
    browseFolder = [this](const std::string& title) -> std::optional<std::string> {
        QString dir = QFileDialog::getExistingDirectory(this, QString::fromStdString(title));
        if (dir.isNull()) return std::nullopt;
        return dir.toStdString();
    };
    // Stereo and mono, like mic-only and desktop, are pairs of boxes that their handlers keep
    // opposite; each handler passes the clicked box first and its partner second.
    Bind(kStereo, [this] { OnChannel(kStereo, kMono); });
    Bind(kMono, [this] { OnChannel(kMono, kStereo); });
    Bind(kRecord, [this] { OnRecord(); });
    Bind(kBrowse, [this] { OnBrowse(); });
    Bind(kMicOnly, [this] { OnInputType(kMicOnly, kDesktop); });
    Bind(kDesktop, [this] { OnInputType(kDesktop, kMicOnly); });
    Bind(kDevice, [this] { OnDeviceChange(); });
}

bool CWinConfig::OnInitDialog() {
    CheckItem(kStereo, settings_.channelMode != 1);
    CheckItem(kMono, settings_.channelMode == 1);
    // Clearing first leaves no current row, so FillQualityList falls back to the saved rateIndex
    // instead of keeping a stale row.
    ItemAs<QListWidget>(kQuality)->clear();
    FillQualityList();
    CheckItem(kRecord, settings_.recordEnabled);
    SetItemText(kFolder, settings_.recordFolder);
    EnableItem(kFolder, settings_.recordEnabled);
    EnableItem(kBrowse, settings_.recordEnabled);
    CheckItem(kMicOnly, settings_.soundInType == 0);
    CheckItem(kDesktop, settings_.soundInType == 1);
    SetItemText(kDeviceLabel, input_.UsesCoreAudio() ? "入力" : "デバイス");
    ComboAdapter combo(ItemAs<QComboBox>(kDevice));
    input_.FillDeviceList(combo, settings_.soundInDevice);
    input_.MatchDeviceToType(combo, settings_.soundInType, settings_.soundInDevice);
    if (QWidget* first = Item(kStereo)) first->setFocus();
    return true;
}

void CWinConfig::FillQualityList() {
    auto* list = ItemAs<QListWidget>(kQuality);
    // A refill after a channel switch keeps the row the DJ was on.
    int row = list->currentRow() >= 0 ? list->currentRow() : settings_.rateIndex;
    list->clear();
    const QualityRow* table = IsItemChecked(kMono) ? kQualityMono : kQualityStereo;
    // The tables end with a row whose sample rate is 0; a row of 128 kbps at 44100 Hz is listed as
    // "128kbps 44100Hz".
    for (int i = 0; table[i].sampleRate != 0; ++i) {
        char line[32];
        snprintf(line, sizeof line, "%ukbps %luHz", unsigned(table[i].bitrateKbps),
                 static_cast<unsigned long>(table[i].sampleRate));
        list->addItem(line);
    }
    // A kept row beyond the new table's length is not applied, so the list is left with no current
    // row.
    if (row < list->count()) list->setCurrentRow(row);
}

void CWinConfig::OnChannel(int clicked, int other) {
    // Sets the partner box to the opposite of the clicked one, so exactly one of the pair stays
    // checked; the quality table depends on the mono box, hence the refill.
    CheckItem(other, !IsItemChecked(clicked));
    FillQualityList();
}

void CWinConfig::OnRecord() {
    bool on = IsItemChecked(kRecord);
    EnableItem(kFolder, on);
    EnableItem(kBrowse, on);
}

void CWinConfig::OnBrowse() {
    if (browsing_ > 0) return;  // a browser is already open
    // The counter stays raised across the blocking browser call, whose own event loop can deliver
    // a second Browse click.
    ++browsing_;
    std::optional<std::string> chosen = browseFolder(kBrowseTitle);
    if (chosen) {
        // Only an empty choice is reported; a cancel (nullopt) changes nothing and shows nothing.
        if (chosen->empty()) messages_.Show("選択したフォルダは正しくありません。");
        else SetItemText(kFolder, *chosen);
    }
    --browsing_;
}

void CWinConfig::OnInputType(int clicked, int other) {
    CheckItem(other, !IsItemChecked(clicked));
    ComboAdapter combo(ItemAs<QComboBox>(kDevice));
    // Type 0 is microphone only and 1 is desktop, the same numbering as soundInType; the saved
    // device index is passed along.
    input_.MatchDeviceToType(combo, IsItemChecked(kMicOnly) ? 0 : 1, settings_.soundInDevice);
}

void CWinConfig::OnDeviceChange() {
    ComboAdapter combo(ItemAs<QComboBox>(kDevice));
    if (combo.GetCurSel() < 0) return;
    // A type other than 0 or 1 leaves both boxes as they are.
    int type = input_.TypeOfSelectedDevice(combo);
    if (type == 0 || type == 1) {
        CheckItem(kDesktop, type == 1);
        CheckItem(kMicOnly, type == 0);
    }
}

void CWinConfig::OnOK() {
    // Channel mode 1 is mono and 2 is stereo, so a clear stereo box gives 1.
    uint8_t channelMode = IsItemChecked(kStereo) ? 2 : 1;
    // The selection, not the current row: a Ctrl+click clears the one and
    // leaves the other.
    auto* list = ItemAs<QListWidget>(kQuality);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    int row = selected.isEmpty() ? -1 : list->row(selected.front());
    // The highest valid row comes from the channel mode still held in the settings; no selection
    // or a row above it stops OK with a message and keeps the dialog open.
    int last = settings_.channelMode == 1 ? settings_.maxRateIndexMono : settings_.maxRateIndexStereo;
    if (row < 0 || row > last) {
        messages_.Show("音声品質が正しく選択されていません。");
        return;
    }
    settings_.channelMode = channelMode;
    settings_.rateIndex = uint8_t(row);
    // Quality is applied before the recording and device checks, so a refusal further on still
    // leaves the new quality in the settings.
    if (applyQuality_) applyQuality_();
    else settings_.ApplyQuality();

    settings_.recordEnabled = IsItemChecked(kRecord);
    if (settings_.recordEnabled) {
        std::string folder = ItemText(kFolder);
        // A trailing slash is added, so "/tmp/rec" is checked and stored as "/tmp/rec/".
        if (!folder.empty() && folder.back() != '/') folder += '/';
        if (folder.empty() || !shell_.DirectoryExists(folder)) {
            messages_.Show("録音フォルダは、ディレクトリを指定してください。");
            return;
        }
        // Said here rather than at the first frame of a broadcast. (A disk
        // that fills up later is still met by the broadcast itself.)
        if (access(folder.c_str(), W_OK | X_OK) != 0) {
            messages_.Show("録音フォルダに書き込めません。\n書き込めるフォルダを指定してください。");
            return;
        }
        // Only a folder that passed both the existence and the access check is stored, with its
        // trailing slash.
        settings_.recordFolder = folder;
    }

    settings_.soundInType = IsItemChecked(kMicOnly) ? 0 : 1;
    // The combo box index itself is stored as the device number; -1 means that nothing is
    // selected.
    int device = ItemAs<QComboBox>(kDevice)->currentIndex();
    if (device < 0) {
        messages_.Show("サウンド入力デバイスが選択されていません。");
        return;
    }
    settings_.soundInDevice = uint16_t(device);
    // Settings are written only once every check has passed; EndDialog then closes the dialog with
    // kOk.
    if (saveSettings_) saveSettings_();
    EndDialog(kOk);
}
