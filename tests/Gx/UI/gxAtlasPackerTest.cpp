// Tests of the interface atlas's rectangle packer: its cuts, first-fit order, refusals and trial placements.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Gx/UI/gxAtlasPacker.h"

namespace {

using GX::AtlasPacker;
using PackerSizes = std::vector<std::pair<int32_t, int32_t>>;

AtlasPacker MakeTestPacker(int32_t w, int32_t h)
{
    AtlasPacker packer;
    packer.Init(TAV::Box(TAV::Point(0, 0), TAV::Point(w, h)));
    return packer;
}

TAV::Box PackerRect(int32_t x, int32_t y, int32_t w, int32_t h) { return {{x, y}, {x + w, y + h}}; }

TEST(AtlasPackerCuts, FirstInsertsOnDefaultAtlas)
{
    AtlasPacker packer = MakeTestPacker(2048, 1024);
    ASSERT_EQ(packer.Nodes().size(), 1u);
    EXPECT_EQ(packer.GetRect(0), PackerRect(0, 0, 2047, 1023));
    EXPECT_EQ(packer.TotalArea(), 2047 * 1023);
    EXPECT_GE(packer.Nodes().capacity(), 128u);

    const int32_t a = packer.Insert(100, 50, 7);
    ASSERT_EQ(a, 0);
    const AtlasPacker::Node& node = packer.GetNode(a);
    EXPECT_EQ(node.kind, 2);
    EXPECT_EQ(node.tag, 7);
    // Leftover height 973 is below leftover width 1947: the full-height strip is to the right.
    EXPECT_EQ(packer.GetRect(node.remainder), PackerRect(100, 0, 1947, 1023));
    EXPECT_EQ(packer.GetRect(node.secondRemainder), PackerRect(0, 50, 100, 973));
    EXPECT_EQ(packer.UsedArea(), 5000);

    // The second remainder is searched first.
    const int32_t b = packer.Insert(100, 50, 8);
    EXPECT_EQ(packer.GetPos(b), TAV::Point(0, 50));
}

// One cut per row: the leaf's size, the request, and the rectangles expected for the placed part,
// the remainder and the second remainder (empty when there is none).
TEST(AtlasPackerCuts, SplitTable)
{
    struct Case {
        int32_t W, H, w, h;
        int32_t kind;
        TAV::Box remainder, second;
    };
    const TAV::Box none;
    const Case cases[] = {
        {10, 10, 10, 10, 0, none, none},                     // exact fit: no new nodes
        {10, 10, 4, 4, 2, PackerRect(0, 4, 10, 6), PackerRect(4, 0, 6, 4)},  // equal leftovers: strip below
        {20, 10, 5, 8, 2, PackerRect(5, 0, 15, 10), PackerRect(0, 8, 5, 2)},  // wide leftover: strip right
        {10, 20, 8, 5, 2, PackerRect(0, 5, 10, 15), PackerRect(8, 0, 2, 5)},  // tall leftover: strip below
        {10, 10, 10, 4, 1, PackerRect(0, 4, 10, 6), none},          // full width: one strip below
        {10, 10, 4, 10, 1, PackerRect(4, 0, 6, 10), none},          // full height: one strip right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " <- " << c.w << "x" << c.h);
        AtlasPacker packer = MakeTestPacker(c.W + 1, c.H + 1);
        const int32_t n = packer.Insert(c.w, c.h, 1);
        ASSERT_EQ(n, 0);
        const AtlasPacker::Node& node = packer.GetNode(n);
        EXPECT_EQ(node.kind, c.kind);
        EXPECT_EQ(packer.GetRect(n), PackerRect(0, 0, c.w, c.h));
        EXPECT_EQ(packer.Nodes().size(), size_t(1 + c.kind));
        if (c.kind >= 1) {
            EXPECT_EQ(packer.GetRect(node.remainder), c.remainder);
        }
        if (c.kind == 2) {
            EXPECT_EQ(packer.GetRect(node.secondRemainder), c.second);
        }
    }
}

TEST(AtlasPackerCuts, RefusalsAndLastTexels)
{
    AtlasPacker packer = MakeTestPacker(2048, 1024);
    // The box's last column and row are never handed out.
    EXPECT_EQ(packer.Insert(2048, 10, 1), -1);
    EXPECT_EQ(packer.Insert(10, 1024, 1), -1);
    EXPECT_EQ(packer.Nodes().size(), 1u);
    EXPECT_EQ(packer.UsedArea(), 0);

    // The root's full size fits only while the atlas is empty.
    const PackerSizes full{{2047, 1023}};
    EXPECT_TRUE(packer.FitsAll(full));
    ASSERT_EQ(packer.Insert(1, 1, 1), 0);
    EXPECT_FALSE(packer.FitsAll(full));
    EXPECT_EQ(packer.Insert(2047, 1023, 2), -1);
    packer.Reset();
    EXPECT_EQ(packer.Insert(2047, 1023, 2), 0);
    EXPECT_EQ(packer.Insert(1, 1, 3), -1);

    // A box without extent gives a root nothing fits into.
    for (const TAV::Box& box : {TAV::Box({0, 0}, {0, 0}), TAV::Box({5, 5}, {0, 100})}) {
        AtlasPacker empty;
        empty.Init(box);
        EXPECT_EQ(empty.Insert(1, 1, 1), -1);
        EXPECT_EQ(empty.Insert(0, 0, 1), -1);
    }

    // A released packer refuses everything until it is set up again.
    packer.Release();
    EXPECT_EQ(packer.Insert(1, 1, 1), -1);
    EXPECT_TRUE(packer.Nodes().empty());
}

TEST(AtlasPackerTrials, FitsAllOnePlacesTogether)
{
    AtlasPacker packer = MakeTestPacker(101, 101);  // root 100 x 100
    ASSERT_GE(packer.Insert(10, 10, 1), 0);
    const std::vector<AtlasPacker::Node> before = packer.Nodes();

    // Each fits alone, the two together do not.
    EXPECT_TRUE(packer.FitsAll(PackerSizes{{90, 90}}));
    EXPECT_FALSE(packer.FitsAll(PackerSizes{{90, 90}, {90, 90}}));
    EXPECT_TRUE(packer.FitsAll(PackerSizes{{90, 40}, {90, 40}}));
    EXPECT_TRUE(packer.FitsAll(PackerSizes{}));
    ASSERT_EQ(packer.Nodes().size(), before.size());
    EXPECT_EQ(std::memcmp(packer.Nodes().data(), before.data(), before.size() * sizeof(AtlasPacker::Node)), 0);
    EXPECT_EQ(packer.UsedArea(), 100);

    // Later inserts land where they would have without the trials.
    AtlasPacker fresh = MakeTestPacker(101, 101);
    ASSERT_GE(fresh.Insert(10, 10, 1), 0);
    for (auto [w, h] : PackerSizes{{90, 90}, {5, 5}, {20, 80}}) {
        const int32_t a = packer.Insert(w, h, 2), b = fresh.Insert(w, h, 2);
        ASSERT_EQ(a, b);
        if (a >= 0) {
            EXPECT_EQ(packer.GetRect(a), fresh.GetRect(b));
        }
    }
}

// The first fit by walking every branch, to hold the packer's own search to.
int32_t ReferenceFind(const std::vector<AtlasPacker::Node>& nodes, int32_t w, int32_t h, int32_t n)
{
    while (n >= 0) {
        const AtlasPacker::Node& node = nodes[size_t(n)];
        if (node.kind == 0)
            return node.tag == -1 && node.width >= w && node.height >= h ? n : -1;
        if (node.kind == 2) {
            const int32_t nHit = ReferenceFind(nodes, w, h, node.secondRemainder);
            if (nHit >= 0)
                return nHit;
        }
        n = node.remainder;
    }
    return -1;
}

// Random sizes: every placement is the first fit, lies inside the root and overlaps no other, the used area is the
// sum of the placed ones, and a trial between inserts changes no byte of the tree.
TEST(AtlasPackerTrials, RandomInsertsNeverOverlap)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> side(1, 200);
    AtlasPacker packer = MakeTestPacker(1024, 512);
    const TAV::Box root = packer.GetRect(0);
    std::vector<TAV::Box> placed;
    int64_t area = 0;
    for (int i = 0; i < 600; ++i) {
        const int32_t w = side(rng), h = side(rng) / 2 + 1;
        if (i % 7 == 0) {
            const std::vector<AtlasPacker::Node> before = packer.Nodes();
            packer.FitsAll(PackerSizes{{w, h}, {h, w}, {w, w}});
            ASSERT_EQ(packer.Nodes().size(), before.size());
            ASSERT_EQ(std::memcmp(packer.Nodes().data(), before.data(), before.size() * sizeof(AtlasPacker::Node)), 0);
        }
        const int32_t nExpected = ReferenceFind(packer.Nodes(), w, h, 0);
        const int32_t n = packer.Insert(w, h, i);
        ASSERT_EQ(n, nExpected) << "insert " << i;
        if (n < 0)
            continue;
        const TAV::Box r = packer.GetRect(n);
        ASSERT_EQ(r.max.x - r.min.x, w);
        ASSERT_EQ(r.max.y - r.min.y, h);
        ASSERT_TRUE(r.min.x >= root.min.x && r.min.y >= root.min.y && r.max.x <= root.max.x && r.max.y <= root.max.y);
        for (const TAV::Box& o : placed)
            ASSERT_FALSE(r.min.x < o.max.x && o.min.x < r.max.x && r.min.y < o.max.y && o.min.y < r.max.y)
                << "insert " << i;
        placed.push_back(r);
        area += int64_t(w) * h;
    }
    EXPECT_GT(placed.size(), 20u);
    EXPECT_EQ(packer.UsedArea(), area);
}

}  // namespace
