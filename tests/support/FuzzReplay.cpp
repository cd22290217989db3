// The replay driver of every fuzz target (tsbdj_add_fuzz_target): runs the
// target over its committed seeds, then over random variations of them
// (bytes changed, the target's special bytes put in, spans dropped, filled,
// repeated or cut off, seeds spliced) with a fixed seed so that a failure
// repeats, until a number of variations or a time cap is reached. The
// libFuzzer build (-DTSBDJ_FUZZ=ON with clang) explores further.
//
// Compile definitions, per target:
//   TSBDJ_CORPUS                 the seed folder (required)
//   TSBDJ_FUZZ_SPECIAL_BYTES     byte values that mean something to the
//                                target, comma-separated (default: text
//                                protocol punctuation)
//   TSBDJ_FUZZ_REPLAY_SECONDS    the time cap of the variations (default 30)
//   TSBDJ_FUZZ_REPLAY_ITERATIONS the number of variations (default 200000;
//                                the environment's TSBDJ_FUZZ_ITERATIONS
//                                overrides it)
//   TSBDJ_FUZZ_MIN_SEEDS         the fewest seeds the folder must hold
//                                (default 1)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef TSBDJ_FUZZ_REPLAY_SECONDS
#define TSBDJ_FUZZ_REPLAY_SECONDS 30
#endif
#ifndef TSBDJ_FUZZ_REPLAY_ITERATIONS
#define TSBDJ_FUZZ_REPLAY_ITERATIONS 200000
#endif
#ifndef TSBDJ_FUZZ_MIN_SEEDS
#define TSBDJ_FUZZ_MIN_SEEDS 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

#ifdef TSBDJ_FUZZ_SPECIAL_BYTES
constexpr uint8_t kSpecial[] = {TSBDJ_FUZZ_SPECIAL_BYTES};
#else
// Line ends, separators and digits of text protocols and headers.
constexpr uint8_t kSpecial[] = {'\r', '\n', ' ', ':', ';', '=', '%', '0', 'f', '\0', 0x1A, 'F'};
#endif

std::vector<std::string> LoadSeeds() {
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(TSBDJ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        seeds.push_back(ss.str());
    }
    return seeds;
}

void RunOne(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

char Special(std::mt19937& random) { return char(kSpecial[random() % sizeof kSpecial]); }

// One random edit of `input`, which may be empty.
void Edit(std::string& input, const std::vector<std::string>& seeds, std::mt19937& random) {
    const size_t at = input.empty() ? 0 : random() % input.size();
    switch (random() % 8) {
        case 0:
            if (!input.empty()) input[at] = char(random());
            break;
        case 1:
            if (!input.empty()) input[at] = Special(random);
            break;
        case 2:
            input.insert(at, 1, Special(random));
            break;
        case 3:
            if (!input.empty()) input.erase(at, 1 + random() % 64);
            break;
        case 4:
            input.insert(at, std::string(1 + random() % 300, char(random())));
            break;
        case 5:
            // A span said twice: repeated frames, headers, lines.
            input.insert(at, input.substr(at, 1 + random() % 600));
            break;
        case 6: {
            const std::string& other = seeds[random() % seeds.size()];
            input = input.substr(0, at) + other.substr(random() % (other.size() + 1));
            break;
        }
        default:
            input.resize(at);
            break;
    }
}

}  // namespace

TEST(FuzzReplay, SeedsAndBoundedVariations) {
    const std::vector<std::string> seeds = LoadSeeds();
    ASSERT_GE(seeds.size(), size_t(TSBDJ_FUZZ_MIN_SEEDS));
    ASSERT_FALSE(seeds.empty());
    for (const auto& seed : seeds) RunOne(seed);
    RunOne("");
    RunOne(std::string(1, '\0'));

    long iterations = TSBDJ_FUZZ_REPLAY_ITERATIONS;
    if (const char* env = std::getenv("TSBDJ_FUZZ_ITERATIONS")) iterations = std::atol(env);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(TSBDJ_FUZZ_REPLAY_SECONDS);
    std::mt19937 random(20261212);
    for (long i = 0; i < iterations && std::chrono::steady_clock::now() < stop; ++i) {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) Edit(input, seeds, random);
        RunOne(input);
    }
}
