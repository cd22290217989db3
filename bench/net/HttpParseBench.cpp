// How fast the HTTP response parser takes bodies in, delivered in the read
// sizes a loopback socket gives, and what queuing frames costs.
#include <benchmark/benchmark.h>

#include <string>

#include "HttpClient.h"
#include "TextFunctions.h"

namespace {

std::string ContentLengthResponse(size_t size) {
    return "HTTP/1.1 200 OK\r\nServer: bench\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(size) + "\r\n\r\n" + std::string(size, 'x');
}

std::string ChunkedResponse(size_t size, size_t chunk) {
    std::string s = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char line[32];
    for (size_t done = 0; done < size; done += chunk) {
        snprintf(line, sizeof line, "%zx\r\n", chunk);
        s += line;
        s += std::string(chunk, 'y');
        s += "\r\n";
    }
    return s + "0\r\n\r\n";
}

void Feed(benchmark::State& state, const std::string& response, size_t read) {
    for (auto _ : state) {
        net::CHttpClient client;
        client.ResetResponse();
        client.connection.running = 1;
        for (size_t at = 0; at < response.size() && client.connection.running; at += read) {
            size_t n = std::min(read, response.size() - at);
            client.connection.AcceptReceived(response.data() + at, uint32_t(n));
        }
        if (client.EndExchange(client.connection.running == 0) != 200) state.SkipWithError("incomplete");
        benchmark::DoNotOptimize(client.body);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(response.size()));
}

// An update package of a few megabytes, with its Content-Length.
void BM_ContentLengthBody(benchmark::State& state) {
    Feed(state, ContentLengthResponse(size_t(state.range(0))), 65536);
}
BENCHMARK(BM_ContentLengthBody)->Arg(64 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

// A chunked body: the receive buffer is joined once per chunk.
void BM_ChunkedBody(benchmark::State& state) {
    Feed(state, ChunkedResponse(size_t(state.range(0)), 4096), 16384);
}
BENCHMARK(BM_ChunkedBody)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The version text: a small response in one read.
void BM_VersionText(benchmark::State& state) { Feed(state, ContentLengthResponse(6), 65536); }
BENCHMARK(BM_VersionText);

// Queuing one 96 kbit/s MP3 frame at a time on a single send buffer, then
// marking it sent, as the stream does between flushes.
void BM_QueueFrames(benchmark::State& state) {
    net::CSockClient client;
    client.singleSendBuffer = 1;
    client.socket = 0;  // queuing needs a socket handle; nothing is sent
    std::string frame(313, '\xff');
    for (auto _ : state) {
        for (int i = 0; i < 38; ++i) client.SetSendData(frame.data(), uint32_t(frame.size()));
        client.sendList.head->position = 0;
        client.sendFill = 0;
    }
    client.socket = -1;
    state.SetItemsProcessed(int64_t(state.iterations()) * 38);
}
BENCHMARK(BM_QueueFrames);

void BM_FindTextNoCase(benchmark::State& state) {
    std::string header = "X-Some-Long-Header-Name-From-A-Proxy-Content-Location";
    for (auto _ : state) benchmark::DoNotOptimize(net::FindTextNoCase(header.c_str(), "location"));
}
BENCHMARK(BM_FindTextNoCase);

}  // namespace

BENCHMARK_MAIN();
