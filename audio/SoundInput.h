// CSoundInput: captures the DJ's sound and turns every delivery into one
// block of the capture queue, in the engine's PCM (signed 16-bit at the
// output channel count), raising the input peaks the level meter shows. It
// also chooses the input device and recording source and sets their level.
//
// Two back-ends, chosen by what the application hands in at construction:
// with an endpoint system (a sound server answered) capture runs through a
// shared capture stream, which hands each packet over on its own thread as
// the server delivers it or, where it cannot, is drained by our capture
// thread every 25 ms; otherwise through a wave-input device that hands
// 100 ms buffers to a callback on the device's thread, with the device's
// mixer for the source. Off air, where the stream can, the server sends
// only the sound's peaks for the meter (SetLevelOnly).
//
// Threads: everything is called on the user-interface thread except
// QueueCapture, the stream's packets and the wave-input callback, which run
// on the capture side and never block on the user-interface thread. What the capture side cannot
// do itself (stopping the device, showing a message, writing "full" into the
// window) it leaves for the user-interface thread: the console's tick calls
// TakeFullNotice and ServiceDeferred. The console's tick sleeps while
// nothing it shows can change; the capture side then wakes it through the
// waker it was given, when the meter must move or a stop waits.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BlockList.h"
#include "CaptureQueue.h"
#include "Clock.h"
#include "EndpointBackend.h"
#include "MessageBox.h"
#include "MeterWatch.h"
#include "MixerBackend.h"
#include "WaveInBackend.h"

// The device list of the settings dialog, as the input sees it. The dialog
// adapts its combo box to this; DeviceListModel is a plain one.
class IDeviceCombo {
public:
    virtual ~IDeviceCombo() = default;
    virtual void ResetContent() = 0;
    virtual int AddString(const std::string& text) = 0;  // returns the entry's index
    // An index outside the entries leaves no entry selected.
    virtual void SetCurSel(int index) = 0;
    virtual int GetCurSel() const = 0;  // -1 when nothing is selected
    virtual int GetCount() const = 0;
};

class DeviceListModel final : public IDeviceCombo {
public:
    void ResetContent() override {
        entries.clear();
        selected = -1;
    }
    int AddString(const std::string& text) override {
        entries.push_back(text);
        return int(entries.size()) - 1;
    }
    void SetCurSel(int index) override { selected = index >= 0 && index < int(entries.size()) ? index : -1; }
    int GetCurSel() const override { return selected; }
    int GetCount() const override { return int(entries.size()); }

    std::vector<std::string> entries;
    int selected = -1;
};

class CSoundInput {
public:
    // Input types of the settings: "マイクのみ" and "デスクトップ音 (Skypeなど)".
    static constexpr int kInputMicrophone = 0;
    static constexpr int kInputDesktop = 1;

    // Messages shown through the message box.
    static constexpr const char* kMsgCannotSwitch = "サウンド入力を切り替えることができません。";
    static constexpr const char* kMsgCannotSetLevel = "サウンド入力の音量を調節できません。";
    static constexpr const char* kMsgCannotInit = "サウンド入力デバイスを初期化できません。";
    static constexpr const char* kMsgInUse =
        "指定のサウンド入力デバイスは、他のアプリケーションが使用中か、\r\nまたは現在利用できません。\r\n"
        "他のアプリケーションが使用中の場合は、それを終了してからお試し下さい。\r\n"
        "そうでない場合には、WindowsVISTAのサウンドダイアログを開き、\r\n録音タブで規定のデバイスに設定してください。";
    static constexpr const char* kMsgCannotStart = "サウンド入力を開始できません。";
    static constexpr const char* kMsgNotReady = "サウンド入力デバイスの準備ができません。";
    static constexpr const char* kMsgUnusable = "このサウンド入力デバイスは利用できません。";
    static constexpr const char* kMsgCannotPrepare = "サウンド入力の準備ができません。";
    static constexpr const char* kMsgNoBufferMemory = "サウンド入力のためのメモリ準備ができません。";
    static constexpr const char* kMsgStopped = "stopped";
    static constexpr const char* kMsgNoMemory = "not enough memory";
    // The hint the caller shows after a failed Open.
    static constexpr const char* kMsgOpenHint =
        "他のサウンド入力デバイスを選択するか、\nキャンセルボタンを押して一度終了し、\n"
        "他のサウンド関係アプリケーションが実行中である場合には、\nそれらを終了してからもう一度試してみてください。\n"
        "ご使用のパソコンの環境によっては\n同時に複数のサウンド関係アプリケーションを\n使用できない場合があります。";

    // `endpoints` null selects the wave-input back-end. The back-ends, the
    // message box and the clock outlive the input.
    CSoundInput(snd::IEndpointSystem* endpoints, snd::IWaveInSystem& waveIn, snd::IMixerSystem& mixer,
                plat::IMessageBox& messages, plat::IClock& clock);
    ~CSoundInput();
    CSoundInput(const CSoundInput&) = delete;
    CSoundInput& operator=(const CSoundInput&) = delete;

    // Once at start-up: reads the volume range. Always succeeds.
    void Init();
    // Opens the input for the settings' sound quality, input type and device
    // index. On failure a message has been shown and the input is closed.
    // A capture thread that outlived Stop's wait is waited for up to another
    // 2,000 ms; if it is still there, Open fails with
    // "サウンド入力デバイスを初期化できません。".
    bool Open(int requestedRate, uint8_t outputChannels, int inputType, int deviceIndex);
    // Ends capture; safe when nothing is open. Waits up to 2,000 ms for the
    // capture thread; if it has not ended, returns at once.
    void Stop();

    // Device selection (the settings dialog and Open).
    bool UsesCoreAudio() const { return endpoints_ != nullptr; }
    // Returns the number of entries, 0 or -1 on failure.
    int FillDeviceList(IDeviceCombo& combo, int deviceIndex);
    void MatchDeviceToType(IDeviceCombo& combo, int inputType, int deviceIndex);
    int TypeOfSelectedDevice(const IDeviceCombo& combo);
    // On the device of the last Open (or SetDeviceIndex).
    bool SelectSource(uint32_t componentType);
    // Mode 1 unmutes (value `left`), mode 0 sets the volume.
    bool SetSourceLevel(int mode, uint32_t componentType, uint32_t left, uint32_t right);
    void ReadVolumeRange();
    void SetDeviceIndex(int deviceIndex) { deviceIndex_ = deviceIndex; }

    // Capture side: converts one delivery into one block of the queue.
    void QueueCapture(const uint8_t* data, uint32_t byteCount);

    // User-interface thread, from every tick of the console: off air only
    // the meter needs the input. The capture side then keeps only its newest
    // piece, and a stream that can hands over the server's peaks instead of
    // the sound, so that the sound server and the capture side wake far less.
    // Turned off, the sound flows to the queue again, and the queue holds
    // nothing captured before (on air the mixer starts on fresh sound).
    void SetLevelOnly(bool on);

    // User-interface thread, from the console's tick.
    // The two peaks since the last call; both are cleared.
    void TakePeaks(uint16_t& left, uint16_t& right);
    // True once for each delivery dropped because the queue was full since
    // the last call: the window shows "full" in its listener-count field.
    bool TakeFullNotice();
    // Dropped deliveries whose "full" the tick has not shown yet.
    bool FullNoticePending() const { return fullNotices_.load(std::memory_order_relaxed) > 0; }
    // Carries out what the capture side asked for: a stop and its message.
    void ServiceDeferred();
    bool StopPending() const { return stopRequested_.load(); }
    // The peaks and, while the console's tick sleeps, the meter itself.
    MeterWatch& Meter() { return meter_; }
    // `wake` is called on the capture side when a sleeping tick must run
    // (the resting meter's picture changed, a stop waits, a delivery was
    // dropped), at most once until TakeWake. It must not block; null
    // removes it, and once that returns it is not called any more.
    void SetWaker(std::function<void()> wake);
    // Ends the wake given last: the next reason calls the waker again.
    void TakeWake() { wakeGiven_.store(false); }

    CaptureQueue& Queue() { return queue_; }
    const snd::PcmFormat& Format() const { return format_; }
    int SampleRate() const { return int(format_.rate); }
    uint8_t OutputChannels() const { return outputChannels_; }
    bool IsOpen() const { return waveIn_ != nullptr || captureThread_.joinable() || pushing_ != nullptr; }
    bool Busy() const { return busy_.load(); }
    bool Stopping() const { return stopping_.load(); }
    bool Full() const { return queue_.IsFull(); }
    uint16_t Peak(int channel) const { return meter_.Peak(channel); }

    uint32_t volumeMin = 0;
    uint32_t volumeMax = 0xFFFF;
    uint32_t volumeRange = 0xFFFF;
    uint32_t volumeLevel = 0;

private:
    bool OpenEndpoint();
    bool OpenWaveIn();
    void CloseWaveInAfterFailure();
    bool EnumerateEndpoints();
    void CaptureThread(std::unique_ptr<snd::ICaptureStream> stream);
    // A stream that hands its packets over itself: no capture thread.
    bool StartPushing(std::unique_ptr<snd::ICaptureStream> stream);
    // Waits up to 2,000 ms for the capture thread to end and joins it. True
    // when no capture thread is left.
    bool EndCaptureThread();
    static void WaveInProc(snd::WaveInMessage message, snd::WaveBuffer* buffer, void* instance);
    // Capture side: stop and show `message` from the user-interface thread.
    void DeferStop(const char* message);
    // Capture side: the peaks of one delivery for the meter, waking a
    // sleeping tick when its picture must change.
    void OfferPeaks(uint16_t left, uint16_t right);
    void ShowDeviceResult(snd::DeviceResult result, bool forClose);
    void Wake();

    snd::IEndpointSystem* endpoints_;
    snd::IWaveInSystem& waveInSystem_;
    snd::IMixerSystem& mixer_;
    plat::IMessageBox& messages_;
    plat::IClock& clock_;

    std::unique_ptr<snd::IWaveInDevice> waveIn_;
    snd::PcmFormat format_{};
    CBlockList buffers_;
    CaptureQueue queue_;
    std::atomic<bool> busy_{false};
    MeterWatch meter_;
    std::mutex wakerMutex_;
    std::function<void()> waker_;
    std::atomic<bool> wakeGiven_{false};
    std::atomic<bool> stopping_{false};

    std::vector<snd::EndpointInfo> endpointList_;
    bool endpointsValid_ = false;
    int endpoint_ = -1;  // index into endpointList_ of the selected endpoint
    std::unique_ptr<snd::ICaptureStream> pushing_;  // a stream that pushes, while open
    bool levelsReady_ = false;  // pushing_ can hand over only the levels
    bool levelsOnly_ = false;   // and does
    std::thread captureThread_;
    std::mutex threadMutex_;
    std::condition_variable threadEnded_;
    bool threadDone_ = true;

    int requestedRate_ = 0;
    uint8_t outputChannels_ = 1;
    int deviceIndex_ = 0;

    // Left by the capture side for the user-interface thread.
    std::atomic<bool> stopRequested_{false};
    std::atomic<const char*> deferredMessage_{nullptr};
    std::atomic<uint32_t> fullNotices_{0};
};
