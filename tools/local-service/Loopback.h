// Small socket helpers on 127.0.0.1, shared by the local service and the
// tests' peers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace service {

// A port on 127.0.0.1 that was free a moment ago; 0 when none could be had.
uint16_t FreeLoopbackPort();

// Connects to 127.0.0.1:port (with TCP_NODELAY); -1 when nothing accepts.
int ConnectLoopback(uint16_t port);

// True once something accepts connections on 127.0.0.1:port, tried every
// 20 ms for up to `timeoutMs`; false at once when `gaveUp` returns true
// (the process that was to listen has ended, say).
bool WaitForLoopbackPort(uint16_t port, int timeoutMs, const std::function<bool()>& gaveUp = {});

// Sends all of `length` bytes (MSG_NOSIGNAL), going on after interrupted
// calls; false when the peer is gone.
bool SendAll(int fd, const void* bytes, size_t length);

}  // namespace service
