#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "CaptureQueue.h"

namespace {

// Delivers `samples` 16-bit samples counting up from `first`.
CaptureQueue::Delivery Deliver(CaptureQueue& q, uint32_t samples, int16_t first = 0) {
    return q.Deliver(samples * 2, [&](uint8_t* data) {
        for (uint32_t i = 0; i < samples; ++i) {
            int16_t v = int16_t(first + int16_t(i));
            memcpy(data + i * 2, &v, 2);
        }
    });
}

struct HandOffCase {
    const char* name;
    std::vector<uint32_t> blocks;  // samples per delivered block
    bool onAir;
    uint32_t samplesPerChunk;
    uint32_t expectTaken;
    int expectBlocksLeft;
};

TEST(CaptureQueue, HandOffRule) {
    const HandOffCase cases[] = {
        {"empty", {}, true, 100, 0, 0},
        {"one block is never read", {500}, true, 100, 0, 1},
        {"off air keeps only the newest", {10, 20, 30, 40}, false, 100, 0, 1},
        {"off air with one block keeps it", {10}, false, 100, 0, 1},
        {"waits below one chunk outside the newest", {99, 1000}, true, 100, 0, 2},
        {"takes exactly one chunk outside the newest", {100, 1000}, true, 100, 100, 1},
        {"takes every block but the newest", {60, 50, 70}, true, 100, 110, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureQueue q;
        int16_t next = 0;
        for (uint32_t n : c.blocks) {
            ASSERT_EQ(Deliver(q, n, next), CaptureQueue::Delivery::Queued);
            next = int16_t(next + n);
        }
        std::vector<int16_t> out(CaptureQueue::kMaxSamplesPerPass);
        uint32_t taken = q.Take(c.onAir, c.samplesPerChunk, out.data(), CaptureQueue::kMaxSamplesPerPass);
        EXPECT_EQ(taken, c.expectTaken);
        EXPECT_EQ(q.Snapshot().count, c.expectBlocksLeft);
        for (uint32_t i = 0; i < taken; ++i) ASSERT_EQ(out[i], int16_t(i)) << "sample " << i;
    }
}

TEST(CaptureQueue, PartReadBlockKeepsItsOffset) {
    CaptureQueue q;
    Deliver(q, 10, 0);
    Deliver(q, 10, 10);
    Deliver(q, 10, 20);
    int16_t out[32];
    ASSERT_EQ(q.Take(true, 1, out, 4), 4u);
    EXPECT_EQ(q.Snapshot().head->position, 8u);
    ASSERT_EQ(q.Take(true, 1, out, 32), 16u);  // the rest of block 1, all of block 2
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[15], 19);
    EXPECT_EQ(q.Snapshot().count, 1);
}

TEST(CaptureQueue, FillLimitDropsUntilDrainedThenOneMore) {
    CaptureQueue q;
    const uint32_t block = 4410 * 2;  // 100 ms of 44.1 kHz stereo, in samples
    int queued = 0;
    while (!q.IsFull()) {
        ASSERT_EQ(Deliver(q, block), CaptureQueue::Delivery::Queued);
        ++queued;
    }
    EXPECT_GE(q.Snapshot().totalBytes, CaptureQueue::kFillLimit);
    int before = q.Snapshot().count;
    EXPECT_EQ(Deliver(q, block), CaptureQueue::Delivery::Dropped);
    EXPECT_EQ(q.Snapshot().count, before);

    // Drain everything but the newest block: below the limit now.
    std::vector<int16_t> out(CaptureQueue::kMaxSamplesPerPass);
    q.Take(true, 1152, out.data(), uint32_t(out.size()));
    ASSERT_LT(q.Snapshot().totalBytes, CaptureQueue::kFillLimit);
    EXPECT_TRUE(q.IsFull());
    EXPECT_EQ(Deliver(q, block), CaptureQueue::Delivery::Dropped);  // clears the flag, still dropped
    EXPECT_FALSE(q.IsFull());
    EXPECT_EQ(q.Snapshot().count, 1);
    EXPECT_EQ(Deliver(q, block), CaptureQueue::Delivery::Queued);
    EXPECT_EQ(q.Snapshot().count, 2);
}

// One thread appends at the tail as a capture thread does; this thread takes
// every block but the tail. Every sample must arrive once, in order.
TEST(CaptureQueue, TwoThreadsKeepOrderAndCounters) {
    CaptureQueue q;
    constexpr int kBlocks = 20000;
    constexpr uint32_t kSamples = 37;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        int16_t next = 0;
        for (int i = 0; i < kBlocks; ++i) {
            while (Deliver(q, kSamples, next) != CaptureQueue::Delivery::Queued) std::this_thread::yield();
            next = int16_t(next + kSamples);
        }
        done = true;
    });
    std::vector<int16_t> out(CaptureQueue::kMaxSamplesPerPass);
    int16_t expect = 0;
    uint64_t received = 0;
    auto drain = [&] {
        uint32_t n = q.Take(true, 16, out.data(), 4096);
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(out[i], expect) << "after " << received << " samples";
            expect = int16_t(expect + 1);
        }
        received += n;
    };
    while (!done) drain();
    producer.join();
    while (q.Snapshot().count > 1) drain();
    // Only the newest block can remain, plus what was dropped when full (none
    // here: the producer retries dropped deliveries).
    CBlockList::View v = q.Snapshot();
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(received + v.tail->length / 2, uint64_t(kBlocks) * kSamples);
    uint32_t bytes = 0;
    int count = 0;
    for (Block* b = v.head; b; b = b->next, ++count) bytes += b->length;
    EXPECT_EQ(bytes, v.totalBytes);
    EXPECT_EQ(count, v.count);
}

// Off air the capture side keeps only its newest piece; once that ends, the
// mixer finds only that piece and what came after it, never older sound.
TEST(CaptureQueue, OffAirTheCaptureSideKeepsOnlyItsNewestPiece) {
    CaptureQueue q;
    Deliver(q, 10, 0);
    Deliver(q, 10, 10);
    q.KeepOnlyNewest(true);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Deliver(q, 10, int16_t(100 + 10 * i)), CaptureQueue::Delivery::Queued);
    EXPECT_EQ(q.Snapshot().count, 1) << "nothing piles up";
    EXPECT_EQ(q.Snapshot().totalBytes, 20u);
    std::vector<int16_t> out(64);
    EXPECT_EQ(q.Take(false, 1, out.data(), 64), 0u);
    EXPECT_EQ(q.Take(true, 1, out.data(), 64), 0u) << "the mixer takes nothing while the capture side trims";
    EXPECT_EQ(q.Snapshot().count, 1);

    q.KeepOnlyNewest(false);
    Deliver(q, 10, 600);
    ASSERT_EQ(q.Take(true, 1, out.data(), 64), 10u);
    EXPECT_EQ(out[0], 590) << "the first pass on air starts with the newest piece";
    EXPECT_EQ(out[9], 599);
}

// Trimming starts while a delivery that began before it fills the queue to
// its limit (the tick going off air behind an overflow): the full flag that
// delivery raises must not outlive trimming's first delivery, or the tick
// would never sleep and the next broadcast would drop its first piece.
TEST(CaptureQueue, AFullFlagRaisedAsTrimmingStartsEndsWithTheNextDelivery) {
    CaptureQueue q;
    const uint32_t piece = 441;  // samples: 882 bytes
    while (q.Snapshot().totalBytes + piece * 2 < CaptureQueue::kFillLimit)
        ASSERT_EQ(Deliver(q, piece), CaptureQueue::Delivery::Queued);
    ASSERT_FALSE(q.IsFull());
    // Trimming is switched on while this delivery is being filled.
    ASSERT_EQ(q.Deliver(piece * 2,
                        [&](uint8_t* data) {
                            memset(data, 0, piece * 2);
                            q.KeepOnlyNewest(true);
                        }),
              CaptureQueue::Delivery::Queued);
    ASSERT_EQ(Deliver(q, piece), CaptureQueue::Delivery::Queued);
    EXPECT_EQ(q.Snapshot().count, 1);
    EXPECT_FALSE(q.IsFull()) << "a stale full flag survived trimming";
    q.KeepOnlyNewest(false);
    EXPECT_EQ(Deliver(q, piece), CaptureQueue::Delivery::Queued) << "the first piece on air was dropped";
}

// The mixer's thread switches trimming on and off while a capture thread
// delivers without pause: no block is freed twice or read after it was
// freed (the sanitizer builds see that), trimming keeps the queue at one
// block, and on air every sample after the first block taken comes in order.
TEST(CaptureQueue, TrimmingSwitchesSafelyUnderAStreamOfDeliveries) {
    CaptureQueue q;
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::thread producer([&] {
        int16_t next = 0;
        while (!done) {
            if (Deliver(q, 37, next) == CaptureQueue::Delivery::Queued) next = int16_t(next + 37);
            ++delivered;
            std::this_thread::yield();
        }
    });
    auto deliveries = [&](int n) {
        const int from = delivered;
        for (int i = 0; i < 100000 && delivered < from + n; ++i) std::this_thread::yield();
    };
    std::vector<int16_t> out(CaptureQueue::kMaxSamplesPerPass);
    int worst = 0;
    for (int round = 0; round < 300; ++round) {
        q.KeepOnlyNewest(true);
        deliveries(3);
        // The newest block, and perhaps the one being appended.
        worst = std::max(worst, int(q.Snapshot().count));
        q.KeepOnlyNewest(false);
        bool first = true;
        int16_t expect = 0;
        for (int i = 0; i < 20; ++i) {
            uint32_t n = q.Take(true, 16, out.data(), uint32_t(out.size()));
            for (uint32_t k = 0; k < n; ++k) {
                if (!first) {
                    ASSERT_EQ(out[k], expect) << "round " << round;
                }
                first = false;
                expect = int16_t(out[k] + 1);
            }
            deliveries(1);
        }
    }
    done = true;
    producer.join();
    EXPECT_LE(worst, 2);
}

}  // namespace
