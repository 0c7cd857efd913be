// Surfaces and bounding volumes of entities and objects, and the bindings that push an object's surfaces into the world.
#include "Orb/ScriptApi/ObjectSurfaces.h"

#include "Orb/ScriptApi/EntityArgs.h"
#include "Tav/Core/crRotation.h"
#include "lua.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

using TAV::Box;
using TAV::Point;

// Gives scripts the boxes, radii and surface lists of entities and objects, and passes on requests
// to apply, invalidate or retype an object's surfaces. State boxes come from StateBox; MirrorY
// flips them for mirrored objects, and GetObjectBBox also scales, turns and moves them to the
// object's visual position. Surface kinds arrive as bit masks, which OneBitKind turns into a list
// number where a single list is needed. EmptyTable is the failure answer of the calls that return
// a list.
int EmptyTable(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

// The two limits swap as well as change sign, to keep min below max: y from -100 to 300 becomes
// -300 to 100. The old minimum is saved because it is overwritten first.
Box MirrorY(Box box)
{
    const int32_t y0 = box.min.y;
    box.min.y = -box.max.y;
    box.max.y = -y0;
    return box;
}

// A null entity gives the empty surface box, so callers may pass an object's entity without
// testing it.
Box StateBox(Entity* pEntity, int nState)
{
    if (!pEntity)
        return EmptySurfaceBox();
    Box box;
    pEntity->GetStateBBox(nState, box.min, box.max);
    return box;
}

// The surface list a one-bit mask selects: -1 for a mask of several bits, the bit's number
// otherwise (10 and up select no list; 0 selects none either).
int OneBitKind(int32_t nMask, bool& bOneBit)
{
    const uint32_t u = uint32_t(nMask);
    // Clearing the lowest set bit leaves 0 for at most one bit: 0x10 gives 0, 0x18 leaves 0x10.
    bOneBit = (u & (u - 1)) == 0;
    // Callers must check bOneBit before using the number, because a mask of several bits still
    // yields its lowest bit: 0x18 returns 3. A zero mask is mapped to the list count, which lies
    // outside the valid lists.
    return u ? std::countr_zero(u) : kSurfaceListCount;
}

std::tuple<Box, int32_t> GetEntitySurfacesBBox(EntityArg entity, std::optional<int32_t> mask,
                                               std::optional<int32_t> fallback, std::optional<StateArg> state)
{
    const int nState = state ? int(*state) : 0;
    Box box = EmptySurfaceBox();
    // An omitted mask becomes -1, which has all 32 bits set and so asks for every kind.
    uint32_t uFound = entity->GetSurfacesBBox(nState, uint32_t(mask.value_or(-1)), box);
    // The second mask is tried when the first found nothing and a non-zero fallback was given. The
    // returned bits then come from this second search.
    if (!uFound && fallback.value_or(0) != 0)
        uFound = entity->GetSurfacesBBox(nState, uint32_t(*fallback), box);
    return {box, int32_t(uFound)};
}

std::tuple<Box, int32_t> GetSurfacesBBox(ObjArg obj, std::optional<int32_t> mask, std::optional<int32_t> fallback)
{
    Box box = EmptySurfaceBox();
    // Here the fallback is handed to the object's own query instead of being tried in a second
    // call; 0 stands for none.
    const uint32_t uFound = obj->GetWorldSurfacesBBox(box, uint32_t(mask.value_or(-1)), uint32_t(fallback.value_or(0)));
    return {box, int32_t(uFound)};
}

Box GetObjectBBox(ObjArg obj, std::optional<Box> start)
{
    // The caller's box is extended, not replaced, so a script can gather several objects into one
    // box. Without an entity or with an empty state box it comes back unchanged.
    Box result = start.value_or(EmptySurfaceBox());
    if (!obj->m_pEntity)
        return result;
    Box box = StateBox(obj->m_pEntity, obj->m_state);
    if (box.IsEmpty())
        return result;
    // Mirroring is done in the entity's own axes, so it has to come before the turn.
    if (obj->IsMirrored())
        box = MirrorY(box);
    const int64_t nScale = obj->GetAttachParentScale();
    // The scale is a percentage, so 200 at scale 150 becomes 300, with the product taken in 64
    // bits. The invalid height is a marker and must pass through unscaled.
    auto scaled = [&](int32_t v) { return v == TAV::nInvalidZ ? v : int32_t(v * nScale / 100); };
    box.min = Point(scaled(box.min.x), scaled(box.min.y), scaled(box.min.z));
    box.max = Point(scaled(box.max.x), scaled(box.max.y), scaled(box.max.z));
    const int32_t nAngle = obj->GetAngle();
    // All four corners are needed because a turn changes which of them is outermost. A box 200
    // wide and 100 deep, turned by a quarter (5400), comes out 100 wide and 200 deep.
    const Point corners[4] = {Point(box.min.x, box.min.y), Point(box.max.x, box.min.y), Point(box.max.x, box.max.y),
                              Point(box.min.x, box.max.y)};
    Box turned;
    for (int i = 0; i < 4; ++i) {
        const Point p = TAV::RotateXY(corners[i], nAngle);
        // The first corner sets both limits, so the initial content of the box cannot widen the
        // result.
        if (i == 0)
            turned.min = turned.max = p;
        turned.min.x = std::min(turned.min.x, p.x), turned.min.y = std::min(turned.min.y, p.y);
        turned.max.x = std::max(turned.max.x, p.x), turned.max.y = std::max(turned.max.y, p.y);
    }
    const Point pos = obj->GetVisualPos();
    // The turn affects x and y alone; the heights come from the scaled box, and an invalid height
    // stays the marker instead of being shifted by the object's height.
    turned.min = Point(turned.min.x + pos.x, turned.min.y + pos.y, box.min.z == TAV::nInvalidZ ? box.min.z : box.min.z + pos.z);
    turned.max = Point(turned.max.x + pos.x, turned.max.y + pos.y, box.max.z == TAV::nInvalidZ ? box.max.z : box.max.z + pos.z);
    result.AddBox(turned);
    return result;
}

std::tuple<Point, int32_t> GetBSphere(ObjArg obj)
{
    Point centre;
    int32_t nRadius = 0;
    obj->GetBSphere(centre, nRadius);
    return {centre, nRadius};
}

int32_t GetRadius(ObjArg obj)
{
    return obj->GetRadius();
}

int32_t GetHeight(ObjArg obj)
{
    return obj->GetHeight();
}

// The entity's radius times the object's percentage scale: 250 at scale 120 gives 300. Multiplying
// in 64 bits before dividing avoids overflow and keeps precision.
int32_t GetMaxRadius(ObjArg obj)
{
    return obj->m_pEntity ? int32_t(int64_t(obj->m_pEntity->m_nMaxRadius) * obj->m_scale / 100) : 0;
}

int32_t GetSurfacesRadius(ObjArg obj)
{
    if (!obj->m_pEntity)
        return 0;
    return int32_t(int64_t(obj->m_pEntity->GetSurfacesRadius(obj->m_state)) * obj->m_scale / 100);
}

void ApplySurfaces(ObjArg obj, std::optional<int32_t> mask)
{
    obj->ApplySurfaces(uint32_t(mask.value_or(-1)));
}

void InvalidateSurfaces(ObjArg obj, std::optional<Point> margin)
{
    // An omitted margin is passed as a null pointer, which stays distinct from a margin of zero.
    obj->InvalidateSurfaces(kSurfAll, margin ? &*margin : nullptr, true);
}

Box SetSurfacesTerrainType(ObjArg obj, int32_t nType, std::optional<int32_t> mask)
{
    // Without a mask this addresses the surfaces of bit 0x10, the same mask RestoreTerrainTexture
    // uses when it passes -1 as the type.
    return obj->SetSurfacesTerrainType(uint32_t(mask.value_or(0x10)), nType);
}

void RestoreTerrainTexture(ObjArg obj)
{
    obj->SetSurfacesTerrainType(0x10, -1);
}

}  // namespace

// Accepts an object or an entity, each with or without a state. The object reading is tried first
// and its failure is not reported, so an error text comes from the entity reading.
int l_GetEntityBBox(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    EntityArg entity;
    StateArg state;
    // State 0 applies when an entity is given alone; an object given alone supplies its current
    // state instead.
    state.m_n = 0;
    Entity* pEntity = nullptr;
    bool bMirror = false;
    if (lua_gettop(L) == 1) {
        if (!ReadLuaArgs<ObjArg>(L, obj).m_szError) {
            pEntity = obj->m_pEntity;
            state.m_n = obj->m_state;
            bMirror = obj->IsMirrored();
        } else if (LuaArgs args = ReadLuaArgs<EntityArg>(L, entity); args.m_szError) {
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
        } else {
            pEntity = entity;
        }
    } else if (!ReadLuaArgs<ObjArg, StateArg>(L, obj, state).m_szError) {
        pEntity = obj->m_pEntity;
        bMirror = obj->IsMirrored();
    } else if (LuaArgs args = ReadLuaArgs<EntityArg, StateArg>(L, entity, state); args.m_szError) {
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    } else {
        pEntity = entity;
    }
    const Box box = StateBox(pEntity, state);
    // With no entity the empty box is returned as it is, since swapping and negating its limits
    // would alter it.
    return LuaReturnBox(L, bMirror && pEntity ? MirrorY(box) : box);
}

int l_HasSurfaces(lua_State* L, const char* szLabel)
{
    int32_t nMask = 0;
    // Objects are Lua tables, so the type of the first argument picks the reader, and an error
    // text matches the form the script used.
    if (lua_istable(L, 1)) {
        ObjArg obj;
        if (LuaArgs args = ReadLuaArgs<ObjArg, int>(L, obj, nMask); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
        return LuaPushBool(L, obj->HasSurfaces(uint32_t(nMask)));
    }
    EntityArg entity;
    if (LuaArgs args = ReadLuaArgs<EntityArg, int>(L, entity, nMask); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    return LuaPushBool(L, entity->HasSurfaceType(uint32_t(nMask)));
}

int l_GetSurfacesAsBoxes(lua_State* L, const char* szLabel)
{
    EntityArg entity;
    StateArg state;
    int32_t nMask = 0;
    if (LuaArgs args = ReadLuaArgs<EntityArg, StateArg, int>(L, entity, state, nMask); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, EmptyTable);
    bool bOneBit = false;
    const int nKind = OneBitKind(nMask, bOneBit);
    // Several bits answer nil, while a zero mask or a bit beyond the lists gives an empty table.
    if (!bOneBit)
        return LuaPushNil(L);
    std::vector<Point> points;
    if (nKind < kSurfaceListCount)
        entity->GetSurfacesAsBoxes(state, nKind, points);
    return LuaPushPointVector(L, points);
}

int l_GetSurfacesConvexBounds(lua_State* L, const char* szLabel)
{
    EntityArg entity;
    StateArg state;
    int32_t nMask = 0, nMargin = 0;
    if (LuaArgs args = ReadLuaArgs<EntityArg, StateArg, int, int>(L, entity, state, nMask, nMargin); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, EmptyTable);
    bool bOneBit = false;
    const int nKind = OneBitKind(nMask, bOneBit);
    std::vector<Point> corners;
    // Unlike l_GetSurfacesAsBoxes, a mask of several bits gives an empty table here, not nil. A
    // negative margin is raised to 0.
    if (bOneBit && nKind < kSurfaceListCount)
        entity->GetSurfacesConvexBounds(state, nKind, std::max(nMargin, 0), corners);
    return LuaPushPointVector(L, corners);
}

int l_GetRelativeSurfaces(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    int32_t nList = -1;
    if (LuaArgs args = ReadLuaArgsOpt<ObjArg, int>(L, 1, obj, nList); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, EmptyTable);
    // Without a list number every list is given; a number outside 0..9 selects none.
    SurfaceList surfaces;
    for (int nKind = 0; nKind < kSurfaceListCount; ++nKind) {
        // -1 doubles as "no list given", so passing -1 explicitly also collects every list, in
        // ascending list order.
        if (nList != -1 && nList != nKind)
            continue;
        SurfaceList one;
        obj->GetSurfaces(nKind, one);
        surfaces.insert(surfaces.end(), one.begin(), one.end());
    }
    lua_createtable(L, int(surfaces.size()), 0);
    int i = 0;
    for (const WorldSurface& s : surfaces) {
        lua_createtable(L, 3, 0);
        for (int k = 0; k < 3; ++k) {
            LuaPushPoint(L, s.m_Corners[k]);
            // Lua arrays start at 1, so corners 0 to 2 are stored at 1 to 3. lua_rawseti pops the
            // point, leaving the surface's table on top for the next corner.
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// The LuaBind entries carry a label of their own that differs from the script name; the LuaFn
// entries give just the name.
const luaL_Reg g_ObjectSurfacesMethods[] = {
    LuaFn<"InvalidateSurfaces", InvalidateSurfaces, LuaNeutral::Zero>,
    LuaBind<"GetHeight", GetHeight, "ORB::l_GetObjHeight", ObjNeutral::MinusOne>,
    LuaBind<"GetRadius", GetRadius, "ORB::l_GetObjRadius", ObjNeutral::MinusOne>,
    LuaBind<"GetBSphere", GetBSphere, "ORB::l_GetObjBSphere", LuaNeutral::Nil>,
    LuaFn<"GetSurfacesBBox", GetSurfacesBBox, LuaNeutral::Nil>,
    LuaBind<"GetMaxRadius", GetMaxRadius, "ORB::l_GetObjMaxRadius", LuaNeutral::Zero>,
    LuaFn<"SetSurfacesTerrainType", SetSurfacesTerrainType, LuaNeutral::Nil>,
    LuaFn<"RestoreTerrainTexture", RestoreTerrainTexture, LuaNeutral::Nil>,
    LuaFn<"ApplySurfaces", ApplySurfaces, LuaNeutral::False>,
    {nullptr, nullptr}};

const luaL_Reg g_ObjectSurfacesEntityQueries[] = {
    LuaHand<"GetEntityBBox", l_GetEntityBBox>,
    LuaFn<"GetEntitySurfacesBBox", GetEntitySurfacesBBox, LuaNeutral::Nil>,
    LuaFn<"GetObjectBBox", GetObjectBBox, LuaNeutral::Nil>,
    LuaFn<"GetSurfacesRadius", GetSurfacesRadius, LuaNeutral::Zero>,
    LuaHand<"GetRelativeSurfaces", l_GetRelativeSurfaces>,
    LuaHand<"HasSurfaces", l_HasSurfaces>,
    LuaHand<"GetSurfacesAsBoxes", l_GetSurfacesAsBoxes>,
    LuaHand<"GetSurfacesConvexBounds", l_GetSurfacesConvexBounds>,
    {nullptr, nullptr}};

}  // namespace ORB
