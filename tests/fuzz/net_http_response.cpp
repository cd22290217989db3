// Fuzz target: the HTTP response parser fed a response in random splits,
// then ended as a server close ends it, and the cookie line built from what
// it stored. The first input byte chooses the splits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HttpClient.h"
#include "SplitFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    net::CHttpClient client;
    strcpy(client.host, "www.example.jp");
    strcpy(client.url, "http://www.example.jp/x/index.html");
    client.path = client.url + strlen("http://www.example.jp");
    client.ResetResponse();
    FeedInSplits(client.connection, data, size);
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
