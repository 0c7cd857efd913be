// Tsunami and threshold queries: the wave front as intervals of rows carried column by column, and the per-cell label of the clearly largest grid.
#include "Orb/Construction/Tsunami.h"

#include "Orb/Construction/BuildGrid.h"
#include "Orb/Grid/Grid.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>

namespace ORB {

namespace {

// An open stretch of rows low..high-1 of the front, with the columns where each bound was
// last set; the bounds widen from there by the spread.
struct FrontInterval {
    int32_t m_nLow;
    int32_t m_nHigh;
    int32_t m_nLowColumn;
    int32_t m_nHighColumn;
};

}  // namespace

void CalcTsunami(BaseGrid& grid, const TsunamiSettings& s)
{
    const int32_t N = int32_t(grid.m_uSize);
    const int64_t nSin = TAV::Sin(s.m_nSpreadAngle);
    // Rows a bound set k columns ago moves in this column: the growth of rnd(sin·k).
    auto Step = [nSin](int32_t k) {
        return k == 0 ? 0 : RoundFixed(nSin * k) - RoundFixed(nSin * (int64_t(k) - 1));
    };
    auto Cell = [&](int32_t c, int32_t r) { return uint32_t(c) + uint32_t(r) * uint32_t(N); };
    // Highest rows first: the walk of a column takes the intervals from the back.
    std::vector<FrontInterval> front{{0, N, 0, 0}};
    for (int32_t c = 0; c < N; ++c) {
        int32_t j = 0;
        for (int64_t idx = int64_t(front.size()) - 1; idx >= 0; --idx) {
            FrontInterval* I = &front[size_t(idx)];
            if (I->m_nLow < j) {
                I->m_nLow = j;
                I->m_nLowColumn = c;
            }
            if (I->m_nLow >= I->m_nHigh) {
                front.erase(front.begin() + idx);
                continue;
            }
            if (const int32_t nStep = Step(c - I->m_nLowColumn))
                I->m_nLow = std::max(I->m_nLow - nStep, 0);
            if (const int32_t nStep = Step(c - I->m_nHighColumn))
                I->m_nHigh = std::min(I->m_nHigh + nStep, N);
            // Widening toward the interval below must not walk back over rows this column has
            // written already: their values are results now, not heights.
            I->m_nLow = std::max(I->m_nLow, j);
            for (; j < I->m_nLow; ++j)
                grid.SetInt(Cell(c, j), 0);
            int32_t nRun = -1;  // first row of the open ground run, -1 for none
            for (; j < front[size_t(idx)].m_nHigh; ++j) {
                I = &front[size_t(idx)];
                if (int64_t(grid.GetInt(Cell(c, j))) - s.m_nLevel > s.m_nThreshold) {
                    grid.SetInt(Cell(c, j), 0);
                    if (nRun < 0)
                        nRun = j;
                    continue;
                }
                if (nRun >= 0) {
                    if (nRun - I->m_nLow < s.m_nMinGap) {
                        I->m_nLow = j;
                        I->m_nLowColumn = c;
                    } else if (j - nRun >= s.m_nMinGap) {
                        // The part above the run goes on as an interval of its own, before this
                        // one, and the walk continues in it.
                        const FrontInterval upper{j, I->m_nHigh, c, I->m_nHighColumn};
                        I->m_nHigh = nRun;
                        I->m_nHighColumn = c;
                        front.insert(front.begin() + idx, upper);
                    }
                    nRun = -1;
                }
                grid.SetInt(Cell(c, j), s.m_nHitValue);
            }
            if (nRun >= 0) {
                I = &front[size_t(idx)];
                I->m_nHigh = nRun;
                I->m_nHighColumn = c;
            }
        }
        for (; j < N; ++j)
            grid.SetInt(Cell(c, j), 0);
    }
}

BaseGrid* GetMaxIdxAboveThreshold(int32_t nThreshold, const std::vector<const BaseGrid*>& grids)
{
    const uint32_t uSide = grids.front()->m_uSize;
    BaseGrid* pOut = CreateGrid(TAV::Int8, int32_t(uSide));
    if (!pOut)
        return nullptr;
    const uint32_t uCells = uSide * uSide;
    for (uint32_t i = 0; i < uCells; ++i) {
        int64_t nBest = grids[0]->GetInt(i), nBeaten = 0;
        int32_t nIndex = 0;
        for (size_t k = 1; k < grids.size(); ++k) {
            const int64_t v = grids[k]->GetInt(i);
            // Compared with the maximum it replaced, not with the runner-up over all grids:
            // scripts rely on that.
            if (v > nBest) {
                nBeaten = nBest;
                nIndex = int32_t(k);
                nBest = v;
            }
        }
        pOut->SetInt(i, nBeaten + nThreshold < nBest ? nIndex + 1 : 0);
    }
    return pOut;
}

}  // namespace ORB
