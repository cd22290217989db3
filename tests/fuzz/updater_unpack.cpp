// Fuzz target: an update package as the updater receives it, through the
// header check, the unpacking loop of the decompressor and the entry walk.
// Whatever the input, nothing may be read or written outside the buffers,
// and every entry the walk accepts must lie inside the unpacked bytes with
// a name that stays inside the installation folder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Decompressor.h"
#include "UpdatePackage.h"
#include "XzDecompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    upd::PackageHeader header;
    if (!upd::ReadHeader(data, uint32_t(size), &header)) return 0;
    // The updater allocates what the header announces; keep runs small.
    if (header.unpackedSize > (8u << 20)) return 0;
    std::unique_ptr<uint8_t[]> out(new uint8_t[header.unpackedSize ? header.unpackedSize : 1]);
    Decompressor* d = NewXzDecompressor();
    if (!d) return 0;
    uint32_t last = 0;
    bool ok = upd::UnpackStream(*d, data + upd::kHeaderSize, header.packedSize, out.get(), header.unpackedSize,
                                [&](uint32_t position) {
                                    if (position > header.unpackedSize) __builtin_trap();
                                    last = position;
                                });
    d->Release();
    if (!ok) return 0;
    std::vector<upd::Entry> entries;
    if (!upd::WalkEntries(out.get(), header.unpackedSize, header.fileCount, &entries)) return 0;
    const uint8_t* end = out.get() + header.unpackedSize;
    uint8_t sum = 0;
    for (const upd::Entry& e : entries) {
        if (e.data < out.get() || e.data > end || e.size > size_t(end - e.data)) __builtin_trap();
        if (!upd::IsSafeName(e.name) || memchr(e.name.data(), 0, e.name.size())) __builtin_trap();
        for (uint32_t i = 0; i < e.size; ++i) sum ^= e.data[i];
    }
    return sum == 0 && last == 1 ? 1 : 0;
}
