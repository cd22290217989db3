// Runs the media fuzz target over its committed seeds, then over a bounded
// number of variations of them (bytes changed, frame-header-like bytes put
// in, spans dropped or repeated, seeds spliced) with a fixed seed, so that a
// failure repeats. The libFuzzer build (-DTSBDJ_FUZZ=ON with clang)
// explores further.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunOne(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

TEST(MediaFuzzReplay, SeedsAndBoundedVariations) {
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(TSBDJ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        seeds.push_back(ss.str());
    }
    ASSERT_GE(seeds.size(), 5u);
    for (const auto& s : seeds) RunOne(s);
    RunOne("");
    RunOne(std::string(1, '\0'));

    long iterations = 20000;
    if (const char* env = std::getenv("TSBDJ_FUZZ_ITERATIONS")) iterations = std::atol(env);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    std::mt19937 random(20261212);
    // Bytes that make frame headers: sync, version and layer, rates, modes.
    const uint8_t header[] = {0xFF, 0xFB, 0xF3, 0xE3, 0xFA, 0x90, 0x64, 0x44, 0xC4, 0x00, 0x0C, 0xF0};
    for (long i = 0; i < iterations && std::chrono::steady_clock::now() < stop; ++i) {
        std::string input = seeds[random() % seeds.size()];
        int edits = 1 + int(random() % 6);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            size_t at = random() % input.size();
            switch (random() % 6) {
                case 0:
                    input[at] = char(random());
                    break;
                case 1:
                    input[at] = char(header[random() % sizeof header]);
                    break;
                case 2:
                    input.insert(at, 1, char(header[random() % sizeof header]));
                    break;
                case 3:
                    input.erase(at, 1 + random() % 64);
                    break;
                case 4:
                    input.insert(at, input.substr(at, 1 + random() % 600));
                    break;
                case 5: {
                    const std::string& other = seeds[random() % seeds.size()];
                    input = input.substr(0, at) + other.substr(random() % other.size());
                    break;
                }
            }
        }
        RunOne(input);
    }
}
