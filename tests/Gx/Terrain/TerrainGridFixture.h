// Terrains of any vertex size for the terrain renderer's tests: height and water grids owned by the fixture and bound to an ORB::Terrain, and scoped configuration values.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Terrain/Terrain.h"

namespace TEST {

// A terrain whose grids live here, so sizes the terrain itself refuses (sides that are not
// 16n + 1) can be built too. Heights and water are in world units.
class GridTerrain {
public:
    GridTerrain(int32_t nWidth, int32_t nHeight, uint16_t uGround = 1000, uint16_t uWater = 0)
    {
        ORB::Terrain& t = m_Terrain;
        t.m_nHMapWidth = nWidth;
        t.m_nHMapHeight = nHeight;
        t.m_nTMapWidth = nWidth - 1;
        t.m_nTMapHeight = nHeight - 1;
        t.m_nWMapWidth = (nWidth * 300 + 299) / 600 + 1;
        t.m_nWMapHeight = (nHeight * 300 + 299) / 600 + 1;
        t.m_nMapWidth = (nWidth - 1) * 300;
        t.m_nMapHeight = (nHeight - 1) * 300;
        m_Heights.assign(size_t(nWidth) * size_t(nHeight), uGround);
        m_Water.assign(size_t(t.m_nWMapWidth) * size_t(t.m_nWMapHeight), uWater);
        t.m_pHeightMap = m_Heights.data();
        t.m_pWaterHeightMap = m_Water.data();
    }
    ~GridTerrain()
    {
        m_Terrain.m_pHeightMap = nullptr;
        m_Terrain.m_pWaterHeightMap = nullptr;
    }
    GridTerrain(const GridTerrain&) = delete;
    GridTerrain& operator=(const GridTerrain&) = delete;

    ORB::Terrain* operator->() { return &m_Terrain; }
    ORB::Terrain* Get() { return &m_Terrain; }
    int32_t Width() const { return m_Terrain.m_nHMapWidth; }
    int32_t Height() const { return m_Terrain.m_nHMapHeight; }
    uint16_t& H(int32_t x, int32_t y) { return m_Heights[size_t(y) * size_t(Width()) + size_t(x)]; }
    uint16_t& W(int32_t x, int32_t y) { return m_Water[size_t(y) * size_t(m_Terrain.m_nWMapWidth) + size_t(x)]; }
    // Sets the water of every water vertex (600-unit grid) inside [x0, x1) x [y0, y1) world units.
    void SetWater(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t uLevel)
    {
        for (int32_t y = 0; y < m_Terrain.m_nWMapHeight; ++y)
            for (int32_t x = 0; x < m_Terrain.m_nWMapWidth; ++x)
                if (x * 600 >= x0 && x * 600 < x1 && y * 600 >= y0 && y * 600 < y1)
                    W(x, y) = uLevel;
    }

private:
    ORB::Terrain m_Terrain;
    std::vector<uint16_t> m_Heights;
    std::vector<uint16_t> m_Water;
};

// Sets a configuration value for the scope.
template <typename Var, typename Value>
class ScopedValue {
public:
    ScopedValue(Var& var, Value v) : m_Var(var), m_Old(Get()) { Set(v); }
    ~ScopedValue() { Set(m_Old); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    Value Get() const
    {
        if constexpr (std::is_same_v<Var, ORB::LuaFloat>)
            return m_Var.m_fValue;
        else
            return m_Var.m_nValue;
    }
    void Set(Value v)
    {
        if constexpr (std::is_same_v<Var, ORB::LuaFloat>)
            m_Var.m_fValue = v;
        else
            m_Var.m_nValue = v;
    }
    Var& m_Var;
    Value m_Old;
};
using ScopedInt = ScopedValue<ORB::LuaInt, int32_t>;
using ScopedFloat = ScopedValue<ORB::LuaFloat, float>;

}  // namespace TEST
