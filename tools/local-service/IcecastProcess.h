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

class IcecastProcess {
public:
    IcecastProcess() = default;
    ~IcecastProcess() { Stop(); }
    IcecastProcess(const IcecastProcess&) = delete;
    IcecastProcess& operator=(const IcecastProcess&) = delete;

    // Starts Icecast on 127.0.0.1:`port` (0 picks a free port) accepting
    // `sourcePassword` for every mount, and waits until it accepts
    // connections. False, with the reason on standard error, when it does
    // not come up within 10 seconds. As root the configuration hands the
    // process to the icecast2 user, which Icecast requires.
    bool Start(uint16_t port, const std::string& sourcePassword);
    // Ends Icecast and waits for the guardian; nothing when not started.
    void Stop();

    uint16_t Port() const { return port_; }
    pid_t Pid() const { return icecastPid_; }
    // Credentials of the administration pages (statistics).
    std::string AdminUser() const { return "admin"; }
    std::string AdminPassword() const { return adminPassword_; }
    std::string Folder() const { return folder_; }

private:
    bool WriteConfig(const std::string& sourcePassword);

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
