#include "PackageBuilder.h"

#include <lzma.h>

namespace upd {

namespace {

void Put32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i)));
}

}  // namespace

bool LayOutEntries(const std::vector<FileEntry>& files, std::string* unpacked) {
    unpacked->clear();
    for (const auto& [name, contents] : files) {
        uint64_t length = 4 + uint64_t(name.size()) + 1 + contents.size();
        if (length > UINT32_MAX || unpacked->size() + length > UINT32_MAX) return false;
        Put32(unpacked, uint32_t(length));
        unpacked->append(name);
        unpacked->push_back('\0');
        unpacked->append(contents);
    }
    return true;
}

std::string PackageHeaderBytes(uint32_t packedSize, uint32_t unpackedSize, uint16_t fileCount) {
    std::string header;
    Put32(&header, packedSize);
    Put32(&header, unpackedSize);
    header.push_back(char(fileCount & 0xFF));
    header.push_back(char(fileCount >> 8));
    return header;
}

bool Compress(const std::string& unpacked, std::string* packed, uint32_t preset) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&stream, preset, LZMA_CHECK_CRC64) != LZMA_OK) return false;
    packed->assign(lzma_stream_buffer_bound(unpacked.size()), '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(unpacked.data());
    stream.avail_in = unpacked.size();
    stream.next_out = reinterpret_cast<uint8_t*>(packed->data());
    stream.avail_out = packed->size();
    lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    size_t used = packed->size() - stream.avail_out;
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END) return false;
    packed->resize(used);
    return true;
}

bool BuildPackage(const std::string& unpacked, uint16_t fileCount, std::string* package, uint32_t preset) {
    if (unpacked.size() > UINT32_MAX) return false;
    std::string packed;
    if (!Compress(unpacked, &packed, preset) || packed.size() > UINT32_MAX - 10) return false;
    *package = PackageHeaderBytes(uint32_t(packed.size()), uint32_t(unpacked.size()), fileCount) + packed;
    return true;
}

}  // namespace upd
