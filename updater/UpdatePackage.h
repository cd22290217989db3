// The update package: the whole HTTP body of "/tsdjinstall/_tsdj.%04x.upd".
//
//   offset 0   32-bit packed size P      (all numbers little-endian)
//   offset 4   32-bit unpacked size U
//   offset 8   16-bit file count F
//   offset 10  P bytes of packed stream, unpacking to exactly U bytes
//
// The unpacked bytes are F entries one after another, each
//   32-bit entry length e (counting itself, the name, its zero and the data)
//   the file name, zero-terminated
//   the file's contents, e - n - 5 bytes for a name of n bytes.
//
// Everything here reads outside input: every length is checked against the
// bytes that are really there.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Decompressor;

namespace upd {

inline constexpr uint32_t kHeaderSize = 10;
inline constexpr uint32_t kEntryHeaderSize = 4;
// The largest unpacked size a package may announce: 256 MiB. The updater
// holds the whole unpacked package in memory, and every file it installs
// (the console, the updater, two libraries, help pages) together comes to a
// few megabytes, so this leaves room for any real package while a damaged or
// hostile header can no longer make it allocate up to 4 GiB.
inline constexpr uint32_t kMaxUnpackedSize = 256u << 20;
// Formatted with the installed version: the package is named after it.
inline constexpr const char* kPackagePathFormat = "/tsdjinstall/_tsdj.%04x.upd";

struct PackageHeader {
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    uint16_t fileCount = 0;
};

// The package path for a version ("/tsdjinstall/_tsdj.0200.upd").
std::string PackagePath(uint32_t version);

// Reads the header; false when the body is shorter than 10 bytes or than
// P + 10 (the service is under maintenance).
bool ReadHeader(const uint8_t* body, uint32_t length, PackageHeader* header);

// Unpacks `packedSize` bytes into the `unpackedSize` bytes at `out` the way
// the updater drives cps.kyl: the whole buffer as output space, Unpack(0),
// then after each kPaused the position U - (space left) goes to `progress`,
// the output fields are reset to the buffer's start and U, and Unpack(1)
// carries on. A failure status also reaches `progress`. True only when the
// stream ended having filled the buffer exactly: a stream that runs short
// would leave bytes nobody wrote.
bool UnpackStream(Decompressor& decompressor, const uint8_t* packed, uint32_t packedSize, uint8_t* out,
                  uint32_t unpackedSize, const std::function<void(uint32_t position)>& progress = {});

struct Entry {
    std::string_view name;  // as stored, without its zero
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Walks `fileCount` entries of the unpacked bytes. False when an entry's
// length field, name or contents run past the unpacked data, when an entry
// is too short to hold its own name, or when a name is not safe to join
// to the installation folder (see IsSafeName).
bool WalkEntries(const uint8_t* data, uint32_t size, uint16_t fileCount, std::vector<Entry>* entries);

// A name is joined to the installation folder as it stands, so it must stay
// inside: not empty, not absolute, and no component ".." (with '/' or '\'
// as separators).
bool IsSafeName(std::string_view name);

// "_updater" or "_cps.kyl", ignoring ASCII case: the names the console
// renames at its next start. Bytes of multibyte characters never match an
// ASCII letter, so the comparison is safe for any UTF-8 or Shift-JIS name.
bool IsSelfUpdateName(std::string_view name);

// The name an entry is written under. The installation's own files (the
// console, the updater, their libraries, and the staged "_updater" and
// "_cps.kyl") are matched ignoring ASCII case, as the system the packages
// were first made for matched them, and written in the spelling the
// programs look for; any other name stays as it is.
std::string_view InstalledName(std::string_view name);

// Little-endian fields.
inline uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace upd
