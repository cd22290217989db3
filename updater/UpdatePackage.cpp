/*
 * Turns the package bytes into checked pieces. ReadHeader bounds the packed stream by the body
 * length, UnpackStream drives the library's pause-and-resume loop into one buffer, and WalkEntries
 * cuts that buffer into named entries whose views point into it, so the buffer must outlive them.
 * IsSafeName, IsSelfUpdateName and InstalledName then decide where and under what spelling each
 * entry is written.
 */
#include "UpdatePackage.h"

#include <cstdio>
#include <cstring>

#include "Decompressor.h"
#include "PlatformNames.h"

namespace upd {

std::string PackagePath(uint32_t version) {
    char path[64];
    // snprintf cuts the result to 63 characters, far beyond the longest path the format can
    // produce.
    snprintf(path, sizeof path, kPackagePathFormat, version);
    return path;
}

bool ReadHeader(const uint8_t* body, uint32_t length, PackageHeader* header) {
    if (!body || length < kHeaderSize) return false;
    header->packedSize = Read32(body);
    header->unpackedSize = Read32(body + 4);
    header->fileCount = Read16(body + 8);
    // The sum is taken in 64 bits: a packed size of 0xFFFFFFFF plus 10 would wrap to 9 in 32 bits
    // and pass a short body.
    return uint64_t(length) >= uint64_t(header->packedSize) + kHeaderSize;
}

bool UnpackStream(Decompressor& d, const uint8_t* packed, uint32_t packedSize, uint8_t* out, uint32_t unpackedSize,
                  const std::function<void(uint32_t)>& progress) {
    d.output = out;
    d.outputSpace = unpackedSize;
    d.input = packed;
    d.inputLeft = packedSize;
    uint16_t status = d.Unpack(0);
    // Set one above the space given, so that for any size below the 32-bit maximum the first pause
    // is never taken for a stall.
    uint32_t lastSpace = unpackedSize + 1;
    uint32_t lastInput = 0;
    for (;;) {
        // A library that claims more space left than it was given is broken.
        if (d.outputSpace > unpackedSize) return false;
        if (status == Decompressor::kDone) break;
        // With a library that unpacks 256 KiB per call, a 600 KiB buffer reports 262144 and then
        // 524288 before kDone.
        if (progress) progress(unpackedSize - d.outputSpace);
        if (status != Decompressor::kPaused) return false;
        // So is one that pauses without having read or written anything:
        // calling it again would never end.
        if (d.outputSpace == lastSpace && d.inputLeft == lastInput) return false;
        lastSpace = d.outputSpace;
        lastInput = d.inputLeft;
        d.output = out;
        d.outputSpace = unpackedSize;
        status = d.Unpack(1);
    }
    return d.outputSpace == 0;
}

bool WalkEntries(const uint8_t* data, uint32_t size, uint16_t fileCount, std::vector<Entry>* entries) {
    entries->clear();
    uint32_t at = 0;
    for (uint32_t i = 0; i < fileCount; ++i) {
        // at never passes size, because each entry's length was checked against size - at, so this
        // subtraction cannot wrap.
        if (size - at < kEntryHeaderSize) return false;
        uint32_t length = Read32(data + at);
        // Room for the length field and at least the name's zero, and all of
        // it inside the unpacked data.
        if (length < kEntryHeaderSize + 1 || length > size - at) return false;
        const uint8_t* name = data + at + kEntryHeaderSize;
        uint32_t room = length - kEntryHeaderSize;
        const void* zero = memchr(name, 0, room);
        if (!zero) return false;
        uint32_t n = uint32_t(static_cast<const uint8_t*>(zero) - name);
        Entry entry;
        entry.name = std::string_view(reinterpret_cast<const char*>(name), n);
        // For example, an entry of length 12 named "ab" has room 8, n 2 and data of 5 bytes, which
        // is 12 - 2 - 5.
        entry.data = name + n + 1;
        entry.size = room - n - 1;
        if (!IsSafeName(entry.name)) return false;
        entries->push_back(entry);
        at += length;
    }
    // Bytes after the last counted entry are not looked at.
    return true;
}

bool IsSafeName(std::string_view name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    // The loop runs while start is equal to the size as well, so the empty piece after a trailing
    // separator is also examined; "a/../b" is refused, while "..a" passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded; every other byte must match exactly.
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool IsSelfUpdateName(std::string_view name) {
    return EqualsNoCase(name, plat::kStagedUpdaterExe) || EqualsNoCase(name, plat::kStagedDecompressorLib);
}

std::string_view InstalledName(std::string_view name) {
    for (const char* own : {plat::kConsoleExe, plat::kUpdaterExe, plat::kStagedUpdaterExe, plat::kDecompressorLib,
                            plat::kStagedDecompressorLib, plat::kEncoderLib})
        if (EqualsNoCase(name, own)) return own;
    return name;
}

}  // namespace upd
