// Screen and world for scripts: projections of the current view, the camera, the pixel request, the terrain cursors of the views layout's cursor record and picking through the renderer's picking service.
#include "Orb/ScriptApi/ScreenFunctions.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Terminal/tmInput.h"
#include "lua.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace ORB {

LuaInt g_nEnablePreciseSelection("gx.EnablePreciseSelection", nullptr, 0, false);

namespace {

using TAV::Point;
using TAV::Vec3f;

LuaFloat g_fNearZ("gx.NearZ", nullptr, 1.0f, false);

constexpr int32_t kDefaultBorder = 50;
constexpr uint32_t kPickVisible = efVisible;
constexpr uint32_t kPickSelectable = 0x40008;  // efVisible and efSelectable
constexpr uint32_t kPickWalkable = 0x4008;     // efVisible and efWalkable; bit 14 walk surfaces only
constexpr uint64_t kFirstPickBound = 999999999999999ull;

Vec3f UnitsToMetres(const Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

// The current view of the layout; null without a layout.
ViewsLayout::View* CurrentView()
{
    return g_pViewsLayout ? &g_pViewsLayout->GetView(-1) : nullptr;
}

// The realm's terrain when a session, a realm and a terrain exist.
ITerrain* SessionTerrain()
{
    if (!g_pGameSession)
        return nullptr;
    Realm* pRealm = GameSession::GetRealm();
    ITerrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    return pTerrain != GetEmptyTerrain() ? pTerrain : nullptr;
}

// --- projections ---

LuaResult<std::tuple<bool, Point>> GameToScreen(Point p)
{
    ViewsLayout::View* pView = CurrentView();
    if (!pView)
        return LuaFailure{"no view"};
    Point s(0, 0);
    const bool bVisible = pView->m_View.GameToScreen(p, s);
    return std::tuple<bool, Point>{bVisible, Point(s.x, s.y)};
}

LuaResult<Point> ScreenToGame(Point s)
{
    ViewsLayout::View* pView = CurrentView();
    if (!pView)
        return LuaFailure{"no view"};
    Point out;
    pView->m_View.ScreenToGamePos(s, out);
    return out;
}

// The third point is read and ignored, as scripts have always passed it.
int GameToCamera(lua_State* L, const char* szLabel)
{
    Point p, eye, unused;
    const LuaArgs args = ReadLuaArgs<Point, Point, Point>(L, p, eye, unused);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    ViewsLayout::View* pView = CurrentView();
    if (!pView)
        return LuaFail(L, szLabel, "no view", LuaNeutral::Nil);
    Point s(0, 0);
    if (!pView->m_View.GameToCamera(eye, p, s))
        return LuaPushBool(L, false);
    return LuaReturnPoint(L, Point(s.x, s.y, TAV::nInvalidZ));
}

std::tuple<int32_t, int32_t> GetCameraLHBinding(int32_t nAngle, int32_t nDist)
{
    int32_t x = 0, y = 0;
    GetCameraLH(nAngle, nDist, x, y);
    return {x, y};
}

// --- the nearest object inside an ellipse ---

struct Projected {
    float x, y, depth;
};

class EllipsePick {
public:
    EllipsePick(const ViewsLayout::View& view, const Point& s, int32_t a, int32_t b)
        : m_box(view.m_Viewport), m_sx(float(s.x)), m_sy(float(s.y)), m_fA2(float(a) * float(a) + 1.0f),
          m_fB2(float(b) * float(b) + 1.0f)
    {
        TAV::Matrix44::Multiply(view.m_View.m_mView, view.m_View.m_mProj, m_mViewProj);
        // The camera's right axis in the world: the first column of the view matrix.
        m_vRight = {view.m_View.m_mView(0, 0), view.m_View.m_mView(1, 0), view.m_View.m_mView(2, 0)};
    }

    // The best of the list, or null.
    GameObject* Search(const std::vector<GameObject*>& objects)
    {
        m_pBest = nullptr;
        m_bCovering = false;
        m_fBest = 0;
        for (GameObject* pObject : objects)
            Offer(pObject);
        return m_pBest;
    }

private:
    Projected Project(const Vec3f& p) const
    {
        const Vec3f c = TAV::TransformCoord(p, m_mViewProj);
        const float w = float(m_box.max.x - m_box.min.x), h = float(m_box.max.y - m_box.min.y);
        return {(1.0f + c.x) * w * 0.5f + float(m_box.min.x), (1.0f - c.y) * h * 0.5f + float(m_box.min.y), c.z};
    }
    bool InViewport(const Projected& p) const
    {
        const float x = p.x - float(m_box.min.x), y = p.y - float(m_box.min.y);
        return x >= 0 && x < float(m_box.max.x - m_box.min.x) && y >= 0 && y < float(m_box.max.y - m_box.min.y);
    }
    static bool InDepthRange(float z) { return z >= 0.0f && z <= 1.0f; }
    // A screen point competes by its squared distance to s, inside the viewport and the ellipse.
    void Compete(GameObject* pObject, float x, float y)
    {
        const float dx = x - m_sx, dy = y - m_sy;
        if (dx * dx / m_fA2 + dy * dy / m_fB2 > 1.0f)
            return;
        const float d2 = dx * dx + dy * dy;
        if (!m_pBest || d2 < m_fBest) {
            m_pBest = pObject;
            m_fBest = d2;
        }
    }
    void Offer(GameObject* pObject)
    {
        Point centre;
        int32_t nRadius = 0;
        pObject->GetBSphere(centre, nRadius);
        const Vec3f c = UnitsToMetres(centre);
        const Projected pc = Project(c);
        if (!m_bCovering && pc.depth > 0.0f && InViewport(pc))
            Compete(pObject, pc.x, pc.y);
        const Projected pe = Project(c + m_vRight * (float(nRadius) * 0.01f));
        const float fRadius = std::hypot(pe.x - pc.x, pe.y - pc.y);
        const float fToS = std::hypot(m_sx - pc.x, m_sy - pc.y);
        if (fToS <= fRadius && InDepthRange(pc.depth)) {
            if (!m_bCovering || pc.depth < m_fBestDepth) {
                m_pBest = pObject;
                m_fBest = 0;
                m_fBestDepth = pc.depth;
                m_bCovering = true;
            }
            return;
        }
        if (m_bCovering || !InDepthRange(pe.depth) || fToS <= 0.0f)
            return;
        const Projected edge{pc.x + (m_sx - pc.x) * fRadius / fToS, pc.y + (m_sy - pc.y) * fRadius / fToS, pc.depth};
        if (InViewport(edge))
            Compete(pObject, edge.x, edge.y);
    }

    TAV::Box m_box;
    float m_sx, m_sy, m_fA2, m_fB2;
    TAV::Matrix44 m_mViewProj;
    Vec3f m_vRight;
    GameObject* m_pBest = nullptr;
    bool m_bCovering = false;
    float m_fBest = 0;
    float m_fBestDepth = 0;
};

// --- terrain cursors ---

int TerrainCursor(lua_State* L, bool bGamepad)
{
    const int32_t nClamp = lua_gettop(L) >= 1 && lua_isnumber(L, 1) ? int32_t(lua_tointeger(L, 1)) : 0;
    // The border is subtracted from the map's size: a script's INT_MIN would wrap it. No map is
    // near 2^30 units, so the clamp changes no meaningful border.
    const int32_t nBorder = std::clamp(
        lua_gettop(L) >= 2 && lua_isnumber(L, 2) ? int32_t(lua_tointeger(L, 2)) : kDefaultBorder, -(1 << 30), 1 << 30);
    ITerrain* pTerrain = SessionTerrain();
    if (!pTerrain || !g_pViewsLayout)
        return 0;
    const CursorRecord& cursor = g_pViewsLayout->m_Cursor;
    Point p = (bGamepad ? cursor.m_Gamepad : cursor.m_Mouse).Load();
    if (nClamp < 0 && !pTerrain->IsInBounds(nBorder, p))
        p = (bGamepad ? cursor.m_GamepadFallback : cursor.m_MouseFallback).Load();
    return LuaReturnPoint(L, ClampToMap(p, nClamp, pTerrain->GetMapWidth(), pTerrain->GetMapHeight()));
}

// The pixel argument of the object pickers: a point, else the mouse position.
Point PickPixel(lua_State* L)
{
    Point s;
    if (lua_gettop(L) >= 1 && LuaGetPointValue(1, L, s) == nullptr)
        return s;
    return TAV::Terminal::GetMousePos();
}

int CursorObject(lua_State* L, uint32_t uMask)
{
    const Point s = PickPixel(L);
    if (s.x == 0 && s.y == 0) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushObject(L, GetEngineServices().ViewPicking().GetCursorObject(s, uMask, nullptr));
    return 1;
}

int ClosestSurfHitPoint(uint32_t uMask, lua_State* L)
{
    Point hit;
    if (GetEngineServices().ViewPicking().GetCursorObject(TAV::Terminal::GetMousePos(), uMask, &hit))
        return LuaReturnPoint(L, hit);
    return LuaReturnPoint(L, Point(0, 0));
}

}  // namespace

int32_t MetresToUnits(float f)
{
    return TAV::TruncToIntSat(f * 100.0f + 0.1f);
}

Point MetresToUnits(const Vec3f& v)
{
    return {MetresToUnits(v.x), MetresToUnits(v.y), MetresToUnits(v.z)};
}

void GetCameraLH(int32_t nAngle, int32_t nDist, int32_t& nX, int32_t& nY)
{
    if (nAngle == 0) {
        nX = nDist;
        nY = 0;
        return;
    }
    const int32_t nCos = TAV::Sin(int32_t(uint32_t(nAngle) + 5400u));
    const int32_t nSin = TAV::Sin(nAngle);
    nX = int32_t(uint32_t(nCos) * uint32_t(nDist)) / 4096;
    nY = int32_t(uint32_t(nSin) * uint32_t(nDist)) / 4096;
}

Point ClampToMap(const Point& p, int32_t c, int32_t nWidth, int32_t nHeight)
{
    if (c == 0)
        return p;
    // The far bound in 64 bits: a script's margin of INT_MIN would wrap it.
    auto clamp = [c](int32_t v, int32_t nSize) {
        return v < c ? c : int32_t(std::min<int64_t>(v, int64_t(nSize) - c));
    };
    return Point(clamp(p.x, nWidth), clamp(p.y, nHeight), TAV::nInvalidZ);
}

namespace {

// The squared distance from start beyond which the ground hides a hit: where the segment first
// crosses the realm's terrain, found once for all candidates.
float GroundLimit2(const Point& start, const Point& end)
{
    float fLimit2 = 1e21f;
    Realm* pRealm = GameSession::GetRealm();
    if (ITerrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr) {
        auto toVec = [](const Point& p) {
            return Vec3f{float(p.x), float(p.y), float(p.z == TAV::nInvalidZ ? 0 : p.z)};
        };
        const Vec3f from = toVec(start);
        Vec3f ground;
        if (pTerrain->GetIntersection(3, from, toVec(end) - from, &ground))
            fLimit2 = (ground - from).Length2();
    }
    return fLimit2;
}

// Calls visit(object, squared distance, hit point) for every live object of the list the segment
// hits before the ground, in list order.
template <class Visit>
void ForEachObjectOnRay(const std::vector<GameObject*>& objects, const Point& start, const Point& end, bool bWalkOnly,
                        Visit&& visit)
{
    const float fLimit2 = GroundLimit2(start, end);
    for (GameObject* pObject : objects) {
        Point hit;
        if (!pObject || !pObject->IsLive() || !pObject->IntersectRay(start, end, hit, bWalkOnly, fLimit2))
            continue;
        visit(pObject, Point::Dist2(start, hit), hit);
    }
}

}  // namespace

GameObject* PickNearestObjectOnRay(const std::vector<GameObject*>& objects, const Point& start, const Point& end,
                                   bool bWalkOnly, Point* pHit)
{
    GameObject* pBest = nullptr;
    uint64_t uBest = kFirstPickBound;
    ForEachObjectOnRay(objects, start, end, bWalkOnly, [&](GameObject* pObject, uint64_t u, const Point& hit) {
        if (u < uBest) {
            uBest = u;
            pBest = pObject;
            if (pHit)
                *pHit = hit;
        }
    });
    return pBest;
}

void CollectObjectsOnRay(const std::vector<GameObject*>& objects, const Point& start, const Point& end, bool bWalkOnly,
                         std::vector<std::pair<GameObject*, uint64_t>>& out)
{
    ForEachObjectOnRay(objects, start, end, bWalkOnly,
                       [&](GameObject* pObject, uint64_t u, const Point&) {
                           if (u < kFirstPickBound)
                               out.emplace_back(pObject, u);
                       });
}

int l_GameToCamera(lua_State* L, const char* szLabel)
{
    return GameToCamera(L, szLabel);
}

int l_ClosestObjInsideEllipse(lua_State* L, const char* szLabel)
{
    std::vector<GameObject*> first, second;
    Point s;
    int32_t a = 0, b = 0;
    if (lua_gettop(L) != 5 || !LuaReadObjectArray(L, 1, first) || !LuaReadObjectArray(L, 2, second) ||
        LuaGetPointValue(3, L, s) || LuaGetInt(4, L, a) || LuaGetInt(5, L, b))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    ViewsLayout::View* pView = CurrentView();
    if (!pView)
        return 0;
    EllipsePick pick(*pView, s, a, b);
    bool bSecond = false;
    GameObject* pFound = pick.Search(first);
    if (!pFound) {
        pFound = pick.Search(second);
        bSecond = pFound != nullptr;
    }
    if (!pFound)
        return 0;
    LuaPushObject(L, pFound);
    return 1 + LuaPushBool(L, bSecond);
}

int l_CameraPosLastRenderedFrame(lua_State* L)
{
    ViewsLayout::View* pView = CurrentView();
    return LuaReturnPoint(L, pView ? MetresToUnits(Vec3f{pView->m_View.m_Camera.m_Translation[0], pView->m_View.m_Camera.m_Translation[1], pView->m_View.m_Camera.m_Translation[2]}) : Point(0, 0, 0));
}

int l_RequestPixelWorldPos(lua_State* L)
{
    // Only a call with the pixel sets a request: anything else would ask for a pixel nobody named.
    int32_t x = 0, y = 0;
    if (ReadLuaArgs<int, int>(L, x, y).m_szError == nullptr)
        g_PixelWorldPos.Request(x, y);
    return 0;
}

int l_ReturnPixelWorldPos(lua_State* L)
{
    float aPos[3];
    if (!g_PixelWorldPos.GetResult(aPos))
        return 0;
    return LuaReturnPoint(L, MetresToUnits(Vec3f{aPos[0], aPos[1], aPos[2]}));
}

int l_GetNearZInGameUnits(lua_State* L)
{
    return LuaPushInt(L, TAV::TruncToIntSat(g_fNearZ.m_fValue * 100.0f));
}

int l_GetTerrainCursor(lua_State* L)
{
    return TerrainCursor(L, false);
}

int l_GetTerrainGamepadCursor(lua_State* L)
{
    return TerrainCursor(L, true);
}

int l_GetTerrainCursorXY(lua_State* L)
{
    Point s;
    int32_t nClamp = 0;
    const LuaArgs args = ReadLuaArgsOpt<Point, int>(L, 1, s, nClamp);
    if (args.m_szError)
        return LuaFail(L, "ORB::l_GetTerrainCursorPointXY", args.m_szError, LuaNeutral::Origin);
    ViewsLayout::View* pView = CurrentView();
    if (!pView || !pView->m_pActive)
        return LuaFail(L, "ORB::l_GetTerrainCursorPointXY", "ORB::g_pGame->GetFrameController()", LuaNeutral::Origin);
    ITerrain* pTerrain = SessionTerrain();
    if (!pTerrain)
        return 0;
    IViewPicking& picking = GetEngineServices().ViewPicking();
    Point p;
    if (!picking.GetCursorTerrainPos(s, false, p))
        return 0;
    if (nClamp < 0 && !pTerrain->IsInBounds(1, p) && !picking.GetCursorTerrainPos(s, true, p))
        return 0;
    return LuaReturnPoint(L, ClampToMap(p, nClamp, pTerrain->GetMapWidth(), pTerrain->GetMapHeight()));
}

int l_GetTerrainCursorObj(lua_State* L)
{
    return CursorObject(L, kPickVisible);
}

int l_GetTerrainCursorObjSel(lua_State* L)
{
    return CursorObject(L, kPickSelectable);
}

int l_GetCursorObjSel(lua_State* L, const char* szLabel)
{
    Point s;
    std::vector<GameObject*> objects;
    bool bWalkOnly = false;
    const int nTop = lua_gettop(L);
    if (nTop < 2 || nTop > 3 || LuaGetPointValue(1, L, s) || !LuaReadObjectArray(L, 2, objects) ||
        (nTop == 3 && LuaGetBool(3, L, bWalkOnly)))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    ViewsLayout::View* pView = CurrentView();
    Point ground;
    if (!pView || !pView->m_pActive || !GetEngineServices().ViewPicking().GetCursorTerrainPos(s, false, ground)) {
        lua_pushnil(L);
        return 1;
    }
    const Point start = g_pViewsLayout->m_Cursor.m_RayStart.Load();
    const Point end = start + g_pViewsLayout->m_Cursor.m_RayDir.Load();
    LuaPushObject(L, PickNearestObjectOnRay(objects, start, end, bWalkOnly));
    return 1;
}

int l_GetPreciseCursorObj(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (g_nEnablePreciseSelection.m_nValue != 0) {
        // A handle, not a pointer: the object may have gone since the pass found it.
        Handle h = GetEngineServices().ViewPicking().GetPreciseSelection();
        if (h != 0)
            pObject = ResolveHandle(h);
    }
    LuaPushObject(L, pObject && pObject->IsLive() ? pObject : nullptr);
    return 1;
}

int l_GetClosestSurfHitPoint(lua_State* L)
{
    return ClosestSurfHitPoint(kPickVisible, L);
}

int l_GetClosestWalkSurfHitPoint(lua_State* L)
{
    return ClosestSurfHitPoint(kPickWalkable, L);
}

const luaL_Reg g_ScreenFunctionsExports[] = {
    LuaFn<"GameToScreen", GameToScreen, LuaNeutral::Nil>,
    LuaFn<"ScreenToGame", ScreenToGame, LuaNeutral::Nil>,
    LuaHand<"GameToCamera", l_GameToCamera>,
    LuaHand<"ClosestObjInsideEllipse", l_ClosestObjInsideEllipse>,
    {"CameraPosLastRenderedFrame", l_CameraPosLastRenderedFrame},
    LuaFn<"GetCameraLH", GetCameraLHBinding, LuaNeutral::Nil>,
    {"RequestPixelWorldPos", l_RequestPixelWorldPos},
    {"ReturnPixelWorldPos", l_ReturnPixelWorldPos},
    {nullptr, nullptr}};

const luaL_Reg g_ScreenFunctionsEntityExports[] = {
    {"GetTerrainGamepadCursor", l_GetTerrainGamepadCursor},
    {"GetTerrainCursor", l_GetTerrainCursor},
    {"GetTerrainCursorXY", l_GetTerrainCursorXY},
    {"GetClosestSurfHitPoint", l_GetClosestSurfHitPoint},
    {"GetClosestWalkSurfHitPoint", l_GetClosestWalkSurfHitPoint},
    {"GetTerrainCursorObj", l_GetTerrainCursorObj},
    {"GetPreciseCursorObj", l_GetPreciseCursorObj},
    {"tco", l_GetTerrainCursorObj},
    {"GetTerrainCursorObjSel", l_GetTerrainCursorObjSel},
    LuaHand<"GetCursorObjSel", l_GetCursorObjSel>,
    {"GetNearZInGameUnits", l_GetNearZInGameUnits},
    {nullptr, nullptr}};

}  // namespace ORB
