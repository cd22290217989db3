/*
 * Runs the console window: it builds its controls, opens the sound input, monitor and encoder at
 * start-up, turns button presses into changes of the application's engine flags, and drives
 * everything from one timer tick. Each button bound through BindAction runs its handler and then
 * AfterAction, which keeps the tick at 30 ms for kActionTicks ticks. ConsoleTick feeds the meter,
 * prepares songs, runs MixPass with ports_ pointing back at this window as mixer host and monitor
 * sink, then lets broadcast_ send and report air time, losses and listeners. PlanNextTick then
 * keeps, stretches or kills the timer. OnInitDialog must run first, because broadcast_ is built
 * only there and both the tick and the broadcast button dereference it.
 */
#include "TsbdjDlg.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <iterator>
#include <optional>

#include "AirTimePainter.h"
#include "ButtonEffects.h"
#include "DirectPaint.h"
#include "Meter.h"
#include "ServiceConfig.h"
#include "SongList.h"
#include "Templates.h"
#include "TsbdjApp.h"
#include "WinConfig.h"
#include "WinDescription.h"
#include "WinInfo.h"

// A button for every sound the mixer plays.
static_assert(std::size(CTsbdjDlg::kShotButtons) == kEffectCount);
static_assert(std::size(CTsbdjDlg::kBedButtons) == kBedCount);

namespace {

// Icon resources of the one-shot and bed buttons, in button order.
const int kShotIcons[kEffectCount] = {128, 141, 140, 135, 134, 139, 161, 188, 181, 194, 179, 202, 197, 196};
// Both tables are indexed by the same k or b as kShotButtons and kBedButtons. Their sizes are the
// mixer counts, so the loops in SetImages stay in range.
const int kBedIcons[kBedCount] = {137, 211, 175, 180, 176, 204, 203, 210};

constexpr const char* kAboutMenuText = "バージョン情報 tsbdj(&A)...";

// For example, 128 gives ":/icons/128.png".
QString IconPath(int id) { return QString(":/icons/%1.png").arg(id); }

// The four settings whose change reopens the sound input, the monitor and
// the encoder.
struct SoundChoice {
    uint8_t channelMode;
    uint8_t rateIndex;
    uint8_t soundInType;
    uint16_t soundInDevice;
    // The defaulted comparison checks all four fields. OnSettings uses it to tell whether the
    // dialog changed anything that needs the sound path reopened.
    bool operator==(const SoundChoice&) const = default;
};

SoundChoice ChoiceOf(const Settings& s) { return {s.channelMode, s.rateIndex, s.soundInType, s.soundInDevice}; }

void Restore(Settings& s, const SoundChoice& c) {
    s.channelMode = c.channelMode;
    s.rateIndex = c.rateIndex;
    s.soundInType = c.soundInType;
    s.soundInDevice = c.soundInDevice;
}

}  // namespace

// The factories capture the engine and the clock by reference, so the application object must
// outlive every control they make.
CTsbdjDlg::CTsbdjDlg(CTsbdjApp& app) : plat::Dialog(ConsoleTemplate()), app_(app) {
    EngineState& engine = app.engine;
    plat::IClock& clock = app.platform.clock;
    SetControlFactory(kMeter, [&clock](QWidget* parent) { return new CMeter(clock, parent); });
    SetControlFactory(kEcho, [&engine, &clock](QWidget* parent) { return new CButtonEcho(engine, clock, parent); });
    SetControlFactory(kVoiceDown, [&engine](QWidget* parent) { return new CButtonVCDown(engine, parent); });
    SetControlFactory(kTanuki, [&engine](QWidget* parent) { return new CButtonVCTanuki(engine, parent); });
    SetControlFactory(kSongList, [this](QWidget* parent) { return MakeSongList(app_.featuredSongs, true, parent); });
    SetControlFactory(kBgmList, [this](QWidget* parent) { return MakeSongList(app_.backgroundSongs, false, parent); });

    // Each k and b is captured by value, so every button reports its own index. Binding through
    // BindAction makes every press also run AfterAction.
    for (int k = 0; k < kEffectCount; ++k) BindAction(kShotButtons[k], [this, k] { OnShot(k); });
    for (int b = 0; b < kBedCount; ++b) BindAction(kBedButtons[b], [this, b] { OnBed(b); });
    BindAction(kHelp, [this] { OnHelp(); });
    BindAction(kTalk, [this] { OnTalkButton(); });
    BindAction(kSongPlay, [this] { OnSongPlay(); });
    BindAction(kBgmPlay, [this] { OnBgmPlay(); });
    BindAction(kDetails, [this] { OnDetails(); });
    BindAction(kSettings, [this] { OnSettings(); });
    BindAction(kMonitor, [this] { OnMonitorSwitch(); });
    BindAction(kBroadcast, [this] { OnBroadcastButton(); });
}

// Removing the waker first means a capture-side wake can no longer queue OnCaptureWake for this
// object.
CTsbdjDlg::~CTsbdjDlg() {
    // No wake may be posted to a window that is going.
    if (app_.input) app_.input->SetWaker(nullptr);
    delete talkNotice;
    delete monitorNotice;
}

// Returns null when the control is missing or is not a CMeter. ConsoleTick keeps retrying until it
// gets one.
CMeter* CTsbdjDlg::Meter() const { return dynamic_cast<CMeter*>(Item(kMeter)); }

QWidget* CTsbdjDlg::MakeSongList(SongQueue& queue, bool featured, QWidget* parent) {
    auto* list = new CSongList(queue, app_.platform.messages, parent);
    const int status = featured ? kSongStatus : kBgmStatus;
    const int play = featured ? kSongPlay : kBgmPlay;
    // Asked by the list: it plays on air only while broadcasting and while its own mode (song or
    // background) is set.
    list->playsOnAir = [this, featured] {
        return app_.engine.onAir && (featured ? app_.engine.songMode : app_.engine.bgmMode);
    };
    list->setStatusLabel = [this, status](const std::string& text) { SetItemText(status, text); };
    // Unchecks and disables this list's play button before its entries change, so neither the DJ
    // nor the engine can start a song from entries that are about to be replaced.
    list->lockPlayButton = [this, play, featured] {
        CheckItem(play, false);
        EnableItem(play, false);
        // The list's entries are being replaced: nothing may point into them.
        (featured ? app_.engine.currentSong : app_.engine.currentBgm) = nullptr;
        // The dropped songs are prepared by the ticks.
        AfterAction();
    };
    return list;
}

bool CTsbdjDlg::OnInitDialog() {
    setWindowIcon(QIcon(IconPath(128)));
    setWindowTitle(QString("Tsubame DJ - ") + plat::kWebSite);
    SetUpTimeDisplay();
    SetUpStyle();

    Settings& s = app_.settings;
    SetItemText(kProgramName, s.programName);
    SetItemText(kServerId, s.serverId);
    SetItemText(kServerPass, s.serverPass);
    for (int id : {kSongList, kBgmList})
        if (auto* list = dynamic_cast<CSongList*>(Item(id))) list->SetupColumns();
    UpdateControls();
    SetImages();
    app_.ApplyQuality();

    app_.OpenSound();
    // Built after OpenSound because it holds *app_.monitor. The many references it takes must stay
    // valid for as long as the window lives.
    broadcast_.emplace(BroadcastParts{app_.engine, s, app_.source, app_.recording, app_.encoder.output, *app_.monitor,
                                      app_.platform.clock, app_.backends.streamHost, app_.backends.streamPort,
                                      app_.onAirStartTime, app_.maxListeners, app_.sentBytes, app_.recordFilePath});
    // The waker is set before Init, so no wake raised during start-up is lost.
    app_.input->SetWaker([this] {
        // Capture side: the window lives on the user-interface thread.
        QMetaObject::invokeMethod(this, [this] { OnCaptureWake(); }, Qt::QueuedConnection);
    });
    app_.input->Init();
    // Every failure below closes the console with code 1. The function still returns true, since
    // EndDialog has already ended it.
    if (!OpenInputWithChoice()) {
        EndDialog(1);
        return true;
    }
    app_.monitor->Listen(app_.engine.monitorOn);
    if (!app_.monitor->Open(app_.input->SampleRate(), s.channelMode)) {
        app_.platform.messages.Show(kMsgOutputFailed);
        EndDialog(1);
        return true;
    }
    if (!app_.OpenEncoder()) {
        app_.platform.messages.Show(kMsgEncoderFailed);
        EndDialog(1);
        return true;
    }

    // The start-up notice stays up while the effects load.
    auto* notice = new CWinInfo();
    notice->Create(nullptr);
    notice->ShowItem(CWinInfo::kOkButton, false);
    notice->ShowItem(CWinInfo::kNoMoreBox, false);
    notice->SetText(kStartupNotice);
    notice->show();
    // If the message pump reports the application ending, the notice is freed and the console
    // closes without loading effects.
    if (!app_.PumpMessages()) {
        delete notice;
        EndDialog(1);
        return true;
    }
    app_.effects.LoadAll();
    // Effects are decoded at the rate the input reports, which is the same rate the monitor was
    // opened with above.
    app_.effects.DecodeAll(app_.engine, uint32_t(app_.input->SampleRate()), s.channelMode);
    delete notice;

    // The meter's start-up picture (the hold marks at the top) falls first.
    SetTick(kConsoleTimerMs);
    return true;
}

// A fresh dialog each call. Its callbacks let it reapply quality and save settings without knowing
// the application.
std::unique_ptr<CWinConfig> CTsbdjDlg::MakeSettingsDialog() {
    return std::make_unique<CWinConfig>(app_.settings, *app_.input, app_.platform.messages, app_.platform.shell,
                                        [this] { app_.ApplyQuality(); }, [this] { app_.SaveSettings(); }, this);
}

// Opens the input; while it fails, shows the hint and the settings dialog,
// and gives up when the DJ cancels it.
bool CTsbdjDlg::OpenInputWithChoice() {
    Settings& s = app_.settings;
    // Each pass reads the settings again, so a choice made in the dialog is tried on the next
    // pass.
    while (!app_.input->Open(int(s.sampleRate), s.channelMode, s.soundInType, s.soundInDevice)) {
        app_.platform.messages.Show(CSoundInput::kMsgOpenHint);
        if (MakeSettingsDialog()->DoModal() != kOk) return false;
    }
    return true;
}

void CTsbdjDlg::SetUpTimeDisplay() {
    auto* time = ItemAs<QLabel>(kTime);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    // Text two pixels shorter than the label, but never below 1: a 1-pixel label still gets size
    // 1.
    bold.setPixelSize(std::max(1, time->height() - 2));
    time->setFont(bold);
    time->setAutoFillBackground(true);
    QPalette p = time->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0x42));
    p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xFF));
    time->setPalette(p);
    airTime_ = new AirTimePainter(time);
    SetItemText(kTime, "STANDBY");
}

void CTsbdjDlg::SetUpStyle() {
    Item(kBroadcast)->setObjectName("broadcast");
    Item(kTalk)->setObjectName("talk");
    QFile sheet(":/style/console.qss");
    // If the resource cannot be opened, the console keeps the default style and nothing is
    // reported.
    if (sheet.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void CTsbdjDlg::SetImages() {
    SetItemIcon(kMonitor, ":/icons/165.png");
    for (int k = 0; k < kEffectCount; ++k) SetItemIcon(kShotButtons[k], IconPath(kShotIcons[k]));
    for (int b = 0; b < kBedCount; ++b) SetItemIcon(kBedButtons[b], IconPath(kBedIcons[b]));
}

void CTsbdjDlg::UpdateControls() {
    EngineState& e = app_.engine;
    const int sound[] = {kTalk, kEcho, kVoiceDown, kTanuki};
    if (e.onAir) {
        for (int id : {kProgramName, kServerId, kServerPass, kDetails, kSettings}) EnableItem(id, false);
        // songQueueReady, when set, replaces the queues' own AllReady check.
        bool featuredReady = songQueueReady ? songQueueReady(true) : app_.featuredSongs.AllReady();
        bool backgroundReady = songQueueReady ? songQueueReady(false) : app_.backgroundSongs.AllReady();
        EnableItem(kSongPlay, featuredReady);
        // Background music cannot be started while a featured song plays.
        EnableItem(kBgmPlay, backgroundReady && !e.songMode);
        bool live = !e.songMode;
        for (int id : sound) EnableItem(id, live);
        for (int id : kShotButtons) EnableItem(id, live);
        for (int id : kBedButtons) EnableItem(id, live);
    } else {
        for (int id : {kProgramName, kServerId, kServerPass, kDetails, kSettings}) EnableItem(id, true);
        for (int id : sound) EnableItem(id, false);
        // Off air every mode and playback flag is cleared, so going off air silences songs, beds
        // and effects alike.
        e.songMode = false;
        e.bgmMode = false;
        for (int id : {kSongPlay, kBgmPlay}) {
            CheckItem(id, false);
            EnableItem(id, false);
        }
        for (int id : kShotButtons) EnableItem(id, false);
        for (int id : kBedButtons) {
            EnableItem(id, false);
            CheckItem(id, false);
        }
        e.effectPlaying = false;
        e.effectPos = 0;
        e.bedPlaying = false;
        e.bedPos = 0;
    }
}

void CTsbdjDlg::OnShot(int k) { StartEffect(app_.engine, uint8_t(k)); }

void CTsbdjDlg::OnBed(int b) {
    EngineState& e = app_.engine;
    // The button's checked state has already toggled when this runs. A checked bed starts and
    // unchecks the other beds; an unchecked one stops the bed.
    if (IsItemChecked(kBedButtons[b])) {
        StartBed(e, uint8_t(b));
        for (int other : kBedButtons)
            if (other != kBedButtons[b]) CheckItem(other, false);
    } else {
        e.bedPlaying = false;
    }
    UpdateControls();
    // Beds and background music exclude each other.
    CheckItem(kBgmPlay, false);
    // OnBgmPlay with the button unchecked only clears bgmMode, so pressing any bed ends background
    // music.
    OnBgmPlay();
}

void CTsbdjDlg::OnTalkButton() { app_.engine.micOn = IsItemChecked(kTalk); }

void CTsbdjDlg::OnSongPlay() {
    EngineState& e = app_.engine;
    SongQueue& queue = app_.featuredSongs;
    // Checked with songs queued starts the list at the input's rate. Checked with an empty queue
    // springs back unchecked. Unchecked leaves song mode.
    if (IsItemChecked(kSongPlay) && queue.head) {
        e.currentSong = ListView(SongList::Featured)
                            ->StartList(uint32_t(app_.input->SampleRate()), app_.settings.channelMode);
        e.songMode = true;
        UpdateControls();
        return;
    }
    if (IsItemChecked(kSongPlay)) {
        CheckItem(kSongPlay, false);
        return;
    }
    e.songMode = false;
    UpdateControls();
}

void CTsbdjDlg::OnBgmPlay() {
    EngineState& e = app_.engine;
    SongQueue& queue = app_.backgroundSongs;
    if (!IsItemChecked(kBgmPlay)) {
        e.bgmMode = false;
        return;
    }
    // The bed stops even if the queue turns out to be empty.
    e.bedPlaying = false;
    if (!queue.head) {
        CheckItem(kBgmPlay, false);
        return;
    }
    e.currentBgm = ListView(SongList::Background)
                       ->StartList(uint32_t(app_.input->SampleRate()), app_.settings.channelMode);
    e.bgmMode = true;
    e.songMode = false;
    // Featured songs are switched off through OnSongPlay, which clears songMode and updates the
    // controls.
    CheckItem(kSongPlay, false);
    OnSongPlay();
    for (int id : kBedButtons) CheckItem(id, false);
    UpdateControls();
}

void CTsbdjDlg::OnDetails() {
    // The typed name is stored first, so the details dialog starts from what the field shows.
    app_.settings.programName = ItemText(kProgramName);
    CWinDescription details(app_.settings, this);
    if (details.DoModal() == kOk) SetItemText(kProgramName, app_.settings.programName);
}

void CTsbdjDlg::OnHelp() { app_.platform.shell.Open(std::string(plat::kWebSite) + "dj/"); }

void CTsbdjDlg::OnSettings() {
    Settings& s = app_.settings;
    const SoundChoice before = ChoiceOf(s);
    std::unique_ptr<CWinConfig> config = MakeSettingsDialog();
    int code = config->DoModal();
    bool failedAttempt = false;
    bool reopened = false;
    // Trace: with the choice unchanged, it returns at once. With a changed choice that opens, it
    // breaks out. When opening fails, the hint shows and the dialog reopens; a cancel leaves the
    // loop with failedAttempt set.
    while (code == kOk) {
        // After a failed attempt the input is stopped, so it is always
        // opened again, whatever was chosen.
        if (!failedAttempt && ChoiceOf(s) == before) return;
        app_.input->Stop();
        if (app_.input->Open(int(s.sampleRate), s.channelMode, s.soundInType, s.soundInDevice)) {
            reopened = true;
            break;
        }
        app_.platform.messages.Show(CSoundInput::kMsgOpenHint);
        failedAttempt = true;
        code = config->DoModal();
    }
    // Here the dialog was cancelled. If nothing was ever tried and nothing changed, all stays as
    // it was. Otherwise the old choice is restored, quality is reapplied and the input reopens,
    // and if that fails nothing further is reopened.
    if (!reopened) {
        if (!failedAttempt && ChoiceOf(s) == before) return;
        Restore(s, before);
        app_.ApplyQuality();
        app_.input->Stop();
        if (!app_.input->Open(int(s.sampleRate), s.channelMode, s.soundInType, s.soundInDevice)) return;
    }
    // The monitor, the encoder and the decoded effects all follow the input's new rate and channel
    // mode.
    app_.monitor->Close();
    if (!app_.monitor->Open(app_.input->SampleRate(), s.channelMode)) {
        app_.platform.messages.Show(kMsgOutputFailed);
        return;
    }
    app_.encoder.Close();
    if (!app_.OpenEncoder()) {
        app_.platform.messages.Show(kMsgEncoderFailed);
        return;
    }
    app_.effects.DecodeAll(app_.engine, uint32_t(app_.input->SampleRate()), s.channelMode);
}

void CTsbdjDlg::OnMonitorSwitch() {
    Settings& s = app_.settings;
    // With desktop input the monitor is refused and its button springs back.
    if (s.soundInType == CSoundInput::kInputDesktop) {
        app_.platform.messages.Show(kMsgMonitorLoopback);
        CheckItem(kMonitor, false);
        return;
    }
    if (IsItemChecked(kMonitor)) {
        app_.engine.monitorOn = true;
        CWinInfo::OpenHint(this, kHeadphoneWarning, &s.noMonitorNotice, &monitorNotice, [this] { app_.SaveSettings(); });
    } else {
        app_.engine.monitorOn = false;
    }
    // Reset, then Listen with the new flag, whichever way the switch went.
    app_.monitor->Reset();
    app_.monitor->Listen(app_.engine.monitorOn);
}

void CTsbdjDlg::OnCancel() {
    // The console cannot be closed while on air; the DJ must end the broadcast first.
    if (app_.engine.onAir) {
        app_.platform.messages.Show("放送中は終了できません。\n放送を終了してから終了してください。",
                                    plat::Buttons::Ok, plat::Icon::Warning);
        return;
    }
    if (app_.platform.messages.Show("Tsubame DJ を終了しますか？", plat::Buttons::YesNo, plat::Icon::Question) !=
        plat::kIdYes)
        return;
    // The sound input, monitor and encoder are shut only after the DJ confirms.
    EndDialog(kCancel);
    app_.input->Stop();
    app_.monitor->Close();
    app_.encoder.Close();
}

void CTsbdjDlg::OnTimer(int id) {
    // Only the console timer's id drives the tick.
    if (id == kConsoleTimer) ConsoleTick();
}

void CTsbdjDlg::BindAction(int id, std::function<void()> handler) {
    // The handler is moved into the wrapper, so every press first runs the handler and then
    // AfterAction.
    Bind(id, [this, handler = std::move(handler)] {
        handler();
        AfterAction();
    });
}

void CTsbdjDlg::AfterAction() {
    // Trace: with the count at 3, PlanNextTick makes it 2 and then 1, keeping the tick going, and
    // 0 on the third tick, after which other work decides.
    actionTicks_ = kActionTicks;
    if (tickMs_ != kConsoleTimerMs) SetTick(kConsoleTimerMs);
}

void CTsbdjDlg::SetTick(int ms) {
    // A zero always reaches KillTimer, even when the timer is already stopped. A nonzero repeat is
    // ignored, so a running timer is not restarted.
    if (ms == tickMs_ && ms != 0) return;
    tickMs_ = ms;
    if (ms)
        SetTimer(kConsoleTimer, ms);
    else
        KillTimer(kConsoleTimer);
}

void CTsbdjDlg::OnCaptureWake() {
    app_.input->TakeWake();
    // At the 30 ms pace the next timer tick will take the wake anyway.
    if (tickMs_ == kConsoleTimerMs) return;  // the running tick sees it
    // Runs at once (the picture changes now) and plans the next one; inside
    // a tick held up by a message box it does nothing, as a timer's would.
    ConsoleTick();
}

bool CTsbdjDlg::TickHasWork() const {
    const EngineState& e = app_.engine;
    // On air, or within an action's ticks, the tick always keeps its pace.
    if (e.onAir || actionTicks_ > 0) return true;
    if (e.effectPlaying || e.bedPlaying || e.songMode || e.bgmMode) return true;
    // Songs still waiting for preparation are prepared by ticks, so the tick keeps running while
    // either queue has one.
    if (SongQueue::FirstUnprepared(app_.featuredSongs.head) || SongQueue::FirstUnprepared(app_.backgroundSongs.head))
        return true;
    const CSoundInput& input = *app_.input;
    // Each dropped delivery's "full" is shown by a tick of its own: all of
    // them now, not when something wakes the tick again.
    return input.StopPending() || input.Full() || input.FullNoticePending();
}

void CTsbdjDlg::PlanNextTick() {
    if (actionTicks_ > 0) --actionTicks_;
    if (TickHasWork()) {
        // On air every tick ends here: the timer runs on untouched.
        SetTick(kConsoleTimerMs);
        return;
    }
    bool moved = false;
    int32_t holdWait = -1;
    if (meter_) {
        const MeterModel& m = meter_->Model();
        // The lit rows of both channels, 0 and 1, compared with the last tick's.
        const uint32_t lit[2] = {m.LitRows(0), m.LitRows(1)};
        moved = lit[0] != meterShown_[0] || lit[1] != meterShown_[1];
        meterShown_[0] = lit[0];
        meterShown_[1] = lit[1];
        holdWait = m.MsUntilHoldFalls(app_.platform.clock.Now());
    }
    // Example: a hold mark due to fall in 20 ms is within one 30 ms interval, so the tick keeps
    // its pace. At 200 ms it waits with a single interval instead.
    const bool paced = moved || (holdWait >= 0 && holdWait <= kConsoleTimerMs);
    // If the capture side's meter cannot take over the resting meter, the tick keeps running.
    if (paced || (meter_ && !app_.input->Meter().Rest(meter_->Model()))) {
        SetTick(kConsoleTimerMs);
        return;
    }
    // The capture side keeps the meter now. A mark held above its bar is
    // waited for in one interval (set afresh: it starts from now).
    if (holdWait > 0) {
        // Clearing tickMs_ makes SetTick restart the timer even when the wait equals the current
        // interval.
        tickMs_ = 0;
        SetTick(holdWait);
    } else {
        SetTick(0);
    }
}

void CTsbdjDlg::ConsoleTick() {
    // timerDepth counts nested calls. A tick reached from inside another (while a message box runs
    // its own loop) only increments and decrements the count.
    if (++timerDepth == 1) {
        CSoundInput& input = *app_.input;
        input.TakeWake();
        // The meter is looked up until found. Every meter step below is skipped while it is null.
        if (!meter_) meter_ = Meter();
        // Asleep, the capture side fed the meter; it goes on from there.
        if (meter_) input.Meter().Resume(meter_->Model());
        uint16_t left = 0, right = 0;
        input.TakePeaks(left, right);
        // The meter and the air time reach the display in one message.
        std::optional<plat::DisplayBatch> paints(std::in_place);
        if (meter_) {
            meter_->SetLevel(left, right);
            meter_->Tick();
        }
        if (input.TakeFullNotice()) SetItemText(kListeners, "full");
        input.ServiceDeferred();

        // When a song finishes preparing, the play buttons may become enabled.
        if (PrepareNextSong(app_.featuredSongs, app_.backgroundSongs)) UpdateControls();

        // Off air only the meter needs the input: nothing piles up while the
        // tick sleeps, and on air the mix starts on fresh sound.
        input.SetLevelOnly(!app_.engine.onAir);
        // The ports are refilled on every tick, so a change of rate, channels or decoded effects
        // takes effect on the next mix.
        if (app_.mixBuffer) {
            ports_.capture = &input.Queue();
            ports_.mixBuffer = app_.mixBuffer;
            // The bank's buffers move when it decodes again: take them afresh.
            ports_.sounds = app_.effects.Tables();
            ports_.host = this;
            ports_.monitor = this;
            ports_.encoder = &app_.encoder;
            ports_.clock = &app_.platform.clock;
            ports_.sampleRate = uint32_t(input.SampleRate());
            ports_.channels = app_.settings.channelMode;
            MixPass(app_.engine, ports_);
        }

        // The broadcast runs after mixing, so it can send what this tick encoded.
        const BroadcastTick broadcast = broadcast_->Tick();
        if (!broadcast.airTime.empty()) airTime_->Show(QString::fromStdString(broadcast.airTime));
        paints.reset();  // before any message box
        // A lost connection turns the broadcast button off and puts the controls back to off air
        // before the message box shows.
        if (broadcast.lost) {
            CheckItem(kBroadcast, false);
            UpdateControls();
            app_.platform.messages.Show(kMsgLost);
        }
        if (!broadcast.recordFailure.empty()) TellRecordFailure(broadcast.recordFailure);
        if (!broadcast.listeners.empty()) SetItemText(kListeners, broadcast.listeners);
        // Planning happens only in the outer tick, after all of its work.
        PlanNextTick();
    }
    --timerDepth;
}

void CTsbdjDlg::TellRecordFailure(const std::string& text) {
    // Shown from the event loop once this tick has returned, never from
    // inside it: the timer does not fire again while its own handler runs,
    // and the ticks must go on mixing and sending behind the box.
    QMetaObject::invokeMethod(
        this, [this, text] { app_.platform.messages.Show(text); }, Qt::QueuedConnection);
}

void CTsbdjDlg::OnBroadcastButton() {
    if (!IsItemChecked(kBroadcast)) {
        // Stop returns whether a recording was made. If so, the DJ may open the record folder.
        bool recorded = broadcast_->Stop();
        UpdateControls();
        SetItemText(kTime, "STANDBY");
        SetItemText(kListeners, BroadcastControl::kListenersNone);
        if (recorded &&
            app_.platform.messages.Show(broadcast_->RecordingEndedQuestion(), plat::Buttons::YesNo,
                                        plat::Icon::Information) == plat::kIdYes)
            app_.platform.shell.Open(app_.settings.recordFolder);
        return;
    }
    std::string refusal;
    // The three fields as currently typed are checked. OnAirAlready leaves everything as it is.
    switch (broadcast_->Prepare({ItemText(kProgramName), ItemText(kServerId), ItemText(kServerPass)}, refusal)) {
    case BroadcastControl::Check::OnAirAlready:
        return;
    case BroadcastControl::Check::Refused:
        // Unlit before the box goes up: the DJ must never see 放送する lit
        // red while nothing is on air.
        CheckItem(kBroadcast, false);
        app_.platform.messages.Show(refusal);
        return;
    case BroadcastControl::Check::Accepted:
        break;
    }
    // The fields are locked before connecting, so they cannot change during the attempt.
    for (int id : {kProgramName, kServerId, kServerPass}) EnableItem(id, false);

    SetItemText(kListeners, BroadcastControl::kListenersConnecting);
    // repaint draws "connecting" at once rather than at the next event-loop pass, so it shows
    // during GoOnAir.
    Item(kListeners)->repaint();
    if (!broadcast_->GoOnAir()) {
        SetItemText(kListeners, BroadcastControl::kListenersNone);
        CheckItem(kBroadcast, false);
        UpdateControls();
        app_.platform.messages.Show(kMsgCannotConnect);
        return;
    }
    SetItemText(kListeners, BroadcastControl::kListenersOnAir);
    UpdateControls();
    // The talk hint is shown after every successful start, unless the DJ has turned it off through
    // noMicNotice.
    CWinInfo::OpenHint(this, kTalkHint, &app_.settings.noMicNotice, &talkNotice, [this] { app_.SaveSettings(); });
}

// ---- IMixerHost and IMonitorSink

void CTsbdjDlg::SwitchSongPlaybackOff() {
    // Goes through OnSongPlay, so the engine flag and the controls follow the button.
    CheckItem(kSongPlay, false);
    OnSongPlay();
}

void CTsbdjDlg::SwitchBgmPlaybackOff() {
    CheckItem(kBgmPlay, false);
    OnBgmPlay();
}

CSongList* CTsbdjDlg::ListView(SongList list) const {
    return ItemAs<CSongList>(list == SongList::Featured ? kSongList : kBgmList);
}

void CTsbdjDlg::SelectRow(SongList list, int32_t row, bool selected) {
    if (CSongList* view = ListView(list)) view->SelectRow(row, selected);
}

MixSource* CTsbdjDlg::FirstEntry(SongList list) {
    return list == SongList::Featured ? app_.featuredSongs.head : app_.backgroundSongs.head;
}

void CTsbdjDlg::RemoveSong(SongList list, MixSource* song) {
    SongQueue& queue = list == SongList::Featured ? app_.featuredSongs : app_.backgroundSongs;
    // RemoveWithRow removes the entry's list row along with it. The controls then reflect the
    // shortened queue.
    queue.RemoveWithRow(queue.Find(song));
    UpdateControls();
}

// Mixed sound goes straight on to the monitor.
void CTsbdjDlg::Write(const void* samples, uint32_t byteCount) { app_.monitor->Write(samples, byteCount); }

void CTsbdjDlg::OnSysCommand(int command) {
    // Commands 16 through 31 all open the about box as a modal dialog.
    if (command >= kAboutCommand && command <= 31) {
        CAboutDlg about(app_, this);
        about.DoModal();
    }
}

void CTsbdjDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window manager owns the title bar's menu here, so the about entry
    // is offered on the window's own background.
    if (childAt(event->pos())) return;
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuText));
    // exec returns null when the menu is dismissed, so only choosing the entry opens the about
    // box.
    if (menu.exec(event->globalPos()) == about) OnSysCommand(kAboutCommand);
}

// ---- CAboutDlg

CAboutDlg::CAboutDlg(CTsbdjApp& app, QWidget* parent) : plat::Dialog(AboutTemplate(), parent), app_(app) {
    // The same icon resource as the console's window icon, drawn at 32 by 32.
    SetControlFactory(kIcon, [](QWidget* parent) {
        auto* icon = new QLabel(parent);
        icon->setPixmap(QIcon(IconPath(128)).pixmap(32, 32));
        return icon;
    });
}

bool CAboutDlg::OnInitDialog() {
    auto* link = ItemAs<QLabel>(kLink);
    link->setText(plat::kWebSite);
    QPalette p = link->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    link->setPalette(p);
    link->setCursor(Qt::PointingHandCursor);
    // The filter lets the dialog catch clicks on the label.
    link->installEventFilter(this);
    return true;
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Item(kLink) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The site opens only when a left button is released inside the label, so dragging off it
        // before releasing opens nothing. The event is then consumed.
        if (mouse->button() == Qt::LeftButton && Item(kLink)->rect().contains(mouse->position().toPoint())) {
            app_.platform.shell.Open(plat::kWebSite);
            return true;
        }
    }
    return plat::Dialog::eventFilter(watched, event);
}
