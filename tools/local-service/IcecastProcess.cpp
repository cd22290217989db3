#include "IcecastProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "Loopback.h"
#include "TextFunctions.h"

namespace service {

namespace {

constexpr const char* kShare = "/usr/share/icecast2";

// True when nothing listens on 127.0.0.1:port yet. Icecast would fail to
// bind a taken port, and the one already there must not pass for ours.
bool PortFree(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    close(fd);
    return free;
}

std::string RandomWord() {
    std::random_device device;
    const char letters[] = "abcdefghijkmnopqrstuvwxyz23456789";
    std::string word;
    for (int i = 0; i < 16; ++i) word += letters[device() % (sizeof letters - 1)];
    return word;
}

// The guardian: Icecast's parent. Ends Icecast when the service's end of
// `control` closes, or follows it when Icecast ends first; then removes the
// folder. Reports Icecast's pid through `report`.
[[noreturn]] void Guard(int control, int report, const std::string& program, const std::string& config,
                        const std::string& folder) {
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
    }
    // Out of the service's process group: a terminal's Ctrl-C reaches the
    // service, whose end then closes the pipe.
    setpgid(0, 0);
    pid_t icecast = fork();
    if (icecast == 0) {
        std::string out = folder + "/icecast.out";
        int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execl(program.c_str(), program.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (write(report, &icecast, sizeof icecast) != sizeof icecast) {
    }
    close(report);
    for (;;) {
        if (icecast < 0) break;
        int status = 0;
        if (waitpid(icecast, &status, WNOHANG) == icecast) {
            // Ended by itself: say why on the service's standard error.
            std::ifstream out(folder + "/icecast.out");
            std::string line;
            while (std::getline(out, line)) fprintf(stderr, "icecast2: %s\n", line.c_str());
            break;
        }
        pollfd entry{control, POLLIN, 0};
        if (poll(&entry, 1, 200) > 0) {
            char byte;
            if (read(control, &byte, 1) <= 0) {
                kill(icecast, SIGTERM);
                for (int i = 0; i < 50 && waitpid(icecast, &status, WNOHANG) != icecast; ++i) usleep(100000);
                kill(icecast, SIGKILL);
                waitpid(icecast, &status, 0);
                break;
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    _exit(0);
}

}  // namespace

std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

bool IcecastProcess::WriteConfig(const IcecastOptions& options) {
    bool root = geteuid() == 0;
    const std::string& sourcePassword = options.sourcePassword;
    std::string logs = folder_ + "/log";
    if (mkdir(logs.c_str(), 0755) != 0) return false;
    if (root) {
        // Icecast refuses to run as root: it becomes icecast2, which must be
        // able to reach the folder and write its logs.
        passwd* user = getpwnam("icecast2");
        group* team = getgrnam("icecast");
        if (!user || !team || chown(logs.c_str(), user->pw_uid, team->gr_gid) != 0) {
            fprintf(stderr, "local-service: the icecast2 user or icecast group is missing\n");
            return false;
        }
        chmod(folder_.c_str(), 0711);
    }
    std::string certificate;
    if (options.tlsPort) {
        // A copy in the folder, readable by the user Icecast becomes.
        certificate = folder_ + "/certificate.pem";
        std::error_code failed;
        std::filesystem::copy_file(options.certificate, certificate, failed);
        if (failed) return false;
        if (root) {
            passwd* user = getpwnam("icecast2");
            if (!user || chown(certificate.c_str(), user->pw_uid, 0) != 0) return false;
        }
        chmod(certificate.c_str(), 0600);
    }
    // A new listener gets about two seconds of the past at the console's
    // default 24 kbit/s (3,000 bytes a second), not Icecast's default of
    // 64 KB, which at that rate is some twenty seconds behind the live show.
    constexpr int kBurstBytes = 6000;
    std::ofstream conf(folder_ + "/icecast.xml");
    conf << "<icecast>\n"
         << "  <location>local</location>\n  <admin>root@localhost</admin>\n"
         << "  <hostname>127.0.0.1</hostname>\n"
         << "  <limits>\n    <clients>100</clients>\n    <sources>20</sources>\n"
         << "    <queue-size>524288</queue-size>\n    <client-timeout>30</client-timeout>\n"
         << "    <header-timeout>15</header-timeout>\n    <source-timeout>10</source-timeout>\n"
         << "    <burst-on-connect>1</burst-on-connect>\n    <burst-size>" << kBurstBytes << "</burst-size>\n  </limits>\n"
         << "  <authentication>\n    <source-password>" << XmlEscape(sourcePassword) << "</source-password>\n"
         << "    <relay-password>" << RandomWord() << "</relay-password>\n"
         << "    <admin-user>" << AdminUser() << "</admin-user>\n"
         << "    <admin-password>" << adminPassword_ << "</admin-password>\n  </authentication>\n"
         << "  <listen-socket>\n    <port>" << port_ << "</port>\n    <bind-address>127.0.0.1</bind-address>\n"
         << "  </listen-socket>\n";
    if (options.tlsPort)
        conf << "  <listen-socket>\n    <port>" << options.tlsPort << "</port>\n"
             << "    <bind-address>127.0.0.1</bind-address>\n    <ssl>1</ssl>\n  </listen-socket>\n";
    if (options.shoutcastPort)
        conf << "  <listen-socket>\n    <port>" << options.shoutcastPort << "</port>\n"
             << "    <bind-address>127.0.0.1</bind-address>\n"
             << "    <shoutcast-mount>" << XmlEscape(options.shoutcastMount) << "</shoutcast-mount>\n"
             << "  </listen-socket>\n";
    if (options.relayMasterPort)
        conf << "  <relay>\n    <server>127.0.0.1</server>\n    <port>" << options.relayMasterPort << "</port>\n"
             << "    <mount>" << XmlEscape(options.relayMount) << "</mount>\n"
             << "    <local-mount>" << XmlEscape(options.relayMount) << "</local-mount>\n"
             << "    <on-demand>0</on-demand>\n    <relay-shoutcast-metadata>0</relay-shoutcast-metadata>\n"
             << "  </relay>\n";
    if (options.utf8Texts) conf << "  <mount type=\"default\">\n    <charset>UTF-8</charset>\n  </mount>\n";
    conf << "  <fileserve>1</fileserve>\n"
         << "  <paths>\n    <basedir>" << kShare << "</basedir>\n    <logdir>" << XmlEscape(logs) << "</logdir>\n"
         << "    <webroot>" << kShare << "/web</webroot>\n    <adminroot>" << kShare << "/admin</adminroot>\n";
    if (!certificate.empty()) conf << "    <ssl-certificate>" << XmlEscape(certificate) << "</ssl-certificate>\n";
    conf << "  </paths>\n"
         << "  <logging>\n    <accesslog>access.log</accesslog>\n    <errorlog>error.log</errorlog>\n"
         << "    <loglevel>3</loglevel>\n  </logging>\n"
         << "  <security>\n    <chroot>0</chroot>\n";
    if (root) conf << "    <changeowner>\n      <user>icecast2</user>\n      <group>icecast</group>\n    </changeowner>\n";
    conf << "  </security>\n</icecast>\n";
    conf.close();
    return bool(conf);
}

bool IcecastProcess::Start(const IcecastOptions& options) {
    const uint16_t port = options.port;
    if (access(options.program.c_str(), X_OK) != 0) {
        fprintf(stderr, "local-service: %s is not installed\n", options.program.c_str());
        return false;
    }
    port_ = port ? port : FreeLoopbackPort();
    if (!PortFree(port_)) {
        fprintf(stderr, "local-service: port %u is taken; Icecast needs a free one (--icecast-port)\n",
                unsigned(port_));
        return false;
    }
    adminPassword_ = RandomWord();
    // A start in which Icecast crashed (see Launch) is tried again.
    Launched launched = Launched::kFailed;
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        launched = Launch(options);
        if (launched != Launched::kEnded) break;
        if (attempt < kStartAttempts) fprintf(stderr, "local-service: Icecast ended as it started; once more\n");
    }
    if (launched == Launched::kUp) return true;
    fprintf(stderr, "local-service: Icecast did not start on 127.0.0.1:%u\n", unsigned(port_));
    Stop();
    return false;
}

IcecastProcess::Launched IcecastProcess::Launch(const IcecastOptions& options) {
    char pattern[] = "/tmp/tsbdj-icecast-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "local-service: no temporary folder for Icecast: %s\n", strerror(errno));
        return Launched::kFailed;
    }
    folder_ = pattern;
    if (!WriteConfig(options)) {
        fprintf(stderr, "local-service: cannot write Icecast's configuration in %s\n", folder_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        return Launched::kFailed;
    }

    int control[2];
    int report[2];
    if (pipe2(control, O_CLOEXEC) != 0) return Launched::kFailed;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(control[0]);
        close(control[1]);
        return Launched::kFailed;
    }
    std::string config = folder_ + "/icecast.xml";
    guardianPid_ = fork();
    if (guardianPid_ == 0) {
        close(control[1]);
        close(report[0]);
        Guard(control[0], report[1], options.program, config, folder_);
    }
    close(control[0]);
    close(report[1]);
    control_ = control[1];
    if (guardianPid_ < 0) {
        close(report[0]);
        Stop();
        return Launched::kFailed;
    }
    pid_t pid = -1;
    if (read(report[0], &pid, sizeof pid) != sizeof pid) pid = -1;
    close(report[0]);
    icecastPid_ = pid;

    // Icecast 2.4 listens before its statistics thread has set up its
    // counters, and a connection it accepts before then can make that
    // thread add a counter without a value and crash; a busy machine
    // delays the thread that long. Nothing outside tells when the thread
    // has run, so Icecast is up once its statistics list the last counter
    // the thread sets up: every event queued before that one has been
    // handled by then. Ended: the guardian has gone (Icecast crashed, or
    // exited because the port is taken); given up after 10 seconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        int status = 0;
        if (waitpid(guardianPid_, &status, WNOHANG) == guardianPid_) {
            guardianPid_ = -1;
            icecastPid_ = -1;
            close(control_);
            control_ = -1;
            return Launched::kEnded;
        }
        if (StatisticsAreSetUp()) return Launched::kUp;
        usleep(20000);
    } while (std::chrono::steady_clock::now() < limit);
    Stop();
    return Launched::kFailed;
}

bool IcecastProcess::StatisticsAreSetUp() const {
    int fd = ConnectLoopback(port_);
    if (fd < 0) return false;
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string user = AdminUser() + ":" + adminPassword_;
    std::string credential(size_t(net::Base64Length(uint32_t(user.size()), 0)), '\0');
    credential.resize(
        net::Base64Encode(reinterpret_cast<const uint8_t*>(user.data()), uint32_t(user.size()), credential.data(), 0));
    std::string request = "GET /admin/stats HTTP/1.0\r\nAuthorization: Basic " + credential + "\r\n\r\n";
    std::string reply;
    if (SendAll(fd, request.data(), request.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, size_t(n));
    }
    close(fd);
    return reply.find("<listener_connections>") != std::string::npos;
}

void IcecastProcess::Stop() {
    if (control_ >= 0) close(control_);
    control_ = -1;
    if (guardianPid_ > 0) {
        int status = 0;
        waitpid(guardianPid_, &status, 0);
    }
    guardianPid_ = -1;
    icecastPid_ = -1;
}

}  // namespace service
