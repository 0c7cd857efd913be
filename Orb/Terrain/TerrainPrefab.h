// Terrain prefabs: the reference-counted type-index patch behind the ORB.prefab script type, its rasterisers into the type maps and its bindings.
#pragma once
#include <cstdint>

#include "Orb/Script/luaArgs.h"

struct lua_State;

namespace ORB {

class Terrain;

// The registry name of the prefab metatable.
extern const char g_szPrefabType[];  // "ORB.prefab"

// width × height terrain type indices, row-major (cell (x, y) at x + y × width). Owned through
// m_nRefs, the number of ORB.prefab userdata holding it: freed (bytes and record) when a release
// leaves the count below 1.
struct Prefab {
    uint8_t* m_pBytes = nullptr;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nByteCount = 0;
    int32_t m_nRefs = 0;
};

// The largest prefab side PrefabCreate accepts.
constexpr int32_t kPrefabMaxSide = 4096;

// A new prefab of the size with every byte 0 and no reference; null when memory runs out.
Prefab* CreatePrefab(int32_t nWidth, int32_t nHeight);

// Pushes a new ORB.prefab userdata holding the prefab (count + 1). Returns 1.
int PushPrefab(lua_State* L, Prefab* pPrefab);
// The userdata at nIndex drops its prefab (freed when its count falls below 1) and holds pPrefab
// (count + 1; null holds nothing).
void SetPrefabUserdata(lua_State* L, int nIndex, Prefab* pPrefab);
// For the ORB.prefab userdata at argument 1: drops its prefab and empties the userdata.
void ReleasePrefabUserdata(lua_State* L);
// Null, with pOut set, when the value at nIndex is an ORB.prefab userdata holding a prefab;
// else the empty reason, pOut unchanged.
const char* CheckPrefabArg(lua_State* L, int nIndex, Prefab*& pOut);

template <>
struct LuaArgTraits<Prefab*> {
    using Dest = Prefab*;
    static const char* Read(lua_State* L, int i, Dest& d) { return CheckPrefabArg(L, i, d); }
};

// What the two rasterisers write through: the prefab's bytes, both type maps, and the area
// grid's Int16 cells (area rule) or the mask's bits (masked rule, null: no mask).
struct PrefabRaster {
    const uint8_t* m_pBytes = nullptr;
    uint8_t* m_pTypeMap = nullptr;
    uint8_t* m_pEffectiveTypeMap = nullptr;
    const int16_t* m_pArea = nullptr;
    uint8_t* m_pMaskBits = nullptr;
    int16_t m_nAreaValue = 0;
    int32_t m_nMaskOffset = 0;  // always 0
    int32_t m_nPrefabWidth = 0;
    int32_t m_nMapWidth = 0;  // tiles
    int32_t m_nSkip = -1;
    bool m_bMask = false;
};

// The context of the masked rule for the terrain's type maps; pMaskBits may be null.
PrefabRaster InitPrefabRaster(const Prefab& prefab, Terrain& terrain, int32_t nSkip, uint8_t* pMaskBits);

// Writes the prefab of w × h cells, turned by nAngle arc-minutes, centred on tile (x0, y0), into
// the type maps of nMapW × nMapH tiles: only tiles whose source cell lies inside the prefab,
// within the rotated bounding rectangle clipped to the map. RasterizePrefabGrid writes where
// the area grid's cell equals the area value; the masked twin writes every byte but the skip
// value and sets the written tiles' bits in the mask.
void RasterizePrefabGrid(const PrefabRaster& r, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t nAngle,
                         int32_t nMapW, int32_t nMapH);
void RasterizePrefabGridMasked(const PrefabRaster& r, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t nAngle,
                               int32_t nMapW, int32_t nMapH);

// PrefabCreate(text, size) -> ORB.prefab; nil after a report.
int l_PrefabCreate(lua_State* L, const char* szLabel);
// prefab:ApplyTerrain(pMask, area, pos, angle) or prefab:ApplyTerrain(pos, angle [, skip
// [, pMask]]) -> nothing; false after a report.
int l_ApplyPrefabTerrain(lua_State* L);
// The __gc of ORB.prefab: releases the prefab; nil after a report when argument 1 is no
// ORB.prefab.
int lua_GCUserData(lua_State* L);

// Creates the "ORB.prefab" metatable (__index itself, __gc, ApplyTerrain).
void LuaRegisterPrefab(lua_State* L);

}  // namespace ORB
