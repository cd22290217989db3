// The local service's own settings file: INI, beside the console's
// (`$XDG_CONFIG_HOME/Kumoyama/local-service.conf`, by default under
// ~/.config). It may hold the uplink's password, so it is created readable
// by its owner only, and one that others can read is made so.
//
//   [Uplink]
//   URL=icecast://source:PASSWORD@radio.example.org:8000/live.mp3
//   CAFile=/path/to/ca.pem        certificates that sign the server's (TLS)
//   OutageLimitSeconds=300        an uplink down this long ends the broadcast
//
// Read once at start on the main thread.
#pragma once
#include <string>

namespace service {

struct ServiceSettings {
    std::string uplink;   // "" for none: the service's own Icecast
    std::string caFile;   // "" for the system's certificates
    int outageLimitSeconds = 300;
};

// The default place of the file.
std::string DefaultSettingsPath();

// Reads `path`, creating it (mode 0600, with every key present and
// explained) when it is missing. False with `why` set when the file cannot
// be read or created, or holds a value that is not understood; `settings`
// then keeps what was read before the fault.
bool LoadServiceSettings(const std::string& path, ServiceSettings& settings, std::string& why);

}  // namespace service
