// A broadcast from the console window to a listener: the DJ's fields and
// buttons are clicked, the microphone is PulseAudio's 440 Hz sine source,
// the stream goes through the local service into Icecast, and curl listens
// to the mount while ffmpeg judges what it heard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "FileFailures.h"
#include "FrameHeader.h"
#include "MemoryProfile.h"
#include "Pcm.h"
#include "Peers.h"
#include "Resources.h"
#include "Screenshot.h"
#include "ScriptedMessageBox.h"
#include "SoundInput.h"
#include "SoundResources.h"
#include "SongList.h"
#include "SoundSystem.h"
#include "TempDir.h"
#include "TestPulseServer.h"
#include "TsbdjApp.h"
#include "TsbdjDlg.h"

namespace {

using enum ConsoleControls::Id;

constexpr const char* kMount = "e2e";

// Lets the window run (timers, ticks) until `done` or the time is up.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        usleep(5000);
    }
    return done();
}

void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

// Lets the window run for `ms`; returns the longest pause between two
// passes of its event loop, which a tick that waits stretches.
qint64 LongestPause(int ms) {
    QElapsedTimer timer, pass;
    timer.start();
    pass.start();
    qint64 longest = 0;
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        longest = std::max(longest, pass.restart());
        usleep(5000);
    }
    return longest;
}

using pcm::Decoded;

Decoded Decode(const TempDir& dir, const std::string& file) { return pcm::DecodeMono(dir, file); }

// The tone's frequency in the middle half.
double Frequency(const std::vector<int16_t>& samples) { return pcm::MiddleHz(samples, 44100); }

// Power of one frequency in a stretch of samples (Goertzel), per sample.
double Power(const int16_t* x, size_t n, double frequency) {
    double w = 2 * M_PI * frequency / 44100.0, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(n) / double(n);
}

// A tone file made by sox and lame, as a DJ's song would be.
std::string MakeSong(const TempDir& dir, const std::string& name, int hz, double seconds) {
    std::string path = dir.File(name);
    std::string cmd = "sox -n -r 44100 -c 2 -b 16 -t wav - synth " + std::to_string(seconds) + " sine " +
                      std::to_string(hz) + " vol 0.5 2>/dev/null | lame --quiet -b 128 - '" + path + "'";
    return system(cmd.c_str()) == 0 ? path : std::string();
}

class Broadcast : public ::testing::Test {
protected:
    void SetUp() override {
        InitImageResources();
        ASSERT_FALSE(pulse.Address().empty()) << "no PulseAudio server";
        ASSERT_NO_FATAL_FAILURE(StartService());
        sound = snd::OpenSoundSystem(pulse.Address());
        ASSERT_NE(sound.endpoints, nullptr) << "the sound server did not answer";
        backends = std::make_unique<ConsoleBackends>(ConsoleBackends{
            [this] {
                return SoundBackends{sound.endpoints.get(), *sound.waveIn, *sound.mixer, *sound.monitorOutput};
            },
            ProgramResources()});
        backends->streamHost = "127.0.0.1";
        backends->streamPort = service->Port();

        profile.WriteString("Config", "InstallDir", TSBDJ_BIN_DIR);
        profile.WriteInt("Quality", "channel", 2);
        profile.WriteInt("Quality", "rateindex", 7);  // 96 kbit/s, 44,100 Hz stereo
        profile.WriteInt("Record", "isrec", 1);
        profile.WriteString("Record", "folder", records.Path() + "/");
        app = std::make_unique<CTsbdjApp>(platform, *backends);
        ASSERT_TRUE(LoadSettings(app->settings, profile, shell, messages, "/x/tsbdj"));
        app->OpenSound();
        app->settings.soundInDevice = uint16_t(SineDevice());
        app->mixBuffer = new int16_t[CTsbdjApp::kMixBufferBytes / 2];
        dlg = std::make_unique<CTsbdjDlg>(*app);
        app->mainWindow = dlg.get();
        dlg->Create();
        dlg->show();
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0];
    }

    void TearDown() override {
        if (dlg) {
            app->engine.onAir = false;
            app->input->Stop();
            app->monitor->Close();
            app->encoder.Close();
            app->mainWindow = nullptr;
            dlg.reset();
        }
        app.reset();
    }

    // The local service with its own Icecast on free ports.
    void StartService() {
        service = std::make_unique<peers::LocalService>(site.Path(), std::vector<std::string>{},
                                                        site.File("service.err"));
        ASSERT_TRUE(service->Ok() && service->WaitForIcecast())
            << service->Output() << TempDir::Read(site.File("service.err"));
    }

    // The index of the sine microphone in the device list.
    int SineDevice() {
        DeviceListModel list;
        app->input->FillDeviceList(list, 0);
        for (size_t i = 0; i < list.entries.size(); ++i)
            if (list.entries[i].find("onitor") == std::string::npos) return int(i);
        return 0;
    }

    void Click(int id) { QTest::mouseClick(dlg->Item(id), Qt::LeftButton); }

    void StartBroadcast() {
        dlg->SetItemText(kProgramName, "試験放送");
        dlg->SetItemText(kServerId, kMount);
        dlg->SetItemText(kServerPass, "tsbdj");
        Click(kBroadcast);
        ASSERT_TRUE(app->engine.onAir) << (messages.shown.empty() ? "" : messages.shown.back());
    }

    pid_t Listen(const std::string& file) {
        return peers::Spawn({"curl", "-s", "-N", "--max-time", "120", "-o", file,
                      "http://127.0.0.1:" + std::to_string(service->IcecastPort()) + "/" + kMount + ".mp3"});
    }

    TestPulseServer pulse;
    TempDir site;
    TempDir records;
    TempDir work;
    std::unique_ptr<peers::LocalService> service;
    snd::SoundSystem sound;
    std::unique_ptr<ConsoleBackends> backends;
    TempDir runtime;
    plat::SystemClock clock;
    plat::MemoryProfile profile;
    plat::RecordingShell shell;
    plat::ScriptedMessageBox messages;
    plat::DlLibraryLoader libraries;
    plat::Platform platform{clock, profile, shell, messages, libraries, "/x/tsbdj", runtime.Path()};
    std::unique_ptr<CTsbdjApp> app;
    std::unique_ptr<CTsbdjDlg> dlg;
};

TEST_F(Broadcast, TheListenerHearsTheMicrophoneAndTheRecordingKeepsIt) {
    StartBroadcast();
    EXPECT_NE(dlg->talkNotice, nullptr);  // the talk hint, once
    EXPECT_EQ(dlg->ItemText(kListeners), "放送中");
    Click(kTalk);
    ASSERT_TRUE(app->engine.micOn);
    pid_t listener = Listen(work.File("heard.mp3"));

    // The clock starts with the first mix and counts in hundredths.
    ASSERT_TRUE(RunUntil([&] { return dlg->ItemText(kTime) != "STANDBY"; }, 10000));
    std::string first = dlg->ItemText(kTime);
    EXPECT_EQ(first.substr(0, 5), "0:00:");
    EXPECT_EQ(first.size(), 10u) << first;
    ASSERT_TRUE(RunUntil([&] { return dlg->ItemText(kListeners) == "現在 1 / 最高 1"; }, 25000))
        << dlg->ItemText(kListeners);
    RunFor(6000);
    EXPECT_NE(dlg->ItemText(kTime), first);
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-on-air").empty());
    CWinInfo* hint = dlg->talkNotice;

    // Stop: the question names the recording; "No" keeps the folder closed.
    messages.answers = {plat::kIdNo};
    Click(kBroadcast);
    EXPECT_FALSE(app->engine.onAir);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown.back().find(app->recordFilePath), std::string::npos);
    EXPECT_EQ(dlg->ItemText(kTime), "STANDBY");
    EXPECT_EQ(dlg->ItemText(kListeners), "--");
    EXPECT_TRUE(shell.opened.empty());
    peers::WaitExit(listener, 15000);

    Decoded heard = Decode(work, work.File("heard.mp3"));
    ASSERT_GT(heard.seconds, 5.0) << heard.errors;
    EXPECT_NEAR(Frequency(heard.pcm), 440.0, 3.0);

    Decoded recording = Decode(work, app->recordFilePath);
    EXPECT_EQ(recording.errors, "");
    EXPECT_GT(recording.seconds, heard.seconds - 1.0);
    EXPECT_NEAR(Frequency(recording.pcm), 440.0, 3.0);

    // The hint is shown once per broadcast start at most.
    StartBroadcast();
    EXPECT_EQ(dlg->talkNotice, hint);
    // "Yes" opens the recording folder once something was recorded.
    ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(app->recordFilePath); }, 10000));
    messages.answers = {plat::kIdYes};
    Click(kBroadcast);
    EXPECT_EQ(shell.opened, std::vector<std::string>{records.Path() + "/"});
}

TEST_F(Broadcast, ALostConnectionIsShownOnceAndTheNextStartWritesANewFile) {
    StartBroadcast();
    Click(kTalk);
    ASSERT_TRUE(RunUntil([&] { return app->engine.mixStarted; }, 10000));
    std::string firstFile = app->recordFilePath;
    // Two seconds of the programme recorded (96 kbit/s), however late the
    // sound server's first captured blocks arrive on a loaded machine.
    ASSERT_TRUE(RunUntil([&] {
        std::error_code error;
        return std::filesystem::file_size(firstFile, error) >= 2 * 12000 && !error;
    }, 15000));

    service->Stop();  // the service and its Icecast go away
    ASSERT_TRUE(RunUntil([&] { return !app->engine.onAir; }, 40000));
    RunFor(500);
    EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), std::string(CTsbdjDlg::kMsgLost)), 1);
    EXPECT_FALSE(dlg->IsItemChecked(kBroadcast));
    EXPECT_TRUE(dlg->IsItemEnabled(kProgramName));
    Decoded lost = Decode(work, firstFile);
    EXPECT_EQ(lost.errors, "");
    EXPECT_GT(lost.seconds, 1.0);
    const auto sizeAtLoss = std::filesystem::file_size(firstFile);

    // A new service; the next start records into a file of its own.
    sleep(1);  // the file name has one-second resolution
    ASSERT_NO_FATAL_FAILURE(StartService());
    backends->streamPort = service->Port();
    StartBroadcast();
    ASSERT_TRUE(RunUntil([&] { return app->engine.mixStarted; }, 10000));
    RunFor(2000);
    EXPECT_NE(app->recordFilePath, firstFile);
    messages.answers = {plat::kIdNo};
    Click(kBroadcast);
    EXPECT_TRUE(std::filesystem::exists(app->recordFilePath));
    // The first recording ended with the loss: the second broadcast added nothing to it.
    EXPECT_EQ(std::filesystem::file_size(firstFile), sizeAtLoss);
    Decoded second = Decode(work, app->recordFilePath);
    EXPECT_EQ(second.errors, "");
    EXPECT_GT(second.seconds, 1.0);
}

TEST_F(Broadcast, FeaturedSongsReplaceTheVoiceAndBackgroundMusicPlaysUnderIt) {
    std::string song = MakeSong(work, "song.mp3", 1000, 5);
    std::string bgm = MakeSong(work, "bgm.MP3", 660, 3);
    ASSERT_FALSE(song.empty());
    ASSERT_FALSE(bgm.empty());
    static_cast<CSongList*>(dlg->Item(kSongList))->OnDropFiles({song});
    static_cast<CSongList*>(dlg->Item(kBgmList))->OnDropFiles({bgm});
    ASSERT_TRUE(
        RunUntil([&] { return dlg->ItemText(kSongStatus) == "READY" && dlg->ItemText(kBgmStatus) == "READY"; }, 20000))
        << dlg->ItemText(kSongStatus) << " / " << dlg->ItemText(kBgmStatus);

    StartBroadcast();
    Click(kTalk);
    pid_t listener = Listen(work.File("songs.mp3"));
    ASSERT_TRUE(RunUntil([&] { return app->engine.mixStarted; }, 10000));
    RunFor(3000);

    ASSERT_TRUE(dlg->IsItemEnabled(kSongPlay));
    Click(kSongPlay);
    EXPECT_TRUE(app->engine.songMode);
    const auto& shots = ConsoleControls::kShotButtons;
    const auto& beds = ConsoleControls::kBedButtons;
    for (int id : {kTalk, kEcho, kVoiceDown, kTanuki}) EXPECT_FALSE(dlg->IsItemEnabled(id)) << id;
    for (int id : {shots[0], shots[13], beds[0], beds[7]}) EXPECT_FALSE(dlg->IsItemEnabled(id)) << id;
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-playing-songs").empty());
    // The featured list plays once and switches itself off.
    ASSERT_TRUE(RunUntil([&] { return !app->engine.songMode; }, 15000));
    EXPECT_FALSE(dlg->IsItemChecked(kSongPlay));
    EXPECT_TRUE(dlg->IsItemEnabled(kTalk));

    Click(kBgmPlay);
    EXPECT_TRUE(app->engine.bgmMode);
    RunFor(4000);
    Click(ConsoleControls::kBedButtons[2]);  // a bed stops the background music
    EXPECT_FALSE(app->engine.bgmMode);
    EXPECT_FALSE(dlg->IsItemChecked(kBgmPlay));
    messages.answers = {plat::kIdNo};
    Click(kBroadcast);
    peers::WaitExit(listener, 15000);

    Decoded heard = Decode(work, work.File("songs.mp3"));
    ASSERT_GT(heard.seconds, 8.0) << heard.errors;
    // Half-second windows: one where only the song is heard, one with the
    // voice over the background music.
    bool songAlone = false, voiceOverBgm = false;
    const size_t window = 22050;
    for (size_t at = 0; at + window <= heard.pcm.size(); at += window / 2) {
        const int16_t* x = heard.pcm.data() + at;
        double p440 = Power(x, window, 440), p660 = Power(x, window, 660), p1000 = Power(x, window, 1000);
        if (p1000 > 1000 * p440 && p1000 > 1e4) songAlone = true;
        if (p440 > 1e4 && p660 > 1e2 && p660 < p440) voiceOverBgm = true;
    }
    EXPECT_TRUE(songAlone) << "no stretch with the song alone";
    EXPECT_TRUE(voiceOverBgm) << "no stretch with the voice over the background music";
}

// What the listener of one broadcast received, against what the console
// delivered while it listened.
struct Heard {
    uint64_t sentWhileListening = 0;  // bytes the tick delivered from the listener's first byte on
    std::string bytes;
};

// The bytes from the first frame on, if whole frames follow one another to
// the very end; nullopt when the data ends inside a frame or holds no frame.
std::optional<size_t> WholeFramesFrom(const std::string& data) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t at = 0;
    while (at + 4 <= data.size() && !IsLayer3Frame(FrameHeaderWord(p + at))) ++at;
    if (at + 4 > data.size()) return std::nullopt;
    size_t first = at;
    while (at + 4 <= data.size() && IsLayer3Frame(FrameHeaderWord(p + at)))
        at += ParseFrameHeader(FrameHeaderWord(p + at)).frameLength;
    if (at != data.size()) return std::nullopt;
    return data.size() - first;
}

class RecordingFailure : public Broadcast {
protected:
    void SetUp() override {
        // Nothing here depends on the sound server: one run is enough.
        const char* server = getenv("TSBDJ_TEST_SOUND_SERVER");
        const char* rate = getenv("TSBDJ_TEST_SOUND_RATE");
        if ((server && std::string(server) != "pulseaudio") || (rate && std::string(rate) != "44100"))
            GTEST_SKIP() << "runs with PulseAudio at 44,100 Hz only";
        Broadcast::SetUp();
    }

    // Broadcasts with the microphone on and a listener tuned in; `breakRecording`
    // runs once the listener hears the stream and returns the file-size limit
    // to lift when the DJ is told (none for a folder that was never writable).
    // The DJ keeps the message box up for longer than Icecast waits for a
    // silent source. Returns what the listener heard.
    Heard BroadcastThroughTheFailure(const std::function<std::unique_ptr<FileSizeLimit>()>& breakRecording) {
        Heard result;
        std::string heardFile = work.File("heard.mp3");
        std::unique_ptr<FileSizeLimit> limit;
        uint64_t sentAtFirstByte = 0;
        pid_t listener = -1;
        // Tunes in (once) and notes what had been sent when the first byte
        // arrived; the message may come while it waits.
        auto listen = [&] {
            if (listener == -1) listener = Listen(heardFile);
            EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(heardFile) &&
                                              std::filesystem::file_size(heardFile) > 0; },
                                 15000))
                << "the listener heard nothing";
            if (!sentAtFirstByte) sentAtFirstByte = app->sentBytes;
        };
        int told = 0;
        messages.onShow = [&](const std::string& text) {
            if (text.rfind("ファイルを作成できません。", 0) != 0) return;
            if (++told > 1) return;
            limit.reset();
            listen();
            // The box stays up for 12 s: longer than Icecast's source time-out.
            RunFor(12000);
        };
        StartBroadcast();
        const std::string recording = app->recordFilePath;
        Click(kTalk);
        // (A folder that was never writable tells the DJ at the first frames,
        // and the listener tunes in while the box is up.)
        EXPECT_TRUE(RunUntil([&] { return app->engine.mixStarted; }, 10000));
        listen();
        limit = breakRecording();
        EXPECT_TRUE(RunUntil([&] { return told > 0; }, 20000)) << "the DJ was not told";
        RunFor(2000);
        EXPECT_TRUE(app->engine.onAir) << "the broadcast went off air";
        uint64_t sentBeforeStop = app->sentBytes;
        RunFor(3000);  // time for the last of it to reach the listener
        messages.answers = {plat::kIdNo};
        Click(kBroadcast);
        peers::WaitExit(listener, 15000);
        result.bytes = TempDir::Read(heardFile);
        result.sentWhileListening = sentBeforeStop - sentAtFirstByte;
        EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), "ファイルを作成できません。\n" + recording), 1);
        EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), std::string(CTsbdjDlg::kMsgLost)), 0);
        EXPECT_EQ(told, 1);
        return result;
    }

    // Everything the console delivered from the listener's first byte on
    // reached the listener, whole frames, the microphone's tone.
    void ExpectTheListenerHeardEveryFrame(const Heard& heard) {
        EXPECT_GT(heard.sentWhileListening, 10u * 12000u);  // 96 kbit/s for most of the 12 s of the box
        EXPECT_GE(heard.bytes.size(), heard.sentWhileListening);
        std::string file = work.File("heard-copy.mp3");
        work.Write("heard-copy.mp3", heard.bytes);
        // (The stream a listener joins starts inside the bit reservoir, so the
        // decoder's complaint about the first frame says nothing.)
        Decoded decoded = Decode(work, file);
        EXPECT_GT(decoded.seconds, 15.0) << decoded.errors;
        EXPECT_NEAR(Frequency(decoded.pcm), 440.0, 3.0);
    }
};

TEST_F(RecordingFailure, AReadOnlyFolderIsToldOnceAndTheBroadcastGoesOn) {
    ReadOnlyFolder folder(records.Path());
    if (!folder.Ok()) GTEST_SKIP() << "no read-only folder here: " << folder.Why();
    app->settings.recordFolder = folder.Path() + "/";
    Heard heard = BroadcastThroughTheFailure([] { return nullptr; });
    ExpectTheListenerHeardEveryFrame(heard);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(RecordingFailure, AWriteFailingPartWayKeepsTheWholeFramesBeforeIt) {
    uint64_t limitAt = 0;
    Heard heard = BroadcastThroughTheFailure([&] {
        // Room for about three more seconds; the limit falls inside a frame.
        limitAt = std::filesystem::file_size(app->recordFilePath) + 36001;
        auto limit = std::make_unique<FileSizeLimit>(rlim_t(limitAt));
        EXPECT_TRUE(limit->Ok());
        return limit;
    });
    ExpectTheListenerHeardEveryFrame(heard);
    std::string recorded = TempDir::Read(app->recordFilePath);
    // Everything up to the frame the limit cut, nothing after it.
    EXPECT_LE(recorded.size(), limitAt);
    EXPECT_GT(recorded.size() + 1500, limitAt);
    std::optional<size_t> whole = WholeFramesFrom(recorded);
    ASSERT_TRUE(whole.has_value()) << "the recording ends inside a frame";
    EXPECT_EQ(*whole, recorded.size());
    Decoded kept = Decode(work, app->recordFilePath);
    EXPECT_EQ(kept.errors, "");
    EXPECT_GT(kept.seconds, 3.0);
    // The recording is a copy of what was sent: its last second is in what the listener heard.
    ASSERT_GT(recorded.size(), 12000u);
    EXPECT_NE(heard.bytes.find(recorded.substr(recorded.size() - 12000)), std::string::npos);
}

}  // namespace

// While the broadcast flows through the service into Icecast, the listener
// count is asked of a port that drops the query's SYNs, then of a server
// that accepts the query and never answers: no tick waits for either, the
// stream goes on, and the listener display keeps the count it showed.
TEST_F(Broadcast, AListenerQueryThatHangsNeverHoldsUpTheStream) {
    // The query has nothing to do with the sound server: one run is enough.
    const char* server = getenv("TSBDJ_TEST_SOUND_SERVER");
    const char* rate = getenv("TSBDJ_TEST_SOUND_RATE");
    if ((server && std::string(server) != "pulseaudio") || (rate && std::string(rate) != "44100"))
        GTEST_SKIP() << "runs with PulseAudio at 44,100 Hz only";
    peers::UnansweredPort unanswered;
    ASSERT_NE(unanswered.Port(), 0) << "no port whose connects go unanswered";
    peers::ScriptedServer silent([](int fd, int) { peers::ReadUntilClosed(fd); });
    StartBroadcast();
    Click(kTalk);
    ASSERT_TRUE(RunUntil([&] { return dlg->ItemText(kListeners).rfind("現在 ", 0) == 0; }, 25000))
        << dlg->ItemText(kListeners);
    const std::string shown = dlg->ItemText(kListeners);

    struct Case {
        const char* name;
        uint16_t port;
    } cases[] = {{"SYNs dropped", unanswered.Port()}, {"accepted, never answered", silent.Port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The next queries go there; the stream keeps its own connection.
        app->source.port = c.port;
        const uint64_t sentBefore = app->sentBytes;
        // Long enough for a query to start and be given up.
        qint64 longest = LongestPause(24000);
        printf("[ figures ] %s: longest pause of the console's event loop %lld ms, %llu stream bytes in 24 s\n",
               c.name, (long long)longest, (unsigned long long)(app->sentBytes - sentBefore));
        EXPECT_TRUE(app->engine.onAir);
        // A query that held the tick would hold it for seconds (and, for
        // long enough, make Icecast drop the silent source).
        EXPECT_LT(longest, 3000) << "a tick waited for the listener query";
        // 96 kbit/s is 12,000 bytes a second.
        EXPECT_GT(app->sentBytes - sentBefore, 12000u * 20);
        EXPECT_EQ(dlg->ItemText(kListeners), shown);
    }
    EXPECT_FALSE(SaveScreenshot(dlg.get(), "console-listener-query-hung").empty());
    EXPECT_GE(silent.Connections(), 1);
    EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), std::string(CTsbdjDlg::kMsgLost)), 0);

    messages.answers = {plat::kIdNo};
    Click(kBroadcast);
    EXPECT_FALSE(app->engine.onAir);
}
