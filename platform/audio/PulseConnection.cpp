/*
 * Builds a PulseAudio context on a threaded main loop and waits on it. Connect starts the loop
 * thread, then polls the context state under the lock until ready, failed or past the deadline.
 * Await sleeps in the loop's wait until an operation's state callback signals.
 */
#include "PulseConnection.h"

#include <chrono>
#include <thread>

namespace snd {

namespace {
void SignalLoop(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}
void SignalOperation(pa_operation*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}
}  // namespace

PulseConnection::~PulseConnection() {
    // The loop thread stops before the context is disconnected and released, and the loop is freed
    // last, after the context it drives.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::Connect(const std::string& server, const char* clientName, int timeoutMs) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
    // On an early false, whatever was already made stays in the members, and the destructor
    // releases it.
    if (!context_) return false;
    pa_context_set_state_callback(context_, SignalLoop, loop_);
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Lock();
        pa_context_state_t state = pa_context_get_state(context_);
        Unlock();
        if (state == PA_CONTEXT_READY) return true;
        // A failed or terminated context ends the wait at once rather than at the deadline.
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PulseConnection::Alive() {
    PulseLock lock(*this);
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::Await(pa_operation* op) {
    if (!op) return false;
    // The caller holds the lock; Wait releases it while sleeping, and each signal from the
    // callback makes the loop read the state again.
    pa_operation_set_state_callback(op, SignalOperation, loop_);
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) Wait();
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

}  // namespace snd
