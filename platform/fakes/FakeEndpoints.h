// A stand-in for the endpoint back-end: endpoints a test describes, a
// capture stream that hands over the packets the test pushes, and switches
// for the failures a real server rarely shows (formats refused, an endpoint
// in use). Tests only.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

#include "EndpointBackend.h"

namespace snd {

class FakeEndpoints final : public IEndpointSystem {
public:
    struct Packet {
        std::vector<uint8_t> bytes;
        bool silent = false;
    };

    std::vector<EndpointInfo> endpoints;
    bool enumFails = false;
    bool probeFails = false;
    bool inUse = false;
    bool openFails = false;
    bool startFails = false;
    // The stream's first Start takes this long (a device that hangs).
    std::atomic<int> startStallMs{0};
    // Called on the capture thread as the stream hands over a packet and as
    // it is stopped: a test can hold the thread there.
    std::function<void()> beforeGetBuffer;
    std::function<void()> beforeStop;
    // Formats the endpoints accept; empty accepts every one.
    std::vector<PcmFormat> accepted;

    // What the input did.
    std::vector<PcmFormat> tried;
    std::vector<std::pair<std::string, double>> volumes;
    std::string openedId;
    PcmFormat openedFormat{};
    std::atomic<int> streamsOpen{0};
    std::atomic<bool> stopped{false};

    // Queues a packet for the capture stream; any thread.
    void Push(std::vector<uint8_t> bytes, bool silent = false) {
        std::lock_guard lock(m_);
        packets_.push_back(Packet{std::move(bytes), silent});
    }
    // Makes the stream fail at its next call; any thread.
    void FailStream() {
        std::lock_guard lock(m_);
        streamFailed_ = true;
    }
    size_t Pending() {
        std::lock_guard lock(m_);
        return packets_.size();
    }

    bool EnumCaptureEndpoints(std::vector<EndpointInfo>& out) override {
        out.clear();
        if (enumFails) return false;
        out = endpoints;
        return true;
    }
    bool ProbeEndpoint(const std::string&) override { return !probeFails; }
    bool SetSessionVolume(const std::string& id, double volume) override {
        volumes.emplace_back(id, volume);
        return true;
    }
    CaptureOpen OpenCapture(const std::string& id, const PcmFormat& format,
                            std::unique_ptr<ICaptureStream>& stream) override {
        tried.push_back(format);
        if (inUse) return CaptureOpen::DeviceInUse;
        if (openFails) return CaptureOpen::Failed;
        if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), format) == accepted.end())
            return CaptureOpen::UnsupportedFormat;
        openedId = id;
        openedFormat = format;
        stream = std::make_unique<Stream>(*this, format.BlockAlign());
        return CaptureOpen::Ok;
    }

private:
    class Stream final : public ICaptureStream {
    public:
        Stream(FakeEndpoints& owner, uint32_t align) : o_(owner), align_(align) { ++o_.streamsOpen; }
        ~Stream() override { --o_.streamsOpen; }
        bool Start() override {
            if (o_.startStallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o_.startStallMs));
            return !o_.startFails;
        }
        int64_t NextPacketSize() override {
            std::lock_guard lock(o_.m_);
            if (o_.streamFailed_) return -1;
            return o_.packets_.empty() ? 0 : int64_t(o_.packets_.front().bytes.size() / align_);
        }
        bool GetBuffer(const uint8_t*& data, uint32_t& frames, bool& silent) override {
            if (o_.beforeGetBuffer) o_.beforeGetBuffer();
            std::lock_guard lock(o_.m_);
            if (o_.streamFailed_ || o_.packets_.empty()) return false;
            current_ = std::move(o_.packets_.front());
            o_.packets_.pop_front();
            data = current_.bytes.data();
            frames = uint32_t(current_.bytes.size() / align_);
            silent = current_.silent;
            return true;
        }
        bool ReleaseBuffer(uint32_t) override { return true; }
        void Stop() override {
            if (o_.beforeStop) o_.beforeStop();
            o_.stopped = true;
        }

    private:
        FakeEndpoints& o_;
        uint32_t align_;
        Packet current_;
    };

    std::mutex m_;
    std::deque<Packet> packets_;
    bool streamFailed_ = false;
};

}  // namespace snd
