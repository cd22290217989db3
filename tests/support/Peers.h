// Real peers for the network tests, all on loopback: a child process with
// its standard output read line by line (the local service, nginx), and a
// scripted server of our own for what a real server does not make easy.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

// A port on 127.0.0.1 that was free a moment ago.
uint16_t FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(uint16_t port, int timeoutMs = 10000);

// Sends the whole text; false when the peer has gone.
bool SendText(int fd, const std::string& text);
// Reads from fd until the request head (blank line) has arrived, the peer
// closes or `timeoutMs` passes; returns what was read.
std::string ReadHead(int fd, int timeoutMs = 5000);

// ReadHead, then as many body bytes as its Content-Length announces.
std::string ReadRequest(int fd, int timeoutMs = 5000);

// Reads and drops whatever comes until the peer closes: a script's end for a
// connection that is never answered (a source stream, a server that hangs).
void ReadUntilClosed(int fd);

// A child process whose standard output a thread of ours reads all the
// time into a buffer, so that a chatty child never blocks on a full pipe
// however little of its output the test looks at.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the arguments; its standard output comes to us,
    // its standard error goes to `errorFile` (or is inherited when empty).
    bool Start(const std::vector<std::string>& argv, const std::string& errorFile = "");
    // The next unread line of its standard output without the line feed, or
    // "" on time-out or end.
    std::string ReadLine(int timeoutMs = 10000);
    // Reads lines until one contains `text` or the time runs out.
    bool WaitForLine(const std::string& text, int timeoutMs = 10000);
    // Everything it wrote to standard output so far (over every Start).
    std::string Output() const;
    // Ends it (SIGTERM, then SIGKILL after 5 s) and reaps it; what it wrote
    // before it ended stays in Output().
    void Stop();
    pid_t Pid() const { return pid_; }

private:
    void Drain(int fd);

    pid_t pid_ = -1;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string output_;  // guarded by mutex_, as are the two below
    size_t unread_ = 0;   // where the next ReadLine starts in output_
    bool ended_ = true;   // the output reached its end (or nothing runs)
};

// The local service from the build, serving `root` on a free port with its
// own Icecast on a free port too, so that services of tests running side by
// side do not meet.
class LocalService {
public:
    // `extraArgs` are added to its command line; its standard error goes to
    // `errorFile` (inherited when empty). It reads no settings file unless
    // `extraArgs` name one with --settings.
    explicit LocalService(const std::string& root, const std::vector<std::string>& extraArgs = {},
                          const std::string& errorFile = "");
    bool Ok() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    // Waits until its Icecast has come up (after the web side): true with
    // IcecastPort and IcecastPid known, false when it did not start.
    bool WaitForIcecast(int timeoutMs = 15000);
    uint16_t IcecastPort() const { return icecastPort_; }
    pid_t IcecastPid() const { return icecastPid_; }
    // The request lines logged so far: waits until nothing new has come
    // for `waitMs`, then returns all its output.
    std::string Log(int waitMs = 200);
    // All its output, now.
    std::string Output() const { return process_.Output(); }
    pid_t Pid() const { return process_.Pid(); }
    // Ends the service; its Icecast ends with it.
    void Stop() { process_.Stop(); }

private:
    ChildProcess process_;
    uint16_t port_ = 0;
    uint16_t icecastPort_ = 0;
    pid_t icecastPid_ = -1;
};

// nginx from the system, with its own configuration, pid and logs in
// `folder`, serving `folder`/www on a free port; `extraConfig` goes into its
// server block.
class Nginx {
public:
    Nginx(const std::string& folder, const std::string& extraConfig);
    bool Ok() const { return ok_; }
    uint16_t Port() const { return port_; }
    std::string Www() const { return folder_ + "/www"; }

private:
    ChildProcess process_;
    std::string folder_;
    uint16_t port_ = 0;
    bool ok_ = false;
};

// Accepts connections on a free loopback port and runs `script` on each, in
// a thread of its own, with the connected socket. The socket is closed when
// the script returns. Connections are counted.
class ScriptedServer {
public:
    using Script = std::function<void(int fd, int index)>;
    // Port 0 picks a free one; Port() is 0 when the port could not be bound.
    explicit ScriptedServer(Script script, uint16_t port = 0);
    ~ScriptedServer();
    uint16_t Port() const { return port_; }
    int Connections() const { return connections_.load(); }
    // Request heads the scripts recorded with Record().
    std::vector<std::string> Requests();
    void Record(const std::string& head);

private:
    void Loop();
    Script script_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A loopback port whose connects are never answered, as behind a firewall
// that drops SYNs: a listener that accepts nothing and whose one-place
// queue a connection of its own fills, so that the kernel drops every
// further SYN. Needs no privileges and no packet filter.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    // 0 when it could not be set up, or when a trial connect was answered.
    uint16_t Port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
};

// A private D-Bus session bus (dbus-daemon) on a socket in `folder`.
class SessionBus {
public:
    explicit SessionBus(const std::string& folder);
    bool Ok() const { return !address_.empty(); }
    std::string Address() const { return address_; }

private:
    ChildProcess process_;
    std::string address_;
};

// The desktop's notification service on a bus: owns
// org.freedesktop.Notifications and records each Notify call, answering
// it as a notification daemon does.
class NotificationServer {
public:
    struct Shown {
        std::string app, summary, body;
    };
    explicit NotificationServer(const std::string& busAddress);
    ~NotificationServer();
    bool Ok() const { return ok_; }
    std::vector<Shown> Notifications();
    // Waits until a notification whose summary contains `text` has come.
    bool WaitFor(const std::string& text, int timeoutMs);

private:
    void Loop();
    void* connection_ = nullptr;  // DBusConnection
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Shown> shown_;
};

// Starts argv (argv[0] looked up in PATH) as a child that the caller waits
// for with WaitExit; -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv);
// Waits up to `timeoutMs` for the child to end by itself (true), then kills
// it (false). The child is reaped either way.
bool WaitExit(pid_t pid, int timeoutMs);

}  // namespace peers
