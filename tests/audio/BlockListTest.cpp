/*
 * Exercises CBlockList, a doubly linked list of byte blocks that keeps head, tail, a block count
 * and a byte total. Fill builds lists from strings and optional positions, and ExpectConsistent
 * rechecks the links and running totals after each change. The tests cover appending, removing at
 * each place, clearing, summing positions, and the Join cases that merge the blocks into one,
 * optionally keeping only used bytes, adding positions and appending a 0 terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BlockList.h"

namespace {

// Appends one block per string; positions as given (default 0).
void Fill(CBlockList& list, const std::vector<std::string>& parts, const std::vector<uint32_t>& positions = {}) {
    for (size_t i = 0; i < parts.size(); ++i) {
        // Append returns null for a zero length, so an empty string would end Fill at this
        // assertion.
        Block* b = list.Append(uint32_t(parts[i].size()));
        ASSERT_NE(b, nullptr);
        memcpy(b->data, parts[i].data(), parts[i].size());
        // Blocks beyond the end of positions keep the position 0 that Append gives them.
        if (i < positions.size()) b->position = positions[i];
    }
}

// Checks the links both ways, the count and the byte total.
void ExpectConsistent(const CBlockList& list) {
    int n = 0;
    uint32_t bytes = 0;
    const Block* prev = nullptr;
    // Walks forward from head and checks that each back link points at the block before, so a
    // broken link in either direction fails here.
    for (const Block* b = list.head; b; b = b->next) {
        EXPECT_EQ(b->previous, prev);
        EXPECT_GT(b->length, 0u);
        bytes += b->length;
        prev = b;
        ++n;
    }
    EXPECT_EQ(prev, list.tail);
    EXPECT_EQ(n, list.count);
    EXPECT_EQ(bytes, list.totalBytes);
    EXPECT_EQ(list.head == nullptr, list.tail == nullptr);
}

TEST(BlockList, AppendLinksAtTailAndCounts) {
    CBlockList list;
    EXPECT_EQ(list.Append(0), nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.totalBytes, 0u);
    Block* a = list.Append(10);
    Block* b = list.Append(5);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(list.head, a);
    EXPECT_EQ(list.tail, b);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(b->position, 0u);
    EXPECT_EQ(list.totalBytes, 15u);
    EXPECT_EQ(list.count, 2);
    ExpectConsistent(list);
}

// Each case builds a fresh three-block list, so removal at head, middle and tail is checked
// separately. A one-block list then covers removing the last block.
TEST(BlockList, RemoveHeadMiddleTailAndOnly) {
    struct Case {
        const char* name;
        int removeIndex;  // of three blocks sized 1, 2, 3
        std::vector<uint32_t> remaining;
    };
    const Case cases[] = {
        {"head", 0, {2, 3}},
        {"middle", 1, {1, 3}},
        {"tail", 2, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockList list;
        // Brace initialisation runs in order, so the blocks are sized 1, 2, 3 from head to tail.
        Block* blocks[3] = {list.Append(1), list.Append(2), list.Append(3)};
        list.Remove(blocks[c.removeIndex]);
        ExpectConsistent(list);
        std::vector<uint32_t> lengths;
        for (Block* b = list.head; b; b = b->next) lengths.push_back(b->length);
        EXPECT_EQ(lengths, c.remaining);
    }
    CBlockList only;
    only.Remove(only.Append(7));
    EXPECT_EQ(only.head, nullptr);
    EXPECT_EQ(only.tail, nullptr);
    EXPECT_EQ(only.count, 0);
    EXPECT_EQ(only.totalBytes, 0u);
}

TEST(BlockList, CountersNeverGoNegative) {
    CBlockList list;
    Block* b = list.Append(8);
    // A total of 3 is below the block's length of 8, so Remove must stop the unsigned total at 0
    // rather than wrap it.
    list.totalBytes = 3;  // a user that adjusted the total by hand
    list.Remove(b);
    EXPECT_EQ(list.totalBytes, 0u);
    EXPECT_EQ(list.count, 0);
}

TEST(BlockList, ClearEmptiesEverything) {
    CBlockList list;
    Fill(list, {"ab", "cde", "f"});
    list.Clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.totalBytes, 0u);
    list.Clear();  // twice is harmless
    ExpectConsistent(list);
}

TEST(BlockList, SumPositions) {
    CBlockList list;
    // Positions 4 + 1 + 0 = 5; the block lengths play no part in the sum.
    Fill(list, {"abcd", "efgh", "ij"}, {4, 1, 0});
    EXPECT_EQ(list.SumPositions(), 5u);
}

struct JoinCase {
    const char* name;
    std::vector<std::string> parts;
    std::vector<uint32_t> positions;
    bool addPositions, usePositions, terminate;
    // Expected single block afterwards (empty `bytes` with count 0: empty list).
    int count;
    std::string bytes;  // the whole block, terminator included
    uint32_t position;
};

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, MakesOneBlock) {
    const JoinCase& c = GetParam();
    CBlockList list;
    Fill(list, c.parts, c.positions);
    list.Join(c.addPositions, c.usePositions, c.terminate);
    ExpectConsistent(list);
    ASSERT_EQ(list.count, c.count);
    // An empty result has no head to inspect.
    if (c.count == 0) return;
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list.head->data), list.head->length), c.bytes);
    EXPECT_EQ(list.head->position, c.position);
}

// In several_used_bytes_only, only the first 2 and 3 bytes ("ab", "cde") are kept, the positions
// add to 2 + 3 = 5, and a 0 follows. In several_used_no_add the same trimming happens, but the
// position stays 0 because positions are not added.
INSTANTIATE_TEST_SUITE_P(
    BlockList, JoinTest,
    ::testing::Values(
        JoinCase{"empty", {}, {}, false, false, false, 0, "", 0},
        JoinCase{"empty_terminated", {}, {}, false, false, true, 1, std::string(1, '\0'), 0},
        JoinCase{"one_block_untouched", {"abc"}, {1}, false, false, false, 1, "abc", 1},
        // position 1 of length 3: room after it, the 0 goes in place.
        JoinCase{"one_block_terminated_in_place", {"abc"}, {1}, false, false, true, 1, std::string("a\0c", 3), 1},
        // position 3 of length 3: a longer block takes the used bytes.
        JoinCase{"one_block_full_grows", {"abc"}, {3}, false, false, true, 1, std::string("abc\0", 4), 3},
        JoinCase{"one_block_pos_len_minus_1_grows", {"abc"}, {2}, false, false, true, 1, std::string("ab\0", 3), 2},
        JoinCase{"several_whole", {"ab", "cde", "f"}, {}, false, false, false, 1, "abcdef", 0},
        JoinCase{"several_whole_terminated", {"ab", "cd"}, {}, false, false, true, 1, std::string("abcd\0", 5), 0},
        JoinCase{"several_positions_added", {"ab", "cde"}, {2, 1}, true, false, false, 1, "abcde", 3},
        JoinCase{"several_used_bytes_only", {"abXX", "cdeY"}, {2, 3}, true, true, true, 1,
                 std::string("abcde\0", 6), 5},
        JoinCase{"several_used_no_add", {"abXX", "cY"}, {2, 1}, false, true, false, 1, "abc", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockList, JoinOfNothingUsedKeepsBlocks) {
    CBlockList list;
    Fill(list, {"ab", "cd"}, {0, 0});
    // With usePositions set and every position 0 there are no used bytes, so Join leaves both
    // blocks and the total as they were.
    list.Join(false, true, false);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.totalBytes, 4u);
}

}  // namespace
