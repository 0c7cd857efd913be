// Tests of the sun cascade layout: the default layout, strips, clamps, the group list and its refusals, the base length fit against the brute force, the caster volume, texel snapping, the scissor and the cut-off height.
#include "Gx/Lighting/gxShadowCascades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "Gx/Render/gxSettings.h"
#include "support/CapturedOutput.h"

namespace {

// Gives a setting a value for the length of a scope and restores the old one, even when an ASSERT
// leaves the test early. It writes only m_nValue and leaves m_bChanged alone, so a test that
// depends on the change mark must raise it itself.
class IntScope {
public:
    IntScope(ORB::LuaInt& var, int64_t nValue) : m_Var(var), m_nOld(var.m_nValue) { var.m_nValue = nValue; }
    ~IntScope() { m_Var.m_nValue = m_nOld; }

private:
    ORB::LuaInt& m_Var;
    int64_t m_nOld;
};

// Each test starts from a reset layout, a view with depths 1 to 2000 and a projection built from
// the same numbers. The cascade list is a global setting and the layout global state, so both are
// restored afterwards.
class gxShadowCascades : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sOldList = GX::g_sShadowCSMCascades.Get();
        GX::ResetShadowCascades();
        m_View.m_fNear = 1.0f;
        m_View.m_fFar = 2000.0f;
        m_mProj = TAV::Matrix44::PerspectiveFov(m_View.m_fFovY, 4.0f / 3.0f, m_View.m_fNear, m_View.m_fFar);
    }
    void TearDown() override
    {
        GX::g_sShadowCSMCascades.Set(m_sOldList.c_str());
        GX::ResetShadowCascades();
    }
    // Raises the change mark by hand, so the next Update parses the list even when the text is the
    // one already set.
    void SetList(const char* sz)
    {
        GX::g_sShadowCSMCascades.Set(sz);
        GX::g_sShadowCSMCascades.m_bChanged = 1;
    }
    // Returns true when the layout was computed anew and false when nothing it depends on has
    // changed.
    bool Update(float fRange = 1000.0f) { return GX::UpdateShadowCascades(m_View, m_mProj, fRange); }

    GX::View m_View;
    TAV::Matrix44 m_mProj;
    std::string m_sOldList;
};

// With multiplier 250 each group is 2.5 times as long as the one before, and with overlap 10 the
// next starts after 90 % of the current length. Four groups thus cover 0.9 * (1 + 2.5 + 6.25) +
// 15.625 = 24.4 base lengths, which the fit has to match to the range of 1000.
TEST_F(gxShadowCascades, DefaultLayoutGrowsByTheMultiplierWithOverlapAndFades)
{
    SetList("1,1,1,1");
    IntScope mul(GX::g_nShadowCSMRangeMultiplier, 250), ovl(GX::g_nShadowCSMRangeOverlap, 10);
    IntScope fade(GX::g_nShadowFadeOutRangePercent, 100);
    ASSERT_TRUE(Update());
    const GX::ShadowCascades& s = GX::GetShadowCascades();
    ASSERT_EQ(s.m_nCascades, 4);
    ASSERT_EQ(s.m_nGroups, 4);
    const float b = float(s.m_nBaseLength);
    EXPECT_EQ(s.m_nBaseLength, GX::FitCascadeBaseLengthBruteForce(1000.0f, 250, 10, 4));
    const float afLength[4] = {b, 2.5f * b, 6.25f * b, 15.625f * b};
    float fStart = m_View.m_fNear;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const GX::ShadowCascade& c = s.m_aCascades[i];
        EXPECT_NEAR(c.m_fStart, fStart, 1e-3f);
        EXPECT_NEAR(c.m_fEnd - c.m_fStart, afLength[i], 1e-3f);
        // Inner cascades fade over their overlap with the next, here a tenth of their length. The
        // last has no successor and uses the fade-out percentage, here its whole length.
        EXPECT_NEAR(c.m_fFadeLength, afLength[i] * (i == 3 ? 1.0f : 0.1f), 1e-3f);
        EXPECT_EQ(c.m_vBoxMin[0], -1.0f);
        EXPECT_EQ(c.m_vBoxMax[0], 1.0f);
        // The slice's depths through the projection; the sphere centre on its far face.
        EXPECT_LT(c.m_vBoxMin[2], c.m_vBoxMax[2]);
        EXPECT_EQ(c.m_vSphereCenter[2], 1.0f);
        EXPECT_GT(c.m_fRadius, 0.0f);
        fStart += 0.9f * afLength[i];
    }
    // Cascade 0 keeps group number -1, so its bias scale is 100 / multiplier.
    const int32_t aExpected[4] = {-1, 0, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GX::CascadeGroupNumber(s, i), aExpected[i]) << i;
    EXPECT_FLOAT_EQ(std::pow(2.5f, float(GX::CascadeGroupNumber(s, 0))), 0.4f);
}

// A group of two splits the screen into halves and a group of four into quarters, from left to
// right. A group of three is not split, and each of its cascades spans the full width. The strips
// divide only x; y is covered in full.
TEST_F(gxShadowCascades, GroupsOfTwoAndFourSplitTheScreenIntoStrips)
{
    struct Case {
        const char* szList;
        int32_t nCascades;
        float afMinX[4], afMaxX[4];
    };
    const Case cases[] = {
        {"2,1", 3, {-1, 0, -1}, {0, 1, 1}},
        {"4", 4, {-1, -0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f, 1}},
        {"3", 3, {-1, -1, -1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szList);
        SetList(c.szList);
        ASSERT_TRUE(Update());
        const GX::ShadowCascades& s = GX::GetShadowCascades();
        ASSERT_EQ(s.m_nCascades, c.nCascades);
        for (int i = 0; i < c.nCascades; ++i) {
            EXPECT_EQ(s.m_aCascades[i].m_vBoxMin[0], c.afMinX[i]) << i;
            EXPECT_EQ(s.m_aCascades[i].m_vBoxMax[0], c.afMaxX[i]) << i;
            EXPECT_EQ(s.m_aCascades[i].m_vBoxMin[1], -1.0f);
            EXPECT_EQ(s.m_aCascades[i].m_vBoxMax[1], 1.0f);
        }
        // The cascades of the first group share their depth slice.
        EXPECT_EQ(s.m_aCascades[0].m_fStart, s.m_aCascades[1].m_fStart);
        EXPECT_EQ(s.m_aCascades[0].m_fEnd, s.m_aCascades[1].m_fEnd);
    }
}

// The multiplier is held within 100..1000 and the overlap within 0..80. An overlap of 95 is stored
// as 80, so the second cascade starts after 20 % of the first one's length. No change mark is
// raised here, so Update must notice these two settings by their values.
TEST_F(gxShadowCascades, MultiplierAndOverlapAreClamped)
{
    struct Case {
        int32_t nMul, nOvl, nMulStored, nOvlStored;
    };
    const Case cases[] = {{50, -5, 100, 0}, {2000, 95, 1000, 80}, {250, 10, 250, 10}};
    SetList("1,1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMul);
        IntScope mul(GX::g_nShadowCSMRangeMultiplier, c.nMul), ovl(GX::g_nShadowCSMRangeOverlap, c.nOvl);
        ASSERT_TRUE(Update());
        const GX::ShadowCascades& s = GX::GetShadowCascades();
        EXPECT_EQ(s.m_nMultiplier, c.nMulStored);
        EXPECT_EQ(s.m_nOverlap, c.nOvlStored);
        // The fit sees the overlap as set.
        EXPECT_EQ(s.m_nBaseLength, GX::FitCascadeBaseLengthBruteForce(1000.0f, c.nMulStored, c.nOvl, 2));
        const float fLen0 = s.m_aCascades[0].m_fEnd - s.m_aCascades[0].m_fStart;
        EXPECT_NEAR(s.m_aCascades[1].m_fEnd - s.m_aCascades[1].m_fStart, fLen0 * float(c.nMulStored) / 100.0f, 1e-2f);
        EXPECT_NEAR(s.m_aCascades[1].m_fStart - s.m_aCascades[0].m_fStart,
                    fLen0 * (1.0f - float(c.nOvlStored) / 100.0f), 1e-2f);
    }
}

// A repeated call with the same inputs must return false. The range, the field of view and a
// marked setting are then changed one at a time, and each alone triggers a new layout.
TEST_F(gxShadowCascades, LayoutIsRecomputedOnlyOnChange)
{
    SetList("1,1,1,1");
    ASSERT_TRUE(Update());
    EXPECT_FALSE(Update());
    EXPECT_TRUE(Update(900.0f));
    EXPECT_FALSE(Update(900.0f));
    m_View.m_fFovY += 0.1f;
    EXPECT_TRUE(Update(900.0f));
    // The centre setting alone recomputes without reparsing the list.
    GX::GetShadowCascades().m_anGroups[0] = 2;
    GX::GetShadowCascades().m_nCascades = 5;
    IntScope centre(GX::g_nShadowCascadeCenterZ, 50);
    GX::g_nShadowCascadeCenterZ.m_bChanged = 1;
    EXPECT_TRUE(Update(900.0f));
    EXPECT_EQ(GX::GetShadowCascades().m_anGroups[0], 2);
    // The centre setting is a percentage of the slice's depth: 50 puts the sphere centre at half
    // of it.
    EXPECT_EQ(GX::GetShadowCascades().m_aCascades[0].m_vSphereCenter[2], 0.5f);
    EXPECT_EQ(GX::g_nShadowCascadeCenterZ.m_bChanged, 0);
    // The range is the view's far distance at most.
    EXPECT_TRUE(Update(1e9f));
    EXPECT_EQ(GX::GetShadowCascades().m_fRange, m_View.m_fFar);
}

// Spaces and a plus sign are accepted; an empty item, a letter or a fraction refuses the whole
// list. Too many groups also refuse it, but too many cascades are only cut to 32, even when a
// number exceeds 32 bits. On refusal the caller's group array and group count must stay as they
// were.
TEST_F(gxShadowCascades, GroupListParsing)
{
    struct Case {
        const char* szList;
        bool bOk;
        int32_t nGroups, nCascades;
    };
    // Builds a list of exactly 32 groups, the most that fits, and one with a single entry more.
    std::string s32 = "1";
    for (int i = 0; i < 31; ++i)
        s32 += ",1";
    const std::string s33 = s32 + ",1";
    const Case cases[] = {
        {"1,1,1,1", true, 4, 4},
        {" 2 , +1", true, 2, 3},
        {"-3,2", true, 2, 2},            // a negative entry counts as 0
        {"20,20", true, 2, 32},          // cascades past 32 are dropped
        {"99999999999", true, 1, 32},
        {s32.c_str(), true, 32, 32},
        {s33.c_str(), false, 0, 0},      // more than 32 groups
        {"1,x", false, 0, 0},
        {"1,,1", false, 0, 0},
        {"", false, 0, 0},
        {"1.5", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szList);
        // The 7 and the -1 are markers that a refused parse must leave in place.
        int32_t an[GX::kMaxShadowCascadeGroups] = {7};
        int32_t nGroups = -1, nCascades = -1;
        ASSERT_EQ(GX::ParseCascadeGroups(c.szList, an, nGroups, nCascades), c.bOk);
        if (!c.bOk) {
            EXPECT_EQ(an[0], 7);
            EXPECT_EQ(nGroups, -1);
            continue;
        }
        EXPECT_EQ(nGroups, c.nGroups);
        EXPECT_EQ(nCascades, c.nCascades);
    }
}

// A bad list must not disturb the layout in use, and must not fill the log when the update runs
// every frame. The good list 2,1 is laid out first, then the bad one is offered twice.
TEST_F(gxShadowCascades, RefusedListIsReportedOnceAndThePreviousCascadesStay)
{
    SetList("2,1");
    ASSERT_TRUE(Update());
    // A copy, not a reference, because GetShadowCascades returns the live object that Update
    // changes.
    const GX::ShadowCascades before = GX::GetShadowCascades();
    std::string sOut;
    {
        TEST::CapturedOutput out(1), err(2);
        SetList("1,1,oops");
        Update();
        // The raised mark and the new range make the second Update look at the same bad text
        // again, which must not print a second message.
        GX::g_sShadowCSMCascades.m_bChanged = 1;
        Update(900.0f);
        sOut = out.Text() + err.Text();
    }
    const size_t uFirst = sOut.find("gx.ShadowCSMCascades");
    ASSERT_NE(uFirst, std::string::npos) << sOut;
    EXPECT_EQ(sOut.find("gx.ShadowCSMCascades", uFirst + 1), std::string::npos) << sOut;
    EXPECT_EQ(GX::GetShadowCascades().m_nGroups, before.m_nGroups);
    EXPECT_EQ(GX::GetShadowCascades().m_nCascades, 3);
    // The second cascade still begins at the middle of the screen, as laid out for the group of
    // two.
    EXPECT_EQ(GX::GetShadowCascades().m_aCascades[1].m_vBoxMin[0], 0.0f);
}

// The quick fit must return exactly what the exhaustive search does, also at the edges: no groups,
// a range below one unit, and overlaps that are negative or at least 100. Such overlaps do reach
// the fit, because Update hands it the setting before clamping. The random cases use a fixed seed,
// so a failure can be repeated.
TEST_F(gxShadowCascades, BaseLengthFitEqualsTheBruteForce)
{
    struct Case {
        float fRange;
        int32_t nMul, nOvl, nGroups;
    };
    const Case cases[] = {
        {0.5f, 250, 10, 4},  {1.0f, 250, 10, 4},   {1000.0f, 250, 10, 4}, {1000.0f, 100, 0, 1},
        {2047.0f, 1000, 80, 3}, {777.7f, 130, -50, 5}, {50.0f, 1000, 10, 8},  {100000.0f, 250, 10, 4},
        {300.0f, 250, 100, 4},  {300.0f, 250, 150, 4}, {12345.0f, 333, 33, 6}, {10.0f, 250, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fRange << " " << c.nMul << " " << c.nOvl << " " << c.nGroups);
        EXPECT_EQ(GX::FitCascadeBaseLength(c.fRange, c.nMul, c.nOvl, c.nGroups),
                  GX::FitCascadeBaseLengthBruteForce(c.fRange, c.nMul, c.nOvl, c.nGroups));
    }
    std::mt19937 rng(95);
    for (int i = 0; i < 300; ++i) {
        const float fRange = std::uniform_real_distribution<float>(0.0f, 5000.0f)(rng);
        const int32_t nMul = std::uniform_int_distribution<int32_t>(100, 1000)(rng);
        const int32_t nOvl = std::uniform_int_distribution<int32_t>(-20, 120)(rng);
        const int32_t nGroups = std::uniform_int_distribution<int32_t>(0, 6)(rng);
        ASSERT_EQ(GX::FitCascadeBaseLength(fRange, nMul, nOvl, nGroups),
                  GX::FitCascadeBaseLengthBruteForce(fRange, nMul, nOvl, nGroups))
            << fRange << " " << nMul << " " << nOvl << " " << nGroups;
    }
}

// Returns the smallest signed distance of a point to the planes. Normals point to the kept side,
// so a negative result means that at least one plane rejects the point.
float PlaneSide(const GX::Frustum& f, const TAV::Vec3f& p)
{
    float fWorst = 1e30f;
    for (uint32_t i = 0; i < f.m_nPlanes; ++i) {
        const float* q = f.m_Planes[i];
        fWorst = std::min(fWorst, q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3]);
    }
    return fWorst;
}

// Checks the volume by sampling. Random points of a slice, and the same points moved up to 100
// units towards the light, must all be kept: an object anywhere on that stretch could shadow the
// visible point. Culling it would make its shadow vanish.
TEST_F(gxShadowCascades, CasterVolumeKeepsTheSliceAndItsExtrusionTowardsTheLight)
{
    IntScope extrude(GX::g_nShadowFrustumExtrude, 100);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int nChecked = 0;
    for (int iter = 0; iter < 200; ++iter) {
        // A camera above the ground looking down at an angle, a slice of its view, a light above.
        const TAV::Vec3f eye{unit(rng) * 50.0f, unit(rng) * 50.0f, 20.0f + 30.0f * (unit(rng) + 1.0f)};
        const TAV::Vec3f at{eye.x + unit(rng) * 40.0f, eye.y + unit(rng) * 40.0f, eye.z - 10.0f - 30.0f * (unit(rng) + 1.0f)};
        const TAV::Matrix44 mView = TAV::Matrix44::LookAt(at, eye, {0.0f, 0.0f, 1.0f});
        const TAV::Matrix44 mProj = TAV::Matrix44::PerspectiveFov(1.0f, 1.3f, 1.0f, 500.0f);
        const float fStart = 1.0f + 100.0f * (unit(rng) + 1.0f), fEnd = fStart + 5.0f + 100.0f * (unit(rng) + 1.0f);
        GX::ShadowCascade c;
        c.m_vBoxMin[0] = unit(rng) * 0.5f - 0.5f, c.m_vBoxMax[0] = c.m_vBoxMin[0] + 0.5f + 0.5f * (unit(rng) + 1.0f);
        c.m_vBoxMin[1] = -1.0f, c.m_vBoxMax[1] = 1.0f;
        // Turns a distance from the camera into projected depth, by taking the row vector (0, 0,
        // d, 1) through the projection and dividing z by w.
        auto depth = [&](float d) { return (d * mProj(2, 2) + mProj(3, 2)) / (d * mProj(2, 3) + mProj(3, 3)); };
        c.m_vBoxMin[2] = depth(fStart), c.m_vBoxMax[2] = depth(fEnd);
        TAV::Vec3f light{unit(rng), unit(rng), 0.2f + 0.4f * (unit(rng) + 1.0f)};
        light = light * (1.0f / std::sqrt(light.Length2()));
        const float fFloor = unit(rng) * 30.0f;
        GX::Frustum f;
        GX::BuildShadowCasterVolume(light, mView, mProj, c, fFloor, f);
        ASSERT_LE(f.m_nPlanes, GX::Frustum::kMaxPlanes);
        // A slice wholly under the ground casts nothing into view (checked below).
        if (f.m_nPlanes == 1)
            continue;
        TAV::Matrix44 a, ai;
        TAV::Matrix44::Multiply(mView, mProj, a);
        ASSERT_NE(TAV::Matrix44::Inverse(a, ai), nullptr);
        for (int k = 0; k < 40; ++k) {
            // A point of the slice above the ground, and along the light from it.
            const float t[3] = {0.5f * (unit(rng) + 1.0f), 0.5f * (unit(rng) + 1.0f), 0.5f * (unit(rng) + 1.0f)};
            float clip[4];
            // Picks the point within the slice's box in projected space. The inverse of view times
            // projection then takes it to the world, where the division by w undoes the
            // perspective.
            for (int j = 0; j < 3; ++j)
                clip[j] = c.m_vBoxMin[j] + t[j] * (c.m_vBoxMax[j] - c.m_vBoxMin[j]);
            clip[3] = 1.0f;
            float w[4] = {};
            for (int j = 0; j < 4; ++j)
                for (int r = 0; r < 4; ++r)
                    w[j] += clip[r] * ai(r, j);
            const TAV::Vec3f p{w[0] / w[3], w[1] / w[3], w[2] / w[3]};
            // Slice points under the ground are hidden: what shadows them may be left out.
            if (p.z <= fFloor)
                continue;
            const float fUp = 100.0f * 0.5f * (unit(rng) + 1.0f);
            for (const TAV::Vec3f& q : {p, p + light * fUp}) {
                ++nChecked;
                // Planes of unit normals: a little slack for the float maths a few hundred metres out.
                ASSERT_GE(PlaneSide(f, q), -0.1f) << "iteration " << iter;
            }
        }
    }
    // Guards against a run in which nearly all samples were skipped, which would pass without
    // testing anything.
    EXPECT_GT(nChecked, 1000);

    // A slice wholly below the floor: the single floor plane, which keeps nothing of it.
    const TAV::Matrix44 mView = TAV::Matrix44::LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
    GX::ShadowCascade c;
    c.m_vBoxMin[0] = c.m_vBoxMin[1] = -1.0f, c.m_vBoxMax[0] = c.m_vBoxMax[1] = 1.0f;
    c.m_vBoxMin[2] = 0.1f, c.m_vBoxMax[2] = 0.9f;
    GX::Frustum f;
    GX::BuildShadowCasterVolume({0.0f, 0.0f, 1.0f}, mView, m_mProj, c, 1e6f, f);
    // The plane (0, 0, -1, -1e6) keeps only points with z at or below -1e6. A slice near the
    // origin gives about -1e6 and is rejected.
    ASSERT_EQ(f.m_nPlanes, 1u);
    EXPECT_EQ(f.m_Planes[0][2], -1.0f);
    EXPECT_EQ(f.m_Planes[0][3], -1e6f);
    EXPECT_EQ(f.m_fSphereRadius, 0.0f);
}

// The map must move in whole texels as the camera moves, or shadow edges would shimmer. The camera
// is therefore shifted until the world origin falls on a texel corner. With radius 50 and 1024
// texels a texel is about 0.098 wide, so the two centres differ by less than one.
TEST_F(gxShadowCascades, LightProjectionSnapsTheWorldOriginToTexels)
{
    const int32_t nSize = 1024;
    const double k = nSize / 2.0;
    TAV::Vec3f light{0.3f, -0.5f, 0.8f};
    light = light * (1.0f / std::sqrt(light.Length2()));
    TAV::Matrix44 v1, o1, v2, o2;
    // Two sphere centres a fraction of a texel apart (the texel is 2r / size).
    GX::BuildCascadeLightCamera(light, {100.0f, 200.0f, 5.0f}, 50.0f, 100.0f, nSize, v1, o1);
    GX::BuildCascadeLightCamera(light, {100.03f, 200.02f, 5.0f}, 50.0f, 100.0f, nSize, v2, o2);
    // The origin's view position is row 3 of the view matrix. The product is summed in doubles so
    // that rounding in the test does not hide a missed snap.
    auto origin = [](const TAV::Matrix44& v, const TAV::Matrix44& o, int j) {
        double w = 0.0;
        for (int r = 0; r < 4; ++r)
            w += double(v(3, r)) * double(o(r, j));
        return w;
    };
    for (const auto& [pv, po] : {std::pair{&v1, &o1}, std::pair{&v2, &o2}}) {
        for (int j = 0; j < 2; ++j) {
            // Projected coordinates run from -1 to 1, so half the map size turns them into texels.
            // Depth is checked in the same way against steps of 1/255.
            const double x = origin(*pv, *po, j) * k;
            EXPECT_NEAR(x - std::round(x), 0.0, 1e-2) << j;
        }
        const double z = origin(*pv, *po, 2) * 255.0;
        EXPECT_NEAR(z - std::round(z), 0.0, 1e-2);
    }
    // The projection is the orthographic box 2r wide, depth from 1 to 2r + e.
    EXPECT_FLOAT_EQ(o1(0, 0), 2.0f / 100.0f);
    // With r = 50 and e = 100 the depth runs from 1 to 200, hence 1 / 199.
    EXPECT_FLOAT_EQ(o1(2, 2), 1.0f / 199.0f);
    // The sphere centre lies r + e in front of the eye.
    const TAV::Vec3f c{100.0f, 200.0f, 5.0f};
    const float z = c.x * v1(0, 2) + c.y * v1(1, 2) + c.z * v1(2, 2) + v1(3, 2);
    EXPECT_NEAR(z, 150.0f, 1e-3f);
    // A vertical light takes x as its up vector and is not snapped in direction.
    EXPECT_EQ(GX::SnapSunDirection({0.0f, 0.0f, 1.0f}, 100).z, 1.0f);
    const TAV::Vec3f snapped = GX::SnapSunDirection({0.123f, -0.456f, 0.8f}, 100);
    // A setting of 100 rounds x and y to tenths, 0.123 to 0.1 and -0.456 to -0.5; a setting of 0
    // leaves the direction as it is.
    EXPECT_NEAR(snapped.x, 0.1f, 1e-6f);
    EXPECT_NEAR(snapped.y, -0.5f, 1e-6f);
    EXPECT_EQ(GX::SnapSunDirection({0.123f, -0.456f, 0.8f}, 0).x, 0.123f);
}

// Rebuilds the sphere centre of the second cascade in the world, since the layout stores it only
// as a fraction of the slice's box. The light camera is then placed around it, as the scissor
// expects.
TEST_F(gxShadowCascades, ScissorCoversTheSliceInsideTheMap)
{
    SetList("1,1,1,1");
    ASSERT_TRUE(Update());
    const TAV::Matrix44 mView = TAV::Matrix44::LookAt({0, 100, 0}, {0, 0, 60}, {0, 0, 1});
    TAV::Matrix44 cam, inv;
    TAV::Matrix44::Multiply(mView, m_mProj, cam);
    ASSERT_NE(TAV::Matrix44::Inverse(cam, inv), nullptr);
    const GX::ShadowCascade& c = GX::GetShadowCascades().m_aCascades[1];
    const float* f = c.m_vSphereCenter;
    float q[4] = {};
    const float clip[4] = {c.m_vBoxMin[0] + f[0] * (c.m_vBoxMax[0] - c.m_vBoxMin[0]),
                           c.m_vBoxMin[1] + f[1] * (c.m_vBoxMax[1] - c.m_vBoxMin[1]),
                           c.m_vBoxMin[2] + f[2] * (c.m_vBoxMax[2] - c.m_vBoxMin[2]), 1.0f};
    for (int j = 0; j < 4; ++j)
        for (int r = 0; r < 4; ++r)
            q[j] += clip[r] * inv(r, j);
    const TAV::Vec3f centre{q[0] / q[3], q[1] / q[3], q[2] / q[3]};
    TAV::Matrix44 lv, lp;
    GX::BuildCascadeLightCamera({0.0f, 0.7071f, 0.7071f}, centre, c.m_fRadius, 100.0f, 1024, lv, lp);
    // The rectangle holds its lower x and y first and its upper x and y after them, in texels.
    int32_t r[4];
    GX::ComputeShadowScissor(c, mView, m_mProj, lv, lp, 1024, r);
    // The slice lies inside its bounding sphere, which the map covers: a non-empty rectangle.
    EXPECT_GE(r[0], 0);
    EXPECT_GE(r[1], 0);
    EXPECT_LE(r[2], 1024);
    EXPECT_LE(r[3], 1024);
    EXPECT_LT(r[0], r[2]);
    EXPECT_LT(r[1], r[3]);
}

// The setting is in hundredths, so 16000 is a height of 160. Looking straight down from 260, the
// range ends after (160 - 260) / -1 = 100; from 100 the same sum gives -60. A level view would
// divide by zero, so the range is passed through unchanged.
TEST_F(gxShadowCascades, CutOffHeightShortensTheRange)
{
    IntScope cut(GX::g_nShadowCSMCutoffHeight, 16000);
    // Looking straight down from 260 m: the top edge meets 160 m after 100 / cos(fovY / 2).
    EXPECT_NEAR(GX::CutCascadeRange(1000.0f, 1.0f, -1.0f, 260.0f), 100.0f, 1e-2f);
    // Below the cut-off height: a negative range, no cascade.
    EXPECT_LT(GX::CutCascadeRange(1000.0f, 1.0f, -1.0f, 100.0f), 0.0f);
    // Nearly level: unchanged.
    EXPECT_EQ(GX::CutCascadeRange(1000.0f, 1.0f, 0.0f, 100.0f), 1000.0f);
    // A height of 0 turns the cut off: the call that gave a negative range above now returns the
    // full 1000.
    IntScope off(GX::g_nShadowCSMCutoffHeight, 0);
    EXPECT_EQ(GX::CutCascadeRange(1000.0f, 1.0f, -1.0f, 100.0f), 1000.0f);
}

}  // namespace
