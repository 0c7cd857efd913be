// The passability and destination-lock global functions: GetMap, suspended passability edits, CanDestlock, the nearest passable and lockable points, the cone walk and GetMapBox.
#include "Orb/Movement/PassabilityLua.h"

#include "Orb/Movement/Destlock.h"
#include "Orb/Movement/PathAdvance.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/TerrainLuaChecks.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstdlib>
#include <string>

namespace ORB {

namespace {

// Gives scripts global functions that ask where units can stand or lock a destination, and that
// hold back passability updates during bulk edits. A handler typically reads its arguments, looks
// up the realm or the unit's path data, and answers with a value or, through LuaFail, with an
// error text and a neutral result. The searches go cell by cell in NearestDestlockableCell or
// point by point in ForEachPointInCone, with TestDestlock judging the places. Suspending and
// resuming edits work as a pair over the realm's deferral and a shared whole-map flag.
const char g_szPathMissing[] = "pPath";
const char g_szStepZero[] = "step != 0";

// num / den rounded to the nearest integer, halves away from zero; den must not be 0.
int64_t RoundDiv(int64_t num, int64_t den)
{
    const bool bNegative = (num < 0) != (den < 0);
    const int64_t a = std::llabs(num), b = std::llabs(den);
    // Half the divisor is added before truncating: 7 / 2 becomes (14 + 2) / 4 = 4, and 5 / 3
    // becomes (10 + 3) / 6 = 2. Working on absolute values makes -7 / 2 come out as -4.
    const int64_t q = (2 * a + b) / (2 * b);
    return bNegative ? -q : q;
}

TAV::Point ConePoint(const TAV::Point& centre, const TAV::Point& v)
{
    const bool bZ = centre.HasZ() && v.HasZ();
    return TAV::Point(centre.x + v.x, centre.y + v.y, bZ ? centre.z + v.z : TAV::nInvalidZ);
}

Terrain* RealmTerrain()
{
    return GetRealmPathTerrain();
}

}  // namespace

// nStep must not be 0, since two divisions depend on it; the script functions below test it first.
// Rings run from nMin to nMax, inwards when nMin is the larger. On each ring the point along dir
// comes first, then pairs fan out to nAngle on either side, so the cone is 2 * nAngle wide. The
// first false from visit ends the whole walk.
void ForEachPointInCone(const TAV::Point& centre, const TAV::Point& dir, int32_t nAngle, int32_t nMin, int32_t nMax,
                        int32_t nStep, const std::function<bool(const TAV::Point&)>& visit)
{
    const int64_t n = std::llabs((int64_t(nMax) - nMin) / nStep);
    for (int64_t k = 0; k <= n; ++k) {
        // The rings are spread evenly so that both ends are hit: 100 to 450 with a step of 100
        // gives n = 3 and the radii 100, 216, 333 and 450.
        const int64_t r = n == 0 ? nMin : nMin + (k * (int64_t(nMax) - nMin)) / n;
        TAV::Point base = dir;
        base.SetLen2D(int32_t(r));
        // The number of points on each side of dir, about two steps apart along the arc. With r =
        // 400, nAngle = 5400 and nStep = 100 it is 400 * 630 / 80000 = 3.15, so 3 points, 1800
        // arc-minutes apart.
        const int64_t m = RoundDiv(r * ((7 * int64_t(nAngle)) / 60), 800 * int64_t(nStep));
        if (!visit(ConePoint(centre, base)))
            return;
        for (int64_t j = 1; j <= m; ++j) {
            const int32_t a = int32_t((j * nAngle) / m);
            for (int32_t nSigned : {a, -a}) {
                TAV::Point v = base;
                if (nSigned != 0) {
                    int32_t nSin = 0, nCos = 0;
                    TAV::SinCos(nSigned, nSin, nCos);
                    TAV::RotateXYSinCos(v, base, nSin, nCos);
                }
                if (!visit(ConePoint(centre, v)))
                    return;
            }
        }
    }
}

// Cells are judged by their centres. Without a terrain or a known class the result is
// kInvalidCell, so callers have to check IsValid before using it.
PassCell NearestDestlockableCell(const PassCell& c, const DestlockSearch& search)
{
    const Terrain* pTerrain = RealmTerrain();
    const PfClass* pClass = GetRealmPfClass(search.m_nClass);
    if (!pTerrain || !pClass)
        return kInvalidCell;
    return FindCellInRings(*pTerrain, c, -1, [&](const PassCell& cell) {
        if (search.m_bCheckPassability && !IsCellPassable(*pTerrain, pClass->passMask, cell))
            return false;
        return TestDestlock(CellCentre(cell), search.m_pRequester, search.m_nRadius, search.m_nMaxRadius,
                            search.m_pIgnored, false);
    });
}

namespace {

int l_GetMap(lua_State* L)
{
    Realm* pRealm = GameSession::GetRealm();
    const std::string path = pRealm ? pRealm->GetMapPath() : std::string();
    lua_pushstring(L, path.c_str());
    return 1;
}

// The whole-map flag is set here but not cleared, so a later call without true leaves an earlier
// request standing until ResumePassEdits.
int l_SuspendPassEdits(lua_State* L, const char* szLabel)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, szLabel, g_szRealmMissing, LuaNeutral::Nil);
    DeferHolder holder;
    pRealm->BeginDeferredChanges(holder);
    // Only the boolean true asks for the whole map.
    if (lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1))
        g_bPassEditWholeMap = true;
    return 0;
}

// A whole-map request wins over a box argument. Either is reported before EndDeferredChanges, so
// that it is applied together with the gathered changes. A box that cannot be read returns early,
// with the suspension still in force.
int l_ResumePassEdits(lua_State* L, const char* szLabel)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, szLabel, g_szRealmMissing, LuaNeutral::Nil);
    if (g_bPassEditWholeMap) {
        g_bPassEditWholeMap = false;
        pRealm->OnTerrainChanged(pRealm->GetMapBox(), 0xFFFFFFFFu);
    } else if (lua_gettop(L) == 1) {
        TAV::Box box;
        LuaArgs args = ReadLuaArgs<TAV::Box>(L, box);
        if (args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
        pRealm->OnTerrainChanged(box, 0xFFFFFFFFu);
    }
    // Ends the suspension unless config.NoPassability keeps it: waits for the path task, then
    // applies the gathered box and mask.
    pRealm->EndDeferredChanges(nullptr);
    return 0;
}

int l_IsPassEditSuspended(lua_State* L, const char* szLabel)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, szLabel, g_szRealmMissing, LuaNeutral::Nil);
    return LuaPushBool(L, pRealm->m_bDeferChanges);
}

int32_t ClassMaxRadius(int32_t nClass)
{
    const PfClass* pClass = GetRealmPfClass(nClass);
    return pClass ? pClass->max_radius : 0;
}

int32_t UnitClass(const ComponentPath& path)
{
    return int32_t(path.m_uFlags & nPathClassMask);
}

// The type of the second argument tells two call forms apart. A number means point, radius and an
// optional largest radius, with no unit involved. Otherwise it is unit, point and an optional
// object to ignore, and the radii come from the unit's path data and class.
int l_CanDestlock(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        int32_t nRadius = 0, nMaxRadius = ClassMaxRadius(0);
        LuaArgs args = ReadLuaArgsOpt<TAV::Point, int, int>(L, 2, pt, nRadius, nMaxRadius);
        if (args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
        return LuaPushBool(L, TestDestlock(pt, nullptr, nRadius, nMaxRadius, nullptr, false));
    }
    GameObject* pUnit = nullptr;
    GameObject* pIgnored = nullptr;
    const bool bIgnored = lua_gettop(L) == 3;
    LuaArgs args = bIgnored ? ReadLuaArgs<GameObject*, TAV::Point, GameObject*>(L, pUnit, pt, pIgnored)
                            : ReadLuaArgs<GameObject*, TAV::Point>(L, pUnit, pt);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath)
        return LuaFail(L, szLabel, g_szPathMissing, LuaNeutral::False);
    if (!pIgnored)
        pIgnored = pPath->m_pDestlockObj;
    return LuaPushBool(L, TestDestlock(pt, pUnit, pPath->m_nDestlockRadius, ClassMaxRadius(UnitClass(*pPath)),
                                       pIgnored, false));
}

// The answer is the centre of a cell, even when the given point is passable itself. The class is
// checked against its range before the search uses it.
int l_GetPassablePointNearby(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    int32_t nClass = 0;
    LuaArgs args = lua_gettop(L) > 2 ? LuaArgs{g_szLuaArgMismatch, L} : ReadLuaArgsOpt<TAV::Point, int>(L, 1, pt, nClass);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (nClass < 0 || nClass >= kPfClassCount)
        return LuaFail(L, szLabel, g_szClassRange, LuaNeutral::Nil);
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, szLabel, g_szRealmMissing, LuaNeutral::Nil);
    const PathfindConfig* pConfig = pRealm->m_pPathfindConfig;
    const PassCell c = pConfig ? NearestPassableCell(*pConfig, CellOf(pt), -1, nClass) : kInvalidCell;
    return LuaReturnPoint(L, CellCentre(c));
}

// Takes point, radius and flag, or unit, point and flag, again told apart by the second argument.
// When no cell is found it returns no value at all, whereas the cone search returns false.
int l_GetDestlockablePointNearby(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    DestlockSearch search;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        LuaArgs args = ReadLuaArgs<TAV::Point, int, bool>(L, pt, search.m_nRadius, search.m_bCheckPassability);
        if (args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
        search.m_nMaxRadius = ClassMaxRadius(0);
    } else {
        GameObject* pUnit = nullptr;
        LuaArgs args = ReadLuaArgs<GameObject*, TAV::Point, bool>(L, pUnit, pt, search.m_bCheckPassability);
        if (args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
        ComponentPath* pPath = GetPathRequest(pUnit);
        if (!pPath)
            return LuaFail(L, szLabel, g_szPathMissing, LuaNeutral::Nil);
        search.m_pRequester = pUnit;
        search.m_pIgnored = pPath->m_pDestlockObj;
        search.m_nRadius = pPath->m_nDestlockRadius;
        search.m_nClass = UnitClass(*pPath);
        search.m_nMaxRadius = ClassMaxRadius(search.m_nClass);
    }
    const PassCell c = NearestDestlockableCell(CellOf(pt), search);
    if (!c.IsValid())
        return 0;
    return LuaReturnPoint(L, CellCentre(c));
}

int l_GetDestlockablePointCone(lua_State* L, const char* szLabel)
{
    GameObject* pUnit = nullptr;
    TAV::Point centre, dir;
    int32_t nAngle = 0, nMin = 0, nMax = 0, nStep = 0;
    LuaArgs args = ReadLuaArgsOpt<GameObject*, TAV::Point, TAV::Point, int, int, int, int>(L, 7, pUnit, centre, dir,
                                                                                          nAngle, nMin, nMax, nStep);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath)
        return LuaFail(L, szLabel, g_szPathMissing, LuaNeutral::False);
    if (nStep == 0)
        return LuaFail(L, szLabel, g_szStepZero, LuaNeutral::False);
    const Terrain* pTerrain = RealmTerrain();
    const PfClass* pClass = GetRealmPfClass(UnitClass(*pPath));
    if (!pTerrain || !pClass)
        return LuaPushBool(L, false);
    const int32_t nRadius = pPath->m_nDestlockRadius;
    bool bFound = false;
    TAV::Point found;
    ForEachPointInCone(centre, dir, nAngle, nMin, nMax, nStep, [&](const TAV::Point& p) {
        // The range tests stand first, so that only points on the map are turned into cells.
        // TestDestlock runs last and gets the exact point, not the centre of its cell.
        const bool bOk = p.x >= 0 && p.y >= 0 && p.x < pTerrain->GetMapWidth() - 1 &&
                         p.y < pTerrain->GetMapHeight() - 1 && IsCellPassable(*pTerrain, pClass->passMask, CellOf(p)) &&
                         TestDestlock(p, pUnit, nRadius, pClass->max_radius, pPath->m_pDestlockObj, false);
        if (bOk) {
            bFound = true;
            found = p;
        }
        // Going on only while nothing fits makes the first match the answer: with nMin below nMax
        // it lies on the innermost ring that has one, at the smallest turn away from dir.
        return !bOk;
    });
    if (!bFound)
        return LuaPushBool(L, false);
    return LuaReturnPoint(L, found);
}

int l_ForeachPointInCone(lua_State* L)
{
    static const char szLabel[] = "ORB::l_GetPointInCone";
    TAV::Point centre, dir;
    int32_t nAngle = 0, nMin = 0, nMax = 0, nStep = 0;
    LuaArgs args =
        ReadLuaArgsOpt<TAV::Point, TAV::Point, int, int, int, int>(L, 6, centre, dir, nAngle, nMin, nMax, nStep);
    if (!args.m_szError && lua_type(L, 7) != LUA_TFUNCTION)
        args.m_szError = "lua_type(L, 7) == LUA_TFUNCTION";
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    if (nStep == 0)
        return LuaFail(L, szLabel, g_szStepZero, LuaNeutral::False);
    ForEachPointInCone(centre, dir, nAngle, nMin, nMax, nStep, [L](const TAV::Point& p) {
        // Index 7 counts from the bottom of the stack, so it still names the function after other
        // pushes. The call consumes the function and the point, and the pop removes the result, so
        // the stack does not grow from point to point.
        lua_pushvalue(L, 7);
        LuaPushPoint(L, p);
        // A script error raised by the function unwinds through here.
        lua_call(L, 1, 1);
        // nil counts as false, so a function that returns nothing stops the walk after the first
        // point.
        const bool bGoOn = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return bGoOn;
    });
    return 0;
}

int l_GetMapBox(lua_State* L, const char* szLabel)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, szLabel, g_szRealmMissing, LuaNeutral::Nil);
    return LuaReturnBox(L, pRealm->GetMapBox());
}

// GetMap and ForeachPointInCone take no label parameter and are listed directly; the others go
// through LuaHand. The null pair marks the end of the table.
const luaL_Reg s_PassabilityLib[] = {
    {"GetMap", l_GetMap},
    LuaHand<"SuspendPassEdits", l_SuspendPassEdits>,
    LuaHand<"ResumePassEdits", l_ResumePassEdits>,
    LuaHand<"IsPassEditSuspended", l_IsPassEditSuspended>,
    LuaHand<"CanDestlock", l_CanDestlock>,
    LuaHand<"GetPassablePointNearby", l_GetPassablePointNearby>,
    LuaHand<"GetDestlockablePointNearby", l_GetDestlockablePointNearby>,
    LuaHand<"GetDestlockablePointCone", l_GetDestlockablePointCone>,
    {"ForeachPointInCone", l_ForeachPointInCone},
    LuaHand<"GetMapBox", l_GetMapBox>,
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterPassability(lua_State* L)
{
    LuaRegisterGlobals(L, s_PassabilityLib);
}

}  // namespace ORB
