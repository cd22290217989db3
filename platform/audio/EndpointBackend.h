// The endpoint back-end of the sound input: the sound server's capture
// endpoints, shared capture streams on them and the capture session's
// volume. The real one speaks to a PulseAudio server (PulseEndpoints.h);
// FakeEndpoints.h stands in for endpoints the test machine cannot offer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SoundTypes.h"

namespace snd {

struct EndpointInfo {
    std::string id;         // the server's name for the endpoint
    std::string name;       // what the device list shows
    bool nameReadable = true;
    int formFactor = kFormFactorMicrophone;  // -1 when it cannot be read
    int channels = 0;                        // the endpoint's own channel count; 0 when not known
};

enum class CaptureOpen { Ok, UnsupportedFormat, DeviceInUse, Failed };

// One shared capture stream. Created by IEndpointSystem::OpenCapture on the
// user-interface thread; every call below is made on the capture thread
// only, and the stream is destroyed on that thread too, unless the stream
// pushes (see StartPushing).
class ICaptureStream {
public:
    virtual ~ICaptureStream() = default;
    // Whether the stream can hand its packets over itself (StartPushing).
    virtual bool Pushes() const { return false; }
    // Starts delivery and hands each packet to `take` on the stream's own
    // thread the moment the server delivers it (a packet with no sound is
    // left out): no thread of the caller waits or wakes for it. False when
    // the stream cannot start. Then Stop and the destructor are called on
    // the user-interface thread; once Stop returns, `take` is not called
    // again.
    using PacketSink = std::function<void(const uint8_t* data, uint32_t frames)>;
    virtual bool StartPushing(const PacketSink& take) {
        (void)take;
        return false;
    }
    // Off air only the input's level is wanted. A stream that pushes may then
    // stop the sound and hand over only the server's peaks instead: `levels`
    // gets, on the stream's own thread and about every 50 ms, the largest
    // magnitude (0 to 32768, full scale at 32768) of each of the `channels`
    // given to PrepareLevels since the last call; for one channel both are
    // that channel's.
    using LevelSink = std::function<void(uint16_t left, uint16_t right)>;
    // Makes ready what StartLevelsOnly needs, waiting for the server if it
    // must (user-interface thread, once after StartPushing). False when the
    // stream cannot hand over levels.
    virtual bool PrepareLevels(uint8_t channels) {
        (void)channels;
        return false;
    }
    // Never waits for the server. False when it cannot: the sound flows on.
    // Once true is returned, `take` gets nothing until ResumeSound, and once
    // ResumeSound or Stop returns, `levels` is not called again.
    // User-interface thread.
    virtual bool StartLevelsOnly(const LevelSink& levels) {
        (void)levels;
        return false;
    }
    // The sound flows to `take` again; what the server captured while only
    // the levels flowed is not handed over. Never waits for the server.
    // User-interface thread.
    virtual void ResumeSound() {}
    // Starts delivery. False when the stream cannot start.
    virtual bool Start() = 0;
    // Frames in the next packet, 0 when nothing waits, -1 when the stream
    // has failed. Never blocks.
    virtual int64_t NextPacketSize() = 0;
    // The next packet: `data` stays valid until ReleaseBuffer. `silent` says
    // the packet holds no sound (its data may be null). False on failure.
    virtual bool GetBuffer(const uint8_t*& data, uint32_t& frames, bool& silent) = 0;
    virtual bool ReleaseBuffer(uint32_t frames) = 0;
    virtual void Stop() = 0;
    // Waits until the server has delivered a packet since the last wait, or
    // `maxMs` have passed. False when the stream cannot tell: the caller
    // then paces itself.
    virtual bool WaitForPacket(uint32_t maxMs) {
        (void)maxMs;
        return false;
    }
};

class IEndpointSystem {
public:
    virtual ~IEndpointSystem() = default;
    // The active capture endpoints in the server's order. False when the
    // server cannot be asked. User-interface thread.
    virtual bool EnumCaptureEndpoints(std::vector<EndpointInfo>& out) = 0;
    // Whether the endpoint can still be activated and tells its own mix
    // format. User-interface thread.
    virtual bool ProbeEndpoint(const std::string& id) = 0;
    // The volume (0 to 1, a linear factor) that capture streams opened on the
    // endpoint from now on get. False when it cannot be kept.
    virtual bool SetSessionVolume(const std::string& id, double volume) = 0;
    // Opens a shared capture stream on the endpoint in `format`, not yet
    // started. UnsupportedFormat when the endpoint refuses the format,
    // DeviceInUse when it is busy or no longer there. User-interface thread.
    virtual CaptureOpen OpenCapture(const std::string& id, const PcmFormat& format,
                                    std::unique_ptr<ICaptureStream>& stream) = 0;
};

}  // namespace snd
