// Fuzz target: the HTTP response parser fed a response in random splits,
// then ended as a server close ends it, and the cookie line built from what
// it stored. The first input byte chooses the splits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint32_t state = data[0] * 2654435761u + 1;
    size_t largest = data[0] % 4 == 0 ? 4096 : 1 + data[0] % 23;
    ++data;
    --size;

    net::CHttpClient client;
    strcpy(client.host, "www.example.jp");
    strcpy(client.url, "http://www.example.jp/x/index.html");
    client.path = client.url + strlen("http://www.example.jp");
    client.ResetResponse();
    client.connection.running = 1;
    for (size_t at = 0; at < size && client.connection.running;) {
        state = state * 1103515245u + 12345u;
        size_t n = 1 + (state >> 8) % largest;
        if (n > size - at) n = size - at;
        if (!client.connection.AcceptReceived(data + at, uint32_t(n))) break;
        at += n;
    }
    int16_t result = client.EndExchange(client.connection.running == 0);

    // Everything the response left behind must be readable and terminated.
    size_t seen = strlen(client.statusLine) + strlen(client.reason);
    for (int i = 0; i < client.headerCount; ++i) seen += strlen(client.HeaderName(i)) + strlen(client.HeaderValue(i));
    if (client.body) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < client.bodyLength; ++i) sum ^= client.body[i];
        // Once the exchange has a result, the body is followed by a zero byte.
        if (result && client.body[client.bodyLength] != 0) __builtin_trap();
        seen += sum;
    }
    client.FindHeader("Location");
    client.BuildCookieHeader();
    if (client.cookieLine) seen += strlen(client.cookieLine);
    return seen == size_t(-1) ? 1 : 0;
}
