#include "RingPlayers.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "PlatformNames.h"
#include "PulseConnection.h"

namespace snd {

namespace {
// The ALSA device's period and latency.
constexpr uint32_t kChunkMs = 10;
constexpr uint32_t kLatencyMs = 60;
// The server's stream: what it holds, and the room it waits for before
// asking for more. Its output plays at the pace of the lowest latency its
// streams ask for, so a short buffer would wake the server (and this
// client) a hundred times a second to play silence or the programme; what
// is heard stays half a second behind the mixer whatever the buffer, as
// the ring's place is judged from what the server still holds.
constexpr uint32_t kServerLatencyMs = 150;
constexpr uint32_t kServerRequestMs = 30;
}  // namespace

void RingCursor::CopyNext(uint8_t* out, uint32_t bytes) {
    while (bytes > 0) {
        uint32_t n = size_ - pos_ < bytes ? size_ - pos_ : bytes;
        memcpy(out, ring_ + pos_, n);
        out += n;
        bytes -= n;
        pos_ += n;
        if (pos_ == size_) pos_ = 0;
    }
}

// ---- PulseAudio ----

PulseRingPlayer::~PulseRingPlayer() { Close(); }

namespace {

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool PulseRingPlayer::Open(const PcmFormat& format, const uint8_t* ring, uint32_t size) {
    Close();
    if (format.bits != 16 || !ring || size == 0) return false;
    pa_sample_spec spec{PA_SAMPLE_S16LE, format.rate, uint8_t(format.channels)};
    if (!pa_sample_spec_valid(&spec)) return false;
    auto c = std::make_shared<PulseConnection>();
    if (!c->Connect(server_, plat::kProductName, 2000)) return false;
    format_ = format;
    cursor_.Set(ring, size);
    written_ = 0;
    played_ = 0;
    pausedAt_ = 0;
    pausedSinceNs_ = MonotonicNs();
    onClock_ = true;
    underflows_ = 0;
    PulseLock lock(*c);
    // Paused, the stream only shows that the server takes the format.
    runPending_ = !paused_;
    pa_stream* s = ConnectStream(*c, paused_);
    if (!s) return false;
    if (paused_) {
        DropStream(s);
        s = nullptr;
    }
    connection_ = std::move(c);
    stream_ = s;
    return true;
}

pa_stream* PulseRingPlayer::ConnectStream(PulseConnection& c, bool corked) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, format_.rate, uint8_t(format_.channels)};
    pa_stream* s = pa_stream_new(c.Context(), "Monitor", &spec, nullptr);
    if (!s) return nullptr;
    pa_stream_set_state_callback(s, [](pa_stream*, void* c) { static_cast<PulseConnection*>(c)->Signal(); }, &c);
    pa_stream_set_underflow_callback(
        s, [](pa_stream*, void* self) { ++static_cast<PulseRingPlayer*>(self)->underflows_; }, this);
    pa_stream_set_write_callback(s, &PulseRingPlayer::OnWriteRequest, this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kServerLatencyMs * 1000, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(pa_usec_to_bytes(kServerRequestMs * 1000, &spec));
    attr.fragsize = uint32_t(-1);
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                   PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC |
                                   (corked ? PA_STREAM_START_CORKED : 0));
    if (pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        DropStream(s);
        return nullptr;
    }
    c.WaitUntil([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(s) != PA_STREAM_READY) {
        DropStream(s);
        return nullptr;
    }
    return s;
}

void PulseRingPlayer::DropStream(pa_stream* s) {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_underflow_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(s);
    pa_stream_unref(s);
}

void PulseRingPlayer::OnWriteRequest(pa_stream* stream, size_t bytes, void* self) {
    static_cast<PulseRingPlayer*>(self)->Fill(stream, bytes);
}

// What is heard is what was written less what still waits in the stream and
// the sink.
void PulseRingPlayer::Fill(pa_stream* stream, size_t bytes) {
    if (paused_.load()) return;
    if (runPending_) {
        // The first request of a new stream: it plays the ring from the
        // place the clock has reached.
        runPending_ = false;
        runStart_ = PausedPosition();
        written_ = 0;
        played_ = runStart_;
        cursor_.MoveTo(runStart_);
        onClock_ = false;
    }
    bytes -= bytes % format_.BlockAlign();
    if (bytes > 0) {
        chunk_.resize(bytes);
        {
            std::lock_guard ring(RingMutex());
            cursor_.CopyNext(chunk_.data(), uint32_t(bytes));
        }
        if (pa_stream_write(stream, chunk_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0) written_ += bytes;
    }
    pa_sample_spec spec{PA_SAMPLE_S16LE, format_.rate, uint8_t(format_.channels)};
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
        uint64_t waiting = negative ? 0 : pa_usec_to_bytes(usec, &spec);
        const uint64_t heard = runStart_ + (written_ > waiting ? written_ - waiting : 0);
        // The estimate may step back a little; what was heard stays heard.
        if (heard > played_.load(std::memory_order_relaxed)) played_.store(heard, std::memory_order_relaxed);
    }
}

uint64_t PulseRingPlayer::PausedPosition() const {
    const int64_t ns = MonotonicNs() - pausedSinceNs_.load();
    const uint64_t bytesPerSecond = uint64_t(format_.rate) * format_.BlockAlign();
    uint64_t elapsed = ns > 0 ? uint64_t(ns) / 1000 * bytesPerSecond / 1000000 : 0;
    elapsed -= elapsed % (format_.BlockAlign() ? format_.BlockAlign() : 1);
    return pausedAt_.load() + elapsed;
}

uint64_t PulseRingPlayer::BytesPlayed() {
    return onClock_.load() ? PausedPosition() : played_.load(std::memory_order_relaxed);
}

void PulseRingPlayer::Pause(bool paused) {
    if (paused == paused_.load()) return;
    if (!connection_) {
        paused_ = paused;
        return;
    }
    PulseLock lock(*connection_);
    paused_ = paused;
    if (paused) {
        // What the server still holds is not played later, out of time: the
        // stream goes with it.
        runPending_ = false;
        if (!onClock_.load()) {
            pausedAt_ = played_.load();
            pausedSinceNs_ = MonotonicNs();
            onClock_ = true;
        }
        if (stream_) DropStream(stream_);
        stream_ = nullptr;
        return;
    }
    // Heard from the ring's place at the new stream's first request; until
    // then the clock goes on.
    runPending_ = true;
    stream_ = ConnectStream(*connection_, false);
    if (!stream_) runPending_ = false;
}

DeviceResult PulseRingPlayer::Reset() {
    if (!connection_) return DeviceResult::InvalidHandle;
    PulseLock lock(*connection_);
    if (stream_) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        connection_->Await(pa_stream_flush(stream_, nullptr, nullptr));
    }
    return DeviceResult::Ok;
}

DeviceResult PulseRingPlayer::Close() {
    if (!connection_) return DeviceResult::InvalidHandle;
    {
        PulseLock lock(*connection_);
        if (stream_) DropStream(stream_);
    }
    stream_ = nullptr;
    connection_.reset();
    return DeviceResult::Ok;
}

// ---- ALSA ----

AlsaRingPlayer::~AlsaRingPlayer() { Close(); }

bool AlsaRingPlayer::Open(const PcmFormat& format, const uint8_t* ring, uint32_t size) {
    Close();
    if (format.bits != 16 || !ring || size == 0) return false;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate, 1,
                           kLatencyMs * 1000) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    format_ = format;
    cursor_.Set(ring, size);
    played_ = 0;
    quit_ = false;
    thread_ = std::thread(&AlsaRingPlayer::Feed, this);
    return true;
}

void AlsaRingPlayer::Feed() {
    const uint32_t frames = format_.rate * kChunkMs / 1000;
    std::vector<uint8_t> chunk(size_t(frames) * format_.BlockAlign());
    uint64_t written = 0;
    while (!quit_.load()) {
        {
            std::lock_guard ring(RingMutex());
            cursor_.CopyNext(chunk.data(), uint32_t(chunk.size()));
        }
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, chunk.data(), frames);
        if (n < 0) n = snd_pcm_recover(pcm_, int(n), 1) < 0 ? -1 : 0;
        if (n < 0) break;
        written += uint64_t(n);
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
        uint64_t heard = (written > uint64_t(delay) ? written - uint64_t(delay) : 0) * format_.BlockAlign();
        if (heard > played_.load(std::memory_order_relaxed)) played_.store(heard, std::memory_order_relaxed);
    }
}

void AlsaRingPlayer::StopThread() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
}

DeviceResult AlsaRingPlayer::Reset() {
    if (!pcm_) return DeviceResult::InvalidHandle;
    StopThread();
    snd_pcm_drop(pcm_);
    return DeviceResult::Ok;
}

DeviceResult AlsaRingPlayer::Close() {
    if (!pcm_) return DeviceResult::InvalidHandle;
    StopThread();
    snd_pcm_drop(pcm_);
    int rc = snd_pcm_close(pcm_);
    pcm_ = nullptr;
    return rc < 0 ? DeviceResult::Failed : DeviceResult::Ok;
}

}  // namespace snd
