// The world model's view of a loaded terrain: the one adapter from ORB::ITerrain to ORB::Terrain.
#include "Orb/Terrain/TerrainAdapter.h"

#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace ORB {

namespace {

// An absent map hashes as an empty one, as the terrain's own combined hash does.
uint32_t HashOf(const PassGrid* pGrid)
{
    // The default-constructed grid supplies the hash for a missing map, so a null pointer and a
    // default grid compare equal.
    return pGrid ? pGrid->Hash() : PassGrid().Hash();
}

}  // namespace

const char* TerrainAdapter::Load(const TerrainPathTable& paths)
{
    // The realm's table and the terrain's record list the files in the same order.
    TerrainPaths record;
    // The position in this array is the link between the two tables: entry i receives paths[i].
    // Reordering it, or dropping the unused slot, would shift every later path to the wrong map.
    const char** pFields[] = {&record.m_szHeight,          &record.m_szUnused,          &record.m_szWaterHeight,
                              &record.m_szType,            &record.m_szPassableLand,    &record.m_szPassableWater,
                              &record.m_szPassableGate,    &record.m_szRoad,            &record.m_szPassable,
                              &record.m_szImpassable,      &record.m_szBaseHeight,      &record.m_szBaseHeightVisible,
                              &record.m_szBaseWaterHeight};
    static_assert(sizeof(pFields) / sizeof(pFields[0]) == kTerrainPathCount);
    // An empty path becomes null. The record borrows the strings' characters, so paths must stay
    // unchanged until Load returns.
    for (int i = 0; i < kTerrainPathCount; ++i)
        *pFields[i] = paths[i].empty() ? nullptr : paths[i].c_str();
    return m_terrain.Load(record);
}

uint32_t TerrainAdapter::HashLandPassability() const
{
    return HashOf(m_terrain.GetLandPassMap());
}

uint32_t TerrainAdapter::HashWideLandPassability() const
{
    return HashOf(m_terrain.GetWideLandPassMap());
}

void TerrainAdapter::InvalidateAll()
{
    m_terrain.InvalidateAllHeights();
    m_terrain.InvalidateAllTypes();
}

void TerrainAdapter::ClearPassCell(bool bWide, const TAV::Point& pt)
{
    // The point is in world units and is divided down to a pass cell. A terrain without the chosen
    // map is left alone.
    if (PassGrid* pGrid = bWide ? m_terrain.GetWideLandPassMap() : m_terrain.GetLandPassMap())
        pGrid->Set(pt.x / Terrain::PTILE_SIZE, pt.y / Terrain::PTILE_SIZE, false);
}

void TerrainAdapter::ApplyTypeSurfaces(const TAV::Point* pCorners, int nTriangles, int32_t nType)
{
    // -1 restores the loaded types; other values outside a type index paint nothing.
    if (nType < -1 || nType > 255)
        return;
    // The corners form a flat array with three points per triangle, so triangle 2 starts at corner
    // 6. For -1 the type passed is a placeholder 0, and the last argument selects restoring.
    for (int i = 0; i < nTriangles; ++i)
        m_terrain.ApplyTypeTriangle(pCorners + 3 * i, uint8_t(nType < 0 ? 0 : nType), nType < 0);
}

int32_t TerrainAdapter::MapSurfaceTerrainType(int32_t nSurfaceType) const
{
    if (nSurfaceType < 0 || nSurfaceType > 255)
        return -1;
    // The ORB:: qualifier selects the free function; without it the name would find this member
    // and recurse.
    return ORB::MapSurfaceTerrainType(uint8_t(nSurfaceType));
}

ITerrain* CreateTerrainAdapter()
{
    return new TerrainAdapter;
}

namespace {
class LoadableTerrains final : public ITerrainServices {
public:
    ITerrain* CreateTerrain() override { return CreateTerrainAdapter(); }
    uint8_t GetTerrainTypeIndex(TAV::StrID name) override { return uint8_t(ORB::GetTerrainTypeIndex(name.c_str())); }
    // The caller gets its own table built from the template and hands it back through
    // DestroyTerrainTypes.
    TerrainTypeTable* CreateTerrainTypes() override { return new TerrainTypeTable(GetTerrainTypeTemplate()); }
    void DestroyTerrainTypes(TerrainTypeTable* pTypes) override { delete pTypes; }
};
}  // namespace

ITerrainServices& GetTerrainServices()
{
    static LoadableTerrains s_terrains;
    return s_terrains;
}

Terrain* GetCurrentTerrain()
{
    const Realm* pRealm = GameSession::GetRealm();
    Terrain* pTerrain = pRealm ? GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
    // A terrain without a type map counts as not loaded, so callers can use m_pTypeMap of a
    // non-null result without testing it.
    return pTerrain && pTerrain->m_pTypeMap ? pTerrain : nullptr;
}

}  // namespace ORB
