// The real monitor outputs: a PulseAudio playback stream on the default sink
// and, where no server answers, the ALSA "default" device.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RingPlayer.h"

struct pa_stream;
struct _snd_pcm;

namespace snd {

class PulseConnection;

// Copies the ring into an output in order, wrapping at its end.
class RingCursor {
public:
    void Set(const uint8_t* ring, uint32_t size) {
        ring_ = ring;
        size_ = size;
        pos_ = 0;
    }
    void CopyNext(uint8_t* out, uint32_t bytes);
    // Goes on at the ring's place for `played` bytes since its start.
    void MoveTo(uint64_t played) { pos_ = size_ ? uint32_t(played % size_) : 0; }

private:
    const uint8_t* ring_ = nullptr;
    uint32_t size_ = 0;
    uint32_t pos_ = 0;
};

// Fed from the server's write requests, in the server's main-loop thread:
// no thread of its own, no polling. Paused, the server holds no stream for
// it at all (a corked stream would still set the sink's pace, and the
// server would mix silence for it every few milliseconds): the connection
// stays, the ring's clock runs on the system's monotonic clock, and
// unpausing starts a new stream at the ring's place of that moment.
class PulseRingPlayer final : public IRingPlayer {
public:
    explicit PulseRingPlayer(std::string server) : server_(std::move(server)) {}
    ~PulseRingPlayer() override;
    bool Open(const PcmFormat& format, const uint8_t* ring, uint32_t size) override;
    uint64_t BytesPlayed() override;
    DeviceResult Reset() override;
    void Pause(bool paused) override;
    DeviceResult Close() override;
    bool IsOpen() const override { return connection_ != nullptr; }
    // Times the server ran out of what was written since Open (its requests were
    // answered late): each is a gap in what is heard. Any thread.
    uint32_t Underflows() const { return underflows_.load(std::memory_order_relaxed); }

private:
    // With the main loop locked: a playback stream on the default sink,
    // ready, or null when the server refuses it or does not answer.
    ::pa_stream* ConnectStream(PulseConnection& c, bool corked);
    static void DropStream(::pa_stream* s);
    static void OnWriteRequest(::pa_stream* stream, size_t bytes, void* self);
    // With the main loop locked: writes `bytes` of the ring on, then works
    // out what is being heard. Takes the stream from the server's call:
    // the first request comes while the stream is still being connected.
    void Fill(::pa_stream* stream, size_t bytes);
    // The ring bytes heard while no stream plays: where the clock took over
    // plus the time since.
    uint64_t PausedPosition() const;

    std::atomic<uint32_t> underflows_{0};
    std::string server_;
    std::shared_ptr<PulseConnection> connection_;
    ::pa_stream* stream_ = nullptr;
    PcmFormat format_{};
    RingCursor cursor_;
    std::vector<uint8_t> chunk_;
    // The current run of the stream (since Open or the last unpause): the
    // ring bytes heard when it began and the bytes written since. A run
    // begins at the stream's first write request.
    bool runPending_ = false;
    uint64_t runStart_ = 0;
    uint64_t written_ = 0;
    std::atomic<uint64_t> played_{0};
    std::atomic<bool> paused_{false};
    // BytesPlayed follows the clock (paused, or no stream has asked yet).
    std::atomic<bool> onClock_{true};
    std::atomic<uint64_t> pausedAt_{0};      // ring bytes heard when the clock took over
    std::atomic<int64_t> pausedSinceNs_{0};  // monotonic clock at that moment
};

class AlsaRingPlayer final : public IRingPlayer {
public:
    explicit AlsaRingPlayer(std::string device = "default") : device_(std::move(device)) {}
    ~AlsaRingPlayer() override;
    bool Open(const PcmFormat& format, const uint8_t* ring, uint32_t size) override;
    uint64_t BytesPlayed() override { return played_.load(std::memory_order_relaxed); }
    DeviceResult Reset() override;
    // A device of its own has no server to spare: it goes on playing.
    void Pause(bool) override {}
    DeviceResult Close() override;
    bool IsOpen() const override { return pcm_ != nullptr; }

private:
    void Feed();
    void StopThread();

    std::string device_;
    ::_snd_pcm* pcm_ = nullptr;
    PcmFormat format_{};
    RingCursor cursor_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> played_{0};
};

}  // namespace snd
