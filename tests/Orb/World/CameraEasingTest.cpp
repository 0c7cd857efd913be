// Tests of the cameras' easing curves: their ends and middles, the look-ups by name and index, and the zoom curve's configuration variable.
#include "Orb/World/CameraEasing.h"

#include "Orb/Script/luaConfigVars.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using GX::EaseFunc;
using TAV::Vec3f;

// Each curve is called with time, start value, total change and duration, so its end is b + c and
// not c. The table's order is checked as well, because look-ups by index depend on it.
TEST(CameraEasing, EveryCurveRunsFromStartToEnd)
{
    // The share of the change reached half-way through.
    const struct {
        const char* szName;
        // Half-way values follow from the curves: 0.5 to the fifth power is 0.03125 for QuinticIn,
        // and QuinticOut is its mirror, 1 - 0.03125 = 0.96875.
        float fHalf;
    } kCurves[] = {
        {"Linear", 0.5f},       {"CubicIn", 0.125f},      {"CubicOut", 0.875f},   {"CubicInOut", 0.5f},
        {"QuinticIn", 0.03125f}, {"QuinticOut", 0.96875f}, {"QuinticInOut", 0.5f}, {"SinIn", 1.0f - std::sqrt(0.5f)},
        {"SinOut", std::sqrt(0.5f)}, {"SinInOut", 0.5f},
    };
    // Must stop the test on a mismatch, since the loop below indexes both tables up to
    // kEasingCurveCount.
    ASSERT_EQ(std::size(kCurves), size_t(GX::kEasingCurveCount));
    const Vec3f b{2, -3, 10}, c{4, 8, -6};
    // A duration other than 1 exposes a curve that forgets to divide the time by it.
    const float d = 2.5f;
    for (int32_t i = 0; i < GX::kEasingCurveCount; ++i) {
        SCOPED_TRACE(kCurves[i].szName);
        EXPECT_STREQ(GX::g_EasingCurves[i].m_szName, kCurves[i].szName);
        const EaseFunc pfn = GX::g_EasingCurves[i].m_pfnEase;
        const Vec3f start = pfn(0, b, c, d), end = pfn(d, b, c, d), half = pfn(d / 2, b, c, d);
        const float aStart[] = {start.x, start.y, start.z}, aEnd[] = {end.x, end.y, end.z};
        const float aHalf[] = {half.x, half.y, half.z};
        const float aB[] = {b.x, b.y, b.z}, aC[] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(aStart[k], aB[k], 1e-5f);
            EXPECT_NEAR(aEnd[k], aB[k] + aC[k], 1e-5f);
            EXPECT_NEAR(aHalf[k], aB[k] + aC[k] * kCurves[i].fHalf, 1e-5f);
        }
    }
}

// Names match in full and without regard to case, so the bare prefix "Cubic" finds nothing. Valid
// indexes run from 0 to 9. Unknown names, null and indexes outside that range give null.
TEST(CameraEasing, LookUpsByNameAndIndex)
{
    EXPECT_EQ(GX::FindEasingByName("cubicinout"), GX::g_EasingCurves[3].m_pfnEase);
    EXPECT_EQ(GX::FindEasingByName("SININ"), GX::g_EasingCurves[7].m_pfnEase);
    EXPECT_EQ(GX::FindEasingByName("Linear"), GX::g_EasingCurves[0].m_pfnEase);
    EXPECT_EQ(GX::FindEasingByName("Cubic"), nullptr);
    EXPECT_EQ(GX::FindEasingByName(""), nullptr);
    EXPECT_EQ(GX::FindEasingByName(nullptr), nullptr);
    EXPECT_EQ(GX::GetEasingByIndex(9), GX::FindEasingByName("SinInOut"));
    EXPECT_EQ(GX::GetEasingByIndex(0), GX::FindEasingByName("Linear"));
    EXPECT_EQ(GX::GetEasingByIndex(10), nullptr);
    EXPECT_EQ(GX::GetEasingByIndex(-1), nullptr);
}

TEST(CameraEasing, ZoomCurveFollowsItsVariableAndKeepsItOnAnUnknownName)
{
    auto* pVar = dynamic_cast<ORB::LuaStr*>(ORB::FindLuaVar("gx.CameraRTSZoomingScrollEasing"));
    // The cast gives null both for a missing variable and for one of another type.
    ASSERT_NE(pVar, nullptr);
    EXPECT_EQ(pVar->Get(), "Linear");
    EXPECT_EQ(GX::GetZoomEasing(), GX::FindEasingByName("Linear"));
    pVar->Set("quinticout");
    EXPECT_EQ(GX::GetZoomEasing(), GX::FindEasingByName("QuinticOut"));
    // An unknown name leaves the last good curve, QuinticOut, in force.
    pVar->Set("Bounce");
    EXPECT_EQ(GX::GetZoomEasing(), GX::FindEasingByName("QuinticOut"));
    // The variable outlives the test, and the first check expects Linear, so a repeated run needs
    // it put back.
    pVar->Set("Linear");
    EXPECT_EQ(GX::GetZoomEasing(), GX::FindEasingByName("Linear"));
}

}  // namespace
