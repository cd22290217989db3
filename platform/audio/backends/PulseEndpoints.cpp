#include "PulseEndpoints.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstring>

#include "PlatformNames.h"
#include "PulseConnection.h"

namespace snd {

namespace {

bool SampleSpecOf(const PcmFormat& format, pa_sample_spec& spec) {
    if (format.bits == 16)
        spec.format = PA_SAMPLE_S16LE;
    else if (format.bits == 8)
        spec.format = PA_SAMPLE_U8;
    else
        return false;
    spec.rate = format.rate;
    spec.channels = uint8_t(format.channels);
    return pa_sample_spec_valid(&spec) != 0;
}

void SignalStream(pa_stream*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->Signal();
}

void Forget(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

// In the main loop's thread: hands each piece of the `readable` bytes that
// wait in `s` to `take(data, bytes)`, in order, and drops it. A hole in the
// stream (a piece without data) is dropped unread.
template <class Take>
void TakePieces(pa_stream* s, size_t readable, Take&& take) {
    while (readable > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        if (data) take(static_cast<const uint8_t*>(data), bytes);
        if (pa_stream_drop(s) < 0) return;
        readable -= bytes < readable ? bytes : readable;
    }
}

// Drops what waits unread: `readable` bytes.
void Discard(pa_stream* s, size_t readable) {
    TakePieces(s, readable, [](const uint8_t*, size_t) {});
}

// A peak of the server's level stream as a 16-bit magnitude.
uint16_t MagnitudeOf(float peak) {
    if (!(peak > 0)) return 0;  // also a value that is not a number
    return peak >= 1 ? 32768 : uint16_t(peak * 32768 + 0.5f);
}

// A record stream that hands each piece the server delivers straight to
// the input, in the main loop's thread, as the server's read notification
// comes (Pushes): no other thread wakes for it, and each piece is released
// while that thread is awake anyway. Drained by a capture thread instead,
// the server's read notifications wake it. The stream asks for 25 ms
// fragments so that a wake-up finds what arrived since the last one
// instead of a lump of seconds. While only the level is wanted
// (StartLevelsOnly), the sound's stream is corked and a second stream on
// the same source carries the server's peaks instead.
class PulseCaptureStream final : public ICaptureStream {
public:
    // `volume` (a linear factor) is given to the level stream too; below 0
    // the server's own.
    PulseCaptureStream(std::shared_ptr<PulseConnection> c, pa_stream* s, uint32_t blockAlign, double volume)
        : c_(std::move(c)), stream_(s), blockAlign_(blockAlign), volume_(volume) {
        PulseLock lock(*c_);
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        wakeBytes_ = attr && attr->fragsize != uint32_t(-1) ? attr->fragsize : blockAlign_;
        pa_stream_set_read_callback(stream_, &PulseCaptureStream::OnReadable, this);
    }
    ~PulseCaptureStream() override {
        PulseLock lock(*c_);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        if (levelStream_) {
            pa_stream_set_read_callback(levelStream_, nullptr, nullptr);
            pa_stream_set_state_callback(levelStream_, nullptr, nullptr);
            pa_stream_disconnect(levelStream_);
            pa_stream_unref(levelStream_);
        }
    }
    bool Start() override {
        PulseLock lock(*c_);
        return Ready() && c_->Await(pa_stream_cork(stream_, 0, nullptr, nullptr));
    }
    bool Pushes() const override { return true; }
    bool StartPushing(const PacketSink& take) override {
        PulseLock lock(*c_);
        if (!Ready()) return false;
        sink_ = take;
        if (c_->Await(pa_stream_cork(stream_, 0, nullptr, nullptr))) return true;
        sink_ = nullptr;
        return false;
    }
    // The sound's stream is corked and the level stream flows instead: a
    // peak-detecting record stream of the same source at 20 peaks a second.
    // The server then sends one tiny packet every 50 ms instead of each
    // piece its source hands on, and a meter that follows speech repaints
    // at most that often.
    bool PrepareLevels(uint8_t channels) override {
        PulseLock lock(*c_);
        if (levelStream_) return channels == levelChannels_;
        return (channels == 1 || channels == 2) && Ready() && OpenLevelStream(channels);
    }
    bool StartLevelsOnly(const LevelSink& levels) override {
        PulseLock lock(*c_);
        if (!levelStream_ || !sink_ || !Ready() || pa_stream_get_state(levelStream_) != PA_STREAM_READY) return false;
        if (levelsOnly_) return true;
        levels_ = levels;
        levelsOnly_ = true;
        Forget(pa_stream_cork(levelStream_, 0, nullptr, nullptr));
        Forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
        return true;
    }
    void ResumeSound() override {
        PulseLock lock(*c_);
        if (!levelsOnly_) return;
        levelsOnly_ = false;
        levels_ = nullptr;
        // Whatever still waits was captured before the sound stopped.
        const size_t waiting = pa_stream_readable_size(stream_);
        if (waiting != size_t(-1)) Discard(stream_, waiting);
        Forget(pa_stream_cork(levelStream_, 1, nullptr, nullptr));
        Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
    }
    int64_t NextPacketSize() override {
        PulseLock lock(*c_);
        if (!Ready()) return -1;
        if (peeked_) return int64_t(peekBytes_ / blockAlign_);
        size_t n = pa_stream_readable_size(stream_);
        if (n == size_t(-1)) return -1;
        if (n < blockAlign_) return 0;
        // Peek now: a fragment is what the next GetBuffer hands over.
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) return -1;
        if (bytes == 0) return 0;
        peeked_ = true;
        peekData_ = static_cast<const uint8_t*>(data);
        peekBytes_ = bytes;
        return int64_t(bytes / blockAlign_);
    }
    bool GetBuffer(const uint8_t*& data, uint32_t& frames, bool& silent) override {
        if (!peeked_ && NextPacketSize() <= 0) return false;
        data = peekData_;
        frames = uint32_t(peekBytes_ / blockAlign_);
        silent = peekData_ == nullptr;  // a hole in the stream
        return true;
    }
    bool ReleaseBuffer(uint32_t) override {
        PulseLock lock(*c_);
        if (!peeked_) return false;
        peeked_ = false;
        return pa_stream_drop(stream_) == 0;
    }
    void Stop() override {
        PulseLock lock(*c_);
        sink_ = nullptr;
        levels_ = nullptr;
        levelsOnly_ = false;
        if (levelStream_) Forget(pa_stream_cork(levelStream_, 1, nullptr, nullptr));
        if (Ready()) c_->Await(pa_stream_cork(stream_, 1, nullptr, nullptr));
    }
    bool WaitForPacket(uint32_t maxMs) override {
        std::unique_lock lock(arrivedMutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(maxMs), [this] { return readable_; });
        readable_ = false;
        return true;
    }

private:
    // In the main loop's thread. A server may hand the data over in pieces
    // much smaller than a fragment: they are taken once a fragment's worth
    // waits (or the stream fails), all at once, so that the server hears of
    // the pieces released in one message rather than one for each. Drained
    // by a capture thread, the thread is woken then; the flag stays up
    // until it next waits, so a packet that comes while it drains is not
    // missed.
    // `readable` is what waits in the stream (the library tells it; asking
    // again would cost a call into it on every wake-up).
    static void OnReadable(pa_stream*, size_t readable, void* self) {
        auto* me = static_cast<PulseCaptureStream*>(self);
        if (me->levelsOnly_) {
            // Sent before the server heard of the cork: nobody wants it.
            Discard(me->stream_, readable);
            return;
        }
        if (readable < me->wakeBytes_) return;
        if (me->sink_) {
            me->Push(readable);
            return;
        }
        {
            std::lock_guard lock(me->arrivedMutex_);
            me->readable_ = true;
        }
        me->arrived_.notify_one();
    }

    // In the main loop's thread: the pieces of `readable` bytes that wait.
    void Push(size_t readable) {
        TakePieces(stream_, readable,
                   [this](const uint8_t* data, size_t bytes) { sink_(data, uint32_t(bytes / blockAlign_)); });
    }

    // In the main loop's thread: the largest peak of each channel in what
    // waits, handed over at once.
    static void OnLevels(pa_stream* s, size_t readable, void* self) {
        auto* me = static_cast<PulseCaptureStream*>(self);
        const uint8_t channels = me->levelChannels_;
        float peak[2] = {0, 0};
        bool any = false;
        TakePieces(s, readable, [&](const uint8_t* data, size_t bytes) {
            for (size_t i = 0; i < bytes / sizeof(float); ++i) {
                float v;
                memcpy(&v, data + i * sizeof v, sizeof v);
                v = std::fabs(v);
                float& top = peak[channels == 2 ? i & 1 : 0];
                if (v > top) top = v;
            }
            any = true;
        });
        if (any && me->levels_) me->levels_(MagnitudeOf(peak[0]), MagnitudeOf(peak[channels == 2 ? 1 : 0]));
    }

    // Lock held. The level stream on the sound's source, corked, with the
    // sound's volume: the peaks are those of the sound the mixer would get.
    bool OpenLevelStream(uint8_t channels) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kLevelRate, channels};
        pa_channel_map map;
        pa_channel_map_init_auto(&map, channels, PA_CHANNEL_MAP_DEFAULT);
        const char* source = pa_stream_get_device_name(stream_);
        if (!source) return false;
        pa_stream* s = pa_stream_new(c_->Context(), "Sound input level", &spec, &map);
        if (!s) return false;
        pa_stream_set_state_callback(s, SignalStream, c_.get());
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(pa_frame_size(&spec));
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_PEAK_DETECT |
                                             PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        bool ready = pa_stream_connect_record(s, source, &attr, flags) == 0 &&
                     c_->WaitUntil([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; }) &&
                     pa_stream_get_state(s) == PA_STREAM_READY;
        if (ready && volume_ >= 0) {
            pa_cvolume volume;
            pa_cvolume_set(&volume, channels, pa_sw_volume_from_linear(volume_));
            ready = c_->Await(pa_context_set_source_output_volume(c_->Context(), pa_stream_get_index(s), &volume,
                                                                  nullptr, nullptr));
        }
        if (!ready) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_disconnect(s);
            pa_stream_unref(s);
            return false;
        }
        pa_stream_set_read_callback(s, &PulseCaptureStream::OnLevels, this);
        levelStream_ = s;
        levelChannels_ = channels;
        return true;
    }

    bool Ready() const { return pa_stream_get_state(stream_) == PA_STREAM_READY; }
    static constexpr uint32_t kLevelRate = 20;
    std::shared_ptr<PulseConnection> c_;
    pa_stream* stream_;
    uint32_t blockAlign_;
    bool peeked_ = false;
    const uint8_t* peekData_ = nullptr;
    size_t peekBytes_ = 0;
    std::mutex arrivedMutex_;
    std::condition_variable arrived_;
    bool readable_ = false;
    size_t wakeBytes_ = 1;
    PacketSink sink_;  // set while pushing; main loop locked
    double volume_;
    // The level stream, once asked for; main loop locked.
    pa_stream* levelStream_ = nullptr;
    uint8_t levelChannels_ = 0;
    bool levelsOnly_ = false;
    LevelSink levels_;
};

}  // namespace

int PulseEndpoints::FormFactorOf(const char* property) {
    if (!property) return kFormFactorMicrophone;
    if (!strcmp(property, "microphone") || !strcmp(property, "webcam")) return kFormFactorMicrophone;
    if (!strcmp(property, "headset")) return kFormFactorHeadset;
    if (!strcmp(property, "handset")) return kFormFactorHandset;
    return kFormFactorLineLevel;
}

PulseEndpoints::PulseEndpoints(std::shared_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}
PulseEndpoints::~PulseEndpoints() = default;

std::unique_ptr<PulseEndpoints> PulseEndpoints::Connect(const std::string& server, int timeoutMs) {
    auto c = std::make_shared<PulseConnection>();
    if (!c->Connect(server, plat::kProductName, timeoutMs)) return nullptr;
    return std::unique_ptr<PulseEndpoints>(new PulseEndpoints(std::move(c)));
}

bool PulseEndpoints::EnumCaptureEndpoints(std::vector<EndpointInfo>& out) {
    out.clear();
    PulseLock lock(*connection_);
    auto collect = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol || !info) return;
        EndpointInfo e;
        e.id = info->name ? info->name : "";
        e.nameReadable = info->description != nullptr;
        e.name = info->description ? info->description : "";
        e.channels = info->sample_spec.channels;
        if (info->monitor_of_sink != PA_INVALID_INDEX)
            e.formFactor = kFormFactorUnknown;
        else
            e.formFactor = FormFactorOf(pa_proplist_gets(info->proplist, "device.form_factor"));
        static_cast<std::vector<EndpointInfo>*>(userdata)->push_back(std::move(e));
    };
    if (!connection_->Await(pa_context_get_source_info_list(connection_->Context(), collect, &out))) return false;
    // Sources of the sound cards come first, then the monitors of outputs
    // (the desktop's own sound), each in the server's order: the first
    // device, the choice of a new installation, is then a microphone
    // wherever there is one, not the silent monitor of the speakers.
    std::stable_partition(out.begin(), out.end(),
                          [](const EndpointInfo& e) { return e.formFactor != kFormFactorUnknown; });
    return true;
}

bool PulseEndpoints::ProbeEndpoint(const std::string& id) {
    PulseLock lock(*connection_);
    struct Probe {
        bool found = false;
    } probe;
    auto seen = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (!eol && info && pa_sample_spec_valid(&info->sample_spec)) static_cast<Probe*>(userdata)->found = true;
    };
    connection_->Await(pa_context_get_source_info_by_name(connection_->Context(), id.c_str(), seen, &probe));
    return probe.found;
}

bool PulseEndpoints::SetSessionVolume(const std::string& id, double volume) {
    volumes_[id] = volume;
    return true;
}

CaptureOpen PulseEndpoints::OpenCapture(const std::string& id, const PcmFormat& format,
                                        std::unique_ptr<ICaptureStream>& stream) {
    stream.reset();
    pa_sample_spec spec{};
    if (!SampleSpecOf(format, spec)) return CaptureOpen::UnsupportedFormat;
    PulseConnection& c = *connection_;
    PulseLock lock(c);
    if (pa_context_get_state(c.Context()) != PA_CONTEXT_READY) return CaptureOpen::Failed;
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* s = pa_stream_new(c.Context(), "Sound input", &spec, &map);
    if (!s) {
        int err = pa_context_errno(c.Context());
        return err == PA_ERR_NOTSUPPORTED || err == PA_ERR_INVALID ? CaptureOpen::UnsupportedFormat
                                                                     : CaptureOpen::Failed;
    }
    pa_stream_set_state_callback(s, SignalStream, &c);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(25000, &spec));
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, id.c_str(), &attr, flags) < 0) {
        pa_stream_unref(s);
        return CaptureOpen::Failed;
    }
    const bool answered = c.WaitUntil([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(s) != PA_STREAM_READY) {
        int err = pa_context_errno(c.Context());
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
        if (!answered) return CaptureOpen::Failed;
        switch (err) {
        case PA_ERR_BUSY:
        case PA_ERR_NOENTITY:
        case PA_ERR_CONNECTIONTERMINATED:
            return CaptureOpen::DeviceInUse;
        case PA_ERR_NOTSUPPORTED:
        case PA_ERR_INVALID:
            return CaptureOpen::UnsupportedFormat;
        default:
            return CaptureOpen::Failed;
        }
    }
    auto v = volumes_.find(id);
    const double volume = v != volumes_.end() ? v->second : -1;
    if (v != volumes_.end()) {
        pa_cvolume volume;
        pa_cvolume_set(&volume, spec.channels, pa_sw_volume_from_linear(v->second));
        c.Await(pa_context_set_source_output_volume(c.Context(), pa_stream_get_index(s), &volume, nullptr, nullptr));
    }
    stream = std::make_unique<PulseCaptureStream>(connection_, s, format.BlockAlign(), volume);
    return CaptureOpen::Ok;
}

}  // namespace snd
