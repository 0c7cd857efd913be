// The two-dimensional bit mask and the bit scans.
#include "Tav/Core/crBitMask.h"

#include <algorithm>
#include <bit>

namespace TAV {

// Stores one bit per cell in a flat byte array, row after row, and answers cell queries and bounds
// from it. Both constructors go through Init, which sets origin, size, pitch and storage together
// so that they agree. Set and Get share CellIndex as their range check and address calculation;
// outside the mask Set refuses and Get returns the outside value. GetBounds scans the bytes
// directly and relies on the unused bits at the end of each row staying zero.
BitMask2D::BitMask2D(const Point& size, bool bOutside)
{
    Init({0, 0, nInvalidZ}, size, bOutside);
}

BitMask2D::BitMask2D(const Point& origin, const Point& size, bool bOutside)
{
    Init(origin, size, bOutside);
}

void BitMask2D::Init(const Point& origin, const Point& size, bool bOutside)
{
    m_ptOrigin = origin;
    m_ptSize = {std::max(size.x, 0), std::max(size.y, 0), size.z};
    // A width of 10 gives 2 bytes, and so does a width of 8; a width of 0 still gives 1, so
    // GetBounds can divide by the pitch.
    m_nPitch = m_ptSize.x / 8 + 1;
    m_nRows = m_ptSize.y;
    m_nSizeZ = size.z;
    m_bOutside = bOutside;
    m_aBits.assign(size_t(m_nPitch) * size_t(m_nRows), 0);
}

bool BitMask2D::CellIndex(int32_t x, int32_t y, size_t& uByte, uint8_t& uBit) const
{
    // Widened to 64 bits, since the difference of two int32_t coordinates may not fit in 32.
    const int64_t dx = int64_t(x) - m_ptOrigin.x, dy = int64_t(y) - m_ptOrigin.y;
    if (dx < 0 || dx >= m_ptSize.x || dy < 0 || dy >= m_nRows)
        return false;
    uByte = size_t(dy) * size_t(m_nPitch) + size_t(dx / 8);
    uBit = uint8_t(1u << (dx % 8));
    return true;
}

bool BitMask2D::Set(int32_t x, int32_t y, bool bOn)
{
    size_t uByte;
    uint8_t uBit;
    if (!CellIndex(x, y, uByte, uBit))
        return false;
    if (bOn)
        m_aBits[uByte] |= uBit;
    else
        m_aBits[uByte] &= uint8_t(~uBit);
    return true;
}

bool BitMask2D::Get(int32_t x, int32_t y) const
{
    size_t uByte;
    uint8_t uBit;
    if (!CellIndex(x, y, uByte, uBit))
        return m_bOutside;
    return (m_aBits[uByte] & uBit) != 0;
}

Box BitMask2D::GetBounds() const
{
    const auto itFirst = std::find_if(m_aBits.begin(), m_aBits.end(), [](uint8_t b) { return b != 0; });
    if (itFirst == m_aBits.end())
        return {{0, 0, nInvalidZ}, {0, 0, nInvalidZ}};
    const auto itLast = std::find_if(m_aBits.rbegin(), m_aBits.rend(), [](uint8_t b) { return b != 0; });
    const int32_t nFirstRow = int32_t((itFirst - m_aBits.begin()) / m_nPitch);
    const int32_t nLastRow = int32_t((m_aBits.rend() - itLast - 1) / m_nPitch);
    int32_t nMinX = INT32_MAX, nMaxX = INT32_MIN;
    for (int32_t y = nFirstRow; y <= nLastRow; ++y) {
        const uint8_t* pRow = m_aBits.data() + size_t(y) * size_t(m_nPitch);
        int32_t i = 0, j = m_nPitch - 1;
        while (i < m_nPitch && pRow[i] == 0)
            ++i;
        // A row between the first and last used ones may be empty; skipping it also keeps the
        // backward scan below from running off the row.
        if (i == m_nPitch)
            continue;
        while (pRow[j] == 0)
            --j;
        // If byte 1 is the only used one and holds 0b00010100, the minimum is 8 + 2 = 10 and the
        // maximum 8 + 7 - 3 = 12.
        nMinX = std::min(nMinX, i * 8 + std::countr_zero(pRow[i]));
        nMaxX = std::max(nMaxX, j * 8 + 7 - std::countl_zero(pRow[j]));
    }
    return {{nMinX, nFirstRow, nInvalidZ}, {nMaxX + 1, nLastRow + 1, nInvalidZ}};
}

int LowestSetBit(uint32_t v)
{
    // The forced top bit turns 0 into 31 and alters no other result, because any lower set bit is
    // found first.
    return std::countr_zero(v | 0x80000000u);
}

int HighestSetBit(uint32_t v)
{
    return v ? 31 - std::countl_zero(v) : 0;
}

}  // namespace TAV
