// The gateway: the console's source connections relayed to the DJ's own
// server through libshout. The console's connection is local and stays up
// while the uplink comes and goes:
//   - the probe logs in to the server and out again, so that the console's
//     login fails at once (its own "cannot connect" path) when the server
//     refuses the password or the mount, or cannot be reached;
//   - the source connection's frames go to the server whole; when the
//     uplink fails they are dropped (the console's recording keeps the
//     whole programme) while the gateway reconnects, after 250 ms, then
//     500 ms, then every second; it resumes with the next whole frame, at
//     the live edge;
//   - the DJ is told of each loss and return (desktop notification and the
//     log), and the status page shows every relay;
//   - an uplink down longer than the outage limit ends the console's
//     connection, which the console reports as a lost connection.
// Each relay runs on its console connection's thread; the status and the
// listener counts are read from any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Notifier.h"
#include "RemoteStats.h"
#include "Service.h"
#include "UplinkConnection.h"
#include "UplinkUrl.h"

namespace service {

struct GatewayOptions {
    UplinkUrl url;
    std::string caFile;
    int outageLimitSeconds = 300;
    int loginTimeoutMs = 1500;  // the probe's check; the console gives up later
};

class Gateway {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFirstRetryMs = 250;
    static constexpr int kRetryCapMs = 1000;
    static constexpr int kConnectTimeoutMs = 5000;
    // Frames are dropped, not queued, while this much waits for a slow
    // uplink: the listeners stay near the live edge.
    static constexpr size_t kMaxQueued = 64 * 1024;
    // An uplink that takes nothing for this long has failed.
    static constexpr int kStallMs = 10000;

    Gateway(GatewayOptions options, std::function<void(const std::string&)> log);

    // The probe of programme `id`: "" when the server accepts the source,
    // else the reason it does not, which goes to the log too.
    std::string CheckLogin(const Request& probe, const std::string& id);
    // The source connection of programme `id`, relayed until the console
    // ends it or the outage limit does.
    Outcome Relay(Request& request, const std::string& id);
    // The listener count of `id` on the server: the last one read, 0 before
    // the first.
    long Listeners(const std::string& id) const;
    // The status page (HTML).
    std::string StatusPage() const;

    const GatewayOptions& Options() const { return options_; }
    // The mount and password that programme `id` uses on the server.
    std::string MountFor(const std::string& id) const;
    std::string PasswordFor(const Request& request) const;

    // The console's ice- texts are CP932; servers want UTF-8.
    static std::string ToUtf8(const std::string& cp932);
    // The stream information of a probe or login head.
    StreamInfo InfoFrom(const Request& request, const std::string& id) const;

private:
    struct Relayed {
        std::string id, mount, peer;
        std::string state;  // what the status page shows
        time_t since = 0;
        uint64_t bytesIn = 0, bytesSent = 0, bytesDropped = 0;
        int reconnects = 0;
        double lastOutageSeconds = 0;
        bool down = true;                 // not sending to the server now
        Clock::time_point downSince = Clock::now();
        std::string lastError;
    };
    class Run;

    std::string TryLogin(const Request& probe, const std::string& id);
    std::shared_ptr<Relayed> Register(const std::string& id, const std::string& mount, const std::string& peer);
    void Unregister(const std::shared_ptr<Relayed>& relayed);
    std::string StatsMount(const std::string& mount) const;

    GatewayOptions options_;
    std::function<void(const std::string&)> log_;
    Notifier notifier_;
    RemoteStats stats_;
    mutable std::mutex mutex_;
    std::map<Relayed*, std::shared_ptr<Relayed>> relays_;
    std::map<std::string, std::shared_ptr<Relayed>> finished_;  // the last of each id, for the page
};

}  // namespace service
