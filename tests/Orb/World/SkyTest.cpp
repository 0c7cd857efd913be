// Tests of the sky record and the sky sprite list: what the record keeps, sprite ids and removal, and the list shared between a writer and a reader thread.
#include "Orb/World/Sky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

GX::SkySprite Sprite(const char* szTexture)
{
    GX::SkySprite s;
    s.m_strTexture = szTexture;
    return s;
}

TEST(Sky, RecordKeepsNameAndRotationAndPrefetchesNothing)
{
    GX::SkyRecord sky;
    EXPECT_TRUE(sky.Set("Sky/Clouds", 180.0f, 250));
    EXPECT_EQ(sky.GetName(), "Sky/Clouds");
    EXPECT_FLOAT_EQ(sky.GetRotation(), 3.1415927f);
    EXPECT_EQ(sky.GetBlendTime(), 250);
    sky.Prefetch("Sky/Night");
    EXPECT_TRUE(sky.IsPrefetchDone());
    EXPECT_EQ(sky.GetPrefetchedName(), "") << "nothing was loaded";
    sky.Reset();
    EXPECT_EQ(sky.GetName(), "");
    EXPECT_EQ(sky.GetBlendTime(), 0);
}

TEST(Sky, SpritesKeepTheirOrderAndIds)
{
    GX::SkySpriteList list;
    const int32_t a = list.Add(Sprite("a")), b = list.Add(Sprite("b")), c = list.Add(Sprite("c"));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    list.Remove(b);
    list.Remove(99);
    std::vector<GX::SkySprite> sprites = list.Copy();
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].m_strTexture, "a");
    EXPECT_EQ(sprites[1].m_nId, c);
    list.Clear();
    EXPECT_TRUE(list.Copy().empty());
    // Ids go on counting after a clear.
    EXPECT_EQ(list.Add(Sprite("d")), 3);
}

// The sky pass copies the list on the render thread while scripts add and remove sprites.
TEST(Sky, ReaderAndWriterShareTheList)
{
    GX::SkySpriteList list;
    std::atomic<bool> bDone{false};
    size_t uLargest = 0;
    std::thread reader([&] {
        while (!bDone.load())
            uLargest = std::max(uLargest, list.Copy().size());
    });
    for (int i = 0; i < 2000; ++i) {
        const int32_t nId = list.Add(Sprite("star"));
        if (i % 2)
            list.Remove(nId);
    }
    bDone = true;
    reader.join();
    EXPECT_EQ(list.Copy().size(), 1000u);
    EXPECT_LE(uLargest, 1001u);
}

}  // namespace
