// Billboards: the best-fit slot allocator over the cell list, the quad indices, the vertex packing and the effect defines.
#include "Gx/Render/gxBillboards.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "Gx/Render/gxSettings.h"
#include "Tav/Core/crTrig.h"

namespace GX {

// Shares one vertex buffer among cells by linking the non-empty ones into a list sorted by first
// slot; gaps are not stored but worked out from neighbouring ranges. Alloc picks a gap and links
// the cell in, Free unlinks it, and the Billboards functions apply both to one static table. A
// cell that holds a range must be freed before it is allocated again, because Alloc clears its
// count and link without unlinking it. The remaining functions produce the indices, vertex bytes
// and defines for drawing.
int32_t BillboardCellTable::Alloc(int32_t nCell, int32_t nCount)
{
    BillboardCell& cell = m_Cells[size_t(nCell)];
    cell.m_nCount = 0;
    cell.m_nNext = -1;
    // 8192 quads reach vertex 32767, which a 16-bit index can still address.
    if (nCount <= 0 || nCount > kBillboardQuads)
        return -1;
    // The gap before the first range, then the gap after each range in list order.
    int32_t nBestPrev = -2, nBestSize = INT_MAX;
    const int32_t nFront = m_nHead == -1 ? kBillboardSlots : m_Cells[size_t(m_nHead)].m_nFirst;
    if (nFront >= nCount)
        nBestPrev = -1, nBestSize = nFront;
    for (int32_t i = m_nHead; i != -1; i = m_Cells[size_t(i)].m_nNext) {
        const BillboardCell& c = m_Cells[size_t(i)];
        const int32_t nEnd = c.m_nFirst + c.m_nCount;
        const int32_t nNextStart = c.m_nNext == -1 ? kBillboardSlots : m_Cells[size_t(c.m_nNext)].m_nFirst;
        const int32_t nGap = nNextStart - nEnd;
        // The strict comparison keeps the earliest of equal gaps. With ranges 0..99 and 150..199,
        // a request for 40 sees gaps of 0, 50 and 30520 and lands at slot 100.
        if (nGap >= nCount && nGap < nBestSize)
            nBestPrev = i, nBestSize = nGap;
    }
    if (nBestPrev == -2)
        return -1;
    if (nBestPrev == -1) {
        cell.m_nFirst = 0;
        cell.m_nNext = m_nHead;
        m_nHead = nCell;
    } else {
        BillboardCell& prev = m_Cells[size_t(nBestPrev)];
        cell.m_nFirst = prev.m_nFirst + prev.m_nCount;
        cell.m_nNext = prev.m_nNext;
        prev.m_nNext = nCell;
    }
    cell.m_nCount = nCount;
    return cell.m_nFirst;
}

void BillboardCellTable::Free(int32_t nCell)
{
    BillboardCell& cell = m_Cells[size_t(nCell)];
    // A zero count means the cell is not in the list, so freeing it twice does nothing.
    if (cell.m_nCount == 0)
        return;
    if (m_nHead == nCell) {
        m_nHead = cell.m_nNext;
    } else {
        for (int32_t i = m_nHead; i != -1; i = m_Cells[size_t(i)].m_nNext)
            if (m_Cells[size_t(i)].m_nNext == nCell) {
                m_Cells[size_t(i)].m_nNext = cell.m_nNext;
                break;
            }
    }
    cell.m_nCount = 0;
    cell.m_nNext = -1;
}

void FillBillboardQuadIndices(uint16_t* pOut, int32_t nQuads)
{
    for (int32_t q = 0; q < nQuads; ++q) {
        // The 16-bit vertex number holds up to quad 16383; the next one would wrap to 0.
        const uint16_t v = uint16_t(4 * q);
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 2)};
        std::memcpy(pOut + 6 * q, quad, sizeof(quad));
    }
}

// The upper 11 bits hold the fade's end and the lower 5 half its length. Word 3210 is 100 and 10,
// so the fade starts at 80 and is 20 long.
int32_t BillboardFadeStart(uint16_t uWord) { return int32_t(uWord >> 5) - 2 * int32_t(uWord & 31); }
int32_t BillboardFadeLength(uint16_t uWord) { return 2 * int32_t(uWord & 31); }

void WriteBillboardVertices(const BillboardInstance& b, int32_t nCellMinX, int32_t nCellMinY, uint8_t* pOut)
{
    auto put16 = [](uint8_t* p, int32_t v) {
        const uint16_t u = uint16_t(v);
        p[0] = uint8_t(u), p[1] = uint8_t(u >> 8);
    };
    const int32_t h = b.m_nHalfSize;
    for (int32_t corner = 0; corner < 4; ++corner) {
        uint8_t* p = pOut + corner * kBillboardVertexBytes;
        // Positions are stored in steps of 5 units from the cell's corner, which keeps them small
        // enough for 16 bits: an offset of 1000 becomes 200.
        put16(p + 0, int32_t(int64_t(b.m_nX - nCellMinX) * 20 / 100));
        put16(p + 2, int32_t(int64_t(b.m_nY - nCellMinY) * 20 / 100));
        put16(p + 4, b.m_bHasZ ? int32_t(int64_t(b.m_nZ) * 20 / 100) : (INT_MAX & 0xFFFF));
        put16(p + 6, b.m_nFadeStart);
        // Bit 0 of the corner picks the x side and bit 1 the y side, the order the index pattern
        // relies on.
        put16(p + 8, (corner & 1) ? h : -h);
        put16(p + 10, (corner & 2) ? h : -h);
        put16(p + 12, TAV::Sin(b.m_nAngle));
        // 5400 arc-minutes are 90 degrees, so this is the cosine.
        put16(p + 14, TAV::Sin(b.m_nAngle + 5400));
        p[16] = uint8_t(b.m_nSprite);
        p[17] = uint8_t(corner);
        put16(p + 18, b.m_nFadeLength);
        p[20] = b.m_uRed, p[21] = b.m_uGreen, p[22] = b.m_uBlue;
    }
}

namespace Billboards {

void ComposeDefines(char* szOut, size_t uSize)
{
    if (uSize)
        std::snprintf(szOut, uSize, "|BB_ATLAS_WIDTH %d|BB_SPRITE_WIDTH %d|BB_PITCH_STEPS %d|BB_YAW_STEPS %d",
                      int(g_nBillboardAtlasWidth.m_nValue), int(g_nBillboardSpriteWidth.m_nValue),
                      int(g_nBillboardPitchSteps.m_nValue), int(g_nBillboardYawSteps.m_nValue));
}

BillboardCellTable& Cells()
{
    static BillboardCellTable s_Cells;
    return s_Cells;
}

int32_t AllocCellRange(int32_t nCell, int32_t nCount) { return Cells().Alloc(nCell, nCount); }
void FreeCellRange(int32_t nCell) { Cells().Free(nCell); }

}  // namespace Billboards

}  // namespace GX
