// Tests of the minimap object list's start size and growth and of the redraw box in target pixels.
#include "Gx/Terrain/gxMinimapObjects.h"

#include <gtest/gtest.h>

namespace {

TEST(gxMinimapObjects, ListStartsWith1800RecordsAndGrowsByHalf)
{
    // As the program starts: exactly 1800 default records, and room for exactly that many.
    EXPECT_EQ(GX::g_MinimapObjects.size(), 1800u);
    EXPECT_EQ(GX::g_MinimapObjects.capacity(), 1800u);
    EXPECT_EQ(GX::g_MinimapObjects.front().m_Pos, TAV::Point(0, 0, TAV::nInvalidZ));

    GX::g_MinimapObjects.clear();
    GX::MinimapObject record{};
    for (int i = 0; i < 1800; ++i) {
        record.m_nPriority = i;
        GX::Minimap::AppendObject(record);
    }
    EXPECT_EQ(GX::g_MinimapObjects.capacity(), 1800u);
    // The 1801st appends a record of the list itself while the list moves.
    GX::Minimap::AppendObject(GX::g_MinimapObjects[1799]);
    EXPECT_EQ(GX::g_MinimapObjects.capacity(), 2700u);
    EXPECT_EQ(GX::g_MinimapObjects.back().m_nPriority, 1799);

    // InitObjectList cuts back to 1800 and fills up to 1800.
    GX::Minimap::InitObjectList();
    EXPECT_EQ(GX::g_MinimapObjects.size(), 1800u);
    GX::g_MinimapObjects.resize(10);
    GX::Minimap::InitObjectList();
    EXPECT_EQ(GX::g_MinimapObjects.size(), 1800u);
    EXPECT_EQ(GX::g_MinimapObjects[10].m_Pos, TAV::Point(0, 0, TAV::nInvalidZ));
}

TEST(gxMinimapObjects, DirtyBoxInTargetPixels)
{
    const TAV::Box unset(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ));
    const struct {
        const char* szCase;
        int32_t nMapSize, nTarget;
        int32_t nMinX, nMaxX;
        TAV::Box expected;
    } cases[] = {
        {"one world unit", 38400, 256, 1000, 1001, TAV::Box(TAV::Point(6, 0, TAV::nInvalidZ), TAV::Point(7, 256, TAV::nInvalidZ))},
        {"the whole map", 38400, 256, 0, 38400, TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(256, 256, TAV::nInvalidZ))},
        {"the last columns", 38400, 256, 37000, 38400, TAV::Box(TAV::Point(246, 0, TAV::nInvalidZ), TAV::Point(256, 256, TAV::nInvalidZ))},
        // Past the 32-bit products: 10^7 × 1024 does not fit in 31 bits.
        {"a very large map", 20000000, 1024, 10000000, 20000000, TAV::Box(TAV::Point(512, 0, TAV::nInvalidZ), TAV::Point(1024, 1024, TAV::nInvalidZ))},
        {"a map of zero width", 0, 256, 0, 100, unset},
        {"a map of negative width", -100, 256, 0, 100, unset},
    };
    const int32_t nOldSize = GX::g_nMinimapSize;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        GX::g_nMinimapSize = c.nTarget;
        GX::g_MinimapDirtyBox = TAV::Box(TAV::Point(c.nMinX, 0), TAV::Point(c.nMaxX, c.nMapSize > 0 ? c.nMapSize : 100));
        TAV::Box out = unset;
        GX::Minimap::GetDirtyPixelRect(TAV::Box(TAV::Point(0, 0), TAV::Point(c.nMapSize, c.nMapSize)), out);
        EXPECT_EQ(out, c.expected);
    }
    GX::g_nMinimapSize = nOldSize;
}

}  // namespace
