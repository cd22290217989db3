// Tells the DJ at the desktop: a notification through the freedesktop
// notification service on the session bus, where there is one (the bus of
// $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). Without a bus, or
// when nobody answers, the log line the caller writes anyway is all there
// is. Each notification is sent on a short-lived thread of its own, so a
// slow bus holds up nobody. Any thread.
#pragma once
#include <functional>
#include <string>

namespace service {

class Notifier {
public:
    // `log` receives a line about each notification's fate.
    explicit Notifier(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    void Notify(const std::string& summary, const std::string& body);

    // The session bus's address, or "" when there is none.
    static std::string SessionBusAddress();

private:
    std::function<void(const std::string&)> log_;
};

}  // namespace service
