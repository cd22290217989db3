/*
 * Captures sound from ALSA cards through wave-in style calls. AlsaCaptureCards lists the cards,
 * GetDevCaps probes which of the fixed formats a card accepts, and Open sets up a PCM and wraps it
 * in a device. The device queues the caller's prepared buffers; its own thread reads the PCM into
 * the front buffer and hands each full one back through the callback with a Data message. Start,
 * Stop and Reset are posted to that thread under one mutex while the caller waits for the answer,
 * so between construction and Close only that thread touches the PCM. Close needs an empty queue,
 * which Reset provides by returning every buffer.
 */
#include <alsa/asoundlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "AlsaDevices.h"

namespace snd {

namespace {

// Opens a PCM by name, with the device's extra configuration on top of the
// system's when it has one.
int OpenPcm(snd_pcm_t** pcm, const AlsaDevice& device, const std::string& name, snd_pcm_stream_t stream, int mode) {
    // Without extra configuration the system's own setup is used. Otherwise the device's text is
    // loaded over a copy of the global tree, so the global snd_config itself stays unchanged.
    if (device.config.empty()) return snd_pcm_open(pcm, name.c_str(), stream, mode);
    // snd_config_update loads or refreshes the global tree before it is copied.
    int rc = snd_config_update();
    if (rc < 0) return rc;
    snd_config_t* top = nullptr;
    if ((rc = snd_config_copy(&top, snd_config)) < 0) return rc;
    snd_input_t* in = nullptr;
    rc = snd_input_buffer_open(&in, device.config.data(), ssize_t(device.config.size()));
    if (rc >= 0) {
        rc = snd_config_load(top, in);
        snd_input_close(in);
    }
    if (rc >= 0) rc = snd_pcm_open_lconf(pcm, name.c_str(), stream, mode, top);
    // The copy is freed whether the open succeeded or not.
    snd_config_delete(top);
    return rc;
}

// ALSA returns negative errno values. Those meaning an absent device map to NoDriver, and any
// value not listed maps to Failed.
DeviceResult ResultOf(int rc) {
    if (rc >= 0) return DeviceResult::Ok;
    switch (-rc) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return DeviceResult::NoDriver;
    case ENOMEM:
        return DeviceResult::NoMemory;
    case EBADF:
        return DeviceResult::InvalidHandle;
    default:
        return DeviceResult::Failed;
    }
}

// Any bit count other than 8 is treated as 16-bit signed little-endian.
snd_pcm_format_t PcmFormatOf(const PcmFormat& f) { return f.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE; }

// The twelve flags that GetDevCaps tests one at a time.
constexpr uint32_t kAllFlags[] = {kFormat1M08, kFormat1S08, kFormat1M16, kFormat1S16, kFormat2M08, kFormat2S08,
                                  kFormat2M16, kFormat2S16, kFormat4M08, kFormat4S08, kFormat4M16, kFormat4S16};

// Capture device: a thread reads the PCM into the queued buffers in order and
// hands each full buffer to the callback. Start, Stop and Reset are carried
// out by that thread, so the PCM is touched by one thread only.
class AlsaWaveInDevice final : public IWaveInDevice {
public:
    AlsaWaveInDevice(snd_pcm_t* pcm, const PcmFormat& format, WaveInCallback callback, void* instance)
        : pcm_(pcm), format_(format), callback_(callback), instance_(instance) {
        // The Open message is sent before the thread starts, so it reaches the callback on the
        // caller's thread.
        callback_(WaveInMessage::Open, nullptr, instance_);
        thread_ = std::thread(&AlsaWaveInDevice::Run, this);
    }
    // Reset first hands every queued buffer back, so that Close, which refuses while buffers are
    // queued, can stop the thread and close the PCM.
    ~AlsaWaveInDevice() override {
        if (pcm_) {
            Reset();
            Close();
        }
    }

    DeviceResult Prepare(WaveBuffer* b) override {
        if (!pcm_) return DeviceResult::InvalidHandle;
        // Preparing only marks the buffer; nothing is locked or copied.
        b->flags |= WaveBuffer::kPrepared;
        return DeviceResult::Ok;
    }
    DeviceResult Unprepare(WaveBuffer* b) override {
        if (!pcm_) return DeviceResult::InvalidHandle;
        std::lock_guard lock(m_);
        // A buffer still in the queue belongs to the capture thread and cannot be unprepared.
        if (b->flags & WaveBuffer::kQueued) return DeviceResult::StillPlaying;
        b->flags &= ~WaveBuffer::kPrepared;
        return DeviceResult::Ok;
    }
    DeviceResult AddBuffer(WaveBuffer* b) override {
        if (!pcm_) return DeviceResult::InvalidHandle;
        // A buffer shorter than one block could never receive a frame, so it is refused.
        if (!(b->flags & WaveBuffer::kPrepared) || b->length < format_.BlockAlign()) return DeviceResult::Failed;
        std::lock_guard lock(m_);
        // The buffer is marked queued and not done. Its recorded count starts over because Run
        // writes at data + bytesRecorded.
        b->flags = (b->flags | WaveBuffer::kQueued) & ~WaveBuffer::kDone;
        b->bytesRecorded = 0;
        queue_.push_back(b);
        return DeviceResult::Ok;
    }
    DeviceResult Start() override { return Command(Cmd::Start); }
    DeviceResult Stop() override { return Command(Cmd::Stop); }
    DeviceResult Reset() override { return Command(Cmd::Reset); }
    DeviceResult Close() override {
        if (!pcm_) return DeviceResult::InvalidHandle;
        {
            std::lock_guard lock(m_);
            // The caller must Reset first, so that every buffer has come back before the thread
            // ends.
            if (!queue_.empty()) return DeviceResult::StillPlaying;
            quit_ = true;
        }
        cv_.notify_all();
        // The thread is joined before snd_pcm_close, because Run still drops a running PCM on its
        // way out.
        if (thread_.joinable()) thread_.join();
        int rc = snd_pcm_close(pcm_);
        pcm_ = nullptr;
        // The Close message comes after the PCM is closed, on the caller's thread.
        callback_(WaveInMessage::Close, nullptr, instance_);
        return ResultOf(rc);
    }

private:
    enum class Cmd { None, Start, Stop, Reset };

    DeviceResult Command(Cmd cmd) {
        if (!pcm_) return DeviceResult::InvalidHandle;
        // A callback runs on the capture thread. Waiting there for that same thread to carry out
        // the command would never end, so the command is refused.
        if (std::this_thread::get_id() == thread_.get_id()) return DeviceResult::Failed;
        std::unique_lock lock(m_);
        cmd_ = cmd;
        // Each command gets a sequence number, and the caller waits until done_ reaches it.
        uint64_t want = ++asked_;
        cv_.notify_all();
        // After two seconds with no answer the command counts as failed, though the thread may
        // still carry it out later.
        if (!cv_.wait_for(lock, std::chrono::seconds(2), [&] { return done_ >= want; })) return DeviceResult::Failed;
        return lastResult_;
    }

    // Hands the first queued buffer back with what it holds. Called without the lock.
    void HandBack(WaveBuffer* b) {
        // The flags are set before the callback, so the receiver may Unprepare or re-add the
        // buffer at once.
        b->flags = (b->flags | WaveBuffer::kDone) & ~WaveBuffer::kQueued;
        callback_(WaveInMessage::Data, b, instance_);
    }

    void Run() {
        const uint32_t align = format_.BlockAlign();
        // Frames read while no buffer is queued land in a tenth of a second of scratch space and
        // are thrown away, so the device keeps draining. With 4-byte blocks at 44100 Hz this is
        // 4410 × 4 = 17640 bytes.
        std::vector<uint8_t> scratch(size_t(format_.rate / 10) * align);
        std::unique_lock lock(m_);
        while (!quit_) {
            // Commands are checked before each read, so a Stop or Reset takes effect between
            // reads.
            if (cmd_ != Cmd::None) {
                Cmd cmd = cmd_;
                cmd_ = Cmd::None;
                int rc = 0;
                std::vector<WaveBuffer*> back;
                if (cmd == Cmd::Start) {
                    // Start on a running device does nothing. Otherwise the PCM is prepared and
                    // started, and running_ records whether that worked.
                    if (!running_) {
                        rc = snd_pcm_prepare(pcm_);
                        if (rc >= 0) rc = snd_pcm_start(pcm_);
                        running_ = rc >= 0;
                    }
                } else {
                    // Stop and Reset both drop any frames not yet read.
                    if (running_) rc = snd_pcm_drop(pcm_);
                    running_ = false;
                    // Stop returns only the front buffer, and only if it holds data. Reset returns
                    // the front buffer even when empty, then every other queued buffer in queue
                    // order.
                    if (!queue_.empty() && (cmd == Cmd::Reset || queue_.front()->bytesRecorded > 0)) {
                        back.push_back(queue_.front());
                        queue_.pop_front();
                    }
                    if (cmd == Cmd::Reset) {
                        back.insert(back.end(), queue_.begin(), queue_.end());
                        queue_.clear();
                    }
                }
                // The callbacks run with the lock released, so they may call AddBuffer or
                // Unprepare, which take it.
                lock.unlock();
                for (WaveBuffer* b : back) HandBack(b);
                lock.lock();
                lastResult_ = ResultOf(rc);
                // Marks every command asked for so far as done and wakes the callers waiting in
                // Command.
                done_ = asked_;
                cv_.notify_all();
                continue;
            }
            if (!running_) {
                // While stopped, the thread sleeps until a command or Close wakes it.
                cv_.wait(lock);
                continue;
            }
            // The front buffer is filled without the lock held. It stays queued, and only this
            // thread removes buffers from the queue.
            WaveBuffer* b = queue_.empty() ? nullptr : queue_.front();
            lock.unlock();
            // Waits at most 20 ms for data, so a posted command is seen soon.
            int rc = snd_pcm_wait(pcm_, 20);
            snd_pcm_sframes_t got = 0;
            if (rc >= 0) {
                uint8_t* to = b ? b->data + b->bytesRecorded : scratch.data();
                // Room is counted in whole frames: with 4-byte frames and 10 bytes left, 2 frames
                // are read and the last 2 bytes stay unused.
                uint32_t room = b ? (b->length - b->bytesRecorded) / align : uint32_t(scratch.size() / align);
                got = snd_pcm_readi(pcm_, to, room);
                // A non-blocking read with nothing ready counts as no data.
                if (got == -EAGAIN) got = 0;
            } else {
                got = rc;
            }
            // snd_pcm_recover leaves the stream prepared but not running, so after a repaired
            // overrun or suspend capture is started again and the read counts as zero frames.
            if (got < 0 && snd_pcm_recover(pcm_, int(got), 1) >= 0) {
                snd_pcm_start(pcm_);
                got = 0;
            }
            if (got < 0) {
                // The device has gone: stop reading until told otherwise.
                lock.lock();
                running_ = false;
                continue;
            }
            if (b) {
                b->bytesRecorded += uint32_t(got) * align;
                // A buffer is handed back once less than one frame of room remains, so a length
                // that is not a multiple of the frame size still completes.
                if (b->length - b->bytesRecorded < align) {
                    lock.lock();
                    queue_.pop_front();
                    lock.unlock();
                    HandBack(b);
                }
            }
            lock.lock();
        }
        // On quit, a running PCM is dropped before the thread ends.
        if (running_) snd_pcm_drop(pcm_);
    }

    snd_pcm_t* pcm_;
    PcmFormat format_;
    WaveInCallback callback_;
    void* instance_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<WaveBuffer*> queue_;
    Cmd cmd_ = Cmd::None;
    // asked_ counts commands posted and done_ counts those carried out; Command compares the two.
    uint64_t asked_ = 0;
    uint64_t done_ = 0;
    DeviceResult lastResult_ = DeviceResult::Ok;
    // True from a successful Start until a Stop, a Reset or the loss of the device.
    bool running_ = false;
    bool quit_ = false;
};

}  // namespace

// Lists one entry per card, built from its first PCM device that has a capture stream.
std::vector<AlsaDevice> AlsaCaptureCards() {
    std::vector<AlsaDevice> cards;
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        std::string hw = "hw:" + std::to_string(card);
        snd_ctl_t* ctl = nullptr;
        // A card whose control cannot be opened is skipped; if it opens but cannot be named, it is
        // named by its hw:N string.
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* info;
        snd_ctl_card_info_alloca(&info);
        std::string name = snd_ctl_card_info(ctl, info) >= 0 ? snd_ctl_card_info_get_name(info) : hw;
        int dev = -1;
        while (snd_ctl_pcm_next_device(ctl, &dev) >= 0 && dev >= 0) {
            snd_pcm_info_t* pcmInfo;
            snd_pcm_info_alloca(&pcmInfo);
            snd_pcm_info_set_device(pcmInfo, unsigned(dev));
            snd_pcm_info_set_subdevice(pcmInfo, 0);
            snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
            // Devices without a capture stream are skipped.
            if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;
            std::string pcm = std::to_string(card) + "," + std::to_string(dev);
            cards.push_back(AlsaDevice{name, "hw:" + pcm, "plughw:" + pcm, hw, ""});
            // Only the first capture device of each card is listed.
            break;
        }
        snd_ctl_close(ctl);
    }
    return cards;
}

DeviceResult AlsaWaveIn::GetDevCaps(int index, WaveInCaps& caps) {
    if (index < 0 || index >= int(devices_.size())) return DeviceResult::InvalidHandle;
    const AlsaDevice& d = devices_[size_t(index)];
    snd_pcm_t* pcm = nullptr;
    // Opened non-blocking, so a busy device fails at once instead of waiting.
    int rc = OpenPcm(&pcm, d, d.capsPcm, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) return ResultOf(rc);
    caps.name = d.name;
    caps.formats = 0;
    snd_pcm_hw_params_t* any;
    snd_pcm_hw_params_t* p;
    snd_pcm_hw_params_alloca(&any);
    snd_pcm_hw_params_alloca(&p);
    rc = snd_pcm_hw_params_any(pcm, any);
    if (rc >= 0) {
        for (uint32_t flag : kAllFlags) {
            PcmFormat f = FormatOfFlag(flag);
            // The full configuration space is copied fresh for each flag, so one format's limits
            // never narrow the next test.
            snd_pcm_hw_params_copy(p, any);
            // A flag is set only when interleaved access, the sample format, the channel count and
            // the exact rate can all be met together.
            if (snd_pcm_hw_params_set_access(pcm, p, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                snd_pcm_hw_params_set_format(pcm, p, PcmFormatOf(f)) >= 0 &&
                snd_pcm_hw_params_set_channels(pcm, p, f.channels) >= 0 &&
                snd_pcm_hw_params_test_rate(pcm, p, f.rate, 0) >= 0)
                caps.formats |= flag;
        }
    }
    snd_pcm_close(pcm);
    // A card that opens but whose configuration cannot be read reports no formats, along with that
    // error.
    return ResultOf(rc);
}

DeviceResult AlsaWaveIn::Open(int index, const PcmFormat& format, WaveInCallback callback, void* instance,
                              std::unique_ptr<IWaveInDevice>& device) {
    // The device is cleared first, so after any failure the caller holds none.
    device.reset();
    if (index < 0 || index >= int(devices_.size())) return DeviceResult::InvalidHandle;
    // Only formats that map to one of the known flags are accepted, and a callback is required.
    if (FormatFlag(format) == 0 || !callback) return DeviceResult::Failed;
    const AlsaDevice& d = devices_[size_t(index)];
    snd_pcm_t* pcm = nullptr;
    int rc = OpenPcm(&pcm, d, d.pcm, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) return ResultOf(rc);
    // Half a second of device buffer rides out a late capture thread.
    rc = snd_pcm_set_params(pcm, PcmFormatOf(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate, 0,
                            500000);
    // The PCM is closed here on failure; once the device exists, it owns the PCM.
    if (rc < 0) {
        snd_pcm_close(pcm);
        return ResultOf(rc);
    }
    // The constructor sends the Open message and starts the capture thread.
    device = std::make_unique<AlsaWaveInDevice>(pcm, format, callback, instance);
    return DeviceResult::Ok;
}

}  // namespace snd
