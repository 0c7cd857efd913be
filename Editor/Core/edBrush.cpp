// The timed brush's gate, the ray-sphere test and the brush type ids.
#include "Editor/Core/edBrush.h"

#include "Orb/World/GameSession.h"

namespace EDIT {

// Holds the brush type numbers shared with the scripts, the time gate for brushes that work while
// the button is held, and a ray-sphere test. The gate compares the session's interface time with
// the time stored at the last accepted tick and passes the position on to OnTick once the gap is
// exceeded.
ORB::LuaInt g_nEbtTerrainType("const.ebtTerrainType", nullptr, 0, false);
ORB::LuaInt g_nEbtRoadType("const.ebtRoadType", nullptr, 0, false);
ORB::LuaInt g_nEbtTerrainSetHeight("const.ebtTerrainSetHeight", nullptr, 0, false);
ORB::LuaInt g_nEbtTerrainChangeHeight("const.ebtTerrainChangeHeight", nullptr, 0, false);
ORB::LuaInt g_nEbtTerrainSmoothHeight("const.ebtTerrainSmoothHeight", nullptr, 0, false);
ORB::LuaInt g_nEbtAddWater("const.ebtAddWater", nullptr, 0, false);
ORB::LuaInt g_nEbtRemoveWater("const.ebtRemoveWater", nullptr, 0, false);
ORB::LuaInt g_nEbtObjects("const.ebtObjects", nullptr, 0, false);
ORB::LuaInt g_nEbtDeleteObjects("const.ebtDeleteObjects", nullptr, 0, false);
ORB::LuaInt g_nEbtPlaceObjects("const.ebtPlaceObjects", nullptr, 0, false);
ORB::LuaInt g_nEbtPlaceSingleObject("const.ebtPlaceSingleObject", nullptr, 0, false);
ORB::LuaInt g_nEbtGizmoMove("const.ebtGizmoMove", nullptr, 0, false);
ORB::LuaInt g_nEbtGizmoScale("const.ebtGizmoScale", nullptr, 0, false);
ORB::LuaInt g_nEbtGizmoRotate("const.ebtGizmoRotate", nullptr, 0, false);
ORB::LuaInt g_nEbtSelectPrefab("const.ebtSelectPrefab", nullptr, 0, false);
ORB::LuaInt g_nEbtEnrichTerrain("const.ebtEnrichTerrain", nullptr, 0, false);
ORB::LuaInt g_nEbtVertexPushHeight("const.ebtVertexPushHeight", nullptr, 0, false);
ORB::LuaInt g_nEbtTerrainMakePath("const.ebtTerrainMakePath", nullptr, 0, false);
ORB::LuaInt g_nEbtTerrainRamp("const.ebtTerrainRamp", nullptr, 0, false);
ORB::LuaInt g_nEbtPassability("const.ebtPassability", nullptr, 0, false);
ORB::LuaInt g_nEbtNull("const.ebtNull", nullptr, 0, false);
ORB::LuaInt g_nEbtCombine("const.ebtCombine", nullptr, 0, false);

int32_t GetBrushClock()
{
    return ORB::g_pGameSession ? ORB::g_pGameSession->GetInterfaceTime() : 0;
}

void IEditBrushWithTick::Tick(const TAV::Point& pos)
{
    const int32_t nNow = GetBrushClock();
    // A signed difference, so a clock set back waits until it passes the stored time again.
    const int32_t nElapsed = int32_t(uint32_t(nNow) - uint32_t(m_nLastTick));
    // With the last tick at 1000, a call at 1030 is turned away and one at 1031 goes through.
    if (nElapsed <= kBrushTickGapMs)
        return;
    // The current time is stored, not the old time plus the gap, so a long pause leads to one
    // OnTick and no burst of late ones.
    m_nLastTick = nNow;
    OnTick(pos);
}

int IntersectRaySphere(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre, float fRadius)
{
    constexpr float e = 0.001f;
    const TAV::Vec3f w = origin - centre;
    // This is the constant term of a*t^2 + b*t + c = 0, the squared distance to the centre less
    // the squared radius. The tolerance therefore applies to squared units here.
    const float c = w.Length2() - fRadius * fRadius;
    if (c < e)
        return 1;
    const float a = direction.Length2();
    const float b = 2.0f * direction.Dot(w);
    const float disc = b * b - 4.0f * a * c;
    if (disc > e) {
        if (a > 0.0f)
            return (b < e || disc >= b * b + e) ? 0 : -1;
        return (b * b + e >= disc) ? 0 : -1;
    }
    // A discriminant near 0 means one touching point: with the centre at (10, 2, 0) and radius 2,
    // b = -20 and c = 100 give 400 - 400 = 0, hence 2.
    return (-e < disc && disc < e && b <= e) ? 2 : -1;
}

}  // namespace EDIT
