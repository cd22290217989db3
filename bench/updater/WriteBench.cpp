// Writing the files of a 20 MB package: each whole under a temporary name,
// flushed to disk and renamed into place (what the updater does), against
// writing each file in place without flushing (what a cut-short write used
// to leave behind). The difference is the price of never leaving a broken
// installation; it is paid once per update.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FileBatch.h"

namespace {

struct Folder {
    Folder() {
        // Beside the build rather than in /tmp, which may be memory.
        std::string pattern = std::string(TSBDJ_BIN_DIR) + "/../write-bench-XXXXXX";
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

const std::vector<std::pair<std::string, std::string>>& Files() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"tsbdj", std::string(14u << 20, 't')},
        {"_updater", std::string(5u << 20, 'u')},
        {"liblame_enc.so", std::string(300u << 10, 'l')},
        {"_cps.kyl", std::string(34u << 10, 'c')},
    };
    return files;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void BM_WriteWholeFlushedAndRenamed(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        upd::CFileBatch batch;
        for (const auto& [name, data] : Files())
            if (!batch.Add(folder.path + "/" + name, Bytes(data), uint32_t(data.size()))) state.SkipWithError("add");
        if (!batch.Commit()) state.SkipWithError("commit");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(20u << 20));
}
BENCHMARK(BM_WriteWholeFlushedAndRenamed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteInPlaceUnflushed(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        for (const auto& [name, data] : Files()) {
            int fd = open((folder.path + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
            if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size())) state.SkipWithError("write");
            if (fd >= 0) close(fd);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(20u << 20));
}
BENCHMARK(BM_WriteInPlaceUnflushed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
