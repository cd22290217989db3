// CSoundMonitor: lets the DJ hear the mixed programme about half a second
// late. One second of sound is a ring that the output plays in an endless
// loop; the mixer writes each pass into the ring half a second ahead of what
// is being heard. User-interface thread only (the mixer pass and the
// monitor check box); the output's own thread only reads the ring, and the
// two share its bytes under the output's ring lock, held for copies only.
#pragma once
#include <cstdint>
#include <memory>

#include "MessageBox.h"
#include "RingPlayer.h"

class CSoundMonitor {
public:
    // The output and the message box outlive the monitor.
    CSoundMonitor(snd::IRingPlayer& output, plat::IMessageBox& messages) : output_(output), messages_(messages) {}
    ~CSoundMonitor();
    CSoundMonitor(const CSoundMonitor&) = delete;
    CSoundMonitor& operator=(const CSoundMonitor&) = delete;

    // Opens the output at the input's rate and the output channel count and
    // starts the silent ring looping. False on failure; the caller shows
    // "サウンド出力デバイスを初期化できません。".
    bool Open(int rate, uint8_t channels);
    // Releases the output; failures are shown as messages.
    void Close();
    // Writes one mixer pass (16-bit samples) on from the last one, about half
    // a second ahead of the play cursor; a writer that has drifted more than
    // a quarter of a second from that point is placed afresh at it.
    void Write(const void* samples, uint32_t byteCount);
    // Silences the ring; the next Write places itself afresh.
    void Reset();
    // Whether the DJ listens (the headphone button). Not listening, the
    // output plays nothing while the ring's clock goes on, so that the
    // programme is heard half a second late the moment listening starts.
    // Holds across Close and Open.
    void Listen(bool on) { output_.Pause(!on); }

    // The ring offset half a second ahead of what is being heard.
    int32_t PlayAhead();

    int32_t RingSize() const { return ringSize_; }
    int32_t WritePos() const { return writePos_; }
    bool Resync() const { return resync_; }
    const uint8_t* Ring() const { return ring_.get(); }
    bool IsOpen() const { return output_.IsOpen(); }

    static constexpr const char* kMsgOpenFailed = "サウンド出力デバイスを初期化できません。";

private:
    snd::IRingPlayer& output_;
    plat::IMessageBox& messages_;
    std::unique_ptr<uint8_t[]> ring_;
    int32_t writing_ = 0;
    int32_t rate_ = 0;
    uint8_t channels_ = 0;
    int32_t ringSize_ = 0;
    int32_t writePos_ = 0;
    bool resync_ = true;
};
