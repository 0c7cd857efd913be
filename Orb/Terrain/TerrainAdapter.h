// The world model's view of a loaded terrain: the one adapter from ORB::ITerrain to ORB::Terrain.
#pragma once

#include "Orb/Terrain/Terrain.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ITerrain.h"

namespace ORB {

// Owns its terrain and forwards the realm's calls to it; the terrain itself has no virtual
// operations.
class TerrainAdapter final : public ITerrain {
public:
    Terrain& GetTerrain() { return m_terrain; }

    int32_t GetMapWidth() const override { return m_terrain.GetMapWidth(); }
    int32_t GetMapHeight() const override { return m_terrain.GetMapHeight(); }
    int32_t GetHeight(const TAV::Point& pt) const override { return m_terrain.GetHeight(pt); }
    int32_t GetWaterHeight(const TAV::Point& pt) const override { return m_terrain.GetWaterHeight(pt); }
    int32_t GetSurfaceHeight(const TAV::Point& pt) const override { return m_terrain.GetSurfaceHeight(pt); }

    const char* Load(const TerrainPathTable& paths) override;
    const char* Persist(TAV::IPersistStream* pStream) override { return m_terrain.Persist(pStream); }
    bool IsLandPassable(const TAV::Point& pt) const override { return m_terrain.IsPassable(1, pt); }
    bool IsWideLandPassable(const TAV::Point& pt) const override { return m_terrain.IsPassable(2, pt); }
    uint32_t HashLandPassability() const override;
    uint32_t HashWideLandPassability() const override;
    void ClearPassCell(bool bWide, const TAV::Point& pt) override;
    void RecomputePassability(const TAV::Box& box) override { m_terrain.RecomputePassability(box); }
    void ApplyForcedPassability(const TAV::Box& box) override { m_terrain.ApplyForcedPassability(box); }
    void InvalidatePassability(const TAV::Box& box) override { m_terrain.InvalidatePassability(box); }
    void SetWorkBounds(const TAV::Box& box) override { m_terrain.RestrictBounds(box); }
    void ResetWorkBounds() override { m_terrain.InitBounds(); }
    void InvalidateAll() override;
    void ApplyTypeSurfaces(const TAV::Point* pCorners, int nTriangles, int32_t nType) override;
    void ApplyPassSurfaces(const TAV::Point* pCorners, int nTriangles, uint8_t uKeep, uint8_t uSet) override
    {
        m_terrain.ApplyPassSurfaces(nTriangles, reinterpret_cast<const TAV::Point(*)[3]>(pCorners), uKeep, uSet);
    }
    void ApplyHeightSurfaces(const TAV::Point* pCorners, int nTriangles) override
    {
        m_terrain.ApplyHeightSurfaces(nTriangles, reinterpret_cast<const TAV::Point(*)[3]>(pCorners));
    }
    bool GetIntersection(int nFlags, const TAV::Vec3f& start, const TAV::Vec3f& dir, TAV::Vec3f* pOut) const override
    {
        return m_terrain.GetIntersection(nFlags, start, dir, pOut);
    }
    int32_t MapSurfaceTerrainType(int32_t nSurfaceType) const override;

private:
    Terrain m_terrain;
};

// A new loadable terrain.
ITerrain* CreateTerrainAdapter();

// The terrain slot of the services record: realms open loadable terrains.
ITerrainServices& GetTerrainServices();

// The terrain behind a realm's terrain interface; null for none or for a terrain of another kind
// (the empty terrain, test doubles).
inline Terrain* GetLoadedTerrain(ITerrain* pTerrain)
{
    TerrainAdapter* pAdapter = dynamic_cast<TerrainAdapter*>(pTerrain);
    return pAdapter ? &pAdapter->GetTerrain() : nullptr;
}

// The terrain of the current realm; null without a realm or while it holds no loaded terrain.
Terrain* GetCurrentTerrain();

}  // namespace ORB
