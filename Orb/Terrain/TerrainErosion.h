// Thermal and hydraulic erosion of Float32 height grids, and their script bindings ThermalErosion and HydraulicErosion.
#pragma once
#include <cstdint>

#include "Orb/Grid/Grid.h"

struct lua_State;

namespace ORB {

// The largest of four floats: max(max(a, b), max(c, d)) with the lane maximum's rule.
float Max4(float a, float b, float c, float d);

// Script parameters as passed (integers scaled by the binding's documented factors).
struct ThermalErosionParams {
    int32_t m_nIterations = 1;
    int32_t m_nAmount = 80;       // a = nAmount × 0.01
    int32_t m_nPersist = 100;     // p = nPersist × 0.01
    int32_t m_nThreshold = 50;    // T = nThreshold × 0.0001 height units
    bool m_bSeparate = false;     // each sweep into a zeroed change grid added afterwards
    int32_t m_nDirCoefD = 100;    // diagonal weight nDirCoefD × 0.001 × a
    int32_t m_nDirCoefR = 1000;   // straight weight nDirCoefR × 0.001 × a
};

struct HydraulicErosionParams {
    int32_t m_nIterations = 1;
    int32_t m_nDropSize = 1;            // rain r = nDropSize × 0.001; flow threshold r × 0.01
    int32_t m_nDropInterval = 1;        // rains in iterations 0, interval, 2 × interval, ...
    int32_t m_nSolubility = 30;         // × 0.01
    int32_t m_nEvaporation = 5;         // water kept = 1 − nEvaporation × 0.01
    int32_t m_nSedimentCapacity = 100;  // × 0.01 per unit of moved water
    int32_t m_nSedimentDeposition = 10; // × 0.01
    int32_t m_nAmountD = 100;           // diagonal flow factor × 0.001
    int32_t m_nAmountR = 1000;          // straight flow factor × 0.001
};

// Both erosions read the eight neighbours of a cell as two four-lane vectors, straight (up,
// left, right, down) and diagonal (up-left, up-right, down-left, down-right), "up" being the
// previous row; the border is mirrored (row 0's up is row 1, the last column's right is column
// n − 2), so a border cell names one neighbour twice and that neighbour receives both shares.
// Results are the same bits on every processor: per cell, the weights' sum is
// ((l0 + l1) + (l2 + l3)) with l = straight + diagonal lane-wise, shares use the exact
// reciprocal 1 / sum, and the cell's own change is applied before its neighbours' in lane order
// (straight lanes, then diagonal lanes). No multiply-add is fused.
//
// The height grid must be Float32 with m_uSize > 1 and the parameters in their documented
// ranges (the bindings check them). False, with the heights unchanged, when a working grid
// cannot be allocated.
bool ThermalErode(BaseGrid& height, const ThermalErosionParams& params);
// pMask (null: uniform rain) must be Float32 of the height grid's side; rain per cell is
// scaled by max(mask, 0).
bool HydraulicErode(BaseGrid& height, const BaseGrid* pMask, const HydraulicErosionParams& params);

// ThermalErosion(gHeight [, nIerations [, nAmount [, nPersist [, nThreshold [, separate
// [, nDirCoefD [, nDirCoefR]]]]]]]) -> true; false after a report.
int lua_GridThermalErosion(lua_State* L);
// HydraulicErosion(gHeight [, nIerations [, nDropSize [, nDropInterval [, nTerrainSolubility
// [, nWaterEvaporation [, nSedimentCapacity [, nSedimentDeposition [, nAmountD [, nAmountR
// [, gWaterMask]]]]]]]]]]) -> true; false after a report.
int lua_GridHydraulicErosion(lua_State* L);

}  // namespace ORB
