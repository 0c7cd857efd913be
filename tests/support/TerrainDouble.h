// A terrain for world tests: a size, and ground and water heights from functions of the point.
#pragma once
#include "Orb/World/ITerrain.h"

#include <algorithm>
#include <functional>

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

}  // namespace TEST
