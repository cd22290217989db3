// A PulseAudio context on its own threaded main loop. Callers lock the loop
// around every call into the client library (Lock); Wait releases the lock
// until a callback signals.
#pragma once
#include <pulse/pulseaudio.h>

#include <string>

namespace snd {

class PulseConnection {
public:
    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects to `server` (empty: default). False when the server does not
    // answer within timeoutMs.
    bool Connect(const std::string& server, const char* clientName, int timeoutMs);

    pa_threaded_mainloop* Loop() const { return loop_; }
    pa_context* Context() const { return context_; }
    bool Alive();  // takes the lock
    void Lock() { pa_threaded_mainloop_lock(loop_); }
    void Unlock() { pa_threaded_mainloop_unlock(loop_); }
    void Wait() { pa_threaded_mainloop_wait(loop_); }
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
    // With the lock held: waits until `op` is done, then unrefs it. False
    // when the operation was cancelled or the context failed.
    bool Await(pa_operation* op);

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

class PulseLock {
public:
    explicit PulseLock(PulseConnection& c) : c_(c) { c_.Lock(); }
    ~PulseLock() { c_.Unlock(); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    PulseConnection& c_;
};

}  // namespace snd
