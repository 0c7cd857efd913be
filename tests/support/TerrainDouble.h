// Terrains for world tests: a size with ground and water heights from functions of the point, and one that adds land and wide-land pass maps as plain bit arrays.
#pragma once
#include "Orb/World/ITerrain.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace TEST {

class TerrainDouble : public ORB::ITerrain {
public:
    using HeightFn = std::function<int32_t(const TAV::Point&)>;
    TerrainDouble(int32_t nWidth, int32_t nHeight, HeightFn ground, HeightFn water = [](const TAV::Point&) { return 0; })
        : m_nWidth(nWidth), m_nHeight(nHeight), m_ground(std::move(ground)), m_water(std::move(water))
    {
    }
    int32_t GetMapWidth() const override { return m_nWidth; }
    int32_t GetMapHeight() const override { return m_nHeight; }
    int32_t GetHeight(const TAV::Point& pt) const override { return m_ground(pt); }
    int32_t GetWaterHeight(const TAV::Point& pt) const override { return m_water(pt); }
    int32_t GetSurfaceHeight(const TAV::Point& pt) const override { return std::max(m_ground(pt), m_water(pt)); }

private:
    int32_t m_nWidth, m_nHeight;
    HeightFn m_ground, m_water;
};

// Flat ground at 0 with one land and one wide-land bit per 75-unit cell, all passable at first.
// Cells outside the map read impassable and are never cleared. Recomputing makes the cells of the
// box passable again; painting terrain types is recorded.
class PassMapTerrain : public TerrainDouble {
public:
    static constexpr int32_t kCell = 75;
    explicit PassMapTerrain(int32_t nSize)
        : TerrainDouble(nSize, nSize, [](const TAV::Point&) { return 0; }), m_nCells(nSize / kCell)
    {
        Reset();
    }
    bool IsLandPassable(const TAV::Point& pt) const override { return Get(false, pt.x / kCell, pt.y / kCell); }
    bool IsWideLandPassable(const TAV::Point& pt) const override { return Get(true, pt.x / kCell, pt.y / kCell); }
    void ClearPassCell(bool bWide, const TAV::Point& pt) override
    {
        if (Inside(pt.x / kCell, pt.y / kCell))
            (bWide ? m_wide : m_land)[Index(pt.x / kCell, pt.y / kCell)] = false;
    }
    void RecomputePassability(const TAV::Box& box) override
    {
        for (int32_t nRow = std::max(0, box.min.y / kCell); nRow < std::min(m_nCells, box.max.y / kCell + 1); ++nRow)
            for (int32_t nCol = std::max(0, box.min.x / kCell); nCol < std::min(m_nCells, box.max.x / kCell + 1); ++nCol)
                m_land[Index(nCol, nRow)] = m_wide[Index(nCol, nRow)] = true;
    }
    void ApplyTypeSurfaces(const TAV::Point* pCorners, int nTriangles, int32_t nType) override
    {
        m_painted.push_back({std::vector<TAV::Point>(pCorners, pCorners + 3 * nTriangles), nType});
    }
    struct Painting {
        std::vector<TAV::Point> m_corners;
        int32_t m_nType;
    };
    std::vector<Painting> m_painted;

    void Reset()
    {
        m_land.assign(size_t(m_nCells) * size_t(m_nCells), true);
        m_wide.assign(size_t(m_nCells) * size_t(m_nCells), true);
    }
    bool Get(bool bWide, int32_t nCol, int32_t nRow) const
    {
        return Inside(nCol, nRow) && (bWide ? m_wide : m_land)[Index(nCol, nRow)];
    }
    // Cells whose bit is clear on the chosen map.
    int CountBlocked(bool bWide) const
    {
        const std::vector<bool>& bits = bWide ? m_wide : m_land;
        return int(std::count(bits.begin(), bits.end(), false));
    }

private:
    bool Inside(int32_t nCol, int32_t nRow) const { return nCol >= 0 && nRow >= 0 && nCol < m_nCells && nRow < m_nCells; }
    size_t Index(int32_t nCol, int32_t nRow) const { return size_t(nRow) * size_t(m_nCells) + size_t(nCol); }
    int32_t m_nCells;
    std::vector<bool> m_land, m_wide;
};

}  // namespace TEST
