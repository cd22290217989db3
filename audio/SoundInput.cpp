#include "SoundInput.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "DeviceResultMessage.h"

using snd::CaptureOpen;
using snd::DeviceResult;
using snd::PcmFormat;

namespace {

constexpr uint32_t kPollMs = 25;
constexpr uint32_t kThreadWaitMs = 2000;
constexpr int kCaptureBuffers = 100;

// Formats tried, in order, when the endpoint refuses the requested one; the
// channel count asked for comes first, then the other.
const PcmFormat* FallbackFormats(uint8_t channels, size_t& count) {
    static const PcmFormat kMono[] = {
        {44100, 1, 16}, {44100, 1, 8}, {22050, 1, 16}, {22050, 1, 8}, {11025, 1, 16}, {11025, 1, 8},
        {44100, 2, 16}, {44100, 2, 8}, {22050, 2, 16}, {22050, 2, 8}, {11025, 2, 16}, {11025, 2, 8},
    };
    static const PcmFormat kStereo[] = {
        {44100, 2, 16}, {44100, 2, 8}, {22050, 2, 16}, {22050, 2, 8}, {11025, 2, 16}, {11025, 2, 8},
        {44100, 1, 16}, {44100, 1, 8}, {22050, 1, 16}, {22050, 1, 8}, {11025, 1, 16}, {11025, 1, 8},
    };
    count = 12;
    return channels == 1 ? kMono : kStereo;
}

// The wave-input format flags in the order they are preferred, mono group
// first for mono output, stereo group first for stereo output.
uint32_t ChooseWaveInFormat(uint32_t formats, uint8_t outputChannels) {
    static const uint32_t kMono[] = {snd::kFormat4M16, snd::kFormat4M08, snd::kFormat2M16,
                                     snd::kFormat2M08, snd::kFormat1M16, snd::kFormat1M08};
    static const uint32_t kStereo[] = {snd::kFormat4S16, snd::kFormat4S08, snd::kFormat2S16,
                                       snd::kFormat2S08, snd::kFormat1S16, snd::kFormat1S08};
    const uint32_t* first = outputChannels == 1 ? kMono : kStereo;
    const uint32_t* second = outputChannels == 1 ? kStereo : kMono;
    for (int i = 0; i < 6; ++i)
        if (formats & first[i]) return first[i];
    for (int i = 0; i < 6; ++i)
        if (formats & second[i]) return second[i];
    return 0;
}

// At most `bytes` bytes of UTF-8 text, never cutting a character.
std::string Truncated(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t n = bytes;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

inline uint16_t Magnitude(int16_t s) { return uint16_t(s < 0 ? -int32_t(s) : s); }

// Converts `frames` device frames into engine samples at `out`. A device
// with more channels than the output gives its first channel (`Average`
// false, the wave-input back-end) or the average of its two channels
// (`Average` true, the endpoint back-end, where the program mixes down what
// the server would otherwise); one with fewer has each sample written
// twice. 8-bit values v become (v - 128) * 256. The peaks are raised per
// slot (sample index mod 2) over the samples before any doubling, counted
// from the first sample.
template <int Bits, int DeviceChannels, int OutputChannels, bool Average = false>
void Convert(const uint8_t* in, uint32_t frames, uint8_t* outBytes, uint16_t peak[2]) {
    constexpr int kIn = DeviceChannels * Bits / 8;
    int16_t* out = reinterpret_cast<int16_t*>(outBytes);
    uint16_t p0 = peak[0], p1 = peak[1];
    uint32_t slot = 0;
    auto sampleAt = [&](const uint8_t* p) -> int16_t {
        if constexpr (Bits == 8)
            return int16_t((int(p[0]) - 128) * 256);
        else
            return int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8);
    };
    auto raise = [&](int16_t s) {
        uint16_t m = Magnitude(s);
        if (slot & 1) {
            if (m > p1) p1 = m;
        } else if (m > p0) {
            p0 = m;
        }
        ++slot;
    };
    for (uint32_t f = 0; f < frames; ++f, in += kIn) {
        if constexpr (DeviceChannels == OutputChannels) {
            for (int c = 0; c < DeviceChannels; ++c) {
                int16_t s = sampleAt(in + c * Bits / 8);
                raise(s);
                *out++ = s;
            }
        } else if constexpr (DeviceChannels > OutputChannels) {
            int16_t s = sampleAt(in);
            if constexpr (Average) s = int16_t((int32_t(s) + sampleAt(in + Bits / 8)) / 2);
            raise(s);
            *out++ = s;
        } else {
            int16_t s = sampleAt(in);
            raise(s);
            *out++ = s;
            *out++ = s;
        }
    }
    peak[0] = p0;
    peak[1] = p1;
}

using ConvertFn = void (*)(const uint8_t*, uint32_t, uint8_t*, uint16_t*);
ConvertFn ConverterFor(const PcmFormat& device, uint8_t outputChannels, bool average) {
    bool eight = device.bits == 8;
    if (device.channels == outputChannels) {
        if (outputChannels == 1) return eight ? Convert<8, 1, 1> : Convert<16, 1, 1>;
        return eight ? Convert<8, 2, 2> : Convert<16, 2, 2>;
    }
    if (device.channels > outputChannels) {
        if (average) return eight ? Convert<8, 2, 1, true> : Convert<16, 2, 1, true>;
        return eight ? Convert<8, 2, 1> : Convert<16, 2, 1>;
    }
    return eight ? Convert<8, 1, 2> : Convert<16, 1, 2>;
}

}  // namespace

CSoundInput::CSoundInput(snd::IEndpointSystem* endpoints, snd::IWaveInSystem& waveIn, snd::IMixerSystem& mixer,
                         plat::IMessageBox& messages, plat::IClock& clock)
    : endpoints_(endpoints), waveInSystem_(waveIn), mixer_(mixer), messages_(messages), clock_(clock) {
    volumeLevel = volumeMin + volumeRange * 70 / 100;
}

CSoundInput::~CSoundInput() {
    Stop();
    // A capture thread that outlived Stop's wait is still using this object.
    if (captureThread_.joinable()) captureThread_.join();
    buffers_.Clear();
    queue_.Clear();
}

void CSoundInput::Init() { ReadVolumeRange(); }

// ---- Open and Stop ----

bool CSoundInput::Open(int requestedRate, uint8_t outputChannels, int inputType, int deviceIndex) {
    // The input is reopened as a whole: a device still open is stopped
    // first, and a capture thread that did not end within Stop's wait must
    // be gone before a new one starts (it has seen `stopping` and is ending).
    // Only then do the settings the capture side reads change.
    if (waveIn_ || pushing_) Stop();
    stopping_ = true;
    if (!EndCaptureThread()) {
        messages_.Show(kMsgCannotInit);
        return false;
    }

    requestedRate_ = requestedRate;
    outputChannels_ = outputChannels == 2 ? 2 : 1;
    deviceIndex_ = deviceIndex;
    const uint32_t sourceType = inputType == kInputDesktop ? snd::kSrcWaveOut : snd::kSrcMicrophone;

    if (!SelectSource(sourceType)) {
        messages_.Show(kMsgCannotSwitch);
        return false;
    }
    SetSourceLevel(1, sourceType, 0, 0);
    if (!SetSourceLevel(0, sourceType, volumeLevel, volumeLevel)) messages_.Show(kMsgCannotSetLevel);

    meter_.ClearPeaks();
    stopping_ = false;
    stopRequested_ = false;
    deferredMessage_ = nullptr;
    fullNotices_ = 0;
    queue_.Clear();

    return UsesCoreAudio() ? OpenEndpoint() : OpenWaveIn();
}

bool CSoundInput::OpenEndpoint() {
    if (endpoint_ < 0 || endpoint_ >= int(endpointList_.size())) {
        messages_.Show(kMsgCannotInit);
        return false;
    }
    const std::string& id = endpointList_[size_t(endpoint_)].id;
    if (!endpoints_->ProbeEndpoint(id)) {
        messages_.Show(kMsgCannotInit);
        return false;
    }
    // The endpoint's own channel count (stereo for more than two): the
    // program mixes down or doubles itself, as servers differ in how they do
    // it (one's stereo-to-mono is 3 dB louder than another's).
    const int own = endpointList_[size_t(endpoint_)].channels;
    const uint16_t channels = own <= 0 ? outputChannels_ : own == 1 ? 1 : 2;
    PcmFormat format{uint32_t(requestedRate_), channels, 16};
    std::unique_ptr<snd::ICaptureStream> stream;
    CaptureOpen result = endpoints_->OpenCapture(id, format, stream);
    if (result == CaptureOpen::UnsupportedFormat) {
        size_t count = 0;
        const PcmFormat* list = FallbackFormats(uint8_t(channels), count);
        for (size_t i = 0; i < count && result == CaptureOpen::UnsupportedFormat; ++i) {
            if (!endpoints_->ProbeEndpoint(id)) {
                messages_.Show(kMsgCannotInit);
                return false;
            }
            format = list[i];
            result = endpoints_->OpenCapture(id, format, stream);
        }
    }
    if (result == CaptureOpen::DeviceInUse) messages_.Show(kMsgInUse);
    if (result != CaptureOpen::Ok) {
        messages_.Show(kMsgCannotInit);
        return false;
    }
    format_ = format;
    if (stream->Pushes()) return StartPushing(std::move(stream));
    {
        std::lock_guard lock(threadMutex_);
        threadDone_ = false;
    }
    try {
        captureThread_ = std::thread(&CSoundInput::CaptureThread, this, std::move(stream));
    } catch (const std::system_error&) {
        std::lock_guard lock(threadMutex_);
        threadDone_ = true;
        messages_.Show(kMsgCannotStart);
        return false;
    }
    return true;
}

bool CSoundInput::StartPushing(std::unique_ptr<snd::ICaptureStream> stream) {
    const bool started = stream->StartPushing([this](const uint8_t* data, uint32_t frames) {
        if (stopping_.load()) return;
        busy_ = true;
        QueueCapture(data, frames * format_.BlockAlign());
        busy_ = false;
    });
    if (!started) {
        stream->Stop();
        messages_.Show(kMsgCannotStart);
        return false;
    }
    pushing_ = std::move(stream);
    levelsOnly_ = false;
    // A server that cannot send levels: the sound flows on off air too.
    levelsReady_ = pushing_->PrepareLevels(outputChannels_);
    return true;
}

void CSoundInput::SetLevelOnly(bool on) {
    if (on) {
        queue_.KeepOnlyNewest(true);
        if (!pushing_ || levelsOnly_ || !levelsReady_) return;
        levelsOnly_ = pushing_->StartLevelsOnly([this](uint16_t left, uint16_t right) {
            if (!stopping_.load()) OfferPeaks(left, right);
        });
        return;
    }
    if (levelsOnly_) {
        // Nothing has been delivered since the levels took over: what the
        // queue holds is older than that, and the mixer must not start on it.
        queue_.Clear();
        pushing_->ResumeSound();
        levelsOnly_ = false;
    }
    queue_.KeepOnlyNewest(false);
}

bool CSoundInput::OpenWaveIn() {
    snd::WaveInCaps caps;
    if (waveInSystem_.GetDevCaps(deviceIndex_, caps) != DeviceResult::Ok) {
        messages_.Show(kMsgNotReady);
        return false;
    }
    uint32_t flag = ChooseWaveInFormat(caps.formats, outputChannels_);
    if (flag == 0) {
        messages_.Show(kMsgUnusable);
        return false;
    }
    format_ = snd::FormatOfFlag(flag);
    if (waveInSystem_.Open(deviceIndex_, format_, &CSoundInput::WaveInProc, this, waveIn_) != DeviceResult::Ok ||
        !waveIn_) {
        waveIn_.reset();
        messages_.Show(kMsgNotReady);
        return false;
    }
    const uint32_t length = format_.BytesPerSecond() / 10;
    for (int i = 0; i < kCaptureBuffers; ++i) {
        Block* block = buffers_.Append(length + snd::WaveBuffer::kHeaderBytes);
        if (!block) {
            messages_.Show(kMsgNoBufferMemory);
            CloseWaveInAfterFailure();
            return false;
        }
        auto* header = new (block->data) snd::WaveBuffer{};
        header->data = block->data + snd::WaveBuffer::kHeaderBytes;
        header->length = length;
        if (waveIn_->Prepare(header) != DeviceResult::Ok) {
            messages_.Show(kMsgCannotPrepare);
            CloseWaveInAfterFailure();
            return false;
        }
        if (waveIn_->AddBuffer(header) != DeviceResult::Ok) {
            messages_.Show(kMsgNoBufferMemory);
            CloseWaveInAfterFailure();
            return false;
        }
    }
    if (waveIn_->Start() != DeviceResult::Ok) {
        messages_.Show(kMsgCannotStart);
        CloseWaveInAfterFailure();
        return false;
    }
    return true;
}

// A failed Open leaves nothing behind: the device is closed, its handle
// dropped and the buffers freed, so a retried Open starts clean.
void CSoundInput::CloseWaveInAfterFailure() {
    stopping_ = true;
    waveIn_->Reset();
    for (Block* b = buffers_.head; b; b = b->next) {
        auto* header = reinterpret_cast<snd::WaveBuffer*>(b->data);
        if (header->flags & snd::WaveBuffer::kPrepared) waveIn_->Unprepare(header);
    }
    waveIn_->Close();
    waveIn_.reset();
    buffers_.Clear();
}

void CSoundInput::Stop() {
    stopping_ = true;
    if (UsesCoreAudio()) {
        if (pushing_) {
            // Once Stop returns the stream hands nothing more over.
            pushing_->Stop();
            pushing_.reset();
            levelsOnly_ = false;
        } else if (!captureThread_.joinable() || !EndCaptureThread()) {
            return;
        }
    } else {
        while (busy_.load()) clock_.Sleep(100);
        if (waveIn_) {
            ShowDeviceResult(waveIn_->Stop(), false);
            for (Block* b = buffers_.head; b; b = b->next)
                waveIn_->Unprepare(reinterpret_cast<snd::WaveBuffer*>(b->data));
            ShowDeviceResult(waveIn_->Reset(), false);
            ShowDeviceResult(waveIn_->Close(), true);
            waveIn_.reset();
        }
    }
    // The capture queue stays for the mixer to drain; its full flag is
    // cleared with it by the next Open.
    buffers_.Clear();
    busy_ = false;
}

bool CSoundInput::EndCaptureThread() {
    if (!captureThread_.joinable()) return true;
    std::unique_lock lock(threadMutex_);
    if (!threadEnded_.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs), [&] { return threadDone_; }))
        return false;
    lock.unlock();
    captureThread_.join();
    return true;
}

void CSoundInput::ShowDeviceResult(DeviceResult result, bool forClose) {
    if (const char* message = DeviceResultMessage(result, forClose)) messages_.Show(message);
}

// ---- capture side ----

void CSoundInput::CaptureThread(std::unique_ptr<snd::ICaptureStream> stream) {
    if (stream->Start()) {
        bool failed = false;
        while (!failed && !stopping_.load()) {
            // Woken by the server where it can tell; a wait is bounded so
            // that a stop is seen.
            if (!stream->WaitForPacket(kPollMs * 4)) clock_.Sleep(kPollMs);
            while (!stopping_.load()) {
                int64_t frames = stream->NextPacketSize();
                if (frames < 0) {
                    failed = true;
                    break;
                }
                if (frames == 0) break;
                const uint8_t* data = nullptr;
                uint32_t got = 0;
                bool silent = false;
                if (!stream->GetBuffer(data, got, silent)) {
                    failed = true;
                    break;
                }
                if (!silent && data) {
                    busy_ = true;
                    QueueCapture(data, got * format_.BlockAlign());
                    busy_ = false;
                }
                if (!stream->ReleaseBuffer(got)) {
                    failed = true;
                    break;
                }
            }
        }
        if (!failed) stream->Stop();
    }
    stream.reset();
    std::lock_guard lock(threadMutex_);
    threadDone_ = true;
    threadEnded_.notify_all();
}

void CSoundInput::WaveInProc(snd::WaveInMessage message, snd::WaveBuffer* buffer, void* instance) {
    auto* self = static_cast<CSoundInput*>(instance);
    if (!self || self->busy_.exchange(true)) return;
    // `busy` is raised before `stopping` is read, and Stop sets `stopping`
    // before it waits for `busy` to fall: a delivery either sees the stop or
    // is waited for.
    if (self->stopping_.load()) {
        self->busy_ = false;
        return;
    }
    if (message == snd::WaveInMessage::Data && buffer) {
        if (buffer->bytesRecorded > 0 || self->queue_.IsFull()) self->QueueCapture(buffer->data, buffer->bytesRecorded);
        if (!self->stopping_.load() && self->waveIn_->AddBuffer(buffer) != DeviceResult::Ok)
            self->DeferStop(kMsgStopped);
    }
    self->busy_ = false;
}

void CSoundInput::QueueCapture(const uint8_t* data, uint32_t byteCount) {
    // Both formats are read once: the block's size and its converter must agree.
    const PcmFormat device = format_;
    const uint8_t outputChannels = outputChannels_;
    const uint32_t align = device.BlockAlign();
    const uint32_t frames = align ? byteCount / align : 0;
    // byteCount doubled for 8-bit data, doubled again for a mono device with
    // stereo output, halved for a stereo device with mono output.
    const uint32_t size = frames * outputChannels * 2;
    uint16_t peak[2] = {0, 0};
    ConvertFn convert = ConverterFor(device, outputChannels, UsesCoreAudio());
    CaptureQueue::Delivery d =
        queue_.Deliver(frames ? size : 0, [&](uint8_t* block) { convert(data, frames, block, peak); });
    switch (d) {
    case CaptureQueue::Delivery::Dropped:
        fullNotices_.fetch_add(1, std::memory_order_relaxed);
        Wake();
        return;
    case CaptureQueue::Delivery::OutOfMemory:
        DeferStop(kMsgNoMemory);
        busy_ = false;
        return;
    case CaptureQueue::Delivery::Queued:
        OfferPeaks(peak[0], peak[1]);
        return;
    }
}

void CSoundInput::OfferPeaks(uint16_t left, uint16_t right) {
    if (meter_.Offer(left, right, clock_.Now()) == MeterWatch::Offered::Wake) Wake();
}

void CSoundInput::DeferStop(const char* message) {
    stopping_ = true;
    deferredMessage_ = message;
    stopRequested_ = true;
    Wake();
}

void CSoundInput::Wake() {
    if (wakeGiven_.exchange(true)) return;
    std::lock_guard lock(wakerMutex_);
    if (waker_) waker_();
}

void CSoundInput::SetWaker(std::function<void()> wake) {
    std::lock_guard lock(wakerMutex_);
    waker_ = std::move(wake);
}

// ---- user-interface thread side ----

void CSoundInput::TakePeaks(uint16_t& left, uint16_t& right) { meter_.TakePeaks(left, right); }

bool CSoundInput::TakeFullNotice() {
    uint32_t n = fullNotices_.load(std::memory_order_relaxed);
    while (n > 0 && !fullNotices_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
    }
    return n > 0;
}

void CSoundInput::ServiceDeferred() {
    if (!stopRequested_.exchange(false)) return;
    Stop();
    if (const char* message = deferredMessage_.exchange(nullptr)) messages_.Show(message);
}

// ---- device selection ----

bool CSoundInput::EnumerateEndpoints() {
    endpointsValid_ = endpoints_->EnumCaptureEndpoints(endpointList_);
    if (!endpointsValid_) endpointList_.clear();
    return endpointsValid_;
}

void CSoundInput::ReadVolumeRange() {
    volumeMin = 0;
    volumeMax = 0xFFFF;
    if (auto mixer = mixer_.Open(0)) {
        snd::MixerLine line;
        std::vector<snd::MixerControl> controls;
        if (mixer->GetLineOfType(snd::kDstSpeakers, line) && mixer->GetControls(line.id, controls)) {
            for (const snd::MixerControl& c : controls) {
                if (c.type == snd::kControlVolume) {
                    volumeMin = uint32_t(c.minimum);
                    volumeMax = uint32_t(c.maximum);
                    break;
                }
            }
        }
    }
    volumeRange = volumeMax - volumeMin;
    volumeLevel = volumeMin + volumeRange * 70 / 100;
}

int CSoundInput::FillDeviceList(IDeviceCombo& combo, int deviceIndex) {
    combo.ResetContent();
    if (UsesCoreAudio()) {
        if (!EnumerateEndpoints()) return 0;
        for (const snd::EndpointInfo& e : endpointList_)
            if (e.nameReadable) combo.AddString(Truncated(e.name, 255));
    } else {
        const uint32_t count = mixer_.DeviceCount();
        for (uint32_t id = 0; id < count; ++id) {
            auto mixer = mixer_.Open(id);
            if (!mixer) return -1;
            const uint32_t destinations = mixer->DestinationCount();
            for (uint32_t d = 0; d < destinations; ++d) {
                snd::MixerLine line;
                if (mixer->GetDestination(d, line) && line.targetType == snd::kTargetWaveIn && line.controlCount > 0)
                    combo.AddString(mixer->ProductName());
            }
        }
    }
    combo.SetCurSel(deviceIndex);
    return combo.GetCount();
}

void CSoundInput::MatchDeviceToType(IDeviceCombo& combo, int inputType, int deviceIndex) {
    if (!UsesCoreAudio()) return;
    const int wanted = inputType == kInputDesktop ? snd::kFormFactorUnknown : snd::kFormFactorMicrophone;
    if (EnumerateEndpoints()) {
        for (size_t i = 0; i < endpointList_.size(); ++i) {
            if (endpointList_[i].formFactor == wanted) {
                combo.SetCurSel(int(i));
                return;
            }
        }
    }
    combo.SetCurSel(deviceIndex);
}

int CSoundInput::TypeOfSelectedDevice(const IDeviceCombo& combo) {
    const int selected = combo.GetCurSel();
    if (selected < 0 || !UsesCoreAudio() || !endpointsValid_ || selected >= int(endpointList_.size())) return -1;
    return endpointList_[size_t(selected)].formFactor == snd::kFormFactorUnknown ? kInputDesktop : kInputMicrophone;
}

bool CSoundInput::SelectSource(uint32_t componentType) {
    if (UsesCoreAudio()) {
        // The endpoint itself is the source: the component type plays no part.
        if (!endpointsValid_ && !EnumerateEndpoints()) return false;
        endpoint_ = -1;
        if (deviceIndex_ < 0 || deviceIndex_ >= int(endpointList_.size())) return false;
        endpoint_ = deviceIndex_;
        return true;
    }
    if (deviceIndex_ < 0 || uint32_t(deviceIndex_) >= mixer_.DeviceCount()) return false;
    auto mixer = mixer_.Open(uint32_t(deviceIndex_));
    if (!mixer) return false;
    bool selected = false;
    bool recordingLine = false;
    int selectors = 0;
    const uint32_t destinations = mixer->DestinationCount();
    for (uint32_t d = 0; d < destinations; ++d) {
        snd::MixerLine line;
        if (!mixer->GetDestination(d, line)) return false;
        if (line.targetType != snd::kTargetWaveIn || line.controlCount == 0) continue;
        recordingLine = true;
        std::vector<snd::MixerControl> controls;
        if (!mixer->GetControls(line.id, controls)) return false;
        for (const snd::MixerControl& c : controls) {
            if ((c.type != snd::kControlMux && c.type != snd::kControlMixer) || !(c.flags & snd::kControlUniform))
                continue;
            ++selectors;
            std::vector<snd::MixerItem> items;
            if (!mixer->GetListText(c, items)) continue;
            std::vector<int32_t> values;
            if (!mixer->GetValues(c, 1, values)) return false;
            for (size_t i = 0; i < items.size() && i < values.size(); ++i) {
                if (items[i].componentType != componentType) continue;
                std::fill(values.begin(), values.end(), 0);
                values[i] = 1;
                if (mixer->SetValues(c, 1, values)) selected = true;
                break;
            }
            if (selected) break;
        }
    }
    // A recording line without any selector records the card's microphone:
    // that is selected already, but nothing can switch it to another source.
    if (recordingLine && selectors == 0) return componentType == snd::kSrcMicrophone;
    return selected;
}

bool CSoundInput::SetSourceLevel(int mode, uint32_t componentType, uint32_t left, uint32_t right) {
    if (UsesCoreAudio()) {
        // The capture session's volume, whichever mode: always 70 %.
        if (endpoint_ >= 0 && endpoint_ < int(endpointList_.size()))
            endpoints_->SetSessionVolume(endpointList_[size_t(endpoint_)].id, 0.7);
        return true;
    }
    if (deviceIndex_ < 0 || uint32_t(deviceIndex_) >= mixer_.DeviceCount()) return false;
    auto mixer = mixer_.Open(uint32_t(deviceIndex_));
    if (!mixer) return false;
    bool set = false;
    const uint32_t destinations = mixer->DestinationCount();
    for (uint32_t d = 0; d < destinations; ++d) {
        snd::MixerLine dst;
        if (!mixer->GetDestination(d, dst)) continue;
        for (uint32_t s = 0; s < dst.sourceCount; ++s) {
            snd::MixerLine src;
            if (!mixer->GetSource(d, s, src) || src.componentType != componentType || src.controlCount == 0) continue;
            std::vector<snd::MixerControl> controls;
            if (!mixer->GetControls(src.id, controls)) continue;
            for (const snd::MixerControl& c : controls) {
                if (c.flags & snd::kControlDisabled) continue;
                std::vector<int32_t> values;
                if (mode == 1 && c.type == snd::kControlMute && (c.flags & snd::kControlUniform)) {
                    if (!mixer->GetValues(c, 1, values) || values.empty()) continue;
                    values[0] = int32_t(left);
                    if (mixer->SetValues(c, 1, values)) set = true;
                } else if (mode == 0 && c.type == snd::kControlVolume) {
                    const uint32_t channels = src.channels ? src.channels : 1;
                    if (!mixer->GetValues(c, channels, values) || values.empty()) continue;
                    values[0] = int32_t(left);
                    if (values.size() > 1) values[1] = int32_t(right);
                    if (mixer->SetValues(c, channels, values)) set = true;
                }
            }
        }
    }
    return set;
}
