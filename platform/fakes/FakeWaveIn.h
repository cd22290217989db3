// A stand-in for the wave-input back-end: devices with the format flags a
// test gives (an 8-bit mono device, a stereo-only one, one with none), that
// fill their queued buffers with what the test delivers and call the
// callback on the test's thread. Each call can be made to fail. Tests only.
#pragma once
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "WaveInBackend.h"

namespace snd {

class FakeWaveIn final : public IWaveInSystem {
public:
    std::vector<WaveInCaps> devices;
    DeviceResult capsResult = DeviceResult::Ok;
    DeviceResult openResult = DeviceResult::Ok;
    DeviceResult prepareResult = DeviceResult::Ok;
    DeviceResult addResult = DeviceResult::Ok;
    int addFailsAfter = -1;  // AddBuffer fails once this many have succeeded
    DeviceResult startResult = DeviceResult::Ok;
    DeviceResult stopResult = DeviceResult::Ok;
    DeviceResult resetResult = DeviceResult::Ok;
    DeviceResult closeResult = DeviceResult::Ok;

    // What the input did.
    PcmFormat openedFormat{};
    int opens = 0;
    int closes = 0;
    int adds = 0;
    int prepared = 0;
    bool started = false;
    std::vector<std::string> calls;

    int DeviceCount() override { return int(devices.size()); }
    DeviceResult GetDevCaps(int index, WaveInCaps& caps) override {
        if (capsResult != DeviceResult::Ok) return capsResult;
        if (index < 0 || index >= int(devices.size())) return DeviceResult::InvalidHandle;
        caps = devices[size_t(index)];
        return DeviceResult::Ok;
    }
    DeviceResult Open(int index, const PcmFormat& format, WaveInCallback callback, void* instance,
                      std::unique_ptr<IWaveInDevice>& device) override {
        if (openResult != DeviceResult::Ok) return openResult;
        if (index < 0 || index >= int(devices.size())) return DeviceResult::InvalidHandle;
        openedFormat = format;
        callback_ = callback;
        instance_ = instance;
        ++opens;
        device = std::make_unique<Device>(*this);
        callback_(WaveInMessage::Open, nullptr, instance_);
        return DeviceResult::Ok;
    }

    // Fills the first queued buffer with `bytes` (at most its length) and
    // hands it to the callback on this thread. False when none is queued.
    bool Deliver(const std::vector<uint8_t>& bytes) {
        WaveBuffer* b;
        {
            std::lock_guard lock(m_);
            if (queue_.empty()) return false;
            b = queue_.front();
            queue_.pop_front();
        }
        uint32_t n = uint32_t(std::min<size_t>(bytes.size(), b->length));
        if (n) memcpy(b->data, bytes.data(), n);
        b->bytesRecorded = n;
        b->flags = (b->flags | WaveBuffer::kDone) & ~WaveBuffer::kQueued;
        callback_(WaveInMessage::Data, b, instance_);
        return true;
    }
    // Calls the callback with a message and no buffer.
    void Send(WaveInMessage message) { callback_(message, nullptr, instance_); }
    size_t Queued() {
        std::lock_guard lock(m_);
        return queue_.size();
    }

private:
    class Device final : public IWaveInDevice {
    public:
        explicit Device(FakeWaveIn& o) : o_(o) {}
        DeviceResult Prepare(WaveBuffer* b) override {
            o_.calls.push_back("prepare");
            if (o_.prepareResult != DeviceResult::Ok) return o_.prepareResult;
            b->flags |= WaveBuffer::kPrepared;
            ++o_.prepared;
            return DeviceResult::Ok;
        }
        DeviceResult Unprepare(WaveBuffer* b) override {
            b->flags &= ~WaveBuffer::kPrepared;
            --o_.prepared;
            return DeviceResult::Ok;
        }
        DeviceResult AddBuffer(WaveBuffer* b) override {
            if (o_.addResult != DeviceResult::Ok) return o_.addResult;
            if (o_.addFailsAfter >= 0 && o_.adds >= o_.addFailsAfter) return DeviceResult::NoMemory;
            std::lock_guard lock(o_.m_);
            b->flags = (b->flags | WaveBuffer::kQueued) & ~WaveBuffer::kDone;
            o_.queue_.push_back(b);
            ++o_.adds;
            return DeviceResult::Ok;
        }
        DeviceResult Start() override {
            o_.calls.push_back("start");
            o_.started = o_.startResult == DeviceResult::Ok;
            return o_.startResult;
        }
        DeviceResult Stop() override {
            o_.calls.push_back("stop");
            o_.started = false;
            return o_.stopResult;
        }
        DeviceResult Reset() override {
            o_.calls.push_back("reset");
            std::lock_guard lock(o_.m_);
            o_.queue_.clear();
            return o_.resetResult;
        }
        DeviceResult Close() override {
            o_.calls.push_back("close");
            ++o_.closes;
            {
                std::lock_guard lock(o_.m_);
                o_.queue_.clear();
            }
            return o_.closeResult;
        }

    private:
        FakeWaveIn& o_;
    };

    std::mutex m_;
    std::deque<WaveBuffer*> queue_;
    WaveInCallback callback_ = nullptr;
    void* instance_ = nullptr;
};

}  // namespace snd
