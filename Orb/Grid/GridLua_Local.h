// What the files of grid bindings share: the neutral results after a report, the new-grid or in-place result, and the bindings that the method table of the grid type lists.
#pragma once
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaBind.h"

struct luaL_Reg;

namespace ORB {

constexpr int32_t kGridScale = 100;  // the script constant GridScale: 1.0 in scale arguments

extern const char g_szGridNoMemory[];  // "out of memory"
extern const char g_szGridSameSide[];  // "grid1->m_uSize == grid2->m_uSize"
extern const char g_szGridDivisor[];   // "div != 0"
extern const char g_szGridCoordinates[];  // "x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize"

// Whether (x, y) is a cell of the grid.
bool GridInBounds(const BaseGrid* pGrid, int32_t x, int32_t y);

// Pushes argument 1 as passed, nil when there is none. Returns 1.
int GridPushFirstArg(lua_State* L);
// The neutral result of a form: argument 1 as passed when it works in place, else nil.
LuaNeutralFn GridNeutral(bool bInPlace);
// After a failed read: a grid value for pGrid, or when the reader left it null for the grid of
// argument 1, or else a value that refers to no grid. Returns 1.
int GridPushArgAsRead(lua_State* L, BaseGrid* pGrid);

// Runs fn(out) with out the grid itself (in place; pushes argument 1) or a new grid of its
// packing and side (pushed). Returns 1. bWritesEveryCell: fn stores every cell of out, so the
// new grid need not be cleared first.
template <bool bWritesEveryCell = false, class F>
int GridRunAndPush(lua_State* L, const char* szBinding, BaseGrid& grid, bool bInPlace, F fn)
{
    if (bInPlace) {
        fn(grid);
        return GridPushFirstArg(L);
    }
    BaseGrid* pOut = bWritesEveryCell ? CreateGridForOverwrite(grid.m_packing, int32_t(grid.m_uSize))
                                      : CreateGrid(grid.m_packing, int32_t(grid.m_uSize));
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    fn(*pOut);
    return PushGrid(L, pOut);
}
// The bindings of the element-wise operators, by key of the method table.
int l_GridUnaryIdentity(lua_State* L);  // the unreachable first "min"
extern const luaL_Reg g_GridArithMethods[];     // __add .. addneg_i
extern const luaL_Reg g_GridSelectMethods[];    // clamp .. lxor_i
extern const luaL_Reg g_GridValueMapMethods[];  // normalize .. remap, repack
extern const luaL_Reg g_GridTransformMethods[];  // resize .. perturb_i
extern const luaL_Reg g_GridNumericMethods[];    // round .. fraction
extern const luaL_Reg g_GridFilterMethods[];     // filter .. orientation
extern const luaL_Reg g_GridStatsMethods[];     // minmax .. FindLocalMin
extern const luaL_Reg g_GridRegionMethods[];    // distance .. AreaCutFast
extern const luaL_Reg g_GridShapeMethods[];     // the circle brushes and the rasterisers
extern const luaL_Reg g_GridShapeLib[];         // GridRectMask, SmoothCircle, GridDirection, GridCone
extern const luaL_Reg g_GridNoiseLib[];         // noise, perlin, ExpandPerlinParams

// One script reference held by a binding while script code runs, so a callback that frees
// the grid does not free it under the walk.
class GridHold {
public:
    explicit GridHold(BaseGrid* pGrid) : m_pGrid(pGrid)
    {
        if (m_pGrid)
            ++m_pGrid->m_nLuaRefs;
    }
    ~GridHold()
    {
        if (m_pGrid && --m_pGrid->m_nLuaRefs <= 0)
            delete m_pGrid;
    }
    GridHold(const GridHold&) = delete;
    GridHold& operator=(const GridHold&) = delete;

private:
    BaseGrid* m_pGrid;
};

// Calls the function at stack index nFunc as func(value, x, y) through the protected call with
// the engine's error handler, one result, the stack restored. True when the walk goes on: the
// call succeeded and returned nil or false.
bool GridCallCellFunc(lua_State* L, int nFunc, int32_t nValue, int32_t x, int32_t y);
extern const luaL_Reg g_GridPersistMethods[];    // __write, __read, GetBinData
extern const luaL_Reg g_GridPersistLib[];        // SaveGrid .. GridsFromImage

}  // namespace ORB
