// Frame delivery of one tick's encoder output (four 96 kbit/s frames) with
// the recording on, written straight through to the file so that a failed
// write is seen at its block, against the same delivery with recording off.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Clock.h"
#include "FakeClock.h"
#include "FrameDelivery.h"
#include "MessageBox.h"
#include "ScriptedMessageBox.h"
#include "StreamSourceAccess.h"

namespace {

// MPEG-1 Layer III, 96 kbit/s, 44.1 kHz: 313 bytes a frame.
std::string Block() {
    std::string out;
    for (int f = 0; f < 4; ++f) {
        std::string frame(313, '\x11');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x70';
        frame[3] = '\x64';
        out += frame;
    }
    return out;
}

void Deliver(benchmark::State& state, bool record) {
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    net::CStreamSource source(clock, messages);
    Recording recording;
    char folder[] = "/var/tmp/delivery-bench-XXXXXX";
    if (!mkdtemp(folder)) return state.SkipWithError("mkdtemp");
    const std::string path = std::string(folder) + "/recording.mp3";
    if (record) recording.SetPath(path);
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    net::CSockClient& connection = net::StreamSourceAccess::Connection(source);
    connection.socket = pair[0];
    connection.writable = 1;
    const std::string block = Block();
    const auto* data = reinterpret_cast<const uint8_t*>(block.data());
    uint64_t recorded = 0;
    for (auto _ : state) {
        if (!DeliverEncoded(source, recording, data, uint32_t(block.size()))) state.SkipWithError("refused");
        connection.sendList.Clear();  // what the flush would send
        // A recording of an hour at most: start again before it grows beyond.
        if (record && (recorded += block.size()) > (64 << 20)) {
            recording.Close();
            unlink(path.c_str());
            recorded = 0;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
    recording.Close();
    connection.socket = -1;
    close(pair[0]);
    close(pair[1]);
    unlink(path.c_str());
    rmdir(folder);
}

void BM_DeliverRecording(benchmark::State& state) { Deliver(state, true); }
void BM_DeliverNotRecording(benchmark::State& state) { Deliver(state, false); }
BENCHMARK(BM_DeliverRecording);
BENCHMARK(BM_DeliverNotRecording);

}  // namespace
