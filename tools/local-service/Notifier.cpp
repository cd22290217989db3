/*
 * Shows a desktop notification by calling Notify on the freedesktop notification service, over a
 * private libdbus connection to the session bus. SessionBusAddress finds the bus and Notify hands
 * the call to a detached thread. Send then does the blocking round trip and returns its outcome,
 * which goes to the log callback.
 */
#include "Notifier.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

namespace service {

namespace {

// Sends one Notify call and waits up to 2 s for its answer; "" or the
// reason it failed.
std::string Send(const std::string& address, const std::string& summary, const std::string& body) {
    // Connections are opened from several detached threads, so libdbus's thread support is
    // switched on before anything else.
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    std::string failure;
    // A private connection must register with the bus (its Hello) before it can send. Private
    // connections are also closed before they are unreferenced, as libdbus requires.
    if (!bus || !dbus_bus_register(bus, &error)) {
        failure = error.message ? error.message : "cannot reach the session bus";
        dbus_error_free(&error);
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
        return failure;
    }
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
    const char* app = "Tsubame DJ";
    const char* icon = "tsbdj";
    const char* summaryText = summary.c_str();
    const char* bodyText = body.c_str();
    // Notify's arguments go in this order: application name, replaces id (0 asks for a new
    // notification), icon, summary, body, an empty action list, an empty hint dictionary, and an
    // expiry of -1, which leaves it to the server.
    dbus_uint32_t replaces = 0;
    dbus_int32_t timeout = -1;
    DBusMessageIter args, actions, hints;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summaryText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyText);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
    dbus_message_iter_close_container(&args, &actions);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    dbus_message_iter_close_container(&args, &hints);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, &error);
    if (!reply) failure = error.message ? error.message : "no answer";
    dbus_error_free(&error);
    if (reply) dbus_message_unref(reply);
    dbus_message_unref(call);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return failure;
}

}  // namespace

std::string Notifier::SessionBusAddress() {
    // The environment's address wins. The runtime folder's bus is used only when that path exists
    // and is a socket.
    if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
    }
    return "";
}

void Notifier::Notify(const std::string& summary, const std::string& body) {
    std::string address = SessionBusAddress();
    if (address.empty()) {
        log_("notification not shown (no session bus): " + summary);
        return;
    }
    // The lambda copies the texts and the log callback, so the detached thread needs nothing of
    // this Notifier after Notify returns.
    std::thread([address, summary, body, log = log_] {
        std::string failure = Send(address, summary, body);
        log(failure.empty() ? "notification shown: " + summary
                            : "notification not shown (" + failure + "): " + summary);
    }).detach();
}

}  // namespace service
