// Where the gateway sends a console's programme: one URL in the forms that
// source clients of streaming servers already use.
//
//   icecast://[USER[:PASSWORD]@]HOST[:PORT][/MOUNT]      Icecast 2 (HTTP PUT, else SOURCE)
//   icecast+tls://[USER[:PASSWORD]@]HOST[:PORT][/MOUNT]  the same over TLS, certificate checked
//   shoutcast://[:PASSWORD@]HOST[:PORT][/MOUNT]          Shoutcast v1 (ICY); PORT is the server's
//                                                        listener port, sources go to PORT + 1
//
// A Shoutcast server has one stream and no mount: a MOUNT there names where
// an Icecast's Shoutcast-compatible port puts the stream (its
// shoutcast-mount), so that the listener count is read from Icecast's
// statistics; without one it comes from Shoutcast's /7.html.
// USER defaults to "source", PORT to 8000. An empty PASSWORD or MOUNT means
// the console's own: its password, and "/ID.mp3" for its ID. USER and
// PASSWORD may be percent-encoded (%40 for "@", %3A for ":").
#pragma once
#include <cstdint>
#include <string>

namespace service {

struct UplinkUrl {
    enum class Kind { Icecast, Shoutcast };
    Kind kind = Kind::Icecast;
    bool tls = false;
    std::string host;
    uint16_t port = 8000;
    std::string user = "source";
    std::string password;  // "" for the console's
    std::string mount;     // "" for the console's (Shoutcast: none); else begins with "/"

    // The port the source connects to (Shoutcast's is one above the
    // listener port; libshout adds the one itself).
    uint16_t SourcePort() const { return kind == Kind::Shoutcast ? uint16_t(port + 1) : port; }
    // The URL again with the password left out, for logs and pages.
    std::string Printable() const;
    // Where listeners of `mount` tune in.
    std::string ListenUrl(const std::string& mount) const;
};

// Parses `text`; false with `why` set when it is not one of the forms above.
bool ParseUplinkUrl(const std::string& text, UplinkUrl& url, std::string& why);

}  // namespace service
