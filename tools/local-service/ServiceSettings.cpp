#include "ServiceSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace service {

namespace {

constexpr const char* kTemplate =
    "# Settings of the Tsubame DJ local service.\n"
    "[Uplink]\n"
    "# Where broadcasts go. Empty: the service's own Icecast on this machine.\n"
    "# icecast://USER:PASSWORD@HOST:PORT/MOUNT, icecast+tls://..., shoutcast://:PASSWORD@HOST:PORT\n"
    "# An empty password or mount means the console's password and /ID.mp3.\n"
    "URL=\n"
    "# Certificates that sign the server's certificate (icecast+tls); empty: the system's.\n"
    "CAFile=\n"
    "# After the uplink has been down this many seconds the broadcast ends.\n"
    "OutageLimitSeconds=300\n";

std::string Trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string DefaultSettingsPath() {
    const char* config = getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') base = config;
    else if (const char* home = getenv("HOME")) base = std::string(home) + "/.config";
    else base = ".";
    return base + "/Kumoyama/local-service.conf";
}

bool LoadServiceSettings(const std::string& path, ServiceSettings& settings, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!MakeFolders(path)) {
            why = "cannot make the folder of " + path + ": " + strerror(errno);
            return false;
        }
        int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created >= 0) {
            ssize_t length = ssize_t(strlen(kTemplate));
            bool written = write(created, kTemplate, size_t(length)) == length;
            close(created);
            if (!written) {
                why = "cannot write " + path;
                return false;
            }
        }
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        why = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    struct stat info {};
    // Only a file of its own is tightened (not /dev/null, say).
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077)) fchmod(fd, info.st_mode & 0700);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);

    std::istringstream lines(text);
    std::string line, section;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = Trim(line.substr(1, line.find(']') - 1));
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            why = path + ":" + std::to_string(number) + ": not KEY=VALUE";
            return false;
        }
        std::string key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
        if (section != "Uplink") continue;
        if (key == "URL") {
            settings.uplink = value;
        } else if (key == "CAFile") {
            settings.caFile = value;
        } else if (key == "OutageLimitSeconds") {
            char* end = nullptr;
            long seconds = strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || seconds < 1 || seconds > 86400) {
                why = path + ":" + std::to_string(number) + ": OutageLimitSeconds wants 1 to 86400";
                return false;
            }
            settings.outageLimitSeconds = int(seconds);
        }
    }
    return true;
}

}  // namespace service
