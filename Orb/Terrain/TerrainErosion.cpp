// Thermal and hydraulic erosion of Float32 height grids, and their script bindings ThermalErosion and HydraulicErosion.
#include "Orb/Terrain/TerrainErosion.h"

#include <memory>

#include "Orb/Grid/GridLanes.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Script/luaBind.h"
#include "lua.h"

namespace ORB {

namespace {

// Wears down square height grids in place, either by letting steep drops slide to lower neighbours
// or by running rain water that dissolves and drops sediment. Both ways visit the cells row by
// row, look at eight mirrored neighbours four lanes at a time, and hand out a cell's loss in
// proportion to its flows. A script call reads its arguments, checks them against the grid and
// then erodes, because the sweeps divide and index on the strength of those checks.
const char s_szThermal[] = "ORB::lua_GridThermalErosion";
const char s_szHydraulic[] = "ORB::lua_GridHydraulicErosion";

// The cell indices of the eight neighbours in lane order: up, left, right, down, then up-left,
// up-right, down-left, down-right; mirrored at the border.
struct Neighbourhood {
    uint32_t m_uIndex[8];

    // Needs n of at least 2, since n - 2 would wrap below that. With n = 4, the cell at x = 3, y =
    // 0 gets column 2 as its right and row 1 as its up.
    Neighbourhood(uint32_t x, uint32_t y, uint32_t n)
    {
        uint32_t yUp = (y > 0 ? y - 1 : 1) * n, yDown = (y + 1 < n ? y + 1 : n - 2) * n, yRow = y * n;
        uint32_t xLeft = x > 0 ? x - 1 : 1, xRight = x + 1 < n ? x + 1 : n - 2;
        uint32_t u[8] = {yUp + x,         yRow + xLeft,     yRow + xRight,      yDown + x,
                         yUp + xLeft,     yUp + xRight,     yDown + xLeft,      yDown + xRight};
        for (int i = 0; i < 8; ++i)
            m_uIndex[i] = u[i];
    }
    GridLanes Straight(const float* p) const
    {
        return GridLanes::Set(p[m_uIndex[0]], p[m_uIndex[1]], p[m_uIndex[2]], p[m_uIndex[3]]);
    }
    GridLanes Diagonal(const float* p) const
    {
        return GridLanes::Set(p[m_uIndex[4]], p[m_uIndex[5]], p[m_uIndex[6]], p[m_uIndex[7]]);
    }
    // p[neighbour] += lane, straight lanes first; a mirrored neighbour is added to twice.
    void Add(float* p, GridLanes straight, GridLanes diagonal) const
    {
        // The lanes are added one float at a time because a mirrored cell stands twice in the
        // index list; adding four at once and scattering them would lose one share.
        alignas(16) float a[8];
        straight.Store(a);
        diagonal.Store(a + 4);
        for (int i = 0; i < 8; ++i)
            p[m_uIndex[i]] += a[i];
    }
};

// ((l0 + l1) + (l2 + l3)) of straight + diagonal.
float SumOfEight(GridLanes straight, GridLanes diagonal)
{
    GridLanes l = straight + diagonal;
    return (l.GetLane(0) + l.GetLane(1)) + (l.GetLane(2) + l.GetLane(3));
}

float MaxOfEight(GridLanes straight, GridLanes diagonal)
{
    GridLanes m = LanesMax(straight, diagonal);
    return Max4(m.GetLane(0), m.GetLane(1), m.GetLane(2), m.GetLane(3));
}

float* Cells(BaseGrid& grid) { return static_cast<float*>(grid.m_pData); }
const float* Cells(const BaseGrid& grid) { return static_cast<const float*>(grid.m_pData); }
// The groups of four cells covering every cell: the Float32 block is padded past the payload
// to whole groups, so the last group may reach into the padding.
uint32_t GroupCount(const BaseGrid& grid) { return (grid.m_uSize * grid.m_uSize + 3) / 4; }

void ClearCells(BaseGrid& grid)
{
    // The padding is cleared too, since AddCells adds whole groups: a side of 5 has 25 cells but 7
    // groups, 28 floats.
    float* p = Cells(grid);
    for (uint32_t g = 0, nGroups = GroupCount(grid); g < nGroups; ++g)
        GridLanes::Zero().Store(p + 4 * g);
}

// dst += src over the whole buffer.
void AddCells(BaseGrid& dst, const BaseGrid& src)
{
    // The group count comes from dst, so src must have the same side.
    float* pDst = Cells(dst);
    const float* pSrc = Cells(src);
    for (uint32_t g = 0, nGroups = GroupCount(dst); g < nGroups; ++g)
        (GridLanes::Load(pDst + 4 * g) + GridLanes::Load(pSrc + 4 * g)).Store(pDst + 4 * g);
}

using GridOwner = std::unique_ptr<BaseGrid>;

struct ThermalConstants {
    float m_fThreshold, m_fStraight, m_fDiagonal, m_fKeep;

    explicit ThermalConstants(const ThermalErosionParams& p)
    {
        float a = float(p.m_nAmount) * 0.01f;
        float fPersist = float(p.m_nPersist) * 0.01f;
        m_fThreshold = float(p.m_nThreshold) * 0.0001f;
        m_fDiagonal = float(p.m_nDirCoefD) * 0.001f * a;
        m_fStraight = float(p.m_nDirCoefR) * 0.001f * a;
        // The part of the removed height that the neighbours receive, capped by the persist
        // factor. An amount of 80 gives (1.25 - 1) * 0.125 = 0.03125; an amount of 1 gives 12.375,
        // so the cap applies.
        float k = (1.0f / a - 1.0f) * 0.125f;
        m_fKeep = k < fPersist ? k : fPersist;
    }
};

// One sweep: heights read from pHeight, changes made to pTarget (the heights themselves when
// the sweep is not separate, so later cells see the earlier changes).
void ThermalSweep(const float* pHeight, float* pTarget, uint32_t n, const ThermalConstants& c)
{
    const GridLanes straightWeight = GridLanes::Splat(c.m_fStraight), diagonalWeight = GridLanes::Splat(c.m_fDiagonal);
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t i = y * n + x;
            Neighbourhood nb(x, y, n);
            GridLanes e = GridLanes::Splat(pHeight[i] - c.m_fThreshold);
            GridLanes straight = nb.Straight(pHeight), diagonal = nb.Diagonal(pHeight);
            // Past this point at least one difference is positive and, with weights above zero, so
            // is the sum that is inverted below.
            if (LanesAllLessEqual(e, straight) && LanesAllLessEqual(e, diagonal))
                continue;
            GridLanes ws = LanesMax(e - straight, GridLanes::Zero()) * straightWeight;
            GridLanes wd = LanesMax(e - diagonal, GridLanes::Zero()) * diagonalWeight;
            float m = MaxOfEight(ws, wd);
            // Dividing by the sum makes the eight shares add up to m * m_fKeep. With the defaults,
            // height 10 and one straight neighbour at 9, the rest at 10, m is 0.995 * 0.8 = 0.796
            // and that neighbour gains 0.796 * 0.03125, about 0.0249.
            float f = (m * c.m_fKeep) * (1.0f / SumOfEight(ws, wd));
            pTarget[i] -= m;
            GridLanes share = GridLanes::Splat(f);
            nb.Add(pTarget, share * ws, share * wd);
        }
    }
}

// A drop size of 1 gives 0.001 rain and a flow limit of 0.00001. Evaporation of 5 keeps 0.95 of
// the water, and its 0 to 100 range holds that factor between 0 and 1.
struct HydraulicConstants {
    float m_fRain, m_fStill, m_fSolubility, m_fKeepWater, m_fCapacity, m_fDeposition, m_fStraight, m_fDiagonal;

    explicit HydraulicConstants(const HydraulicErosionParams& p)
    {
        m_fRain = float(p.m_nDropSize) * 0.001f;
        m_fStill = m_fRain * 0.01f;
        m_fSolubility = float(p.m_nSolubility) * 0.01f;
        m_fKeepWater = 1.0f - float(p.m_nEvaporation) * 0.01f;
        m_fCapacity = float(p.m_nSedimentCapacity) * 0.01f;
        m_fDeposition = float(p.m_nSedimentDeposition) * 0.01f;
        m_fDiagonal = float(p.m_nAmountD) * 0.001f;
        m_fStraight = float(p.m_nAmountR) * 0.001f;
    }
};

// Borrowed pointers into the height grid and the work grids of HydraulicErode. One cell index
// serves all six, so their sides must match.
struct HydraulicGrids {
    float* H;
    float* W;
    float* S;
    float* dW;
    float* dS;
    float* dH;
};

// Writes just the three change buffers, so a cell does not see what its predecessors did in the
// same sweep. HydraulicApply brings the changes in before the next one.
void HydraulicSweep(const HydraulicGrids& g, uint32_t n, const HydraulicConstants& c)
{
    const GridLanes straightFactor = GridLanes::Splat(c.m_fStraight), diagonalFactor = GridLanes::Splat(c.m_fDiagonal);
    const GridLanes still = GridLanes::Splat(c.m_fStill);
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t i = y * n + x;
            Neighbourhood nb(x, y, n);
            GridLanes level = GridLanes::Splat(g.H[i] + g.W[i]);
            GridLanes fs = LanesMax(level - (nb.Straight(g.H) + nb.Straight(g.W)), GridLanes::Zero()) * straightFactor;
            GridLanes fd = LanesMax(level - (nb.Diagonal(g.H) + nb.Diagonal(g.W)), GridLanes::Zero()) * diagonalFactor;
            float fSediment = g.S[i];
            // With no flow reaching the limit, part of the sediment settles and the water stays
            // put. Past this test one flow is at least m_fStill, which a positive drop size keeps
            // above zero, so the reciprocal below does not divide by zero.
            if (LanesAll(LanesLess(fs, still)) && LanesAll(LanesLess(fd, still))) {
                g.dS[i] -= fSediment * c.m_fDeposition;
                g.dH[i] += fSediment * c.m_fDeposition;
                continue;
            }
            float fWater = g.W[i];
            if (fWater < c.m_fStill)
                continue;
            // Half of the strongest flow leaves, but no more than the water present. A flow of
            // 0.004 asks for 0.002; with 0.0015 of water, 0.0015 moves.
            float fHalf = MaxOfEight(fs, fd) * 0.5f;
            float fMoved = fHalf < fWater ? fHalf : fWater;
            GridLanes reciprocal = GridLanes::Splat(1.0f / SumOfEight(fs, fd));
            GridLanes shareS = fs * reciprocal, shareD = fd * reciprocal;
            g.dW[i] -= fMoved;
            GridLanes moved = GridLanes::Splat(fMoved);
            nb.Add(g.dW, moved * shareS, moved * shareD);
            float fCapacity = fMoved * c.m_fCapacity;
            float fCarried;
            // Water with room to spare digs: capacity 0.002 against 0.001 of sediment at
            // solubility 0.3 dissolves 0.0003 of ground, and 0.0013 travels on, the old sediment
            // included.
            if (fCapacity > fSediment) {
                float fDissolved = (fCapacity - fSediment) * c.m_fSolubility;
                g.dS[i] -= fSediment;
                g.dH[i] -= fDissolved;
                fCarried = fSediment + fDissolved;
            } else {
                // Overloaded water drops part of the excess. Sediment 0.003 with capacity 0.002
                // and deposition 0.1 lays down 0.0001, carries 0.002 and leaves 0.0009 in the
                // cell.
                float fDeposited = (fSediment - fCapacity) * c.m_fDeposition;
                g.dS[i] -= fDeposited + fCapacity;
                g.dH[i] += fDeposited;
                fCarried = fCapacity;
            }
            GridLanes carried = GridLanes::Splat(fCarried);
            nb.Add(g.dS, carried * shareS, carried * shareD);
        }
    }
}

// H += ΔH, S += ΔS, W = (W + ΔW) × keep (+ rain), then the changes cleared.
void HydraulicApply(const HydraulicGrids& g, uint32_t nGroups, const HydraulicConstants& c, bool bRain, const float* pMask)
{
    const GridLanes keep = GridLanes::Splat(c.m_fKeepWater), rain = GridLanes::Splat(c.m_fRain);
    for (uint32_t k = 0; k < nGroups; ++k) {
        uint32_t i = 4 * k;
        (GridLanes::Load(g.H + i) + GridLanes::Load(g.dH + i)).Store(g.H + i);
        (GridLanes::Load(g.S + i) + GridLanes::Load(g.dS + i)).Store(g.S + i);
        GridLanes water = (GridLanes::Load(g.W + i) + GridLanes::Load(g.dW + i)) * keep;
        // Rain comes after the evaporation factor, so a fresh drop is not reduced until the next
        // iteration. Mask values below zero count as no rain rather than draining water.
        if (bRain)
            water = water + (pMask ? rain * LanesMax(GridLanes::Load(pMask + i), GridLanes::Zero()) : rain);
        water.Store(g.W + i);
        for (float* p : {g.dW, g.dS, g.dH})
            GridLanes::Zero().Store(p + i);
    }
}

// The upper bound catches negatives as well: -1 becomes 4294967295 as unsigned.
bool InUnsignedRange(int32_t n, uint32_t uLow, uint32_t uHigh) { return uint32_t(n) >= uLow && uint32_t(n) <= uHigh; }

// Returns the text of the first condition that fails, or null. The packing matters because Cells
// reads floats, and a side of 1 would make the mirrored index n - 2 wrap.
const char* CheckHeightGrid(const BaseGrid& g)
{
    if (g.m_packing != TAV::Float32)
        return "gHeight->m_packing == TAV::Float32";
    if (g.m_uSize <= 1)
        return "gHeight->m_uSize > 1";
    if (g.m_uBufferSize % 4 != 0)
        return "gHeight->m_uBufferSize % 4 == 0";
    return nullptr;
}

const char* CheckThermal(const BaseGrid& g, const ThermalErosionParams& p)
{
    if (p.m_nIterations <= 0)
        return "nIerations > 0";
    if (p.m_nThreshold <= 0)
        return "nThreshold > 0";
    // Zero has to fail, as ThermalConstants divides by the scaled amount.
    if (!InUnsignedRange(p.m_nAmount, 1, 100))
        return "nAmount > 0 && nAmount <= 100";
    if (!InUnsignedRange(p.m_nPersist, 0, 100))
        return "nPersist >= 0 && nPersist <= 100";
    if (const char* szReason = CheckHeightGrid(g))
        return szReason;
    if (!InUnsignedRange(p.m_nDirCoefD, 1, 1000))
        return "nDirCoefD > 0 && nDirCoefD <= 1000";
    if (!InUnsignedRange(p.m_nDirCoefR, 1, 1000))
        return "nDirCoefR > 0 && nDirCoefR <= 1000";
    return nullptr;
}

const char* CheckHydraulic(const BaseGrid& g, const BaseGrid* pMask, const HydraulicErosionParams& p)
{
    if (p.m_nIterations <= 0)
        return "nIerations > 0";
    if (const char* szReason = CheckHeightGrid(g))
        return szReason;
    // A positive drop size also keeps the flow limit above zero, on which the sweep's division
    // relies.
    if (p.m_nDropSize <= 0)
        return "nDropSize > 0";
    // The interval is the divisor of a remainder in HydraulicErode.
    if (p.m_nDropInterval <= 0)
        return "nDropInterval > 0";
    if (!InUnsignedRange(p.m_nEvaporation, 0, 100))
        return "nWaterEvaporation >= 0 && nWaterEvaporation <= 100";
    if (p.m_nSolubility <= 0)
        return "nTerrainSolubility > 0";
    if (p.m_nSedimentDeposition < 0)
        return "nSedimentDeposition >= 0";
    if (p.m_nSedimentCapacity <= 0)
        return "nSedimentCapacity > 0";
    if (!InUnsignedRange(p.m_nAmountD, 0, 1000))
        return "nAmountD >= 0 && nAmountD <= 1000";
    if (!InUnsignedRange(p.m_nAmountR, 0, 1000))
        return "nAmountR >= 0 && nAmountR <= 1000";
    // The mask is read by the height grid's group count, so a smaller one would be overrun.
    if (pMask && pMask->m_uSize != g.m_uSize)
        return "!gWaterMask || gWaterMask->m_uSize == gHeight->m_uSize";
    // The rain is read as floats: another packing would be read past its buffer.
    if (pMask && pMask->m_packing != TAV::Float32)
        return "gWaterMask->m_packing == TAV::Float32";
    return nullptr;
}

}  // namespace

float Max4(float a, float b, float c, float d)
{
    // Splatting the scalars makes this follow LanesMax exactly, also where a scalar comparison
    // might treat NaN or signed zero differently.
    GridLanes ab = LanesMax(GridLanes::Splat(a), GridLanes::Splat(b));
    GridLanes cd = LanesMax(GridLanes::Splat(c), GridLanes::Splat(d));
    return LanesMax(ab, cd).GetLane(0);
}

bool ThermalErode(BaseGrid& height, const ThermalErosionParams& params)
{
    // Stays null for the in-place mode, which is how the loop tells the two modes apart.
    GridOwner pChange;
    if (params.m_bSeparate) {
        pChange.reset(CreateGrid(TAV::Float32, int32_t(height.m_uSize)));
        if (!pChange)
            return false;
    }
    ThermalConstants c(params);
    float* pHeight = Cells(height);
    for (int32_t k = 0; k < params.m_nIterations; ++k) {
        if (!pChange) {
            ThermalSweep(pHeight, pHeight, height.m_uSize, c);
            continue;
        }
        ClearCells(*pChange);
        ThermalSweep(pHeight, Cells(*pChange), height.m_uSize, c);
        AddCells(height, *pChange);
    }
    return true;
}

bool HydraulicErode(BaseGrid& height, const BaseGrid* pMask, const HydraulicErosionParams& params)
{
    GridOwner pWork[5];
    for (GridOwner& p : pWork) {
        p.reset(CreateGrid(TAV::Float32, int32_t(height.m_uSize)));
        if (!p)
            return false;
    }
    HydraulicGrids g{Cells(height), Cells(*pWork[0]), Cells(*pWork[1]), Cells(*pWork[2]), Cells(*pWork[3]), Cells(*pWork[4])};
    HydraulicConstants c(params);
    uint32_t nGroups = GroupCount(height);
    const float* pRain = pMask ? Cells(*pMask) : nullptr;
    for (int32_t i = 0; i < params.m_nIterations; ++i) {
        // Applying comes first: iteration 0 rains before there is any flow, and later iterations
        // take in the changes of the sweep before them.
        HydraulicApply(g, nGroups, c, i % params.m_nDropInterval == 0, pRain);
        HydraulicSweep(g, height.m_uSize, c);
    }
    // The last sweep's height changes are still pending. Water and sediment go with the work
    // grids, so sediment still afloat does not return to the heights.
    for (uint32_t k = 0; k < nGroups; ++k)
        (GridLanes::Load(g.H + 4 * k) + GridLanes::Load(g.dH + 4 * k)).Store(g.H + 4 * k);
    return true;
}

int lua_GridThermalErosion(lua_State* L)
{
    BaseGrid* pHeight = nullptr;
    ThermalErosionParams p;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int, bool, int, int>(
        L, 1, pHeight, p.m_nIterations, p.m_nAmount, p.m_nPersist, p.m_nThreshold, p.m_bSeparate, p.m_nDirCoefD,
        p.m_nDirCoefR);
    // The check dereferences the grid, so it runs only once the arguments were read without error.
    const char* szReason = args.m_szError ? args.m_szError : CheckThermal(*pHeight, p);
    if (szReason)
        return LuaFail(L, s_szThermal, szReason, LuaNeutral::False);
    if (!ThermalErode(*pHeight, p))
        return LuaFail(L, s_szThermal, g_szGridNoMemory, LuaNeutral::False);
    lua_pushboolean(L, 1);
    return 1;
}

int lua_GridHydraulicErosion(lua_State* L)
{
    // An explicit nil mask is the absent mask of the default.
    if (lua_gettop(L) == 11 && lua_isnil(L, 11))
        lua_settop(L, 10);
    BaseGrid* pHeight = nullptr;
    BaseGrid* pMask = nullptr;
    HydraulicErosionParams p;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int, int, int, int, int, int, BaseGrid*>(
        L, 1, pHeight, p.m_nIterations, p.m_nDropSize, p.m_nDropInterval, p.m_nSolubility, p.m_nEvaporation,
        p.m_nSedimentCapacity, p.m_nSedimentDeposition, p.m_nAmountD, p.m_nAmountR, pMask);
    const char* szReason = args.m_szError ? args.m_szError : CheckHydraulic(*pHeight, pMask, p);
    if (szReason)
        return LuaFail(L, s_szHydraulic, szReason, LuaNeutral::False);
    // With the arguments checked, false can come only from a failed allocation.
    if (!HydraulicErode(*pHeight, pMask, p))
        return LuaFail(L, s_szHydraulic, g_szGridNoMemory, LuaNeutral::False);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace ORB
