// The minimap's computations: object records and their order, the pending box and the reset redraw, the camera trapezoid, the item transform and the mask remap.
#include "Gx/Terrain/gxMinimap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the minimap's arithmetic on hand-made inputs, without a device. Objects become records
// and are sorted by priority; changed areas grow into a pending box in map units, which is then
// turned into target pixels. The camera's planes are cut with the ground to give a trapezoid in
// fractions of the map, and a band is laid around it. The last test places an item on the screen
// and fits its mask. Results come back through output arguments, except that the scissor test also
// sets the shared target size and dirty box.
TEST(MinimapRecords, SizeAndColourRules)
{
    struct Case {
        const char* szWhat;
        bool bHasSize;
        int32_t nSize;
        uint32_t uCustom;
        bool bHasColor;
        uint32_t uScript;
        bool bRecord;
        uint32_t uColor;
    } cases[] = {
        {"script colour", true, 500, 0, true, 0xFF00FF00u, true, 0xFF00FF00u},
        {"custom colour wins", true, 500, 0xFFFF0000u, true, 0xFF00FF00u, true, 0xFFFF0000u},
        {"custom colour alone", true, 500, 0xFFFF0000u, false, 0, true, 0xFFFF0000u},
        {"no size", false, 0, 0xFFFF0000u, true, 0xFF00FF00u, false, 0},
        {"no colour at all", true, 500, 0, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        // Zeroed for each case, so no value carries over from the case before.
        GX::MinimapObject r{};
        ASSERT_EQ(GX::MakeMinimapRecord(3, TAV::Point(100, 200), c.bHasSize, c.nSize, c.uCustom, c.bHasColor, c.uScript, r),
            c.bRecord)
            << c.szWhat;
        if (c.bRecord) {
            EXPECT_EQ(r.m_uColor, c.uColor) << c.szWhat;
            EXPECT_EQ(r.m_nHalfSize, 250) << c.szWhat;
            EXPECT_EQ(r.m_nPriority, 3) << c.szWhat;
        }
    }
}

TEST(MinimapRecords, HigherPriorityFirst)
{
    std::vector<GX::MinimapObject> list(4);
    // The -1 must come last, which holds only if priorities are compared as signed numbers.
    const int32_t priorities[4] = {1, 5, -1, 3};
    for (int i = 0; i < 4; ++i)
        list[i].m_nPriority = priorities[i];
    GX::SortMinimapObjects(list);
    EXPECT_EQ(list[0].m_nPriority, 5);
    EXPECT_EQ(list[1].m_nPriority, 3);
    EXPECT_EQ(list[3].m_nPriority, -1);
}

TEST(MinimapDirty, PendingBoxGrowsByTheMarginInsideTheMap)
{
    TAV::Box pending(TAV::Point(0, 0), TAV::Point(0, 0));
    // The margin is 10000 on each side: x runs from -5000, clipped to 0, up to 16000, and y from
    // 20000 up to 41000, clipped to 36000. The empty start box must not count as a point at the
    // origin, or min.y would be 0.
    GX::GrowMinimapPending(pending, TAV::Box(TAV::Point(5000, 30000), TAV::Point(6000, 31000)), 48000, 36000);
    EXPECT_EQ(pending.min.x, 0);
    EXPECT_EQ(pending.min.y, 20000);
    EXPECT_EQ(pending.max.x, 16000);
    EXPECT_EQ(pending.max.y, 36000);
    // The second change is joined to the first: 100 - 10000 clips min.y to 0 and 40001 + 10000
    // clips max.x to 48000.
    GX::GrowMinimapPending(pending, TAV::Box(TAV::Point(40000, 100), TAV::Point(40001, 101)), 48000, 36000);
    EXPECT_EQ(pending.min.y, 0);
    EXPECT_EQ(pending.max.x, 48000);
}

TEST(MinimapDirty, AResetRedrawsTheWholeLayerOnce)
{
    const TAV::Box map(TAV::Point(0, 0), TAV::Point(48000, 48000));
    // Holds the reset count already handled. Count 0 matches it, count 1 differs and is stored by
    // the call, so asking again with 1 answers false.
    uint32_t uSeen = 0;
    TAV::Box out;
    EXPECT_FALSE(GX::MinimapDirtyAfterReset(0, uSeen, map, out));
    ASSERT_TRUE(GX::MinimapDirtyAfterReset(1, uSeen, map, out));
    EXPECT_EQ(out.max.x, 48000);
    EXPECT_FALSE(GX::MinimapDirtyAfterReset(1, uSeen, map, out));
}

TEST(MinimapDirty, ScissorIsFloorAndCeiling)
{
    GX::g_nMinimapSize = 256;
    GX::g_MinimapDirtyBox = TAV::Box(TAV::Point(1000, 2000), TAV::Point(30001, 47999));
    TAV::Box px;
    GX::Minimap::GetDirtyPixelRect(TAV::Box(TAV::Point(0, 0), TAV::Point(48000, 48000)), px);
    // The minimum rounds down, 5.33 to 5, and the maximum rounds up, 160.005 to 161, so a partly
    // covered pixel is still redrawn. Adding 47999 before the division by 48000 does the rounding
    // up.
    EXPECT_EQ(px.min.x, 1000 * 256 / 48000);
    EXPECT_EQ(px.min.y, 2000 * 256 / 48000);
    EXPECT_EQ(px.max.x, (30001 * 256 + 47999) / 48000);
    EXPECT_EQ(px.max.y, 256);
    // The dirty box is shared, so it is emptied again for whatever runs next.
    GX::g_MinimapDirtyBox = TAV::Box();
}

// Side planes (x, y, z, w), inside where positive, of a camera at (100, 100, 10) metres looking
// along +x, 45° to each side, pitched down so that its upper plane meets the ground 1° below the
// horizon: far away.
void HorizonPlanes(float planes[5][4])
{
    const float C[3] = {100.0f, 100.0f, 10.0f};
    const float deg = float(M_PI / 180.0);
    const float n[5][3] = {
        {1, 0, 0},
        {float(M_SQRT1_2), -float(M_SQRT1_2), 0},
        {float(M_SQRT1_2), float(M_SQRT1_2), 0},
        {std::sin(59 * deg), 0, std::cos(59 * deg)},
        {-std::sin(1 * deg), 0, -std::cos(1 * deg)},
    };
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 3; ++k)
            planes[i][k] = n[i][k];
        // Choosing w as minus the dot product of normal and C makes each plane pass through the
        // camera.
        planes[i][3] = -(n[i][0] * C[0] + n[i][1] * C[1] + n[i][2] * C[2]);
    }
}

TEST(MinimapTrapezoid, TheHorizonGivesAFarSideOf04)
{
    float planes[5][4];
    HorizonPlanes(planes);
    float P[4][2];
    ASSERT_TRUE(GX::MinimapTrapezoid(planes, 0.0f, 48000, 48000, P));
    // From 10 m up the lower plane meets the ground 6 m ahead and the upper one 573 m ahead.
    // Uncut, the side in planes[2] would span 567 m on each axis, about 1.67 of the 480 m map, so
    // the limit of 0.4 applies.
    EXPECT_NEAR(std::hypot(P[1][0] - P[2][0], P[1][1] - P[2][1]), 0.4f, 1e-4f);
    // The near corners stay where the lower plane meets the ground.
    float P2[2];
    ASSERT_TRUE(GX::MinimapGroundPoint(planes[3], planes[2], 0.0f, 48000, 48000, P2));
    EXPECT_FLOAT_EQ(P[2][0], P2[0]);
    EXPECT_FLOAT_EQ(P[2][1], P2[1]);
}

TEST(MinimapTrapezoid, YIsScaledByTheMapHeight)
{
    // Planes x = 240 and y = 120 (metres) meet at (240, 120).
    const float A[4] = {1, 0, 0, -240}, B[4] = {0, 1, 0, -120};
    float p[2];
    ASSERT_TRUE(GX::MinimapGroundPoint(A, B, 0.0f, 48000, 24000, p));
    // The map is 480 m by 240 m, so 240 m and 120 m are both halves. Dividing y by the width would
    // give 0.25.
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[1], 0.5f);
    // A plane paired with itself has no single meeting point, so the call must report failure.
    EXPECT_FALSE(GX::MinimapGroundPoint(A, A, 0.0f, 48000, 24000, p));
}

TEST(MinimapTrapezoid, BandSurroundsTheTrapezoid)
{
    const float P[4][2] = {{0.2f, 0.8f}, {0.8f, 0.8f}, {0.6f, 0.3f}, {0.4f, 0.3f}};
    GX::MinimapBandVertex v[12];
    GX::MinimapBand(P, v);
    EXPECT_EQ(v[2].uColor, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[0].x, 0.2f);
    // Every outer vertex lies 0.02 from its corner.
    const int corner[12] = {0, 1, 2, 3, 0, 1, 1, 2, 2, 3, 3, 0};
    for (int i = 4; i < 12; ++i)
        EXPECT_NEAR(std::hypot(v[i].x - P[corner[i]][0], v[i].y - P[corner[i]][1]), 0.02f, 1e-6f) << i;
    for (uint16_t i : GX::g_aMinimapBandIndices)
        EXPECT_LT(i, 12);
}

TEST(MinimapItem, TransformAndMaskRemap)
{
    const TAV::Box B(TAV::Point(100, 50), TAV::Point(228, 178));
    float sr[4], tr[4];
    GX::MinimapTransform(800, 600, B, 0.0f, sr, tr);
    // The scale is the item's size in clip units, where the screen is 2 wide: 256 / 800 = 0.32.
    // The y scale is negative because clip y points up while pixel y points down.
    EXPECT_FLOAT_EQ(sr[0], 128 * 2.0f / 800);
    EXPECT_FLOAT_EQ(sr[1], 128 * -2.0f / 600);
    EXPECT_FLOAT_EQ(sr[2], 1.0f);
    EXPECT_FLOAT_EQ(sr[3], 0.0f);
    EXPECT_FLOAT_EQ(tr[2], 100 * 2.0f / 800 - 1.0f);
    EXPECT_FLOAT_EQ(tr[3], 1.0f - 50 * 2.0f / 600);
    // A pixel is 2 / 800 wide in clip units, so this is a shift of half a pixel to the left.
    EXPECT_FLOAT_EQ(tr[0], tr[2] - 1.0f / 800);

    float m[4];
    GX::MinimapMaskRemap(false, B, B, m);
    EXPECT_EQ(m[0] + m[1] + m[2] + m[3], 0.0f);
    // The mask is 256 units wide and starts 64 left of the item: the offset is 64 / 256 = 0.25 and
    // the scale 128 / 256 = 0.5. Their tops coincide, so the y offset is 0.
    GX::MinimapMaskRemap(true, B, TAV::Box(TAV::Point(36, 50), TAV::Point(292, 306)), m);
    EXPECT_FLOAT_EQ(m[0], 0.25f);
    EXPECT_FLOAT_EQ(m[1], 0.0f);
    EXPECT_FLOAT_EQ(m[2], 0.5f);
    EXPECT_FLOAT_EQ(m[3], 0.5f);
}

}  // namespace
