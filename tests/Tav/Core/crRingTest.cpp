// Tests of the ring: order across the wrap, full and empty rings, growing on demand.
#include <gtest/gtest.h>

#include <vector>

#include "Tav/Core/crRing.h"

namespace {

TEST(crRing, KeepsOrderAcrossTheWrapAndRefusesWhenFull)
{
    // Each step: values to push, then how many pops and what they must give.
    struct Step
    {
        std::vector<int> push;
        int nPops;
        std::vector<int> expected;
        uint32_t uCountAfter;
    };
    const Step steps[] = {
        {{1, 2, 3}, 0, {}, 3},
        {{}, 2, {1, 2}, 1},
        {{4, 5, 6}, 0, {}, 4},  // 5 and 6 wrap past the end of the storage
        {{7}, 0, {}, 4},        // full: 7 is refused
        {{}, 4, {3, 4, 5, 6}, 0},
        {{}, 1, {}, 0},  // empty: nothing comes out
    };
    TAV::Ring<int> ring(4);
    EXPECT_EQ(ring.Capacity(), 4u);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.uCountAfter);
        for (int v : s.push) {
            bool bExpected = ring.Count() < ring.Capacity();
            EXPECT_EQ(ring.Push(v), bExpected);
        }
        std::vector<int> got;
        for (int i = 0; i < s.nPops; ++i) {
            int v = -1;
            if (ring.Pop(v))
                got.push_back(v);
            else
                EXPECT_EQ(v, -1);
        }
        EXPECT_EQ(got, s.expected);
        EXPECT_EQ(ring.Count(), s.uCountAfter);
    }
    ring.Push(9);
    ring.Clear();
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(crRing, GrowingPushKeepsOrderPastTheCapacity)
{
    for (uint32_t uCapacity : {0u, 1u, 3u}) {
        SCOPED_TRACE(uCapacity);
        TAV::Ring<int> ring(uCapacity);
        std::vector<int> got;
        int v = 0;
        // Interleaved pops move the head, so the storage doubles while the values wrap.
        for (int i = 0; i < 40; ++i) {
            ring.PushGrowing(i);
            if (i % 3 == 2 && ring.Pop(v))
                got.push_back(v);
        }
        while (ring.Pop(v))
            got.push_back(v);
        ASSERT_EQ(got.size(), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(got[size_t(i)], i);
        EXPECT_GE(ring.Capacity(), 27u);
    }
}

TEST(crRing, RoadQueueSizeHoldsExactly4096)
{
    TAV::Ring<const void*> ring(4096);
    int nStored = 0;
    for (int i = 0; i < 5000; ++i)
        nStored += ring.Push(&ring) ? 1 : 0;
    EXPECT_EQ(nStored, 4096);
}

} // namespace
