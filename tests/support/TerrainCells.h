// Expected values of terrain map cells: a table of cells and the value each should hold, checked against a map row by row, each failure naming the map and the cell.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>

namespace TEST {

// The value a map should hold at cell (x, y).
struct CellValue {
    int x, y;
    int nValue;
};

// Expects every cell of the table in the map of nWidth cells a row.
template <class T>
void ExpectCells(const T* pMap, int nWidth, std::initializer_list<CellValue> cells, const char* szMap)
{
    for (const CellValue& c : cells)
        EXPECT_EQ(int(pMap[size_t(c.y) * size_t(nWidth) + size_t(c.x)]), c.nValue) << szMap << " at " << c.x << "," << c.y;
}

}  // namespace TEST
