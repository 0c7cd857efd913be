// Conversion between grid packings, repacking and the extremes scans of grids.
#include "Orb/Grid/GridValueMaps.h"

#include "Orb/Grid/GridDispatch_Local.h"

namespace ORB {
namespace {

// Converts whole grids between packings and scans them for their extremes, choosing between two
// paths. When both packings are integers, the work goes to the kernel tables, indexed by packing
// pair; when a Float32 grid or mask is involved, it goes through float lanes, four cells at a
// time. The scans report into the caller's tracker, and the path taken decides whether its int32
// fields or its lanes hold the result.
template <TAV::EPacking D, TAV::EPacking S>
void ConvertLanes(void* pDst, const void* pSrc, uint32_t n, const GridLanes* pFactor)
{
    // The last block can reach past n: 25 cells take 7 blocks, which touch 28.
    for (uint32_t i = 0; i < n; i += 4) {
        GridLanes v = GridLoad4<S>(pSrc, i);
        GridStore4<D>(pDst, i, pFactor ? v * *pFactor : v);
    }
}

// The two nested dispatches turn the run-time packings into template arguments. The count comes
// from src, so dst must hold at least as many cells.
void ConvertAny(BaseGrid& dst, const BaseGrid& src, const GridLanes* pFactor)
{
    uint32_t n = GridCells(src);
    GridWithPacking(dst.m_packing, [&](auto d) {
        GridWithPacking(src.m_packing, [&](auto s) { ConvertLanes<d(), s()>(dst.m_pData, src.m_pData, n, pFactor); });
    });
}

template <TAV::EPacking G, TAV::EPacking M>
void ScanMaskedLanes(const void* pGrid, const void* pMask, uint32_t n, GridMinMaxTracker& t)
{
    for (uint32_t i = 0; i < n; i += 4) {
        GridLanes m = GridLoad4<M>(pMask, i);
        // Clears the mask lanes past the last cell, so they fail the threshold in AddMasked4.
        if (i + 4 > n)
            m = m & GridCellLanes(i, n);
        t.AddMasked4(GridLoad4<G>(pGrid, i), m);
    }
}

}  // namespace

void ConvertGrid(BaseGrid& dst, const BaseGrid& src)
{
    if (dst.m_packing != TAV::Float32 && src.m_packing != TAV::Float32)
        g_GridConvertKernels.m_Convert[GridPairIndex(dst.m_packing, src.m_packing)](dst.m_pData, src.m_pData,
                                                                                    int32_t(GridCells(src)), {});
    else
        ConvertAny(dst, src, nullptr);
}

void ConvertGridScaled(BaseGrid& dst, const BaseGrid& src, int32_t nMul, int32_t nDiv)
{
    if (dst.m_packing != TAV::Float32 && src.m_packing != TAV::Float32) {
        g_GridConvertKernels.m_ConvertScaled[GridPairIndex(dst.m_packing, src.m_packing)](
            dst.m_pData, src.m_pData, int32_t(GridCells(src)), GridConvertScale{nMul, nDiv});
        return;
    }
    // Both numbers become floats before the division, so 1 and 2 give 0.5 and not 0.
    GridLanes factor = GridLanes::Splat(float(nMul) / float(nDiv));
    ConvertAny(dst, src, &factor);
}

BaseGrid* RepackGrid(const BaseGrid& src, int32_t nPacking, int32_t nMul, int32_t nDiv)
{
    BaseGrid* pDst = CreateGrid(nPacking, int32_t(src.m_uSize));
    if (!pDst)
        return nullptr;
    // Equal numbers skip the product, which could wrap: with both at 1000000, an Int16 cell of
    // 3000 would give -1294967296 / 1000000 = -1294.
    if (nMul == nDiv)
        ConvertGrid(*pDst, src);
    else
        ConvertGridScaled(*pDst, src, nMul, nDiv);
    return pDst;
}

void GridScanMinMax(GridMinMaxTracker& tracker, const BaseGrid& grid)
{
    uint32_t n = GridCells(grid);
    if (grid.m_packing != TAV::Float32) {
        g_GridScanKernels.m_MinMax[GridPackingIndex(grid.m_packing)](grid.m_pData, int32_t(n), tracker);
        return;
    }
    const float* p = static_cast<const float*>(grid.m_pData);
    for (uint32_t i = 0; i < n; i += 4) {
        // A partial last block goes through the masked form with 1.0 in the lanes that hold cells
        // and 0 in the rest.
        if (i + 4 <= n)
            tracker.Add4(GridLanes::Load(p + i));
        else
            tracker.AddMasked4(GridLanes::Load(p + i), GridLanes::One() & GridCellLanes(i, n));
    }
}

void GridScanMinMaxMasked(const BaseGrid& grid, const BaseGrid& mask, GridMinMaxTracker& tracker)
{
    uint32_t n = GridCells(grid);
    // One Float32 side is enough to leave the int32 extremes untouched, so callers have to repeat
    // this test to know which fields to read.
    if (grid.m_packing != TAV::Float32 && mask.m_packing != TAV::Float32) {
        g_GridScanKernels.m_MinMaxMasked[GridPairIndex(grid.m_packing, mask.m_packing)](grid.m_pData, mask.m_pData,
                                                                                      int32_t(n), tracker);
        return;
    }
    GridWithPacking(grid.m_packing, [&](auto g) {
        GridWithPacking(mask.m_packing, [&](auto m) { ScanMaskedLanes<g(), m()>(grid.m_pData, mask.m_pData, n, tracker); });
    });
}

}  // namespace ORB
