// The grass renderer's choices: which cells a view draws and in what order, each group's copy and effect, the fade and the bending band.
#include "Gx/Grass/gxGrassRender.h"

#include <algorithm>
#include <cmath>

namespace GX::Grass {

// Turns camera, range and bending state into the choices for one grass view. CollectCells gathers
// the cells under the selected terrain patches and stores each one's camera distance in the cell,
// a value ChooseEffect weighs together with the InBendingBand result. ViewT and CopyIndex in turn
// map a direction to one of a group's presorted copies, and FadeParams gives a linear fade over
// squared distance. Apart from the distances written into the grid, nothing is kept between calls.
void FadeParams(float fRangeMax, float fRangeMin, float out[4])
{
    const float fMax2 = fRangeMax * fRangeMax, fMin2 = fRangeMin * fRangeMin;
    const float d = fMax2 - fMin2;
    if (d == 0.0f) {
        out[0] = 0.0f;
        out[1] = 1.0f;
    } else {
        // The fade is 1 at the near range and 0 at the far one: for ranges 10 and 20, d is 300, so
        // s = 100 gives (400 - 100) / 300 = 1 and s = 400 gives 0.
        out[0] = -1.0f / d;
        out[1] = fMax2 / d;
    }
    out[2] = out[3] = 0.0f;
}

float ViewT(float fDx, float fDy, float fViewX, float fViewY)
{
    if (fDx * fDx + fDy * fDy < kCellDiagonal * kCellDiagonal) {
        fDx = -fViewX;
        fDy = -fViewY;
    }
    return float((std::atan2(fDy, fDx) / M_PI + 1.0) * 0.5);
}

uint32_t CopyIndex(float t, uint32_t uCopies)
{
    if (uCopies == 0)
        return 0;
    // A camera towards +x has t = 0.5, so 8 copies give trunc(4.5) = 4, the copy MakeGroups sorts
    // for that side. t = 1 gives 8, which the modulo wraps to copy 0, the same direction as t = 0.
    return uint32_t(float(uCopies) * t + 0.5f) % uCopies;
}

bool InBendingBand(int32_t nColumn, int32_t nRow, float r, const BendingState& b)
{
    const float fHalfW = b.m_fWidth * 0.5f;
    const float x0 = float(nColumn) * 16.0f - r - (b.m_afDir[0] * fHalfW + b.m_afBegin[0]);
    const float y0 = float(nRow) * 16.0f - r - (b.m_afDir[1] * fHalfW + b.m_afBegin[1]);
    const float x1 = x0 + 16.0f + r, y1 = y0 + 16.0f + r;
    // Projections of the square's corners on the band's axis and its perpendicular.
    auto project = [&](float ax, float ay, float& lo, float& hi) {
        const float c[4] = {x0 * ax + y0 * ay, x1 * ax + y0 * ay, x0 * ax + y1 * ay, x1 * ax + y1 * ay};
        lo = *std::min_element(c, c + 4);
        hi = *std::max_element(c, c + 4);
    };
    float lo, hi;
    project(b.m_afDir[0], b.m_afDir[1], lo, hi);
    if (!(hi > -b.m_fLength && lo < b.m_fLength))
        return false;
    project(b.m_afDir[1], -b.m_afDir[0], lo, hi);
    const float fSide = fHalfW + b.m_fLength;
    return hi > -fSide && lo < fSide;
}

GrassEffect ChooseEffect(float fRangeMin, float fCellDistance, const BendingState& bending, bool bInBand)
{
    // The distance is to the cell's centre, so a whole diagonal is added: with a near range of
    // 100, a cell at 40 gives 107.9 and takes the far effect.
    if (fRangeMin < fCellDistance + kCellDiagonal)
        return GrassEffect::Far;
    if (!(bending.m_fLength > 0.0f))
        return GrassEffect::Plain;
    return bInBand ? GrassEffect::Bending : GrassEffect::Far;
}

void CollectCells(Grid& grid, const std::vector<TerrainPatch>& patches, const float afCamera[3], float fRangeMax,
    int32_t nPass, std::vector<Cell*>& out)
{
    out.clear();
    const float fMax2 = fRangeMax * fRangeMax;
    for (const TerrainPatch& p : patches) {
        if (!(p.m_uFlags & kPatchSelected) || !(p.m_fDist2 < fMax2))
            continue;
        for (int32_t row = p.m_nRow; row < p.m_nRow + p.m_nSize; ++row)
            for (int32_t col = p.m_nCol; col < p.m_nCol + p.m_nSize; ++col) {
                if (col < 0 || row < 0 || col >= grid.m_nCols || row >= grid.m_nRows)
                    continue;
                Cell& cell = grid.m_Cells[size_t(row) * grid.m_nCols + col];
                if (cell.m_Groups.empty())
                    continue;
                // Every pass: the far effect is chosen by it.
                const float cx = float(col * kCellSize + kCellSize / 2) * 0.01f - afCamera[0];
                const float cy = float(row * kCellSize + kCellSize / 2) * 0.01f - afCamera[1];
                const float cz = float((int64_t(cell.m_nZMin) + cell.m_nZMax) / 2) * 0.01f - afCamera[2];
                cell.m_fDistance = std::sqrt(cx * cx + cy * cy + cz * cz);
                // The pointers refer into grid.m_Cells and hold only until that vector is rebuilt.
                out.push_back(&cell);
            }
    }
    if (nPass == kSortedPass)
        std::sort(out.begin(), out.end(), [](const Cell* a, const Cell* b) { return a->m_fDistance > b->m_fDistance; });
}

}  // namespace GX::Grass
