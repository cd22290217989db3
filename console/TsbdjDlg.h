// CTsbdjDlg: the console window (template 102). It holds the programme
// fields, the broadcast button with the air time and listener displays, the
// two song lists, the effect and bed buttons, the talk and voice buttons, the
// monitor switch and the level meter. Its handlers change the engine flags of
// the application object; its 30 ms timer drives the whole engine (meter,
// song preparation, mixing and encoding, then the broadcast control's tick:
// sending, air time, listener counts). Going on air and off is the broadcast
// control's; the window shows what it returns.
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
