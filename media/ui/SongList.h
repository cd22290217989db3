// CSongList: the list view of one song list (featured songs or background
// music). It shows its SongQueue as rows of "#", "Name" and "Time", takes
// MP3 files dropped from the desktop (a drop replaces the whole list), and
// is the ISongListView through which the queue's entries write their time
// texts and the preparation step removes failed rows.
//
// The console window makes one for each list (its control factory for IDs
// 1003 and 1001), calls SetupColumns once, and fills in the three hooks
// that reach the window: whether this list plays on air, the list's status
// label and its play button. User-interface thread only.
#pragma once
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "MessageBox.h"
#include "SongListView.h"
#include "SongQueue.h"

class CSongList : public QTreeWidget, public ISongListView {
    Q_OBJECT
public:
    CSongList(SongQueue& queue, plat::IMessageBox& messages, QWidget* parent = nullptr);
    ~CSongList() override;

    // Shows another queue (the window gives the background list its own).
    void SetQueue(SongQueue& queue);
    SongQueue& Queue() const { return *queue_; }

    // The three columns and full-row selection, once at start-up.
    void SetupColumns();

    // The drop handler: `paths` in the order the desktop gave them.
    void OnDropFiles(const std::vector<std::string>& paths);

    // Starting the list: every entry rewound to `rate` and `channels` and
    // its row unselected, then the head's row selected. Returns the head
    // (the entry that plays first), or null for an empty list.
    SongEntry* StartList(uint32_t rate, uint8_t channels);
    // Marks or unmarks the row of the entry that plays.
    void SelectRow(int32_t row, bool selected);

    // ISongListView.
    void SetItemText(int32_t item, int column, const std::string& text) override;
    void DeleteItem(int32_t item) override;
    void SetStatusText(const std::string& text) override;

    // Hooks into the console window.
    std::function<bool()> playsOnAir;                         // on air and this list playing
    std::function<void(const std::string&)> setStatusLabel;   // the list's status label
    std::function<void()> lockPlayButton;                     // uncheck and disable the play button

    static constexpr const char* kRefusal = "再生中に変更することはできません。";
    static constexpr const char* kErrorHead = "次のファイルは未対応または処理できませんでした。\n";

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SongQueue* queue_;
    plat::IMessageBox& messages_;
};

// True when `path` names an MP3 file: longer than 4 characters and ending
// in ".mp3", whatever the case.
bool IsMp3Name(const std::string& path);
