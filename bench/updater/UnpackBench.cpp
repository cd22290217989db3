// Unpacking a 20 MB update package: through the updater's loop and cps.kyl
// (loaded from the build's installation folder, as the updater loads it)
// against liblzma's own streaming decoder over the same packed stream.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Decompressor.h"
#include "PackageBuilder.h"
#include "UpdatePackage.h"

namespace {

constexpr size_t kPackageBytes = 20u << 20;

// A package shaped like a real one: a few programs and libraries (machine
// code-like bytes with repeats) and some text.
const std::string& Package() {
    static const std::string package = [] {
        std::vector<upd::FileEntry> files;
        uint32_t state = 12345;
        auto bytes = [&](size_t size, int kind) {
            std::string out(size, '\0');
            for (size_t i = 0; i < size; ++i) {
                state = state * 1103515245u + 12345u;
                if (kind == 0) out[i] = (i % 96) < 40 ? char(state >> 24) : out[i >= 4096 ? i - 4096 : 0];
                else out[i] = "tsubame radio mixer level\n"[(state >> 16) % 26];
            }
            return out;
        };
        files.emplace_back("tsbdj", bytes(9u << 20, 0));
        files.emplace_back("_updater", bytes(4u << 20, 0));
        files.emplace_back("liblame_enc.so", bytes(3u << 20, 0));
        files.emplace_back("readme.txt", bytes(kPackageBytes - (16u << 20) - 100, 1));
        std::string unpacked, built;
        upd::LayOutEntries(files, &unpacked);
        // Level 3 keeps the set-up short; the decoder's speed hardly depends on it.
        if (!upd::BuildPackage(unpacked, uint16_t(files.size()), &built, 3)) abort();
        return built;
    }();
    return package;
}

upd::PackageHeader Header() {
    upd::PackageHeader h;
    upd::ReadHeader(reinterpret_cast<const uint8_t*>(Package().data()), uint32_t(Package().size()), &h);
    return h;
}

Decompressor* LoadDecompressor() {
    static DecompressorFactory factory = [] {
        std::string path = std::string(TSBDJ_BIN_DIR) + "/cps.kyl";
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            fprintf(stderr, "cannot load %s\n", path.c_str());
            abort();
        }
        return reinterpret_cast<DecompressorFactory>(dlsym(library, "CCmps_GetNewOne"));
    }();
    return factory();
}

// The updater's loop into a buffer allocated once.
void BM_UpdaterLoop(benchmark::State& state) {
    upd::PackageHeader h = Header();
    const auto* packed = reinterpret_cast<const uint8_t*>(Package().data()) + upd::kHeaderSize;
    std::unique_ptr<uint8_t[]> out(new uint8_t[h.unpackedSize]);
    Decompressor* d = LoadDecompressor();
    uint32_t positions = 0;
    for (auto _ : state) {
        bool ok = upd::UnpackStream(*d, packed, h.packedSize, out.get(), h.unpackedSize, [&](uint32_t) { ++positions; });
        if (!ok) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.get());
    }
    d->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * h.unpackedSize);
    state.counters["pauses"] = double(positions) / double(state.iterations());
}

// liblzma's streaming decoder over the same stream into the same kind of
// buffer, in one call.
void BM_LiblzmaStreaming(benchmark::State& state) {
    upd::PackageHeader h = Header();
    const auto* packed = reinterpret_cast<const uint8_t*>(Package().data()) + upd::kHeaderSize;
    std::unique_ptr<uint8_t[]> out(new uint8_t[h.unpackedSize]);
    for (auto _ : state) {
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) state.SkipWithError("liblzma failed");
        stream.next_in = packed;
        stream.avail_in = h.packedSize;
        stream.next_out = out.get();
        stream.avail_out = h.unpackedSize;
        if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) state.SkipWithError("liblzma failed");
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * h.unpackedSize);
}

// The whole unpacking step of one check: allocate U bytes, unpack through
// the loop, walk the entries.
void BM_UpdaterUnpackStep(benchmark::State& state) {
    upd::PackageHeader h = Header();
    const auto* packed = reinterpret_cast<const uint8_t*>(Package().data()) + upd::kHeaderSize;
    Decompressor* d = LoadDecompressor();
    std::vector<upd::Entry> entries;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[h.unpackedSize]);
        bool ok = upd::UnpackStream(*d, packed, h.packedSize, out.get(), h.unpackedSize) &&
                  upd::WalkEntries(out.get(), h.unpackedSize, h.fileCount, &entries);
        if (!ok) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(entries.data());
    }
    d->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * h.unpackedSize);
}

}  // namespace

BENCHMARK(BM_LiblzmaStreaming)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UpdaterLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UpdaterUnpackStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
