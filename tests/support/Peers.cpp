/*
 * Starts and drives the loopback peers the network tests talk to: child processes whose standard
 * output is gathered by a reader thread, an in-process server that hands each accepted connection
 * to a script on its own thread, a port whose connects go unanswered, a private D-Bus bus with a
 * notification owner, and spawn-and-wait helpers. ChildProcess underlies LocalService, Nginx and
 * SessionBus. Start spawns the child with its stdout on a pipe, Drain appends to output_ under
 * mutex_ and signals arrived_, ReadLine consumes from unread_, and Stop reaps the child before
 * joining the reader. The socket helpers poll against a steady-clock deadline, so a silent peer
 * cannot hold a test past its timeout.
 */
#include "Peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include <dbus/dbus.h>

#include "Loopback.h"

extern char** environ;

namespace peers {

namespace {

// Steady-clock milliseconds; only differences between readings mean anything, and the deadlines
// below use nothing else.
int64_t Millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int Listen(uint16_t* port) {
    uint16_t wanted = *port;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // SO_REUSEADDR lets a fixed port still in TIME_WAIT from an earlier connection be bound again.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(wanted);
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 16) != 0) {
        close(fd);
        *port = 0;
        return -1;
    }
    socklen_t length = sizeof where;
    // Only getsockname reveals the kernel's choice when port 0 was asked for.
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    *port = ntohs(where.sin_port);
    return fd;
}

}  // namespace

uint16_t FreePort() { return service::FreeLoopbackPort(); }

bool WaitForPort(uint16_t port, int timeoutMs) { return service::WaitForLoopbackPort(port, timeoutMs); }

bool SendText(int fd, const std::string& text) { return service::SendAll(fd, text.data(), text.size()); }

// Returns on end of file and on a read error alike.
void ReadUntilClosed(int fd) {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Each poll waits only for what is left of one deadline, so a peer that trickles bytes still
// cannot stretch the call past timeoutMs. A time-out, error or close ends the loop with what has
// come so far.
std::string ReadHead(int fd, int timeoutMs) {
    std::string head;
    int64_t end = Millis() + timeoutMs;
    // Either blank-line form ends the head. Whole recv chunks are appended, so bytes after the
    // head may already be in the result.
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        int64_t left = end - Millis();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, size_t(n));
    }
    return head;
}

// The body length comes from the first "Content-Length: " text, parsed with atol. For example, a
// blank line at offset 120 and a length of 30 give want = 120 + 4 + 30 = 154 bytes.
std::string ReadRequest(int fd, int timeoutMs) {
    std::string request = ReadHead(fd, timeoutMs);
    size_t at = request.find("Content-Length: ");
    size_t end = request.find("\r\n\r\n");
    // Without that header or a CRLF blank line, what ReadHead returned is passed back unchanged.
    if (at == std::string::npos || end == std::string::npos) return request;
    size_t want = end + 4 + size_t(atol(request.c_str() + at + 16));
    // A second deadline of timeoutMs starts here, so the whole call can take up to about twice
    // timeoutMs.
    int64_t stop = Millis() + timeoutMs;
    while (request.size() < want && Millis() < stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(stop - Millis())) <= 0) break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
    }
    return request;
}

// Stop comes first so one object never runs two children or two reader threads; output_ is kept
// across starts.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& errorFile) {
    Stop();
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except for the descriptor that dup2 places
    // on 1, which is the only copy that survives exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn does no PATH search, so argv[0] must be a path.
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end at once, so the read end reports end of file once every
    // process holding the child's stdout has closed it.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Earlier output stays in the buffer but counts as read, so ReadLine begins with this
        // child's first line.
        unread_ = output_.size();
        ended_ = false;
    }
    stopping_ = false;
    reader_ = std::thread(&ChildProcess::Drain, this, pipeFds[0]);
    return true;
}

// The reader thread: everything the child writes goes into output_ at once.
// It ends with the output, or, once Stop has reaped the child, as soon as
// nothing more comes (a grandchild may still hold the pipe open).
void ChildProcess::Drain(int fd) {
    // stopBy is set two seconds after stopping_ is first seen; past it, reading ends even while
    // data keeps arriving.
    int64_t stopBy = 0;
    for (;;) {
        if (stopping_ && !stopBy) stopBy = Millis() + 2000;
        if (stopBy && Millis() > stopBy) break;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, 50);
        // A signal that interrupts poll is not an end, so the loop retries.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) {
            // After Stop has reaped the child, 50 ms without data ends the reader, even if a
            // grandchild still holds the pipe.
            if (stopping_) break;
            continue;
        }
        char buffer[16384];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            output_.append(buffer, size_t(n));
        }
        // The notify comes after the lock is released, so a woken ReadLine can take mutex_ at
        // once.
        arrived_.notify_all();
    }
    close(fd);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // ended_ lets a waiting ReadLine return at once instead of sitting out its whole timeout.
        ended_ = true;
    }
    arrived_.notify_all();
}

// Waits until a line feed lies at or after unread_, or until the output has ended. On time-out or
// end without a full line it returns "" and leaves any partial line unread. For example, output
// "a\nb" with unread_ 0 gives "a" and sets unread_ to 2; the next call then waits for the line
// feed after b.
std::string ChildProcess::ReadLine(int timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    auto complete = [this] { return output_.find('\n', unread_) != std::string::npos || ended_; };
    // A negative timeout is clamped to zero, which makes the call a check that does not block.
    arrived_.wait_for(hold, std::chrono::milliseconds(std::max(timeoutMs, 0)), complete);
    size_t lf = output_.find('\n', unread_);
    if (lf == std::string::npos) return "";
    std::string line = output_.substr(unread_, lf - unread_);
    unread_ = lf + 1;
    return line;
}

// Each line read is consumed whether or not it matches; an empty result from a time-out just loops
// until the deadline.
bool ChildProcess::WaitForLine(const std::string& text, int timeoutMs) {
    int64_t end = Millis() + timeoutMs;
    while (Millis() < end) {
        std::string line = ReadLine(int(end - Millis()));
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string ChildProcess::Output() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return output_;
}

// Sends SIGTERM, then checks waitpid every 10 ms; after 5 s it sends SIGKILL and reaps with a
// blocking wait. stopping_ is set only after reaping, so Drain's quiet-pipe exit applies only once
// the child is gone.
void ChildProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int64_t end = Millis() + 5000;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Millis() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
        pid_ = -1;
    }
    if (reader_.joinable()) {
        stopping_ = true;
        reader_.join();
    }
}

// Both the web side and Icecast are asked for port 0, and the first stdout line tells which web
// port was bound. port_ stays 0 if spawning fails or that line does not come within ReadLine's
// default wait.
LocalService::LocalService(const std::string& root, const std::vector<std::string>& extraArgs,
                           const std::string& errorFile) {
    std::vector<std::string> argv = {std::string(TSBDJ_BIN_DIR) + "/local-service", "--listen", "127.0.0.1:0",
                                     "--root", root, "--icecast-port", "0", "--exit-with-parent"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    // Not the user's settings file: an uplink configured there would send
    // the tests' programmes to the DJ's real server.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--settings") == extraArgs.end())
        argv.insert(argv.end(), {"--settings", "/dev/null"});
    if (!process_.Start(argv, errorFile)) return;
    const std::string listening = "listening on 127.0.0.1:";
    std::string line = process_.ReadLine();
    size_t at = line.find(listening);
    if (at == std::string::npos) return;
    // atoi stops at the first non-digit, so any text after the port number is ignored.
    port_ = uint16_t(atoi(line.c_str() + at + listening.size()));
}

// Scans the whole output every 20 ms. It succeeds only when both the port and the pid parse; a
// "not running" line or the deadline gives false.
bool LocalService::WaitForIcecast(int timeoutMs) {
    if (icecastPort_) return true;
    if (!Ok()) return false;
    // The line after the listening one says whether Icecast came up. It is
    // looked for in the whole output, which Log may have read past.
    const std::string up = "icecast on 127.0.0.1:", down = "icecast not running";
    int64_t end = Millis() + timeoutMs;
    for (;;) {
        std::string output = process_.Output();
        size_t at = output.find(up);
        // Requiring a line feed after the match avoids parsing a line that is still being written.
        if (at != std::string::npos && output.find('\n', at) != std::string::npos) {
            icecastPort_ = uint16_t(atoi(output.c_str() + at + up.size()));
            // The pid is searched for from the port's position onward, so an earlier "(pid " is
            // never taken.
            size_t pid = output.find("(pid ", at);
            if (pid != std::string::npos) icecastPid_ = atoi(output.c_str() + pid + 5);
            return icecastPort_ != 0 && icecastPid_ > 0;
        }
        if (output.find(down) != std::string::npos || Millis() > end) return false;
        usleep(20000);
    }
}

// Each ReadLine waits up to waitMs, and the loop ends at the first call that returns "": a quiet
// spell of waitMs, the end of output, or an empty line.
std::string LocalService::Log(int waitMs) {
    while (!process_.ReadLine(waitMs).empty()) {
    }
    return process_.Output();
}

// Makes the www and temp folders and writes a configuration that keeps every file nginx writes
// inside folder. nginx runs in the foreground with no master process, so ChildProcess can stop it.
// ok_ becomes true only once the port accepts connections.
Nginx::Nginx(const std::string& folder, const std::string& extraConfig) : folder_(folder) {
    mkdir((folder + "/www").c_str(), 0755);
    mkdir((folder + "/temp").c_str(), 0755);
    port_ = FreePort();
    std::ofstream conf(folder + "/nginx.conf");
    conf << "daemon off;\nmaster_process off;\nuser root;\nworker_processes 1;\n"
         << "pid " << folder << "/nginx.pid;\nerror_log " << folder << "/error.log;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log " << folder << "/access.log;\n"
         << "  client_body_temp_path " << folder << "/temp/body;\n"
         << "  proxy_temp_path " << folder << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << folder << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << folder << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << folder << "/temp/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << folder << "/www;\n"
         << extraConfig << "\n  }\n}\n";
    conf.close();
    // -e puts nginx's startup error log in the folder too; standard error goes to stderr.log.
    if (!process_.Start({"/usr/sbin/nginx", "-p", folder, "-c", folder + "/nginx.conf", "-e", folder + "/error.log"},
                        folder + "/stderr.log"))
        return;
    ok_ = WaitForPort(port_);
}

// Listen rewrites port_ to the bound port or 0. The loop thread starts either way and returns at
// once when listener_ is -1.
ScriptedServer::ScriptedServer(Script script, uint16_t port) : script_(std::move(script)), port_(port) {
    listener_ = Listen(&port_);
    thread_ = std::thread(&ScriptedServer::Loop, this);
}

// The accept loop sees stopping_ within one 100 ms poll. It is joined before the listener closes
// and before workers_, which only it appends to, is walked. Destruction therefore waits until
// every script has returned.
ScriptedServer::~ScriptedServer() {
    stopping_ = true;
    thread_.join();
    if (listener_ >= 0) close(listener_);
    for (auto& w : workers_) w.join();
}

void ScriptedServer::Loop() {
    while (!stopping_ && listener_ >= 0) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The index counts arrivals from 0 and is handed to the script, so a script can behave
        // differently per connection.
        int index = connections_++;
        workers_.emplace_back([this, fd, index] {
            script_(fd, index);
            close(fd);
        });
    }
}

// Returns a copy, so the caller can use it while scripts keep recording.
std::vector<std::string> ScriptedServer::Requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

void ScriptedServer::Record(const std::string& head) {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(head);
}

// Binds to port 0 with a backlog of 0 and connects once from its own socket without ever
// accepting, relying on that connection to fill the queue. Port stays 0 on any failure.
UnansweredPort::UnansweredPort() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return;
    uint16_t port = ntohs(where.sin_port);
    filler_ = service::ConnectLoopback(port);
    if (filler_ < 0) return;
    // A trial: a connect that is answered within a second means the queue
    // is not full after all.
    int trial = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool answered = true;
    // A non-blocking connect either succeeds at once or returns EINPROGRESS while the handshake is
    // pending. poll returning nonzero within a second means the port answered; only a timeout of 0
    // counts as no answer. If the trial socket cannot be made, answered stays true.
    if (trial >= 0 && (connect(trial, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 || errno == EINPROGRESS)) {
        pollfd p{trial, POLLOUT, 0};
        answered = poll(&p, 1, 1000) != 0;
    }
    if (trial >= 0) close(trial);
    // port_ is set only when the trial got no answer, so a nonzero Port() means the dropping was
    // seen to work.
    if (!answered) port_ = port;
}

UnansweredPort::~UnansweredPort() {
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
}

// --print-address=1 makes dbus-daemon print its address on stdout, and that first line becomes
// address_. address_ stays empty, and Ok false, if spawning fails or no line comes.
SessionBus::SessionBus(const std::string& folder) {
    if (!process_.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                         "--address=unix:path=" + folder + "/bus"},
                        folder + "/dbus.err"))
        return;
    address_ = process_.ReadLine();
}

// Opens a private connection, registers it, and must become primary owner of the name without
// queuing. On any failure the connection is closed and released, ok_ stays false and no thread
// starts.
NotificationServer::NotificationServer(const std::string& busAddress) {
    // Turns on libdbus locking, since the connection made here is then used from the loop thread.
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(busAddress.c_str(), &error);
    if (!bus || !dbus_bus_register(bus, &error) ||
        dbus_bus_request_name(bus, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        dbus_error_free(&error);
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
        return;
    }
    connection_ = bus;
    ok_ = true;
    thread_ = std::thread(&NotificationServer::Loop, this);
}

// The loop is joined before the connection is closed, so it is no longer in use when released.
NotificationServer::~NotificationServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (auto* bus = static_cast<DBusConnection*>(connection_)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
}

// Each round waits up to 50 ms for bus traffic and then handles every queued message. stopping_ is
// checked between rounds, so the destructor waits about one round. Only Notify calls get a reply;
// other messages are released unanswered.
void NotificationServer::Loop() {
    auto* bus = static_cast<DBusConnection*>(connection_);
    dbus_uint32_t next = 1;
    while (!stopping_) {
        dbus_connection_read_write(bus, 50);
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (dbus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify")) {
                const char *app = "", *icon = "", *summary = "", *body = "";
                dbus_uint32_t replaces = 0;
                DBusMessageIter args;
                // Reads the first five arguments in Notify order (app, replaces id, icon, summary,
                // body); any later ones are not read.
                if (dbus_message_iter_init(message, &args)) {
                    dbus_message_iter_get_basic(&args, &app);
                    dbus_message_iter_next(&args);
                    dbus_message_iter_get_basic(&args, &replaces);
                    dbus_message_iter_next(&args);
                    dbus_message_iter_get_basic(&args, &icon);
                    dbus_message_iter_next(&args);
                    dbus_message_iter_get_basic(&args, &summary);
                    dbus_message_iter_next(&args);
                    dbus_message_iter_get_basic(&args, &body);
                }
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    shown_.push_back({app, summary, body});
                }
                DBusMessage* reply = dbus_message_new_method_return(message);
                // Ids start at 1 and rise by one per Notify; the replaces id plays no part in
                // them.
                dbus_uint32_t id = next++;
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
                dbus_connection_send(bus, reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(message);
        }
    }
}

std::vector<NotificationServer::Shown> NotificationServer::Notifications() {
    std::lock_guard<std::mutex> hold(mutex_);
    return shown_;
}

// The do-while checks at least once even with a zero timeout, then every 20 ms.
bool NotificationServer::WaitFor(const std::string& text, int timeoutMs) {
    int64_t end = Millis() + timeoutMs;
    do {
        for (const auto& shown : Notifications())
            if (shown.summary.find(text) != std::string::npos) return true;
        usleep(20000);
    } while (Millis() < end);
    return false;
}

pid_t Spawn(const std::vector<std::string>& argv) {
    // posix_spawnp, not fork: the tests run threads, and a forked child of a
    // threaded process may only call what is safe after fork until it execs.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Checks waitpid every 20 ms and counts time by sleeps, not by a clock: 100 ms allows five checks.
// On time-out it sends SIGKILL and reaps with a blocking wait. A pid of 0 or less gives false at
// once.
bool WaitExit(pid_t pid, int timeoutMs) {
    if (pid <= 0) return false;
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    return false;
}

}  // namespace peers
