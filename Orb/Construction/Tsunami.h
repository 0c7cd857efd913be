// Tsunami and threshold queries: the footprint of a wave entering along one side of a height grid, and the label of the grid holding the clearly largest value per cell.
#pragma once
#include <cstdint>
#include <vector>

namespace ORB {

class BaseGrid;

struct TsunamiSettings {
    int32_t m_nSpreadAngle = 900;  // arc-minutes the front widens by per column travelled
    int32_t m_nThreshold = 3000;   // ground: value - level above it
    int32_t m_nLevel = 0;
    int32_t m_nMinGap = 2;         // a ground run at least this long splits the front
    int32_t m_nHitValue = 100;
};

// Rewrites the Int16 grid in place: the hit value where the wave, entering along column 0 and
// travelling toward higher columns, arrives; 0 everywhere else.
void CalcTsunami(BaseGrid& grid, const TsunamiSettings& settings);

// Per cell: the 1-based number of the grid whose value beat the maximum before it by more than
// the threshold, else 0 (every grid of the side of the first). The result is a new Int8 grid,
// null when memory runs out.
BaseGrid* GetMaxIdxAboveThreshold(int32_t nThreshold, const std::vector<const BaseGrid*>& grids);

}  // namespace ORB
