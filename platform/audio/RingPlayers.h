// The real monitor outputs: a PulseAudio playback stream on the default sink
// and, where no server answers, the ALSA "default" device.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

private:
    const uint8_t* ring_ = nullptr;
    uint32_t size_ = 0;
    uint32_t pos_ = 0;
};

class PulseRingPlayer final : public IRingPlayer {
public:
    explicit PulseRingPlayer(std::string server) : server_(std::move(server)) {}
    ~PulseRingPlayer() override;
    bool Open(const PcmFormat& format, const uint8_t* ring, uint32_t size) override;
    uint64_t BytesPlayed() override { return played_.load(std::memory_order_relaxed); }
    DeviceResult Reset() override;
    DeviceResult Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    // Times the server ran out of what was written since Open (the feeding
    // thread was held up): each is a gap in what is heard. Any thread.
    uint32_t Underflows() const { return underflows_.load(std::memory_order_relaxed); }

private:
    void Feed();
    void StopThread();

    std::atomic<uint32_t> underflows_{0};
    std::string server_;
    std::shared_ptr<PulseConnection> connection_;
    ::pa_stream* stream_ = nullptr;
    PcmFormat format_{};
    RingCursor cursor_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> played_{0};
};

class AlsaRingPlayer final : public IRingPlayer {
public:
    explicit AlsaRingPlayer(std::string device = "default") : device_(std::move(device)) {}
    ~AlsaRingPlayer() override;
    bool Open(const PcmFormat& format, const uint8_t* ring, uint32_t size) override;
    uint64_t BytesPlayed() override { return played_.load(std::memory_order_relaxed); }
    DeviceResult Reset() override;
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
