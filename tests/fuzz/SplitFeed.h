// Feeding a fuzz input to a socket client's receive side in pieces of
// pseudo-random sizes, as a network delivers a reply. The input's first byte
// chooses the splits (one in four inputs gets large pieces); the rest is the
// reply. Feeding stops once the client's reply handler declares it complete.
#pragma once
#include <cstddef>
#include <cstdint>

#include "SockClient.h"

inline void FeedInSplits(net::CSockClient& client, const uint8_t* data, size_t size) {
    if (size < 1) return;
    uint32_t state = data[0] * 2654435761u + 1;
    const size_t largest = data[0] % 4 == 0 ? 4096 : 1 + data[0] % 23;
    ++data;
    --size;
    client.running = 1;
    for (size_t at = 0; at < size && client.running;) {
        state = state * 1103515245u + 12345u;
        size_t n = 1 + (state >> 8) % largest;
        if (n > size - at) n = size - at;
        if (!client.AcceptReceived(data + at, uint32_t(n))) break;
        at += n;
    }
}
