// CTsbdjDlg: the console window (template 102). It holds the programme
// fields, the broadcast button with the air time and listener displays, the
// two song lists, the effect and bed buttons, the talk and voice buttons, the
// monitor switch and the level meter. Its handlers change the engine flags of
// the application object; its 30 ms timer drives the whole engine (meter,
// song preparation, mixing and encoding, then the broadcast control's tick:
// sending, air time, listener counts). Going on air and off is the broadcast
// control's; the window shows what it returns.
//
// On air the tick runs every 30 ms. Off air it runs only while something it
// does can change what the DJ sees or hears (songs being prepared, sound
// playing, a stop the capture side asked for, the meter moving, the moments
// after any button or list action) and otherwise sleeps: its timer is
// killed, and the capture side keeps the meter and wakes the tick when the
// meter's picture must change. A hold mark held above its bar is waited for
// with one timer interval to the moment it falls.
// User-interface thread only.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AboutControls.h"
#include "BroadcastControl.h"
#include "ConsoleControls.h"
#include "Dialog.h"
#include "Mixer.h"

class AirTimePainter;
class CTsbdjApp;
class CWinInfo;
class CMeter;
class SongQueue;
class CWinConfig;
class CSongList;

class CTsbdjDlg : public plat::Dialog, public IMixerHost, public IMonitorSink {
    Q_OBJECT
public:
    using enum ConsoleControls::Id;
    // One-shot buttons 0-13 and bed buttons 0-7.
    static constexpr const auto& kShotButtons = ConsoleControls::kShotButtons;
    static constexpr const auto& kBedButtons = ConsoleControls::kBedButtons;
    static constexpr int kConsoleTimer = 777;
    static constexpr int kConsoleTimerMs = 30;
    // Ticks that run after any button or list action, whatever else.
    static constexpr int kActionTicks = 3;
    static constexpr int kAboutCommand = 16;

    static constexpr const char* kMsgOutputFailed = CSoundMonitor::kMsgOpenFailed;
    static constexpr const char* kMsgEncoderFailed = "エンコーダを初期化できません。";
    static constexpr const char* kMsgLost = BroadcastControl::kMsgLost;
    static constexpr const char* kMsgCannotConnect = BroadcastControl::kMsgCannotConnect;
    static constexpr const char* kMsgMonitorLoopback =
        "サウンド入力が「デスクトップ音(Skypeなど)」になっている場合にモニターすると、\n"
        "モニター音が再びサウンド入力にループバックするため、結果としてモニターはできません。\n";

    explicit CTsbdjDlg(CTsbdjApp& app);
    ~CTsbdjDlg() override;

    // The two control states: off air (programme fields and settings
    // editable, sound controls disabled) and on air (sound controls live;
    // while a featured song plays only the song and the broadcast button).
    void UpdateControls();
    void ShowQuality(const std::string& text) { SetItemText(kNotes, text); }
    // Handles a system-menu command (16: the about box).
    void OnSysCommand(int command);
    // One console tick: meter, song preparation, mixing and encoding, air
    // time, sending, listener counts. A tick that arrives while another is
    // still running (inside a message box) does nothing.
    void ConsoleTick();
    // The console timer's interval now: 30 while the tick runs at its pace,
    // the wait for a held mark to fall, 0 while the tick sleeps.
    int TickInterval() const { return tickMs_; }

    // IMixerHost
    void SwitchSongPlaybackOff() override;
    void SwitchBgmPlaybackOff() override;
    void SelectRow(SongList list, int32_t row, bool selected) override;
    MixSource* FirstEntry(SongList list) override;
    void RemoveSong(SongList list, MixSource* song) override;
    // IMonitorSink
    void Write(const void* samples, uint32_t byteCount) override;

    CMeter* Meter() const;

    CWinInfo* talkNotice = nullptr;
    CWinInfo* monitorNotice = nullptr;
    int timerDepth = 0;

    // Whether a song list (featured or not) has entries that are all ready;
    // tests may replace it.
    std::function<bool(bool featured)> songQueueReady;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}  // Enter does not close the console
    void OnCancel() override;
    void OnTimer(int id) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool OpenInputWithChoice();
    std::unique_ptr<CWinConfig> MakeSettingsDialog();
    QWidget* MakeSongList(SongQueue& queue, bool featured, QWidget* parent);
    CSongList* ListView(SongList list) const;
    void SetUpTimeDisplay();
    // The console's style sheet: the lit checked state of 放送する and 話す.
    void SetUpStyle();
    void SetImages();
    // Shows the DJ that the recording failed.
    void TellRecordFailure(const std::string& text);
    // Binds a button whose press may need the tick: it runs for a few ticks after.
    void BindAction(int id, std::function<void()> handler);
    // The DJ did something: the tick runs (again) for the next kActionTicks.
    void AfterAction();
    // Sets the console timer to `ms` (0 kills it) unless it runs at that already.
    void SetTick(int ms);
    // After a tick: whether the next one comes in 30 ms, later or only when woken.
    void PlanNextTick();
    // Anything besides the meter that the next tick must do off air.
    bool TickHasWork() const;
    // Posted by the capture side's waker: the resting meter must move, or a
    // stop waits. A sleeping tick runs at once.
    void OnCaptureWake();

    void OnShot(int k);
    void OnBed(int b);
    void OnHelp();
    void OnTalkButton();
    void OnSongPlay();
    void OnBgmPlay();
    void OnDetails();
    void OnSettings();
    void OnMonitorSwitch();
    void OnBroadcastButton();

    CTsbdjApp& app_;
    MixerPorts ports_;
    // The meter control, found once: the tick feeds it 33 times a second.
    CMeter* meter_ = nullptr;
    // The meter's lit rows after the last tick: a tick that changed them is
    // followed by another.
    uint32_t meterShown_[2] = {0, 0};
    int tickMs_ = 0;
    int actionTicks_ = 0;
    // Shows the air time on its label (owned by the label).
    AirTimePainter* airTime_ = nullptr;
    // From the moment the sound system is open (the monitor exists).
    std::optional<BroadcastControl> broadcast_;
};

// CAboutDlg: the about box, with a link to the service's web site (kLink).
class CAboutDlg : public plat::Dialog {
    Q_OBJECT
public:
    explicit CAboutDlg(CTsbdjApp& app, QWidget* parent = nullptr);
    using enum AboutControls::Id;

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CTsbdjApp& app_;
};
