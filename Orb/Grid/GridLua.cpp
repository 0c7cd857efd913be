// The grid script type and its registration, with the bindings that create, inspect and release grids and read and write single cells.
#include "Orb/Grid/GridLua.h"
#include "Orb/Grid/GridLua_Local.h"

#include <cstring>

#include "Orb/Grid/GridKernels.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

// Wraps native grids in Lua userdata and publishes the functions that work on them. A userdata is
// one pointer slot, and the grid counts the slots that refer to it: PushGrid adds one, and
// LuaReleaseGrid, reached from free and from __gc, empties the slot and takes one off. The cell
// bindings read their arguments, then check ranges, and report a failed condition through LuaFail
// with a neutral result before touching a cell. LuaRegisterGrid has to run before the first
// PushGrid, which looks the metatable up by name.
const char g_szGridType[] = "ORB.XMGrid";
const char g_szGridCoordinates[] = "x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize";

// The sign tests let the unsigned casts keep their value. Valid indices run from 0 to side − 1, so
// a grid of side 0 has no cell in bounds.
bool GridInBounds(const BaseGrid* pGrid, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && uint32_t(x) < pGrid->m_uSize && uint32_t(y) < pGrid->m_uSize;
}

namespace {

const char* const s_szCoordinates = g_szGridCoordinates;
const char s_szScale[] = "scale > 0";
const char s_szSide[] = "size >= 0 && size <= 32767";
// The array is defined further down, but its address is a constant, so the order of initialisation
// does not matter.
const char* const s_szNoMemory = g_szGridNoMemory;

// The block of an ORB.XMGrid full userdata, or null for any other value.
BaseGrid** GridSlot(lua_State* L, int nIndex)
{
    // Numbers, tables, light userdata and an absent argument stop here. A freed grid still yields
    // a slot, with null inside, so callers have to test both levels.
    if (lua_type(L, nIndex) != LUA_TUSERDATA)
        return nullptr;
    return static_cast<BaseGrid**>(LuaToUserdataOfType(nIndex, L, g_szGridType));
}

// Cells lie row by row: in a grid of side 16, (3, 2) is 3 + 2 × 16 = 35. Nothing is checked here,
// so GridInBounds must have accepted the pair first.
uint32_t CellIndex(const BaseGrid* pGrid, int32_t x, int32_t y)
{
    return uint32_t(x) + uint32_t(y) * pGrid->m_uSize;
}

LuaResult<BaseGrid*> GridCreate(int32_t nSize, std::optional<int32_t> nBitsArg)
{
    const int32_t nBits = nBitsArg.value_or(32);
    // A power of two shares no bit with its predecessor: 16 & 15 is 0 and passes, 24 & 23 is 16
    // and is refused.
    if ((uint32_t(nBits) & (uint32_t(nBits) - 1)) != 0)
        return LuaFailure{"IsPowerOf2(bitsPerElement)"};
    // Refused before any allocation: a larger side would wrap the 32-bit buffer sizes.
    if (nSize < 0 || nSize > kGridMaxSide)
        return LuaFailure{s_szSide};
    BaseGrid* pGrid = CreateGridByBits(nBits, nSize);
    if (!pGrid)
        return LuaFailure{s_szNoMemory};
    return pGrid;
}

int l_IsGrid(lua_State* L)
{
    // A wrong type, a missing argument and a freed grid all answer false without a report, so
    // scripts can probe any value.
    BaseGrid** ppGrid = lua_gettop(L) >= 1 ? GridSlot(L, 1) : nullptr;
    return LuaPushBool(L, ppGrid && *ppGrid);
}

uint32_t GridSize(BaseGrid* pGrid)
{
    return pGrid->m_uSize;
}

int32_t GridPacking(BaseGrid* pGrid)
{
    // Indexed by the packing value, so its order must follow the packing enumeration. A value
    // outside the table gives −1 instead of reading past it.
    static constexpr int32_t aBits[4] = {1, 8, 16, 32};
    int32_t nPacking = pGrid->m_packing;
    return nPacking >= 0 && nPacking < 4 ? aBits[nPacking] : -1;
}

void GridClear(BaseGrid* pGrid)
{
    // All-zero bytes mean 0 in the integer packings and 0.0 in Float32, so one memset serves them
    // all. An empty buffer is skipped, so its data pointer is not used.
    if (pGrid->m_uBufferSize)
        std::memset(pGrid->m_pData, 0, pGrid->m_uBufferSize);
}

LuaResult<BaseGrid*> GridClone(BaseGrid* pGrid)
{
    BaseGrid* pClone = pGrid->Clone();
    if (!pClone)
        return LuaFailure{s_szNoMemory};
    return pClone;
}

int l_GridFree(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    // Read just for the check: an already freed grid fails it, so a second free is reported, while
    // the collector accepts an empty slot. The release itself goes back to stack index 1.
    LuaArgs args = ReadLuaArgs<BaseGrid*>(L, pGrid);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_GridFree", args.m_szError, LuaNeutral::Nil);
    LuaReleaseGrid(L);
    return 0;
}

int l_GCUserData(lua_State* L)
{
    BaseGrid** ppGrid = GridSlot(L, 1);
    if (!ppGrid)
        return LuaFail(L, "ORB::lua_GCUserData", "p", LuaNeutral::Nil);
    // An empty slot is normal here: after an explicit free the userdata is still collected later.
    if (*ppGrid)
        LuaReleaseGrid(L);
    return 0;
}

void GridUseDtmMemory(bool bUse)
{
    GridLentHeap heap;
    // Without a lent heap the request is ignored in both directions, so the flag keeps its earlier
    // value.
    if (GetGridLentHeap(heap))
        g_bGridUseDtmMemory = bUse;
}

int l_GridStatsNothing(lua_State*) { return 0; }

// The (x, y) form when argument 2 is a number, else the point form.
bool IsCoordinateForm(lua_State* L) { return lua_type(L, 2) == LUA_TNUMBER; }

int l_GridGetValue(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridGetValue";
    BaseGrid* pGrid = nullptr;
    int32_t x = 0, y = 0, nScale = kGridScale;
    LuaArgs args;
    // The test is on the Lua type, not on convertibility: a numeric string in second place goes to
    // the point form. The scale is the last, optional argument and keeps 100 when left out.
    if (IsCoordinateForm(L)) {
        args = ReadLuaArgsOpt<BaseGrid*, int, int, int>(L, 3, pGrid, x, y, nScale);
    } else {
        TAV::Point* pPoint = nullptr;
        args = ReadLuaArgsOpt<BaseGrid*, TAV::Point*, int>(L, 2, pGrid, pPoint, nScale);
        // The point is looked at after a successful read, since pPoint is still null if the read
        // failed before reaching it.
        if (!args.m_szError) {
            x = pPoint->x;
            y = pPoint->y;
        }
    }
    const char* szReason = args.m_szError;
    // The first failure wins, so each later test runs on arguments that passed the earlier ones.
    // In particular, pGrid is not dereferenced after a failed read.
    if (!szReason && !GridInBounds(pGrid, x, y))
        szReason = s_szCoordinates;
    if (!szReason && nScale <= 0)
        szReason = s_szScale;
    if (szReason)
        return LuaFail(L, szBinding, szReason, LuaNeutral::Zero);
    uint32_t i = CellIndex(pGrid, x, y);
    // Integer cells are returned as stored; the scale was checked but does not affect them.
    if (pGrid->m_packing != TAV::Float32)
        return LuaPushInt(L, pGrid->GetInt(i));
    // Rounded half away from zero in single precision; NaN gives −2147483648.
    float f = float(nScale) * pGrid->GetFloat(i);
    // With scale 100, 0.256 becomes 25.6, then 26.1, and is cut to 26; −0.256 gives −26 in the
    // same way.
    return LuaPushInt(L, GridTruncate(f >= 0.0f ? f + 0.5f : f - 0.5f));
}

int l_GridSetValue(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridSetValue";
    BaseGrid* pGrid = nullptr;
    int32_t x = 0, y = 0, nValue = 0, nScale = kGridScale;
    LuaArgs args;
    if (IsCoordinateForm(L)) {
        args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int>(L, 4, pGrid, x, y, nValue, nScale);
    } else {
        TAV::Point* pPoint = nullptr;
        args = ReadLuaArgsOpt<BaseGrid*, TAV::Point*, int, int>(L, 3, pGrid, pPoint, nValue, nScale);
        if (!args.m_szError) {
            x = pPoint->x;
            y = pPoint->y;
        }
    }
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    // The scale before the coordinates, unlike get and add.
    if (nScale <= 0)
        return LuaFail(L, szBinding, s_szScale, LuaNeutral::Nil);
    if (!GridInBounds(pGrid, x, y))
        return LuaFail(L, szBinding, s_szCoordinates, LuaNeutral::Nil);
    uint32_t i = CellIndex(pGrid, x, y);
    // The inverse of the scaling in get: 150 with scale 100 is stored as 1.5. Integer packings
    // take the value unscaled.
    if (pGrid->m_packing == TAV::Float32)
        pGrid->SetFloat(i, float(nValue) / float(nScale));
    else
        pGrid->SetInt(i, nValue);
    return 0;
}

int l_GridAddValue(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridAddValue";
    BaseGrid* pGrid = nullptr;
    int32_t x = 0, y = 0, nValue = 0, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int>(L, 4, pGrid, x, y, nValue, nScale);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    if (!GridInBounds(pGrid, x, y))
        return LuaFail(L, szBinding, s_szCoordinates, LuaNeutral::Nil);
    if (nScale <= 0)
        return LuaFail(L, szBinding, s_szScale, LuaNeutral::Nil);
    uint32_t i = CellIndex(pGrid, x, y);
    // The amount is scaled as in set, so adding 25 with scale 100 raises a Float32 cell by 0.25.
    if (pGrid->m_packing == TAV::Float32)
        pGrid->AddFloat(i, float(nValue) / float(nScale));
    else
        pGrid->AddInt(i, nValue);
    return 0;
}

int l_IsPointInBounds(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t x = 0, y = 0;
    LuaArgs args;
    if (IsCoordinateForm(L)) {
        args = ReadLuaArgs<BaseGrid*, int, int>(L, pGrid, x, y);
    } else {
        TAV::Point pt;
        args = ReadLuaArgs<BaseGrid*, TAV::Point>(L, pGrid, pt);
        x = pt.x;
        y = pt.y;
    }
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_IsPointInBounds", args.m_szError, LuaNeutral::False);
    return LuaPushBool(L, GridInBounds(pGrid, x, y));
}

// The methods of this file, registered after the operator tables of the other grid binding files.
// A repeated name replaces the earlier entry, as the registration stores them in order.
const luaL_Reg s_GridMethods[] = {
    {"__gc", l_GCUserData},
    {"__call", l_GridGetValue},
    {"add", l_GridAddValue},
    {"set", l_GridSetValue},
    {"get", l_GridGetValue},
    LuaBind<"clone", GridClone, "ORB::lua_GridClone", LuaNeutral::Nil>,
    LuaBind<"packing", GridPacking, "ORB::lua_GridPacking", LuaNeutral::Nil>,
    LuaBind<"size", GridSize, "ORB::lua_GridSize", LuaNeutral::Zero>,
    {"free", l_GridFree},
    {"IsPointInBounds", l_IsPointInBounds},
    LuaBind<"clear", GridClear, "ORB::lua_GridClear", LuaNeutral::Nil>,
    {nullptr, nullptr}};

const luaL_Reg s_GridLib[] = {
    {"IsGrid", l_IsGrid},
    LuaBind<"grid", GridCreate, "ORB::lua_GridCreate", LuaNeutral::Nil>,
    {"GridStatsUsage", l_GridStatsNothing},
    {"GridStatsReset", l_GridStatsNothing},
    {"GridStatsAlive", l_GridStatsNothing},
    LuaBind<"GridUseDtmMemory", GridUseDtmMemory, "ORB::lua_GridUseDtmMemory", LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace

const char g_szGridNoMemory[] = "out of memory";
const char g_szGridSameSide[] = "grid1->m_uSize == grid2->m_uSize";
const char g_szGridDivisor[] = "div != 0";

// The same userdata is pushed again, so the grid's reference count stays as it is. The height test
// is needed because index 1 does not exist on an empty stack.
int GridPushFirstArg(lua_State* L)
{
    if (lua_gettop(L) >= 1)
        lua_pushvalue(L, 1);
    else
        lua_pushnil(L);
    return 1;
}

// Hands back a function rather than a value, so nothing is pushed unless the caller really reports
// a failure.
LuaNeutralFn GridNeutral(bool bInPlace)
{
    return bInPlace ? GridPushFirstArg : LuaNeutral::Nil;
}

int l_GridUnaryIdentity(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    LuaArgs args = ReadLuaArgs<BaseGrid*>(L, pGrid);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_GridUnaryOp", args.m_szError, LuaNeutral::Nil);
    // Returns the caller's own userdata, not a copy: later changes show through both.
    lua_pushvalue(L, 1);
    return 1;
}

int PushGrid(lua_State* L, BaseGrid* pGrid)
{
    // The block holds just the pointer. Pushing one grid twice makes two userdata and two
    // references, while copying a userdata inside Lua adds none.
    auto ppGrid = static_cast<BaseGrid**>(lua_newuserdata(L, sizeof(BaseGrid*)));
    *ppGrid = pGrid;
    luaL_getmetatable(L, g_szGridType);
    lua_setmetatable(L, -2);
    if (pGrid)
        ++pGrid->m_nLuaRefs;
    return 1;
}

const char* CheckGridArg(lua_State* L, int nIndex, BaseGrid*& pOut)
{
    BaseGrid** ppGrid = GridSlot(L, nIndex);
    if (!ppGrid || !*ppGrid)
        return g_szLuaArgMismatch;
    // The pointer is borrowed, with no reference added. Code that calls back into scripts while
    // using it needs a GridHold.
    pOut = *ppGrid;
    return nullptr;
}

void LuaReleaseGrid(lua_State* L)
{
    BaseGrid** ppGrid = GridSlot(L, 1);
    if (!ppGrid)
        return;
    if (BaseGrid* pGrid = *ppGrid) {
        // Empty the userdata first: a destructor never runs twice for one value.
        *ppGrid = nullptr;
        // With two userdata on one grid the first release leaves 1 and the grid lives on; the
        // second reaches 0 and destroys it.
        if (--pGrid->m_nLuaRefs <= 0)
            delete pGrid;
    }
}

void LuaRegisterGrid(lua_State* L)
{
    // These numbers repeat kGridScale and the kPerlin flags of the noise functions; a change must
    // be made in both places.
    for (const auto& c : {std::pair{"GridScale", 100}, {"PerlinAbs", 1}, {"PerlinAlt", 2}, {"PerlinCen", 4},
                          {"PerlinInt", 8}})
        LuaSetConst(L, c.first, c.second, "const");
    int nTop = lua_gettop(L);
    luaL_newmetatable(L, g_szGridType);
    // The metatable is its own __index, so operators and named methods share one table.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // Entries sharing a native function share one function value, so scripts see
    // m.get == m.__call; a table keyed by the native address finds the first one.
    lua_newtable(L);
    for (const luaL_Reg* pTable : {g_GridArithMethods, g_GridSelectMethods, g_GridValueMapMethods, g_GridTransformMethods,
                                   g_GridNumericMethods, g_GridFilterMethods, g_GridStatsMethods, g_GridRegionMethods,
                                   g_GridShapeMethods, g_GridPersistMethods, s_GridMethods}) {
        for (const luaL_Reg* pReg = pTable; pReg->name; ++pReg) {
            lua_pushlightuserdata(L, reinterpret_cast<void*>(pReg->func));
            lua_rawget(L, -2);
            // On a miss the new function is stored under its address and a copy stays on top. Both
            // paths thus reach the setfield with the function at −1, the lookup table at −2 and
            // the metatable at −3.
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                lua_pushcfunction(L, pReg->func);
                lua_pushlightuserdata(L, reinterpret_cast<void*>(pReg->func));
                lua_pushvalue(L, -2);
                lua_rawset(L, -4);
            }
            lua_setfield(L, -3, pReg->name);
        }
    }
    // Drops the lookup table and the metatable; the registry keeps the latter under the type name.
    lua_settop(L, nTop);
    for (const luaL_Reg* pTable : {s_GridLib, g_GridShapeLib, g_GridNoiseLib, g_GridPersistLib})
        LuaRegisterGlobals(L, pTable);
    lua_settop(L, nTop);
}

bool LuaStackRef::GetGrid(const char* szName, BaseGrid*& pOut) const
{
    if (!IsTable())
        return false;
    lua_getfield(m_pL, m_nIndex, szName);
    bool bFound = CheckGridArg(m_pL, -1, pOut) == nullptr;
    lua_pop(m_pL, 1);
    return bFound;
}

bool LuaStackRef::GetGridAt(int32_t i, BaseGrid*& pOut) const
{
    if (!IsTable())
        return false;
    int nTop = lua_gettop(m_pL);
    lua_pushinteger(m_pL, i);
    // The key has already been pushed, so a relative m_nIndex would now name another slot; it must
    // be absolute.
    lua_gettable(m_pL, m_nIndex);
    bool bFound = CheckGridArg(m_pL, -1, pOut) == nullptr;
    lua_settop(m_pL, nTop);
    return bFound;
}

}  // namespace ORB
