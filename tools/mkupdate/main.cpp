// mkupdate: writes an update package for the updater.
//
//   mkupdate OUTPUT NAME=FILE [NAME=FILE ...]
//
// Each FILE is stored under NAME exactly as given (the updater joins it to
// the installation folder). Stage a new updater or decompression library
// under "_updater" and "_cps.kyl": the console puts them in place at its
// next start. The package is unpacked again through the decompressor before
// it is written, so a package that leaves here is one the updater can read.
//
// Names that cannot work here: "cps.kyl" (in any case) is refused, since it
// would replace the library the updater has loaded while it unpacks;
// "updater" and Windows names ("tsbdj.exe", "lame_enc.dll") are stored with
// a warning, as is a package without "_updater": the updater that unpacks it
// keeps its own version, so it fetches the package again and again until
// the version text names that version again.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Decompressor.h"
#include "PackageBuilder.h"
#include "PlatformNames.h"
#include "UpdatePackage.h"
#include "XzDecompressor.h"

namespace {

void Usage() {
    fprintf(stderr,
            "usage: mkupdate OUTPUT NAME=FILE [NAME=FILE ...]\n"
            "  writes the update package OUTPUT holding each FILE under NAME;\n"
            "  serve it as tsdjinstall/_tsdj.0200.upd of the web site's root\n");
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Says why NAME cannot work here. True when the package must be refused.
bool Refused(const std::string& name) {
    std::string written(upd::InstalledName(name));
    if (written == plat::kDecompressorLib) {
        fprintf(stderr,
                "mkupdate: %s: refused: it would replace the library the updater has loaded while it unpacks; "
                "stage a new one as %s\n",
                name.c_str(), plat::kStagedDecompressorLib);
        return true;
    }
    if (written == plat::kUpdaterExe)
        fprintf(stderr,
                "mkupdate: warning: %s: the updater would replace itself while it runs; stage a new one as %s\n",
                name.c_str(), plat::kStagedUpdaterExe);
    std::string lower = Lower(name);
    if (EndsWith(lower, ".exe") || EndsWith(lower, ".dll"))
        fprintf(stderr,
                "mkupdate: warning: %s: a Windows name, which nothing here looks for; the console is %s, a new "
                "updater goes in as %s, the encoder library is %s\n",
                name.c_str(), plat::kConsoleExe, plat::kStagedUpdaterExe, plat::kEncoderLib);
    return false;
}

// Bytes the entries take unpacked, from the files' sizes.
uint64_t UnpackedSize(const std::vector<std::pair<std::string, std::string>>& namesAndFiles) {
    uint64_t total = 0;
    for (const auto& [name, file] : namesAndFiles) {
        struct stat st {};
        if (stat(file.c_str(), &st) == 0) total += uint64_t(st.st_size);
        total += upd::kEntryHeaderSize + name.size() + 1;
    }
    return total;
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
    std::vector<std::pair<std::string, std::string>> namesAndFiles;
    bool refused = false;
    bool newUpdater = false;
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
        refused = Refused(name) || refused;
        if (upd::InstalledName(name) == plat::kStagedUpdaterExe) newUpdater = true;
        namesAndFiles.emplace_back(name, file);
    }
    if (refused) return 2;
    if (!newUpdater)
        fprintf(stderr,
                "mkupdate: warning: no %s in the package: the updater that unpacks it keeps its version, so it "
                "fetches and writes the package again until the version text names that version again\n",
                plat::kStagedUpdaterExe);
    if (UnpackedSize(namesAndFiles) > upd::kMaxUnpackedSize) {
        fprintf(stderr, "mkupdate: the files take more than the updater accepts unpacked (%u MiB)\n",
                unsigned(upd::kMaxUnpackedSize >> 20));
        return 1;
    }

    std::vector<upd::FileEntry> files;
    for (const auto& [name, file] : namesAndFiles) {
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
