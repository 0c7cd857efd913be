// Tests of the surface cache: storing only after the first trim, keeping a cached kind, and the age histogram trim.
#include "Orb/World/SurfaceCache.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ORB::SurfaceCache;
using ORB::SurfaceList;

// The cache never reads through its keys: any distinct addresses name distinct objects.
const ORB::GameObject* Key(int i)
{
    return reinterpret_cast<const ORB::GameObject*>(uintptr_t(i + 1) * 64);
}

SurfaceList OneSurface(uint8_t uType)
{
    SurfaceList list(1);
    list[0].m_uType = uType;
    return list;
}

TEST(SurfaceCache, StoresAfterTheFirstTrimAndKeepsTheFirstListOfAKind)
{
    SurfaceCache cache;
    SurfaceList out;
    cache.Add(Key(0), 5, OneSurface(1));
    EXPECT_FALSE(cache.Find(Key(0), 5, out));
    EXPECT_EQ(cache.GetEntryCount(), 0u);

    cache.Trim();
    cache.Add(Key(0), 5, OneSurface(1));
    cache.Add(Key(0), 5, OneSurface(2));
    cache.Add(Key(0), 0, OneSurface(3));
    ASSERT_TRUE(cache.Find(Key(0), 5, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_uType, 1);
    EXPECT_FALSE(cache.Find(Key(0), 4, out));
    EXPECT_FALSE(cache.Find(Key(1), 5, out));

    cache.Remove(Key(0));
    EXPECT_FALSE(cache.Find(Key(0), 0, out));
    cache.Add(Key(2), 1, OneSurface(4));
    cache.Clear();
    EXPECT_EQ(cache.GetEntryCount(), 0u);
}

TEST(SurfaceCache, TrimKeepsTheYoungestEntriesOnceItHoldsAThousand)
{
    struct Case {
        const char* szWhat;
        int nOld;         // entries made in frame 1
        int nYoung;       // entries made in frame nFrames, just before the trim
        int nFrames;
        size_t uAfter;    // entries left after one more trim
    };
    const Case aCases[] = {
        // 999 entries are below the trim size: nothing goes.
        {"below the trim size", 999, 0, 1, 999},
        // All of one frame: the first bucket already holds more than 800, so none is kept.
        {"one frame", 1000, 0, 1, 0},
        // 600 entries of this frame and 500 of 309 frames ago: counting from the youngest, the
        // old ones' bucket passes 800, so they go and the young ones stay.
        {"two ages", 500, 600, 310, 600},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        SurfaceCache cache;
        cache.Trim();
        int nKey = 0;
        for (int i = 0; i < c.nOld; ++i)
            cache.Add(Key(nKey++), 0, OneSurface(0));
        // Advancing frames below the trim size ages the entries without dropping any.
        while (int(cache.GetFrame()) < c.nFrames)
            cache.Trim();
        for (int i = 0; i < c.nYoung; ++i)
            cache.Add(Key(nKey++), 0, OneSurface(0));
        const uint32_t uFrame = cache.GetFrame();
        cache.Trim();
        EXPECT_EQ(cache.GetEntryCount(), c.uAfter);
        EXPECT_EQ(cache.GetFrame(), uFrame + 1);
        SurfaceList out;
        if (c.nYoung > 0) {
            EXPECT_TRUE(cache.Find(Key(nKey - 1), 0, out));
        }
    }
}

}  // namespace
