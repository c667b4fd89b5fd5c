// SPDX-License-Identifier: MIT
// The lock-free ring between the audio callback and the other threads of the wave device layer.
#include "platform/SpscRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// N slots hold N - 1 values; a refused push changes nothing, and the order survives the
// indices' wrap-around.
TEST(SpscRing, HoldsOneLessThanItsSlotsInOrderAcrossTheWrap)
{
    SpscRing<int, 4> ring;
    int v = -1;
    EXPECT_TRUE(ring.Empty());
    EXPECT_FALSE(ring.Pop(v));
    int nNext = 0, nWant = 0;
    for (int nRound = 0; nRound < 5; ++nRound) { // the indices pass the end of the slots
        while (ring.Push(nNext))
            ++nNext;
        EXPECT_EQ(nNext - nWant, 3);
        EXPECT_FALSE(ring.Empty());
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(ring.Pop(v));
            EXPECT_EQ(v, nWant++);
        }
    }
    while (ring.Pop(v))
        EXPECT_EQ(v, nWant++);
    EXPECT_EQ(nWant, nNext);
    EXPECT_TRUE(ring.Empty());
}

// A producer and a consumer thread: every value arrives once and in order, and what the producer
// wrote before a push is seen by the consumer after the pop (ThreadSanitizer checks the latter).
TEST(SpscRing, HandsValuesFromOneThreadToAnotherInOrder)
{
    constexpr int kCount = 200000;
    std::vector<int> payload(kCount, 0);
    SpscRing<int*, 64> ring;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            payload[size_t(i)] = i + 1;
            while (!ring.Push(&payload[size_t(i)]))
                std::this_thread::yield();
        }
    });
    int nGot = 0;
    bool bInOrder = true;
    while (nGot < kCount) {
        int* p = nullptr;
        if (!ring.Pop(p)) {
            std::this_thread::yield();
            continue;
        }
        bInOrder = bInOrder && p == &payload[size_t(nGot)] && *p == nGot + 1;
        ++nGot;
    }
    producer.join();
    EXPECT_TRUE(bInOrder);
    EXPECT_TRUE(ring.Empty());
}
