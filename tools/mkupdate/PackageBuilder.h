// Building update packages: the entries laid out one after another, packed
// as one .xz stream, behind the 10-byte header. Shared by mkupdate, the
// tests and the benchmarks. Nothing here checks names: mkupdate does, and
// the tests build damaged packages on purpose.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace upd {

// NAME and contents of one file.
using FileEntry = std::pair<std::string, std::string>;

// The unpacked bytes of the entries, in the given order. False when an entry
// does not fit its 32-bit length.
bool LayOutEntries(const std::vector<FileEntry>& files, std::string* unpacked);

// Packs `unpacked` and writes the whole package: P, U, F, then the packed
// stream. `preset` is the xz level (0 to 9). False when a size does not fit
// its field or the compressor fails.
bool BuildPackage(const std::string& unpacked, uint16_t fileCount, std::string* package, uint32_t preset = 6);

// The packed stream alone (an .xz stream with a CRC-64 check).
bool Compress(const std::string& unpacked, std::string* packed, uint32_t preset = 6);

// The header over a packed stream, with any field values (tests use it to
// write headers that lie).
std::string PackageHeaderBytes(uint32_t packedSize, uint32_t unpackedSize, uint16_t fileCount);

}  // namespace upd
