// Runs a fuzz target over its committed seed corpus, then over a bounded
// number of random variations of it (bytes changed, inserted, dropped,
// inputs spliced), with a fixed seed so that a failure repeats. The libFuzzer
// build (-DTSBDJ_FUZZ=ON with clang) explores further.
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

// Declared with C linkage so that this test calls the same entry point a libFuzzer build drives,
// one input per call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Reads every file in the TSBDJ_CORPUS directory whole and in binary, so zero and CR bytes
// survive. The order of a directory iterator is unspecified, so the fixed seed repeats the same
// variations only while the listing order stays the same.
std::vector<std::string> LoadCorpus() {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(TSBDJ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        inputs.push_back(ss.str());
    }
    return inputs;
}

void RunOne(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

TEST(FuzzReplay, CorpusAndBoundedVariations) {
    std::vector<std::string> corpus = LoadCorpus();
    ASSERT_FALSE(corpus.empty());
    for (const auto& input : corpus) RunOne(input);
    // The empty input is run on its own because random edits reach it only by chance.
    RunOne("");

    long iterations = 200000;
    // An unparsable value makes atol return 0, which skips the variation loop entirely.
    if (const char* env = getenv("TSBDJ_FUZZ_ITERATIONS")) iterations = atol(env);
    // The loop stops at the iteration count or after 30 seconds, whichever comes first.
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::mt19937 random(20261212);
    const char interesting[] = {'\r', '\n', ' ', ':', ';', '=', '%', '0', 'f', '\0', '\x1a', 'F'};
    for (long i = 0; i < iterations && std::chrono::steady_clock::now() < stop; ++i) {
        std::string input = corpus[random() % corpus.size()];
        // Each variation applies 1 to 8 edits, chained on the same string.
        int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // For an empty string the position is 0, so inserts go at the front, and overwrite and
            // erase are skipped.
            size_t at = input.empty() ? 0 : random() % input.size();
            switch (random() % 6) {
                case 0:
                    if (!input.empty()) input[at] = char(random());
                    break;
                case 1:
                    input.insert(at, 1, interesting[random() % sizeof interesting]);
                    break;
                case 2:
                    // erase clamps the count at the end, so erasing 8 bytes at the last position
                    // removes one.
                    if (!input.empty()) input.erase(at, 1 + random() % 8);
                    break;
                case 3:
                    input.insert(at, std::string(1 + random() % 300, char(random())));
                    break;
                case 4: {
                    const std::string& other = corpus[random() % corpus.size()];
                    // Keeps input[0, at) and appends a suffix of another seed. The offset ranges
                    // over 0..size inclusive, so an empty suffix is possible.
                    input = input.substr(0, at) + other.substr(random() % (other.size() + 1));
                    break;
                }
                default:
                    // Truncation at position `at`; an empty string stays empty.
                    input.resize(at);
                    break;
            }
        }
        RunOne(input);
    }
}
