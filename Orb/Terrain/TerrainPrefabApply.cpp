// The object half of prefabs: PrefabApply places a script table of object descriptions on the current realm, and the area weight that thins them along an area's border.
#include "Orb/Terrain/TerrainPrefabApply.h"

#include <array>
#include <vector>

#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/luaRandState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainPrefab.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectAppearance.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crStats.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

namespace ORB {

namespace {

// Places the objects of a script table on the current realm around an origin, turned by one angle.
// An entry may be dropped by the box, the map bounds, the area weight or its class; one that
// passes has its rotation worked out, becomes an object and is then given its look. One ApplyArgs
// carries the arguments of both call forms to the helpers, so the shorter form leaves the filters
// at defaults that let entries through. Entries are read through the Lua stack, whose height is
// put back after each one.
constexpr TAV::Point kUpAxis{0, 0, 4096};
// 99 × 4096: a normal whose z falls below 0.99 tilts the object.
constexpr int32_t kTiltLimit = 405504;

// A RandGenerator argument, absent or present.
struct LuaRandArg {};

// The arguments of both forms.
struct ApplyArgs {
    LuaStackRef m_objects;
    TAV::Box m_box;
    bool m_bBox = false;
    TAV::Point m_origin;
    int32_t m_nAngle = 0;
    BaseGrid* m_pGrid = nullptr;
    // A negative index turns the thinning off, even when a grid is given.
    int32_t m_nAreaIndex = -1;
    TAV::MTState* m_pRand = nullptr;
    bool m_bPlaceBaked = false;
    bool m_bWantBox = false;
    bool m_bWantList = false;
};

// Restores the stack height on every exit, a raised script error included.
struct StackGuard {
    lua_State* L;
    int m_nTop;
    explicit StackGuard(lua_State* pL) : L(pL), m_nTop(lua_gettop(pL)) {}
    ~StackGuard() { lua_settop(L, m_nTop); }
};

}  // namespace

template <>
struct LuaArgTraits<LuaRandArg> {
    using Dest = TAV::MTState*;
    // On a mismatch d is left alone, so an absent generator stays null and KeepByArea falls back
    // to the global one.
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        TAV::MTState* pState = LuaGetRandState(i, L);
        if (!pState)
            return g_szLuaArgMismatch;
        d = pState;
        return nullptr;
    }
};

int32_t AreaPlacementWeight(const BaseGrid& grid, int32_t x, int32_t y, int32_t nArea)
{
    int32_t i = x / Terrain::TTILE_SIZE, j = y / Terrain::TTILE_SIZE, n = int32_t(grid.m_uSize);
    if (i < 0 || j < 0 || i >= n || j >= n)
        return 0;
    // Flipping the lowest bit pairs tiles 6 and 7 with each other. The remainder matters for an
    // odd side: with n = 5, tile 4 would pair with 5, outside the grid, and wraps to 0.
    int32_t i2 = (i ^ 1) % n, j2 = (j ^ 1) % n;
    const int16_t* pCells = static_cast<const int16_t*>(grid.m_pData);
    int16_t nValue = int16_t(nArea);
    auto Holds = [&](int32_t ci, int32_t cj) { return pCells[cj * n + ci] == nValue; };
    // A tile in the area whose x partner is in it but whose y partner is not weighs 50 + 25 = 75.
    return (Holds(i, j) ? 50 : 0) + (Holds(i2, j) ? 25 : 0) + (Holds(i, j2) ? 25 : 0);
}

namespace {

// Whether the object at pos survives the area's thinning.
bool KeepByArea(const ApplyArgs& a, const TAV::Point& pos)
{
    if (!a.m_pGrid || a.m_nAreaIndex < 0)
        return true;
    int32_t w = AreaPlacementWeight(*a.m_pGrid, pos.x, pos.y, a.m_nAreaIndex);
    if (w <= 0)
        return false;
    // Full and zero weights return before the draw, so only border tiles advance the random
    // sequence; drawing for others would change the layout a seeded generator gives.
    if (w >= 100)
        return true;
    int32_t r = 0;
    if (a.m_pRand)
        r = int32_t(uint32_t(TAV::MTNext(a.m_pRand)) % 100u);
    else if (TAV::g_pRandom)
        r = TAV::g_pRandom->Random(0, 100);
    return r <= w;
}

// Tilts (axis, angle) by the ground's slope at pos.
void TiltToGround(const Terrain& terrain, const TAV::Point& pos, TAV::Point& axis, int32_t& nAngle)
{
    TAV::Point normal = terrain.GetNormalFixed(pos, 4096);
    // The normal is scaled so that 4096 is 1: z = 4055 gives 405500 and tilts, z = 4056 gives
    // 405600 and stays upright.
    if (int64_t(normal.z) * 100 >= kTiltLimit)
        return;
    // The horizontal axis at right angles to the normal, with an extra factor of 4096. Its length
    // over 4096 is the sine of the slope: a normal of (2458, 0, 3277) gives (0, 4096 × 2458, 0)
    // and so 2458, about 0.6.
    TAV::Point tilt(-4096 * normal.y, 4096 * normal.x, 0);
    uint32_t uLength = TAV::Sqrt64(uint64_t(int64_t(tilt.x) * tilt.x + int64_t(tilt.y) * tilt.y));
    int32_t nTilt = TAV::Asin(int32_t(uLength / 4096));
    TAV::Point outAxis;
    int32_t nOutAngle = 0;
    // Mind the argument order: the tilt axis comes first and its angle last, while the object's
    // own angle and axis are second and fifth.
    TAV::ComposeRotation(tilt, nAngle, nOutAngle, outAxis, axis, nTilt);
    axis = outAxis;
    nAngle = nOutAngle;
}

// Overwrites the values with the description's bytes at elements nFirst...; false when none of
// those elements is present, so that a group the description leaves alone is not stored.
template <size_t N>
bool ReadByteGroup(const LuaStackRef& obj, int32_t nFirst, const std::array<int32_t*, N>& values)
{
    bool bAny = false;
    for (size_t i = 0; i < N; ++i) {
        uint8_t u = 0;
        if (obj.GetByteAt(nFirst + int32_t(i), u)) {
            *values[i] = u;
            bAny = true;
        }
    }
    return bAny;
}

// The deposition settings of an object description, elements 8 to 18.
void ApplyDepositionGroups(const LuaStackRef& obj, GameObject& object)
{
    uint8_t uScale = 0;
    if (obj.GetByteAt(8, uScale))
        object.SetDepositionScale(uScale);
    TAV::Point axis;
    if (obj.GetPoint(9, axis))
        object.SetDepositionAxis(axis);
    int32_t nStart = 0, nEnd = 0, nCurve = 0, nScale = 0;
    object.GetDepositionFade(nStart, nEnd, nCurve);
    // The current values are loaded first, so elements missing from a partly filled group keep
    // what the object already has.
    if (ReadByteGroup<3>(obj, 10, {&nStart, &nEnd, &nCurve}))
        object.SetDepositionFade(nStart, nEnd, nCurve);
    object.GetDepositionAlpha(nStart, nEnd);
    // This group lists the end before the start: element 13 is nEnd and 14 is nStart.
    if (ReadByteGroup<2>(obj, 13, {&nEnd, &nStart}))
        object.SetDepositionAlpha(nStart, nEnd);
    object.GetDepositionNoise(nScale, nStart, nEnd, nCurve);
    if (ReadByteGroup<4>(obj, 15, {&nCurve, &nScale, &nStart, &nEnd}))
        object.SetDepositionNoise(nScale, nStart, nEnd, nCurve);
}

}  // namespace

int l_PrefabApply(lua_State* L, const char* szLabel)
{
    static TAV::ProfileCounter s_counter("PrefabApply");
    TAV::ProfileScope scope(s_counter);
    ApplyArgs a;
    LuaArgs args = ReadLuaArgsOpt<LuaTableArg, TAV::Point, int, bool, bool>(L, 3, a.m_objects, a.m_origin, a.m_nAngle,
                                                                          a.m_bWantBox, a.m_bWantList);
    if (args.m_szError) {
        // Clears whatever the failed short form has stored, so that no leftover passes for an
        // argument of the long form.
        a = ApplyArgs{};
        a.m_bBox = true;
        args = ReadLuaArgsOpt<LuaTableArg, TAV::Box, TAV::Point, int, BaseGrid*, int, LuaRandArg, bool, bool, bool>(
            L, 4, a.m_objects, a.m_box, a.m_origin, a.m_nAngle, a.m_pGrid, a.m_nAreaIndex, a.m_pRand, a.m_bPlaceBaked,
            a.m_bWantBox, a.m_bWantList);
        if (args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
        if (a.m_pGrid && a.m_pGrid->m_packing != TAV::Int16)
            return LuaFail(L, szLabel, "!pGrid || pGrid->m_packing == TAV::Int16", LuaNeutral::Zero);
        // AreaPlacementWeight narrows the index to 16 bits, where 65537 would turn into area 1.
        if (a.m_nAreaIndex < -32768 || a.m_nAreaIndex > 32767)
            return LuaFail(L, szLabel, "FitsInBits<16>(nAreaIndex)", LuaNeutral::Zero);
    }
    if (!g_pGameSession)
        return LuaFail(L, szLabel, "g_pGameSession", LuaNeutral::Zero);
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, szLabel, "g_pGameSession->GetRealm()", LuaNeutral::Zero);
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return LuaFail(L, szLabel, "g_pGameSession->GetRealm()->GetTerrain()", LuaNeutral::Zero);

    // Declared first so that it ends last: the results are pushed, then the deferred changes
    // are applied once, on every exit.
    RealmDeferral deferral;
    TAV::Box result = Realm::EmptyBox();
    int32_t nPlaced = 0, nBaked = 0;
    int32_t n = a.m_objects.Count();
    std::vector<GameObject*> list;
    if (a.m_bWantList)
        list.reserve(size_t(n));
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(a.m_nAngle, nSin, nCos);
    int32_t nTime = g_pGameSession->GetGameTime();
    bool bStopped = false;
    {
        // The inner block ends the guard before the results are pushed; living on to the return,
        // it would cut them off the stack.
        StackGuard guard(L);
        for (int32_t k = 1; k <= n && !bStopped; ++k) {
            int nTop = lua_gettop(L);
            // A missing or non-table entry ends the whole run, while objects placed before it
            // stay.
            if (!a.m_objects.PushIndex(k) || !lua_istable(L, -1)) {
                bStopped = true;
                break;
            }
            LuaStackRef obj{L, lua_gettop(L)};
            TAV::Point rel(0, 0, 0);
            if (obj.GetPoint(2, rel)) {
                // The box is tested in the prefab's own coordinates, before the turn. An entry
                // without a position skips both and lands on the origin.
                if (a.m_bBox && !a.m_box.IsEmpty() && !a.m_box.Contains2D(rel)) {
                    lua_settop(L, nTop);
                    continue;
                }
                TAV::Point turned;
                TAV::RotateXYSinCos(turned, rel, nSin, nCos);
                rel = turned;
            }
            TAV::Point pos = rel + a.m_origin;
            // KeepByArea stands last, so a position off the map uses up no random number.
            bool bSkip = pos.x < 0 || pos.y < 0 || pos.x >= pTerrain->GetMapWidth() || pos.y >= pTerrain->GetMapHeight() ||
                         !KeepByArea(a, pos);
            TAV::StrID className;
            // Only an entry that passed the filters must have a class name; lacking one, it ends
            // the run.
            if (!bSkip && !obj.GetInternedAt1(className)) {
                bStopped = true;
                break;
            }
            ClassRecord* pClass = bSkip ? nullptr : FindClassRecord(className);
            bool bBakedClass = pClass && (pClass->m_uClassFlags & cfBakeInGrass) != 0;
            // Covers filtered entries and unknown classes alike, both null here. The short form
            // cannot ask for baked classes, so it always drops them.
            if (!pClass || (bBakedClass && !a.m_bPlaceBaked)) {
                lua_settop(L, nTop);
                continue;
            }
            int32_t nAngle = 0, nScale = 100;
            obj.GetIntAt(4, nAngle);
            obj.GetIntAt(5, nScale);
            TAV::Point axis = kUpAxis;
            // These classes stay upright, so the two angles simply add: 600 and 5400 give 6000.
            // The others need a real composition, as their own axis may lean.
            if (bBakedClass || (pClass->m_uClassFlags & cfHasBillboard)) {
                nAngle += a.m_nAngle;
            } else {
                obj.GetPoint(3, axis);
                TAV::Point outAxis;
                int32_t nOutAngle = 0;
                TAV::ComposeRotation(kUpAxis, nAngle, nOutAngle, outAxis, axis, a.m_nAngle);
                axis = outAxis;
                nAngle = nOutAngle;
                // Only an entry with its own z is set relative to the ground and tilted: ground
                // 1200 and z 50 give 1250.
                if (rel.HasZ()) {
                    pos.z = pTerrain->GetHeight(pos) + rel.z;
                    TiltToGround(*pTerrain, pos, axis, nAngle);
                }
            }
            // Created without a valid position; SetPos follows only once axis, angle and scale are
            // in place.
            GameObject* pObject = GameObject::Create(className, TAV::ptInvalidPos);
            if (!pObject) {
                lua_settop(L, nTop);
                continue;
            }
            pObject->SetAxis(axis, nTime, 0);
            pObject->SetAngle(nAngle, nTime, 0);
            pObject->SetScale(nScale);
            pObject->SetGameFlags(gofPermanent);
            pObject->SetPos(pos, nTime, 0);
            if (a.m_bWantList)
                list.push_back(pObject);
            if (a.m_bWantBox) {
                TAV::Box unit;
                unit.AddPoint(pos);
                unit.Grow(pObject->GetRadius());
                result.AddBox(unit);
            }
            int32_t nColor = 0;
            if (obj.GetIntAt(6, nColor))
                pObject->SetColorModifier(uint32_t(nColor), 0, nTime);
            const char* szDeposition = nullptr;
            // The type is settable only with deposition switched on and a custom-data block.
            if (!bBakedClass && obj.GetStringAt7(szDeposition) && g_nGxEnableDeposition.m_nValue &&
                pObject->GetComponentCustomData()) {
                // The type is set first, so the settings that follow are read and changed with it
                // in place.
                pObject->SetDepositionType(szDeposition);
                ApplyDepositionGroups(obj, *pObject);
            }
            ++nPlaced;
            // A baked object counts in both totals.
            nBaked += bBakedClass ? 1 : 0;
            lua_settop(L, nTop);
        }
    }
    // A stopped run returns no values at all, not even the count of objects already placed.
    if (bStopped)
        return 0;
    lua_pushinteger(L, nPlaced);
    if (a.m_bWantBox)
        LuaPushBox(L, result);
    else
        lua_pushboolean(L, 0);
    if (a.m_bWantList)
        LuaPushObjectList(L, list);
    else
        lua_pushboolean(L, 0);
    lua_pushinteger(L, nBaked);
    return 4;
}

}  // namespace ORB
