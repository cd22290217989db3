// The endpoint back-end on a PulseAudio server: the server's sources are the
// capture endpoints, named by their descriptions; a sink's monitor source
// (the desktop's own sound) has the unknown form factor 10.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "EndpointBackend.h"

namespace snd {

class PulseConnection;

class PulseEndpoints final : public IEndpointSystem {
public:
    // Connects to `server` (empty: the client library's default). Null when
    // no server answers within `timeoutMs`.
    static std::unique_ptr<PulseEndpoints> Connect(const std::string& server, int timeoutMs = 2000);
    ~PulseEndpoints() override;

    bool EnumCaptureEndpoints(std::vector<EndpointInfo>& out) override;
    bool ProbeEndpoint(const std::string& id) override;
    bool SetSessionVolume(const std::string& id, double volume) override;
    CaptureOpen OpenCapture(const std::string& id, const PcmFormat& format,
                            std::unique_ptr<ICaptureStream>& stream) override;

    // The form factor a source's "device.form_factor" value maps onto:
    // microphone and webcam 4, headset 5, handset 6, any other value 2, no
    // value (null) 4.
    static int FormFactorOf(const char* property);

private:
    explicit PulseEndpoints(std::shared_ptr<PulseConnection> connection);
    std::shared_ptr<PulseConnection> connection_;
    std::map<std::string, double> volumes_;
};

}  // namespace snd
