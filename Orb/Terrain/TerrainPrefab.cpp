// Terrain prefabs: the reference-counted type-index patch behind the ORB.prefab script type, its rasterisers into the type maps and its bindings.
#include "Orb/Terrain/TerrainPrefab.h"

#include <new>
#include <string_view>

#include "Orb/Grid/GridLua.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/Base64.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crStats.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

// Turns base64 text from scripts into patches of terrain type indices and stamps them, turned,
// into the terrain's two type maps. A created patch starts without a reference and gains one when
// a userdata takes it; collecting the last userdata frees it. The apply binding checks the grids
// against the map before it starts a rasteriser, which does no size checks of its own. The
// metatable must be registered before a patch is pushed, because argument checks go by it.
const char g_szPrefabType[] = "ORB.prefab";

namespace {

const char s_szApply[] = "ORB::l_ApplyPrefabTerrain";

void FreePrefab(Prefab* p)
{
    delete[] p->m_pBytes;
    delete p;
}

// Null is accepted, so an emptied userdata can be released again. A prefab that never gained a
// reference goes from 0 to -1 and is freed as well.
void DropPrefab(Prefab* p)
{
    if (p && --p->m_nRefs < 1)
        FreePrefab(p);
}

// The placement both rasterisers share: the clipped bounding rectangle of the turned prefab
// and, per tile, its source cell.
struct PrefabPlacement {
    int32_t x0, y0, w, h, s, c;
    // Begin is inclusive, end exclusive. A prefab wholly off the map gives an end at or below its
    // begin, so the loops do not run.
    int32_t xBegin, xEnd, yBegin, yEnd;

    PrefabPlacement(int32_t nX0, int32_t nY0, int32_t nW, int32_t nH, int32_t nAngle, int32_t nMapW, int32_t nMapH)
        : x0(nX0), y0(nY0), w(nW), h(nH)
    {
        TAV::SinCos(nAngle, s, c);
        // The larger of |cw + sh| and |cw - sh| is the full width of the turned rectangle, times
        // 4096. Dividing by 8192 removes that scale and halves in one step: w = 10, h = 4 unturned
        // gives ax = 40960 / 8192 = 5 and by = 16384 / 8192 = 2.
        int32_t a1 = Abs((c * w + s * h) / 8192), a2 = Abs((c * w - s * h) / 8192);
        int32_t b1 = Abs((c * h - s * w) / 8192), b2 = Abs((c * h + s * w) / 8192);
        int32_t ax = a1 > a2 ? a1 : a2, by = b1 > b2 ? b1 : b2;
        xBegin = x0 - ax > 0 ? x0 - ax : 0;
        xEnd = x0 + ax < nMapW ? x0 + ax : nMapW;
        yBegin = y0 - by > 0 ? y0 - by : 0;
        yEnd = y0 + by < nMapH ? y0 + by : nMapH;
    }
    static int32_t Abs(int32_t n) { return n < 0 ? -n : n; }

    // Calls fn(target tile index, source byte index) for every tile whose source lies inside.
    template <class F>
    void ForEachTile(int32_t nMapW, F fn) const
    {
        // Walks the target tiles and turns each one back into the prefab, so a turned patch leaves
        // no gaps. With w = 10, h = 4, s = 4096 and c = 0, the tile at dx = 1, dy = 3 gives nRowX
        // = 5 + 3 = 8 and nRowY = 2, then sx = 8 and sy = 2 - 1 = 1: source byte 18.
        for (int32_t y = yBegin; y < yEnd; ++y) {
            int64_t dy = y - y0;
            int32_t nRowX = w / 2 + int32_t(dy * s / 4096), nRowY = h / 2 + int32_t(dy * c / 4096);
            for (int32_t x = xBegin; x < xEnd; ++x) {
                int64_t dx = x - x0;
                int32_t sx = nRowX + int32_t(dx * c / 4096), sy = nRowY - int32_t(dx * s / 4096);
                // The rectangle also covers corners outside a turned prefab. Without this test
                // their index would leave the buffer or land in a neighbouring row.
                if (sx < 0 || sx >= w || sy < 0 || sy >= h)
                    continue;
                fn(uint32_t(y) * uint32_t(nMapW) + uint32_t(x), uint32_t(sx + sy * w));
            }
        }
    }
};

TAV::ProfileCounter& RasterCounter()
{
    static TAV::ProfileCounter s_counter("RasterizePrefabGrid");
    return s_counter;
}

}  // namespace

// Does not check the size: the product is taken in 32 bits, so callers must bound both sides
// first, as l_PrefabCreate does. The result belongs to the caller until a userdata takes it.
Prefab* CreatePrefab(int32_t nWidth, int32_t nHeight)
{
    Prefab* p = new (std::nothrow) Prefab;
    if (!p)
        return nullptr;
    p->m_nWidth = nWidth;
    p->m_nHeight = nHeight;
    p->m_nByteCount = nWidth * nHeight;
    // Zero-filled: bytes the text does not cover are written into the type maps as type 0.
    p->m_pBytes = new (std::nothrow) uint8_t[size_t(p->m_nByteCount)]();
    if (!p->m_pBytes) {
        delete p;
        return nullptr;
    }
    return p;
}

int PushPrefab(lua_State* L, Prefab* pPrefab)
{
    // The slot must be null before SetPrefabUserdata runs, which drops whatever pointer it finds
    // there; Lua does not clear new userdata memory.
    void* pSlot = lua_newuserdata(L, sizeof(Prefab*));
    *static_cast<Prefab**>(pSlot) = nullptr;
    luaL_getmetatable(L, g_szPrefabType);
    lua_setmetatable(L, -2);
    SetPrefabUserdata(L, -1, pPrefab);
    return 1;
}

void SetPrefabUserdata(lua_State* L, int nIndex, Prefab* pPrefab)
{
    // lua_touserdata checks no metatable, so the caller must be sure that nIndex holds a prefab
    // slot.
    Prefab** ppSlot = static_cast<Prefab**>(lua_touserdata(L, nIndex));
    if (!ppSlot)
        return;
    // Raised first, so storing the prefab a slot already holds keeps it alive.
    if (pPrefab)
        ++pPrefab->m_nRefs;
    DropPrefab(*ppSlot);
    *ppSlot = pPrefab;
}

void ReleasePrefabUserdata(lua_State* L)
{
    Prefab** ppSlot = static_cast<Prefab**>(LuaToUserdataOfType(1, L, g_szPrefabType));
    if (!ppSlot)
        return;
    // With the slot emptied after the drop, a second release does nothing and CheckPrefabArg
    // refuses the userdata.
    DropPrefab(*ppSlot);
    *ppSlot = nullptr;
}

const char* CheckPrefabArg(lua_State* L, int nIndex, Prefab*& pOut)
{
    Prefab** ppSlot = static_cast<Prefab**>(LuaToUserdataOfType(nIndex, L, g_szPrefabType));
    if (!ppSlot || !*ppSlot)
        return g_szLuaArgMismatch;
    pOut = *ppSlot;
    return nullptr;
}

PrefabRaster InitPrefabRaster(const Prefab& prefab, Terrain& terrain, int32_t nSkip, uint8_t* pMaskBits)
{
    PrefabRaster r;
    r.m_pBytes = prefab.m_pBytes;
    r.m_pTypeMap = terrain.m_pTypeMap;
    r.m_pEffectiveTypeMap = terrain.m_pEffectiveTypeMap;
    r.m_pMaskBits = pMaskBits;
    // Derived from the pointer so that the two cannot disagree. The area fields keep their
    // defaults until the area form fills them in.
    r.m_bMask = pMaskBits != nullptr;
    r.m_nPrefabWidth = prefab.m_nWidth;
    r.m_nMapWidth = terrain.GetTMapWidth();
    r.m_nSkip = nSkip;
    return r;
}

void RasterizePrefabGrid(const PrefabRaster& r, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t nAngle,
                         int32_t nMapW, int32_t nMapH)
{
    TAV::ProfileScope scope(RasterCounter());
    PrefabPlacement(x0, y0, w, h, nAngle, nMapW, nMapH).ForEachTile(r.m_nMapWidth, [&r](uint32_t t, uint32_t uSrc) {
        // The area cell alone decides: the skip value is not looked at, and byte 0 is written like
        // any other.
        if (r.m_pArea[t] != r.m_nAreaValue)
            return;
        r.m_pTypeMap[t] = r.m_pEffectiveTypeMap[t] = r.m_pBytes[uSrc];
    });
}

void RasterizePrefabGridMasked(const PrefabRaster& r, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t nAngle,
                               int32_t nMapW, int32_t nMapH)
{
    TAV::ProfileScope scope(RasterCounter());
    PrefabPlacement(x0, y0, w, h, nAngle, nMapW, nMapH).ForEachTile(r.m_nMapWidth, [&r](uint32_t t, uint32_t uSrc) {
        uint8_t b = r.m_pBytes[uSrc];
        // The byte is widened to 0..255 first, so the default skip of -1 matches nothing. A
        // skipped tile also keeps its mask bit.
        if (int32_t(b) == r.m_nSkip)
            return;
        r.m_pTypeMap[t] = r.m_pEffectiveTypeMap[t] = b;
        if (r.m_bMask) {
            // Lowest bit first: tile 13 sets bit 5 of byte 1. Bits are never cleared here, so one
            // mask can gather several calls.
            uint32_t uBit = t + uint32_t(r.m_nMaskOffset);
            r.m_pMaskBits[uBit >> 3] |= uint8_t(1u << (uBit & 7));
        }
    });
}

int l_PrefabCreate(lua_State* L, const char* szLabel)
{
    const char* szText = nullptr;
    TAV::Point size;
    LuaArgs args = ReadLuaArgs<const char*, TAV::Point>(L, szText, size);
    const char* szReason = args.m_szError;
    // Bounded so that the byte count fits its 32-bit field and stays a plausible patch.
    if (!szReason && (size.x < 1 || size.x > kPrefabMaxSide || size.y < 1 || size.y > kPrefabMaxSide))
        szReason = "size.x > 0 && size.x <= 4096 && size.y > 0 && size.y <= 4096";
    Prefab* pPrefab = szReason ? nullptr : CreatePrefab(size.x, size.y);
    if (!szReason && !pPrefab)
        szReason = g_szGridNoMemory;
    if (szReason)
        return LuaFail(L, szLabel, szReason, LuaNeutral::Nil);
    // The text length comes from Lua, not from a terminating zero, and the byte count is passed
    // along with the buffer.
    Base64Decode(std::string_view(szText, lua_objlen(L, 1)), pPrefab->m_pBytes, uint32_t(pPrefab->m_nByteCount));
    return PushPrefab(L, pPrefab);
}

int l_ApplyPrefabTerrain(lua_State* L)
{
    Prefab* pPrefab = nullptr;
    BaseGrid* pMask = nullptr;
    int32_t nArea = 0, nAngle = 0, nSkip = -1;
    TAV::Point pos;
    // The area form is tried first and needs all its arguments. If the other form fails too, its
    // error is the one reported.
    LuaArgs args = ReadLuaArgs<Prefab*, BaseGrid*, int, TAV::Point, int>(L, pPrefab, pMask, nArea, pos, nAngle);
    bool bAreaForm = !args.m_szError;
    if (!bAreaForm) {
        // The failed read may already have stored a grid, which the optional mask argument would
        // then keep.
        pMask = nullptr;
        args = ReadLuaArgsOpt<Prefab*, TAV::Point, int, int, BaseGrid*>(L, 3, pPrefab, pos, nAngle, nSkip, pMask);
    }
    if (args.m_szError)
        return LuaFail(L, s_szApply, args.m_szError, LuaNeutral::False);
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return LuaFail(L, s_szApply, "pTerrain", LuaNeutral::False);
    int32_t nMapW = pTerrain->GetTMapWidth(), nMapH = pTerrain->GetTMapHeight();
    uint64_t uTiles = uint64_t(nMapW) * uint64_t(nMapH);
    const char* szTooSmall = "pMask->m_uSize * pMask->m_uSize >= tiles";
    int32_t x0 = pos.x / Terrain::TTILE_SIZE, y0 = pos.y / Terrain::TTILE_SIZE;
    if (bAreaForm) {
        // Cells are looked up by the map's own tile index, so rows line up only when the grid is
        // as wide as the map.
        if (int64_t(nMapW) != int64_t(pMask->m_uSize))
            return LuaFail(L, s_szApply, "terrain->GetTMapWidth() == pMask->m_uSize", LuaNeutral::False);
        // The cells are read as Int16 at every tile index: another packing, or a map taller
        // than wide, would be read past the grid.
        if (pMask->m_packing != TAV::Int16)
            return LuaFail(L, s_szApply, "pMask->m_packing == TAV::Int16", LuaNeutral::False);
        // The grid is square: side 512 gives 262144 cells, too few for a map of 512 × 600 = 307200
        // tiles.
        if (uint64_t(pMask->m_uSize) * pMask->m_uSize < uTiles)
            return LuaFail(L, s_szApply, szTooSmall, LuaNeutral::False);
        PrefabRaster r = InitPrefabRaster(*pPrefab, *pTerrain, -1, nullptr);
        r.m_pArea = static_cast<const int16_t*>(pMask->m_pData);
        r.m_nAreaValue = int16_t(nArea);
        RasterizePrefabGrid(r, x0, y0, pPrefab->m_nWidth, pPrefab->m_nHeight, nAngle, nMapW, nMapH);
        return 0;
    }
    if (pMask && pMask->m_packing != TAV::UInt1)
        return LuaFail(L, s_szApply, "!pMask || pMask->m_packing == TAV::UInt1", LuaNeutral::False);
    // Every written tile sets its bit: the mask must have one for each.
    if (pMask && uint64_t(pMask->m_uSize) * pMask->m_uSize < uTiles)
        return LuaFail(L, s_szApply, szTooSmall, LuaNeutral::False);
    uint8_t* pBits = pMask ? static_cast<uint8_t*>(pMask->m_pData) : nullptr;
    PrefabRaster r = InitPrefabRaster(*pPrefab, *pTerrain, nSkip, pBits);
    RasterizePrefabGridMasked(r, x0, y0, pPrefab->m_nWidth, pPrefab->m_nHeight, nAngle, nMapW, nMapH);
    return 0;
}

int lua_GCUserData(lua_State* L)
{
    if (!LuaToUserdataOfType(1, L, g_szPrefabType))
        return LuaFail(L, "ORB::lua_GCUserData", "p", LuaNeutral::Nil);
    ReleasePrefabUserdata(L);
    return 0;
}

void LuaRegisterPrefab(lua_State* L)
{
    int nTop = lua_gettop(L);
    luaL_newmetatable(L, g_szPrefabType);
    // The copy is used up by lua_setfield. With __index set to the table itself,
    // prefab:ApplyTerrain is found in the metatable.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, lua_GCUserData);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, l_ApplyPrefabTerrain);
    lua_setfield(L, -2, "ApplyTerrain");
    lua_settop(L, nTop);
}

}  // namespace ORB
