// Fuzz target: the entry walk over unpacked bytes. The first two input bytes
// are the file count, the rest the unpacked data. Every accepted entry must
// lie inside the data, and its name must stay inside the installation
// folder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "UpdatePackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > UINT32_MAX) return 0;
    uint16_t count = upd::Read16(data);
    // A copy of exactly the data's size, so that any overread is caught.
    std::vector<uint8_t> unpacked(data + 2, data + size);
    const uint8_t* begin = unpacked.data();
    const uint8_t* end = begin + unpacked.size();
    std::vector<upd::Entry> entries;
    if (!upd::WalkEntries(begin, uint32_t(unpacked.size()), count, &entries)) return 0;
    if (entries.size() != count) __builtin_trap();
    size_t total = 0;
    for (const upd::Entry& e : entries) {
        const uint8_t* name = reinterpret_cast<const uint8_t*>(e.name.data());
        if (name < begin || e.data > end || e.size > size_t(end - e.data)) __builtin_trap();
        if (memchr(e.name.data(), 0, e.name.size()) || e.data[-1] != 0) __builtin_trap();
        if (!upd::IsSafeName(e.name)) __builtin_trap();
        upd::IsSelfUpdateName(e.name);
        total += 4 + e.name.size() + 1 + e.size;
    }
    if (total > unpacked.size()) __builtin_trap();
    return 0;
}
