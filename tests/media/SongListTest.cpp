// The song lists as the user meets them: files dropped from the desktop,
// the rows and status texts, the refusal while a list plays on air, the
// preparation order across both lists, and a failing song leaving its row,
// while it is prepared or while it plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

#include "FakeClock.h"
#include "MediaCorpus.h"
#include "Mixer.h"
#include "Platform.h"
#include "ScriptedMessageBox.h"
#include "SongList.h"
#include "SongQueue.h"
#include "Screenshot.h"
#include "TempDir.h"

namespace {

struct ListFixture {
    plat::ScriptedMessageBox messages;
    plat::FakeClock clock;
    SongQueue featured{messages, clock};
    SongQueue background{messages, clock};
    CSongList songs{featured, messages};
    CSongList bgm{background, messages};
    std::string songStatus = "STANDBY", bgmStatus = "STANDBY";
    bool songLocked = false, bgmLocked = false;
    bool songOnAir = false, bgmOnAir = false;

    ListFixture() {
        songs.SetupColumns();
        bgm.SetupColumns();
        songs.setStatusLabel = [this](const std::string& t) { songStatus = t; };
        bgm.setStatusLabel = [this](const std::string& t) { bgmStatus = t; };
        songs.lockPlayButton = [this] { songLocked = true; };
        bgm.lockPlayButton = [this] { bgmLocked = true; };
        songs.playsOnAir = [this] { return songOnAir; };
        bgm.playsOnAir = [this] { return bgmOnAir; };
    }
    // Runs console ticks until nothing is left to prepare.
    int PrepareAll() {
        int ticks = 0;
        while (SongQueue::FirstUnprepared(featured.head) || SongQueue::FirstUnprepared(background.head)) {
            PrepareNextSong(featured, background);
            if (++ticks > 1000) break;
        }
        return ticks;
    }
};

std::vector<std::string> Column(const CSongList& list, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < list.topLevelItemCount(); ++i) out.push_back(list.topLevelItem(i)->text(column).toStdString());
    return out;
}

// Drops files on a list as the desktop does: a drop event carrying file
// URLs, delivered to the list's viewport.
void Drop(CSongList& list, const std::vector<std::string>& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    delete mime;
}

class SongLists : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::string wav = MakeWav(dir_->Path(), "short", 3.0, 22050, 1);
        for (const char* name : {"A.MP3", "b.mp3", "c.mp3", "d.Mp3", "x.mp3.txt"}) Lame(dir_->Path(), name, wav, "-b 32");
        dir_->Write("notes.txt", "not a song\n");
        dir_->Write("fake.mp3", "");  // opens, decodes to nothing
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override { SongEntry::ResetShownTimes(); }
    static std::string F(const char* name) { return dir_->File(name); }
    static TempDir* dir_;
};
TempDir* SongLists::dir_ = nullptr;

TEST_F(SongLists, ExtensionTestIgnoresCase) {
    struct Case {
        const char* path;
        bool mp3;
    } cases[] = {{"A.MP3", true}, {"/x/b.mp3", true}, {"c.Mp3", true}, {".mp3", false}, {"x.mp3.txt", false},
                 {"mp3", false}, {"song.mp4", false}, {"a.mp3 ", false}};
    for (auto& c : cases) EXPECT_EQ(IsMp3Name(c.path), c.mp3) << c.path;
}

TEST_F(SongLists, DropsAsATable) {
    const std::string head = CSongList::kErrorHead;
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> numbers, names;
        std::vector<std::string> messages;
        std::string status;
    } cases[] = {
        {"upper-case extension", {F("A.MP3")}, {"1"}, {"A.MP3"}, {}, "PREPAREING"},
        {"a longer extension", {F("x.mp3.txt")}, {}, {}, {head + F("x.mp3.txt") + "\n"}, "STANDBY"},
        {"a text file between two songs",
         {F("b.mp3"), F("notes.txt"), F("c.mp3")},
         {"1", "2"},
         {"b.mp3", "c.mp3"},
         {head + F("notes.txt") + "\n"},
         "PREPAREING"},
        {"only unsupported files",
         {F("notes.txt"), F("x.mp3.txt")},
         {},
         {},
         {head + F("notes.txt") + "\n" + F("x.mp3.txt") + "\n"},
         "STANDBY"},
        {"a missing file", {F("gone.mp3"), F("d.Mp3")}, {"1"}, {"d.Mp3"}, {"File not found.", head + F("gone.mp3") + "\n"},
         "PREPAREING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListFixture f;
        Drop(f.songs, c.files);
        EXPECT_EQ(Column(f.songs, 0), c.numbers);
        EXPECT_EQ(Column(f.songs, 1), c.names);
        EXPECT_EQ(Column(f.songs, 2), std::vector<std::string>(c.numbers.size(), "Queued"));
        EXPECT_EQ(f.messages.shown, c.messages);
        EXPECT_EQ(f.songStatus, c.status);
        EXPECT_TRUE(f.songLocked);
        EXPECT_EQ(f.featured.count, int(c.numbers.size()));
        int row = 0;
        for (SongEntry* e = f.featured.head; e; e = e->next, ++row) {
            EXPECT_EQ(e->item, row);
            EXPECT_EQ(e->listView, &f.songs);
        }
        EXPECT_EQ(f.bgmStatus, "STANDBY");
    }
}

TEST_F(SongLists, ADropReplacesTheListExceptWhileItPlaysOnAir) {
    ListFixture f;
    Drop(f.bgm, {F("b.mp3"), F("c.mp3")});
    f.PrepareAll();
    EXPECT_EQ(f.bgmStatus, "READY");
    EXPECT_TRUE(f.background.AllReady());

    // Background music plays on air: the list stays as it is.
    f.bgmOnAir = true;
    f.bgmLocked = false;
    Drop(f.bgm, {F("A.MP3")});
    EXPECT_EQ(f.messages.shown, std::vector<std::string>{"再生中に変更することはできません。"});
    EXPECT_EQ(Column(f.bgm, 1), (std::vector<std::string>{"b.mp3", "c.mp3"}));
    EXPECT_EQ(f.background.count, 2);
    EXPECT_EQ(f.bgmStatus, "READY");
    EXPECT_FALSE(f.bgmLocked);

    // Only the featured songs play: the background list takes the drop.
    f.bgmOnAir = false;
    f.songOnAir = true;
    Drop(f.bgm, {F("A.MP3")});
    EXPECT_EQ(Column(f.bgm, 1), std::vector<std::string>{"A.MP3"});
    EXPECT_EQ(f.background.count, 1);
    EXPECT_EQ(f.bgmStatus, "PREPAREING");
    EXPECT_FALSE(f.background.AllReady());
}

TEST_F(SongLists, FeaturedSongsArePreparedFirstOneStepATick) {
    // Two 25 s songs on each list: three steps each.
    std::string wav = MakeWav(dir_->Path(), "long", 25.0, 11025, 1);
    for (const char* name : {"f1.mp3", "f2.mp3", "g1.mp3", "g2.mp3"}) Lame(dir_->Path(), name, wav, "-b 16");
    ListFixture f;
    Drop(f.bgm, {F("g1.mp3"), F("g2.mp3")});
    Drop(f.songs, {F("f1.mp3"), F("f2.mp3")});
    std::vector<std::string> order;
    SongQueue* readyQueue = nullptr;
    for (int tick = 0; tick < 20; ++tick) {
        std::vector<uint32_t> before;
        for (SongQueue* q : {&f.featured, &f.background})
            for (SongEntry* e = q->head; e; e = e->next) before.push_back(e->seconds);
        SongQueue* q = PrepareNextSong(f.featured, f.background);
        if (q) readyQueue = q;
        size_t i = 0;
        for (SongQueue* q2 : {&f.featured, &f.background})
            for (SongEntry* e = q2->head; e; e = e->next, ++i)
                if (e->seconds != before[i]) order.push_back(plat::BaseName(e->path));
        if (tick == 5) {
            EXPECT_EQ(readyQueue, &f.featured);
            EXPECT_EQ(f.songStatus, "READY");
            EXPECT_EQ(f.bgmStatus, "PREPAREING");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"f1.mp3", "f1.mp3", "f1.mp3", "f2.mp3", "f2.mp3", "f2.mp3", "g1.mp3",
                                               "g1.mp3", "g1.mp3", "g2.mp3", "g2.mp3", "g2.mp3"}));
    EXPECT_EQ(readyQueue, &f.background);
    EXPECT_EQ(f.bgmStatus, "READY");
    EXPECT_EQ(Column(f.songs, 2), (std::vector<std::string>{"0'25\"", "0'25\""}));
    EXPECT_EQ(Column(f.bgm, 2), (std::vector<std::string>{"0'25\"", "0'25\""}));
    EXPECT_TRUE(f.messages.shown.empty());
}

TEST_F(SongLists, ASongFailingItsThirdStepLeavesItsRow) {
    std::string wav = MakeWav(dir_->Path(), "long30", 30.0, 11025, 1);
    std::string full = Lame(dir_->Path(), "full30.mp3", wav, "-b 16");
    auto bytes = ReadBytes(full);
    // The middle song is still being written when it is dropped: it has a
    // little more than 20 s. Before its third step it grows past that and
    // then stalls in the middle of a frame.
    size_t cut = size_t(21.0 * 2000) + 37;
    WriteBytes(F("mid.mp3"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    Lame(dir_->Path(), "first.mp3", wav, "-b 16");
    Lame(dir_->Path(), "last.mp3", wav, "-b 16");
    ListFixture f;
    Drop(f.songs, {F("first.mp3"), F("mid.mp3"), F("last.mp3")});
    ASSERT_EQ(f.featured.count, 3);
    SongEntry* mid = f.featured.head->next;
    // first.mp3: four steps; then mid.mp3 twice.
    for (int i = 0; i < 6; ++i) PrepareNextSong(f.featured, f.background);
    EXPECT_TRUE(f.featured.head->ready);
    EXPECT_EQ(mid->seconds, 20u);
    {
        FILE* out = std::fopen(F("mid.mp3").c_str(), "ab");
        std::fwrite(bytes.data() + cut, 1, 300, out);
        std::fclose(out);
    }
    EXPECT_EQ(PrepareNextSong(f.featured, f.background), nullptr);
    EXPECT_EQ(f.messages.shown, std::vector<std::string>{"Can't read the song file."});
    ASSERT_EQ(f.featured.count, 2);
    EXPECT_EQ(Column(f.songs, 0), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Column(f.songs, 1), (std::vector<std::string>{"first.mp3", "last.mp3"}));
    EXPECT_EQ(f.featured.head->next->item, 1);
    EXPECT_EQ(f.featured.tail->path, F("last.mp3"));
    f.PrepareAll();
    EXPECT_EQ(f.songStatus, "READY");
    EXPECT_EQ(Column(f.songs, 2), (std::vector<std::string>{"0'30\"", "0'30\""}));
}

// The mixer playing a list, with the console's side of it over the list
// fixture: rows are selected, a song that fails leaves its list.
struct PlayingList final : IMixerHost {
    PlayingList(ListFixture& fixture) : f(fixture), buffer(kMixBufferSamples) {
        ports.capture = &capture;
        ports.mixBuffer = buffer.data();
        ports.host = this;
        ports.sampleRate = 22050;
        ports.channels = 1;
        state.onAir = true;
    }
    void SwitchSongPlaybackOff() override { state.songMode = false; }
    void SwitchBgmPlaybackOff() override { state.bgmMode = false; }
    void SelectRow(SongList, int32_t row, bool selected) override { f.songs.SelectRow(row, selected); }
    MixSource* FirstEntry(SongList) override { return f.featured.head; }
    void RemoveSong(SongList, MixSource* song) override {
        f.featured.RemoveWithRow(f.featured.Find(song));
    }
    // One pass of `n` samples; what it mixed.
    std::vector<int16_t> Pass(uint32_t n) {
        capture.Clear();
        for (uint32_t bytes : {n * 2, 4u}) capture.Deliver(bytes, [&](uint8_t* d) { std::memset(d, 0, bytes); });
        uint32_t got = MixPass(state, ports);
        return std::vector<int16_t>(buffer.begin(), buffer.begin() + got);
    }
    ListFixture& f;
    CaptureQueue capture;
    std::vector<int16_t> buffer;
    EngineState state;
    MixerPorts ports;
};

TEST_F(SongLists, ASongFailingWhileItPlaysLeavesItsRowAndTheNextPlays) {
    // The first song is still being written when it is dropped: it is
    // prepared up to where it ends then, grows by a little more after that
    // and stalls in the middle of a frame, which it meets while it plays.
    auto bytes = ReadBytes(F("b.mp3"));
    const size_t cut = bytes.size() / 2 + 51;
    auto grow = [&](const std::string& path) {
        FILE* out = std::fopen(path.c_str(), "ab");
        std::fwrite(bytes.data() + cut, 1, 300, out);
        std::fclose(out);
    };
    WriteBytes(F("cut.mp3"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    ListFixture f;
    Drop(f.songs, {F("cut.mp3"), F("c.mp3")});
    f.PrepareAll();
    ASSERT_EQ(f.songStatus, "READY");
    grow(F("cut.mp3"));

    PlayingList play(f);
    play.state.songMode = true;
    play.state.currentSong = f.songs.StartList(22050, 1);
    std::vector<int16_t> heard;
    SongEntry* second = f.featured.tail;
    bool secondSelected = false;
    for (int pass = 0; pass < 200 && play.state.songMode; ++pass) {
        auto out = play.Pass(2205);
        heard.insert(heard.end(), out.begin(), out.end());
        if (play.state.currentSong == second && f.songs.topLevelItemCount() == 1 && !secondSelected) {
            secondSelected = f.songs.topLevelItem(0)->isSelected();
            // The list as the DJ sees it once the cut song has gone.
            f.songs.resize(220, 110);
            f.songs.show();
            QApplication::processEvents();
            EXPECT_FALSE(SaveScreenshot(&f.songs, "song_list_after_a_failing_song").empty());
            f.songs.hide();
        }
    }
    // One message, the cut song's row gone, the next song played whole and
    // then the list ended as it ends.
    EXPECT_EQ(f.messages.shown, std::vector<std::string>{"Can't read the song file."});
    EXPECT_FALSE(play.state.songMode);
    EXPECT_EQ(play.state.currentSong, nullptr);
    ASSERT_EQ(f.featured.count, 1);
    EXPECT_EQ(f.featured.head, second);
    EXPECT_EQ(second->item, 0);
    EXPECT_EQ(Column(f.songs, 0), std::vector<std::string>{"2"});
    EXPECT_EQ(Column(f.songs, 1), std::vector<std::string>{"c.mp3"});
    EXPECT_TRUE(secondSelected);
    EXPECT_EQ(f.songStatus, "READY");
    // Every sample of the next song, at its level, right after the pass in
    // which the cut song failed.
    std::vector<int16_t> next;
    {
        SongEntry c(f.messages, f.clock);
        ASSERT_EQ(c.OpenFile(F("c.mp3")), 1);
        ASSERT_EQ(c.BeginPreparation(), 1);
        while (!c.ready) ASSERT_EQ(c.PrepareStep(), 1);
        ASSERT_EQ(c.SetOutputFormat(22050, 1), 1);
        ASSERT_EQ(c.Fill(22050 * 10), 1);
        for (Block* b = c.pcm.head; b; b = b->next)
            for (uint32_t i = 0; i + 2 <= b->length; i += 2) {
                int16_t v;
                std::memcpy(&v, b->data + i, 2);
                next.push_back(int16_t(v * c.levelFactor));
            }
        next.resize(c.decodedSamples);
    }
    ASSERT_GT(next.size(), size_t(22050 * 2));
    const size_t cutPasses = size_t(22050) * 3 / 2 / 2205;  // the first half of a 3 s song
    bool found = false;
    for (size_t pass = cutPasses - 2; pass <= cutPasses + 2 && !found; ++pass) {
        size_t at = pass * 2205;
        found = at + next.size() <= heard.size() && std::equal(next.begin(), next.end(), heard.begin() + long(at));
    }
    EXPECT_TRUE(found) << "the next song is not heard whole after the cut one";

    // A list whose only song fails is empty and on standby.
    ListFixture g;
    WriteBytes(F("cut.mp3"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    Drop(g.songs, {F("cut.mp3")});
    g.PrepareAll();
    grow(F("cut.mp3"));
    PlayingList alone(g);
    alone.state.songMode = true;
    alone.state.currentSong = g.songs.StartList(22050, 1);
    for (int pass = 0; pass < 200 && alone.state.songMode; ++pass) alone.Pass(2205);
    EXPECT_EQ(g.messages.shown, std::vector<std::string>{"Can't read the song file."});
    EXPECT_EQ(g.featured.count, 0);
    EXPECT_EQ(g.songs.topLevelItemCount(), 0);
    EXPECT_EQ(g.songStatus, "STANDBY");
    EXPECT_FALSE(alone.state.songMode);
}

TEST_F(SongLists, StartingAListRewindsAndSelectsTheHead) {
    ListFixture f;
    Drop(f.songs, {F("b.mp3"), F("c.mp3")});
    f.PrepareAll();
    f.songs.SelectRow(1, true);
    SongEntry* head = f.songs.StartList(22050, 1);
    EXPECT_EQ(head, f.featured.head);
    EXPECT_TRUE(f.songs.topLevelItem(0)->isSelected());
    EXPECT_FALSE(f.songs.topLevelItem(1)->isSelected());
    for (SongEntry* e = f.featured.head; e; e = e->next) {
        EXPECT_EQ(e->outRate, 22050u);
        EXPECT_EQ(e->outChannels, 1);
        EXPECT_EQ(e->finished, 0);
    }
    // The mixer's side of an entry: its row and the next song.
    EXPECT_EQ(head->Row(), 0);
    EXPECT_EQ(head->NextSource(), f.featured.tail);
    ASSERT_EQ(head->Fill(22050), 1);
    EXPECT_GE(head->Pcm().totalBytes / 2, 22050u);
}

TEST_F(SongLists, ScreenshotOfBothLists) {
    ListFixture f;
    QWidget window;
    window.setWindowTitle("Song lists");
    auto* row = new QHBoxLayout(&window);
    QLabel* statusLabels[2];
    int k = 0;
    for (auto [list, title] : {std::pair{&f.bgm, "BGM"}, std::pair{&f.songs, "紹介曲"}}) {
        auto* col = new QVBoxLayout;
        col->addWidget(new QLabel(QString::fromUtf8(title) + QString::fromUtf8("(↓にドラッグ&ドロップ)")));
        list->setParent(&window);
        list->setFixedSize(150, 110);
        col->addWidget(list);
        statusLabels[k] = new QLabel;
        col->addWidget(statusLabels[k]);
        row->addLayout(col);
        ++k;
    }
    f.bgm.setStatusLabel = [&](const std::string& t) { statusLabels[0]->setText(QString::fromStdString(t)); };
    f.songs.setStatusLabel = [&](const std::string& t) { statusLabels[1]->setText(QString::fromStdString(t)); };
    Drop(f.bgm, {F("A.MP3"), F("b.mp3"), F("c.mp3")});
    Drop(f.songs, {F("d.Mp3"), F("b.mp3")});
    f.PrepareAll();
    // Songs of the same length each show it.
    EXPECT_EQ(Column(f.bgm, 2), (std::vector<std::string>{"0'03\"", "0'03\"", "0'03\""}));
    f.songs.StartList(44100, 2);
    f.featured.head->Fill(44100);
    f.featured.head->ShowRemaining(true);
    EXPECT_EQ(statusLabels[0]->text().toStdString(), "READY");
    window.show();
    QApplication::processEvents();
    QDir().mkpath(TSBDJ_BINARY_DIR "/screenshots");
    QString file = TSBDJ_BINARY_DIR "/screenshots/song_lists.png";
    EXPECT_TRUE(window.grab().save(file));
    EXPECT_TRUE(QFile::exists(file));
    // The lists belong to the fixture, not to the window.
    f.bgm.setParent(nullptr);
    f.songs.setParent(nullptr);
}

}  // namespace
