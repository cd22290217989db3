/*
 * Shows one song queue in a three-column list control and rebuilds that queue from the files
 * dropped on it. The index of each top-level row equals the item of the entry it shows, so entries
 * and PrepareNextSong can write the Time column and delete rows through the ISongListView methods.
 * A drop made while playsOnAir reports true changes nothing; any other drop replaces every row and
 * entry. StartList then gives each entry the console's output format and selects the head's row;
 * the callbacks playsOnAir, lockPlayButton and setStatusLabel are skipped when empty.
 */
#include "SongList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include <cctype>

namespace {

constexpr int kNameColumn = 1;
constexpr int kTimeColumn = 2;

// The name of a file without its folder.
std::string FileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> LocalPaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime) return paths;
    for (const QUrl& url : mime->urls()) {
        // Non-local URLs are kept as their text, so they go through the same name check and
        // opening as files and land in the error list when those fail.
        QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        paths.push_back(path.toStdString());
    }
    return paths;
}

}  // namespace

bool IsMp3Name(const std::string& path) {
    // At least one character must come before the extension, and the test ignores case, so "a.MP3"
    // passes and ".mp3" does not.
    if (path.size() <= 4) return false;
    static const char kExt[] = ".mp3";
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - 4 + i])) != kExt[i]) return false;
    return true;
}

CSongList::CSongList(SongQueue& queue, plat::IMessageBox& messages, QWidget* parent)
    : QTreeWidget(parent), queue_(&queue), messages_(messages) {
    queue.view = this;
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setUniformRowHeights(true);
    // The selection (the row that plays) stays visible without the focus.
    QPalette p = palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    setPalette(p);
}

CSongList::~CSongList() {
    // Clears the pointers that the queue and its entries hold to this control, so that later calls
    // do not reach a destroyed one.
    if (queue_->view == this) queue_->view = nullptr;
    for (SongEntry* e = queue_->head; e; e = e->next)
        if (e->listView == this) e->listView = nullptr;
}

void CSongList::SetQueue(SongQueue& queue) {
    if (queue_->view == this) queue_->view = nullptr;
    queue_ = &queue;
    queue.view = this;
}

void CSongList::SetupColumns() {
    setColumnCount(3);
    setHeaderLabels({"#", "Name", "Time"});
    setHeaderHidden(false);
    QHeaderView* h = header();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    setColumnWidth(0, 15);
    setColumnWidth(kNameColumn, 60);
    setColumnWidth(kTimeColumn, 46);
    headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    headerItem()->setTextAlignment(kNameColumn, Qt::AlignLeft | Qt::AlignVCenter);
    headerItem()->setTextAlignment(kTimeColumn, Qt::AlignRight | Qt::AlignVCenter);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void CSongList::OnDropFiles(const std::vector<std::string>& paths) {
    if (playsOnAir && playsOnAir()) {
        messages_.Show(kRefusal);
        return;
    }
    SetStatusText("PREPAREING");
    if (lockPlayButton) lockPlayButton();

    // Rows and entries are both emptied first, so the row count below starts at 0 and each entry's
    // item is the row inserted for it.
    clear();
    queue_->RemoveAll();

    std::string errors = kErrorHead;
    bool failed = false;
    int32_t row = 0;
    for (const std::string& path : paths) {
        if (IsMp3Name(path)) {
            SongEntry* entry = queue_->AddNew();
            if (entry && entry->OpenFile(path)) {
                entry->listView = this;
                entry->item = row;
                entry->Rewind();
                entry->BeginPreparation();
                auto* item = new QTreeWidgetItem;
                item->setText(0, QString::number(row + 1));
                item->setText(kNameColumn, QString::fromStdString(FileName(path)));
                item->setText(kTimeColumn, "Queued");
                item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
                item->setTextAlignment(kTimeColumn, Qt::AlignRight | Qt::AlignVCenter);
                insertTopLevelItem(row, item);
                ++row;
                continue;
            }
            // OpenFile has already shown its own message; the entry is unlinked and its path joins
            // the list of refused files.
            if (entry) queue_->RemoveEntry(entry);
        }
        // Reached by names without the .mp3 extension and by files that failed to open; all of
        // them are reported in one message box after the loop.
        errors += path + "\n";
        failed = true;
    }
    if (failed) messages_.Show(errors);
    // With rows added, the label stays PREPAREING until PrepareNextSong reports READY.
    if (row == 0) SetStatusText("STANDBY");
}

SongEntry* CSongList::StartList(uint32_t rate, uint8_t channels) {
    for (SongEntry* e = queue_->head; e; e = e->next) {
        // Row() is -1 for an entry without a list, and topLevelItem gives null then, so such an
        // entry selects nothing.
        SelectRow(e->Row(), false);
        e->SetOutputFormat(rate, channels);
    }
    if (queue_->head) SelectRow(queue_->head->Row(), true);
    return queue_->head;
}

void CSongList::SelectRow(int32_t row, bool selected) {
    if (QTreeWidgetItem* item = topLevelItem(row)) item->setSelected(selected);
}

void CSongList::SetItemText(int32_t item, int column, const std::string& text) {
    if (QTreeWidgetItem* row = topLevelItem(item)) row->setText(column, QString::fromStdString(text));
}

// takeTopLevelItem gives null for a row that does not exist, and deleting null does nothing.
void CSongList::DeleteItem(int32_t item) { delete takeTopLevelItem(item); }

void CSongList::SetStatusText(const std::string& text) {
    if (setStatusLabel) setStatusLabel(text);
}

void CSongList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
    else event->ignore();
}

void CSongList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
    else event->ignore();
}

void CSongList::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths = LocalPaths(event->mimeData());
    if (paths.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    OnDropFiles(paths);
}
