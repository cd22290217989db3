#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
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
    if (device.config.empty()) return snd_pcm_open(pcm, name.c_str(), stream, mode);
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
    snd_config_delete(top);
    return rc;
}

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

snd_pcm_format_t PcmFormatOf(const PcmFormat& f) { return f.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE; }

constexpr uint32_t kAllFlags[] = {kFormat1M08, kFormat1S08, kFormat1M16, kFormat1S16, kFormat2M08, kFormat2S08,
                                  kFormat2M16, kFormat2S16, kFormat4M08, kFormat4S08, kFormat4M16, kFormat4S16};

// Capture device: a thread reads the PCM and fills the queued buffers in
// order, handing each full buffer to the callback. Start, Stop and Reset are
// carried out by that thread, so the PCM is touched by one thread only.
//
// The thread's state lives in a Core that the thread shares: a thread that
// misses the commands' time-out (stuck in a read while the card recovers,
// say) is never destroyed while it runs. Closing the device then gives it up
// (it touches no buffer and calls back no more), waits a while for it to end
// and otherwise leaves it behind to close the PCM itself when it ends.
class AlsaWaveInDevice final : public IWaveInDevice {
public:
    AlsaWaveInDevice(snd_pcm_t* pcm, const PcmFormat& format, WaveInCallback callback, void* instance)
        : core_(std::make_shared<Core>(pcm, format, callback, instance)) {
        callback(WaveInMessage::Open, nullptr, instance);
        thread_ = std::thread(&Core::Run, core_);
    }
    ~AlsaWaveInDevice() override {
        if (!core_) return;
        Reset();
        End();
    }

    DeviceResult Prepare(WaveBuffer* b) override {
        if (!core_) return DeviceResult::InvalidHandle;
        b->flags |= WaveBuffer::kPrepared;
        return DeviceResult::Ok;
    }
    DeviceResult Unprepare(WaveBuffer* b) override {
        if (!core_) return DeviceResult::InvalidHandle;
        std::lock_guard lock(core_->m);
        if (b->flags & WaveBuffer::kQueued) return DeviceResult::StillPlaying;
        b->flags &= ~WaveBuffer::kPrepared;
        return DeviceResult::Ok;
    }
    DeviceResult AddBuffer(WaveBuffer* b) override {
        if (!core_) return DeviceResult::InvalidHandle;
        if (!(b->flags & WaveBuffer::kPrepared) || b->length < core_->format.BlockAlign()) return DeviceResult::Failed;
        std::lock_guard lock(core_->m);
        if (core_->quit) return DeviceResult::Failed;
        b->flags = (b->flags | WaveBuffer::kQueued) & ~WaveBuffer::kDone;
        b->bytesRecorded = 0;
        core_->queue.push_back(b);
        return DeviceResult::Ok;
    }
    DeviceResult Start() override { return Command(Cmd::Start); }
    DeviceResult Stop() override { return Command(Cmd::Stop); }
    DeviceResult Reset() override { return Command(Cmd::Reset); }
    DeviceResult Close() override {
        if (!core_) return DeviceResult::InvalidHandle;
        {
            std::lock_guard lock(core_->m);
            if (!core_->queue.empty()) return DeviceResult::StillPlaying;
        }
        return End();
    }

private:
    enum class Cmd { None, Start, Stop, Reset };
    static constexpr auto kCommandTimeout = std::chrono::seconds(2);

    struct Core {
        Core(snd_pcm_t* p, const PcmFormat& f, WaveInCallback c, void* i)
            : pcm(p), format(f), callback(c), instance(i) {}
        ~Core() {
            if (pcm) snd_pcm_close(pcm);  // a thread left behind closes its PCM as it ends
        }
        void Run();
        // Hands a buffer back with what it holds. Called without the lock.
        void HandBack(WaveBuffer* b) {
            b->flags = (b->flags | WaveBuffer::kDone) & ~WaveBuffer::kQueued;
            callback(WaveInMessage::Data, b, instance);
        }

        snd_pcm_t* pcm;
        const PcmFormat format;
        const WaveInCallback callback;
        void* const instance;
        std::mutex m;
        std::condition_variable cv;
        std::deque<WaveBuffer*> queue;
        Cmd cmd = Cmd::None;
        uint64_t asked = 0;
        uint64_t done = 0;
        DeviceResult lastResult = DeviceResult::Ok;
        bool running = false;
        bool quit = false;   // the thread ends; it no longer touches buffers or calls back
        bool ended = false;  // the thread has left Run
    };

    DeviceResult Command(Cmd cmd) {
        if (!core_) return DeviceResult::InvalidHandle;
        if (std::this_thread::get_id() == thread_.get_id()) return DeviceResult::Failed;
        std::unique_lock lock(core_->m);
        core_->cmd = cmd;
        uint64_t want = ++core_->asked;
        core_->cv.notify_all();
        if (!core_->cv.wait_for(lock, kCommandTimeout, [&] { return core_->done >= want || core_->ended; }))
            return DeviceResult::Failed;
        return core_->done >= want ? core_->lastResult : DeviceResult::Failed;
    }

    // Ends the thread and closes the PCM; buffers still queued are given up.
    DeviceResult End() {
        std::shared_ptr<Core> core = std::move(core_);
        bool ended;
        {
            std::unique_lock lock(core->m);
            core->quit = true;
            core->queue.clear();
            core->cv.notify_all();
            ended = core->cv.wait_for(lock, kCommandTimeout, [&] { return core->ended; });
        }
        if (!ended) {
            thread_.detach();
            return DeviceResult::Failed;
        }
        thread_.join();
        const int rc = snd_pcm_close(core->pcm);
        core->pcm = nullptr;
        core->callback(WaveInMessage::Close, nullptr, core->instance);
        return ResultOf(rc);
    }

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

void AlsaWaveInDevice::Core::Run() {
    const uint32_t align = format.BlockAlign();
    // Reads land here first and are copied into the buffer at the head of the
    // queue under the lock: a read that returns after the device was given
    // up writes into nobody's buffer.
    std::vector<uint8_t> scratch(size_t(format.rate / 10) * align);
    std::unique_lock lock(m);
    while (!quit) {
        if (cmd != Cmd::None) {
            Cmd c = cmd;
            cmd = Cmd::None;
            int rc = 0;
            std::vector<WaveBuffer*> back;
            if (c == Cmd::Start) {
                if (!running) {
                    rc = snd_pcm_prepare(pcm);
                    if (rc >= 0) rc = snd_pcm_start(pcm);
                    running = rc >= 0;
                }
            } else {
                if (running) rc = snd_pcm_drop(pcm);
                running = false;
                if (!queue.empty() && (c == Cmd::Reset || queue.front()->bytesRecorded > 0)) {
                    back.push_back(queue.front());
                    queue.pop_front();
                }
                if (c == Cmd::Reset) {
                    back.insert(back.end(), queue.begin(), queue.end());
                    queue.clear();
                }
            }
            lock.unlock();
            for (WaveBuffer* b : back) HandBack(b);
            lock.lock();
            lastResult = ResultOf(rc);
            done = asked;
            cv.notify_all();
            continue;
        }
        if (!running) {
            cv.wait(lock);
            continue;
        }
        const uint32_t room = queue.empty() ? uint32_t(scratch.size() / align)
                                            : (queue.front()->length - queue.front()->bytesRecorded) / align;
        lock.unlock();
        int rc = snd_pcm_wait(pcm, 20);
        snd_pcm_sframes_t got = 0;
        if (rc >= 0) {
            got = snd_pcm_readi(pcm, scratch.data(), std::min<snd_pcm_uframes_t>(room, scratch.size() / align));
            if (got == -EAGAIN) got = 0;
        } else {
            got = rc;
        }
        if (got < 0 && snd_pcm_recover(pcm, int(got), 1) >= 0) {
            snd_pcm_start(pcm);
            got = 0;
        }
        lock.lock();
        if (got < 0) {
            // The device has gone: stop reading until told otherwise.
            running = false;
            continue;
        }
        if (quit || queue.empty() || got == 0) continue;
        WaveBuffer* b = queue.front();
        const uint32_t bytes = std::min(uint32_t(got) * align, b->length - b->bytesRecorded);
        memcpy(b->data + b->bytesRecorded, scratch.data(), bytes);
        b->bytesRecorded += bytes;
        if (b->length - b->bytesRecorded < align) {
            queue.pop_front();
            lock.unlock();
            HandBack(b);
            lock.lock();
        }
    }
    if (running) snd_pcm_drop(pcm);
    ended = true;
    cv.notify_all();
}

}  // namespace

std::vector<AlsaDevice> AlsaCaptureCards() {
    std::vector<AlsaDevice> cards;
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        std::string hw = "hw:" + std::to_string(card);
        snd_ctl_t* ctl = nullptr;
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
            if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;
            std::string pcm = std::to_string(card) + "," + std::to_string(dev);
            cards.push_back(AlsaDevice{name, "hw:" + pcm, "plughw:" + pcm, hw, ""});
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
            snd_pcm_hw_params_copy(p, any);
            if (snd_pcm_hw_params_set_access(pcm, p, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                snd_pcm_hw_params_set_format(pcm, p, PcmFormatOf(f)) >= 0 &&
                snd_pcm_hw_params_set_channels(pcm, p, f.channels) >= 0 &&
                snd_pcm_hw_params_test_rate(pcm, p, f.rate, 0) >= 0)
                caps.formats |= flag;
        }
    }
    snd_pcm_close(pcm);
    return ResultOf(rc);
}

DeviceResult AlsaWaveIn::Open(int index, const PcmFormat& format, WaveInCallback callback, void* instance,
                              std::unique_ptr<IWaveInDevice>& device) {
    device.reset();
    if (index < 0 || index >= int(devices_.size())) return DeviceResult::InvalidHandle;
    if (FormatFlag(format) == 0 || !callback) return DeviceResult::Failed;
    const AlsaDevice& d = devices_[size_t(index)];
    snd_pcm_t* pcm = nullptr;
    int rc = OpenPcm(&pcm, d, d.pcm, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) return ResultOf(rc);
    // Half a second of device buffer rides out a late capture thread.
    rc = snd_pcm_set_params(pcm, PcmFormatOf(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate, 0,
                            500000);
    if (rc < 0) {
        snd_pcm_close(pcm);
        return ResultOf(rc);
    }
    device = std::make_unique<AlsaWaveInDevice>(pcm, format, callback, instance);
    return DeviceResult::Ok;
}

}  // namespace snd
