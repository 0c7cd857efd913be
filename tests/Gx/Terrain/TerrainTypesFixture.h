// Terrain type tables and type grids for the terrain renderer's tests: named types put straight into the current type table, and a type grid bound to a GridTerrain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "TerrainGridFixture.h"

namespace TEST {

// Replaces the current type table with one record per type (names and diffuse names given,
// ranks in order); the table is emptied again on destruction.
class ScopedTerrainTypes {
public:
    struct Type {
        std::string m_sName;
        std::string m_sDiffuse;
        int32_t m_nBlur = 0;
        std::string m_sNormal = {};
        std::string m_sSpecular = {};
    };
    explicit ScopedTerrainTypes(const std::vector<Type>& types)
    {
        ORB::TerrainTypeTable& table = ORB::GetTerrainTypeTable();
        m_Saved = table.m_types;
        table.m_types.clear();
        for (size_t i = 0; i < types.size(); ++i) {
            ORB::TerrainTypeDef def;
            def.name = types[i].m_sName;
            def.diffuse = types[i].m_sDiffuse;
            def.normal = types[i].m_sNormal;
            def.specular = types[i].m_sSpecular;
            def.blur_radius = types[i].m_nBlur;
            def.z_order = int32_t(i);
            def.table_key = int32_t(i) + 1;
            table.m_types.push_back(def);
        }
        table.m_remap.resize(types.size());
        for (size_t i = 0; i < types.size(); ++i)
            table.m_remap[i] = int32_t(i);
        table.m_remapChanged.assign(types.size(), 1);
    }
    ~ScopedTerrainTypes()
    {
        ORB::TerrainTypeTable& table = ORB::GetTerrainTypeTable();
        table.m_types = m_Saved;
        table.m_remap.clear();
        table.m_remapChanged.clear();
    }
    ScopedTerrainTypes(const ScopedTerrainTypes&) = delete;
    ScopedTerrainTypes& operator=(const ScopedTerrainTypes&) = delete;

private:
    std::vector<ORB::TerrainTypeDef> m_Saved;
};

// A GridTerrain with a type grid of its own, every tile of type 0 to start with.
class TypedTerrain : public GridTerrain {
public:
    TypedTerrain(int32_t nWidth, int32_t nHeight) : GridTerrain(nWidth, nHeight)
    {
        m_Types.assign(size_t(nWidth - 1) * size_t(nHeight - 1), 0);
        Get()->m_pTypeMap = m_Types.data();
    }
    ~TypedTerrain() { Get()->m_pTypeMap = nullptr; }
    uint8_t& T(int32_t x, int32_t y) { return m_Types[size_t(y) * size_t(Width() - 1) + size_t(x)]; }
    // Tiles [x0, x1) x [y0, y1) of the type.
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t uType)
    {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                T(x, y) = uType;
    }

private:
    std::vector<uint8_t> m_Types;
};

}  // namespace TEST
