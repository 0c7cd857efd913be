// Volcano shaping of Float32 height grids: the radial falloff PrepareVolcano and the rim-and-crater profile MakeVolcano.
#pragma once
#include <cstdint>

#include "Orb/Grid/Grid.h"
#include "Tav/Core/crGeomTypes.h"

struct lua_State;

namespace ORB {

// Multiplies every cell of a Float32 grid by max(0, (d2 − r2) / d2), where d2 = R² with
// R = max(centre.x, n − centre.x) and r2 = (dx² + dy²) × spread / 100 for the cell's offset from
// the centre (cells). R must not be 0.
void PrepareVolcanoGrid(BaseGrid& grid, const TAV::Point& centre, int32_t nSpread);
// Every float of src's buffer above the same float t of level becomes t + f(d), d = src − t:
// f(d) = d − d² / h below l = (g + 1) × h × 0.5, else (h − d) × g, with h = nBorder / nScale and
// g = nSlope / 100. Both grids Float32 of one side; nBorder and nScale above 0.
void MakeVolcanoGrid(BaseGrid& src, const BaseGrid& level, int32_t nBorder, int32_t nSlope, int32_t nScale);

// PrepareVolcano(gSrc, centre [, spread = 100]) -> nothing; nil after a report.
int l_PrepareVolcano(lua_State* L, const char* szLabel);
// MakeVolcano(gSrc, gLevel [, nBorder = 1 [, crater slope = 100 [, nScale = 100]]]) -> nothing;
// nil after a report.
int l_MakeVolcano(lua_State* L, const char* szLabel);

}  // namespace ORB
