// The local service's streaming side: the SOURCE requests of the console.
//   "/ID.rnx"  the probe: answered with the programme offset configured for
//              the mount (0 unless --programme-offset names it) and a space;
//   "/ID.mp3"  the source login: its head and then its bytes relayed to our
//              Icecast as a source for mount "/ID.mp3", which checks the
//              credentials; Icecast's answer goes back to the console;
//   "/ID.nln"  the listener query: the listener count of "/ID.mp3" from
//              Icecast's statistics, then the connection closes.
// With an uplink configured, the gateway (Gateway.h) takes the place of our
// Icecast for all three.
// Each request runs on the connection's own thread.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "Gateway.h"
#include "IcecastProcess.h"
#include "Service.h"

namespace service {

class StreamSide {
public:
    // `icecast` may be one that failed to start: source logins and listener
    // queries are then answered with 503.
    StreamSide(const IcecastProcess& icecast, bool icecastUp, std::map<std::string, long> offsets)
        : icecast_(icecast), icecastUp_(icecastUp), offsets_(std::move(offsets)) {}
    // The same relaying through `gateway` to the DJ's server instead.
    StreamSide(Gateway& gateway, const IcecastProcess& unused, std::map<std::string, long> offsets)
        : icecast_(unused), icecastUp_(false), gateway_(&gateway), offsets_(std::move(offsets)) {}

    Outcome Answer(Request& request);

    // The listener count of `mount` in the statistics XML of Icecast's
    // administration pages; 0 when the mount is not there.
    static long ListenersOf(const std::string& statsXml, const std::string& mount);

private:
    Outcome Probe(Request& request, const std::string& id);
    Outcome Relay(Request& request);
    Outcome Listeners(Request& request, const std::string& id);
    // The body of an administration page, or "" when Icecast does not answer.
    std::string AdminPage(const std::string& path);

    const IcecastProcess& icecast_;
    bool icecastUp_;
    Gateway* gateway_ = nullptr;
    std::map<std::string, long> offsets_;
};

}  // namespace service
