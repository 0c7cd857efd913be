// A two-dimensional bit mask over integer cells, and the two bit scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

namespace TAV {

// One bit per cell of a width x height rectangle placed at an origin. Cell (x, y) relative to
// the origin is bit x % 8 of byte y·pitch + x / 8; the pitch is width / 8 + 1 bytes. Cells
// outside read as the outside value.
class BitMask2D {
public:
    BitMask2D() = default;
    BitMask2D(const Point& size, bool bOutside);
    BitMask2D(const Point& origin, const Point& size, bool bOutside);

    // Sizes the mask (negative sizes count as 0) and clears every cell.
    void Init(const Point& origin, const Point& size, bool bOutside);
    // Sets or clears a cell; false (and no change) outside the mask.
    bool Set(int32_t x, int32_t y, bool bOn);
    bool Get(int32_t x, int32_t y) const;
    // Smallest box, relative to the origin, holding every set cell (z invalid); (0, 0)-(0, 0)
    // when none is set.
    Box GetBounds() const;

    const Point& GetOrigin() const { return m_ptOrigin; }
    const Point& GetSize() const { return m_ptSize; }
    int32_t GetPitch() const { return m_nPitch; }

private:
    bool CellIndex(int32_t x, int32_t y, std::size_t& uByte, uint8_t& uBit) const;

    std::vector<uint8_t> m_aBits;
    Point m_ptOrigin{0, 0, nInvalidZ};
    Point m_ptSize{0, 0, nInvalidZ};
    int32_t m_nPitch = 1;
    int32_t m_nRows = 0;
    int32_t m_nSizeZ = nInvalidZ;
    bool m_bOutside = false;
};

// Index of the lowest set bit; 31 for 0.
int LowestSetBit(uint32_t v);
// Index of the highest set bit; 0 for 0 and for 1.
int HighestSetBit(uint32_t v);

}  // namespace TAV
