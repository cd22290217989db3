// The local service's own Icecast 2: Debian's icecast2 on a loopback port,
// with a configuration written into a fresh temporary folder. A small
// guardian process is Icecast's parent: it ends Icecast and removes the
// folder when the service closes its end of a pipe, which happens however
// the service ends (even by SIGKILL), or when Icecast ends by itself.
//
// Start and Stop run on the service's main thread before and after it
// serves; the accessors are safe from any thread once Start has returned.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace service {

// What an Icecast is to be. The service's own needs only the port and the
// source password; the tests start "remote" servers with the rest.
struct IcecastOptions {
    uint16_t port = 0;  // 0 picks a free port
    std::string sourcePassword;
    // A second listen socket that speaks only TLS, with the certificate and
    // its key in one PEM file. Both 0/"" for none.
    uint16_t tlsPort = 0;
    std::string certificate;
    // A Shoutcast-compatible listen socket on shoutcastPort, which takes ICY
    // sources on shoutcastPort + 1 for this mount. 0 for none.
    uint16_t shoutcastPort = 0;
    std::string shoutcastMount;
    // Relays `relayMount` of the Icecast on 127.0.0.1:relayMasterPort under
    // the same mount name. 0 for none.
    uint16_t relayMasterPort = 0;
    std::string relayMount;
    // Stream texts (ice-name and the like) read as UTF-8; Icecast 2.4
    // otherwise takes them for ISO-8859-1.
    bool utf8Texts = false;
    // The program run as `program -c <configuration>`: Debian's Icecast, or
    // a stand-in of the tests.
    std::string program = "/usr/bin/icecast2";
};

class IcecastProcess {
public:
    IcecastProcess() = default;
    ~IcecastProcess() { Stop(); }
    IcecastProcess(const IcecastProcess&) = delete;
    IcecastProcess& operator=(const IcecastProcess&) = delete;

    // Starts Icecast on 127.0.0.1:`port` (0 picks a free port) accepting
    // `sourcePassword` for every mount, and waits until it has set up its
    // statistics; a start in which Icecast crashes is tried again (three
    // times in all). False, with the reason on standard error, when it does
    // not come up within 10 seconds. As root the configuration hands the
    // process to the icecast2 user, which Icecast requires.
    bool Start(uint16_t port, const std::string& sourcePassword) {
        IcecastOptions options;
        options.port = port;
        options.sourcePassword = sourcePassword;
        return Start(options);
    }
    // The same with every option; the TLS and Shoutcast ports must be free
    // (they are not picked).
    bool Start(const IcecastOptions& options);
    // Ends Icecast and waits for the guardian; nothing when not started.
    void Stop();

    uint16_t Port() const { return port_; }
    pid_t Pid() const { return icecastPid_; }
    // Credentials of the administration pages (statistics).
    std::string AdminUser() const { return "admin"; }
    std::string AdminPassword() const { return adminPassword_; }
    std::string Folder() const { return folder_; }

private:
    static constexpr int kStartAttempts = 3;
    enum class Launched { kUp, kEnded, kFailed };

    bool WriteConfig(const IcecastOptions& options);
    // One start in a fresh folder: up, ended by itself (the folder gone
    // with it), or failed and stopped.
    Launched Launch(const IcecastOptions& options);
    bool StatisticsAreSetUp() const;

    uint16_t port_ = 0;
    pid_t guardianPid_ = -1;
    pid_t icecastPid_ = -1;
    int control_ = -1;  // write end; closing it ends Icecast
    std::string folder_;
    std::string adminPassword_;
};

// The text with &, <, >, " and ' written as XML entities.
std::string XmlEscape(const std::string& text);

}  // namespace service
