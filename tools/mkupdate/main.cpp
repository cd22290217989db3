// mkupdate: writes an update package for the updater.
//
//   mkupdate OUTPUT NAME=FILE [NAME=FILE ...]
//
// Each FILE is stored under NAME exactly as given (the updater joins it to
// the installation folder). Stage a new updater or decompression library
// under "_updater" and "_cps.kyl": the console puts them in place at its
// next start. The package is unpacked again through the decompressor before
// it is written, so a package that leaves here is one the updater can read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Decompressor.h"
#include "PackageBuilder.h"
#include "UpdatePackage.h"
#include "XzDecompressor.h"

namespace {

void Usage() {
    fprintf(stderr,
            "usage: mkupdate OUTPUT NAME=FILE [NAME=FILE ...]\n"
            "  writes the update package OUTPUT holding each FILE under NAME;\n"
            "  serve it as tsdjinstall/_tsdj.0200.upd of the web site's root\n");
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Unpacks the package as the updater will and compares the entries.
bool Verify(const std::string& package, const std::vector<upd::FileEntry>& files) {
    const auto* body = reinterpret_cast<const uint8_t*>(package.data());
    upd::PackageHeader header;
    if (!upd::ReadHeader(body, uint32_t(package.size()), &header)) return false;
    Decompressor* d = NewXzDecompressor();
    if (!d) return false;
    std::unique_ptr<uint8_t[]> out(new uint8_t[header.unpackedSize ? header.unpackedSize : 1]);
    bool ok = upd::UnpackStream(*d, body + upd::kHeaderSize, header.packedSize, out.get(), header.unpackedSize);
    d->Release();
    std::vector<upd::Entry> entries;
    if (!ok || !upd::WalkEntries(out.get(), header.unpackedSize, header.fileCount, &entries)) return false;
    if (entries.size() != files.size()) return false;
    for (size_t i = 0; i < files.size(); ++i) {
        if (entries[i].name != files[i].first || entries[i].size != files[i].second.size() ||
            memcmp(entries[i].data, files[i].second.data(), entries[i].size) != 0)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        Usage();
        return argc < 3 ? 2 : 0;
    }
    std::string output = argv[1];
    std::vector<upd::FileEntry> files;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
            fprintf(stderr, "mkupdate: %s: expected NAME=FILE\n", argv[i]);
            return 2;
        }
        std::string name = arg.substr(0, eq), file = arg.substr(eq + 1);
        if (!upd::IsSafeName(name)) {
            fprintf(stderr, "mkupdate: %s: the name must stay inside the installation folder\n", name.c_str());
            return 2;
        }
        std::string contents;
        if (!ReadWholeFile(file, &contents)) {
            fprintf(stderr, "mkupdate: %s: cannot read\n", file.c_str());
            return 1;
        }
        files.emplace_back(name, std::move(contents));
    }
    if (files.size() > 0xFFFF) {
        fprintf(stderr, "mkupdate: at most 65535 files fit a package\n");
        return 2;
    }

    std::string unpacked, package;
    if (!upd::LayOutEntries(files, &unpacked) || !upd::BuildPackage(unpacked, uint16_t(files.size()), &package)) {
        fprintf(stderr, "mkupdate: the files are too large for one package\n");
        return 1;
    }
    if (!Verify(package, files)) {
        fprintf(stderr, "mkupdate: the package does not unpack to its files\n");
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(package.data(), std::streamsize(package.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "mkupdate: %s: cannot write\n", output.c_str());
        return 1;
    }
    printf("mkupdate: %s: %zu files, %zu bytes unpacked, %zu bytes packed\n", output.c_str(), files.size(),
           unpacked.size(), package.size());
    return 0;
}
