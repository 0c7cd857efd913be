// A world with a loaded 65 x 65 vertex terrain and a road system double of fixed splines and connections, for the terrain shaping tests.
#pragma once
#include "Orb/World/RoadSystem.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainFlattening.h"
#include "support/WorldFixture.h"

#include <functional>
#include <map>
#include <vector>

namespace TEST {

// Roads and crossroads registered by object; answers as a road block would.
class RoadSystemDouble final : public GX::IRoadSystem {
public:
    // The four points are a road's spline control points or a crossroad's corners. Connections may
    // hold null; GetNeighbours skips those.
    struct Road {
        TAV::Point m_pts[4];
        bool m_bCrossroad = false;
        std::vector<ORB::GameObject*> m_connections;
    };

    // Keeps a reference, so the terrain must exist first and outlast every height query.
    explicit RoadSystemDouble(ORB::Terrain& terrain) : m_terrain(terrain) {}

    // Returns how many neighbours there are, at most four, packed without gaps: connections {A,
    // null, B} give A, B and 2. Entries beyond the count are left untouched. With a null pOut it
    // only counts.
    int GetNeighbours(ORB::GameObject* pObject, ORB::GameObject* pOut[4]) override
    {
        auto it = m_roads.find(pObject);
        if (it == m_roads.end())
            return 0;
        int n = 0;
        for (ORB::GameObject* p : it->second.m_connections)
            if (p && n < 4) {
                if (pOut)
                    pOut[n] = p;
                ++n;
            }
        return n;
    }
    bool GetSpline(ORB::GameObject* pObject, TAV::Point pOut[4]) override
    {
        // find instead of operator[], so that asking about an unknown object does not register it
        // as a road.
        auto it = m_roads.find(pObject);
        if (it == m_roads.end())
            return false;
        for (int i = 0; i < 4; ++i)
            pOut[i] = it->second.m_pts[i];
        return true;
    }
    bool GetSplineOnTerrain(ORB::GameObject* pObject, TAV::Point pOut[4]) override
    {
        if (!GetSpline(pObject, pOut))
            return false;
        // The registered z is replaced by the terrain's height at the time of the call, so edits
        // to the height map show in the next answer.
        for (int i = 0; i < 4; ++i)
            pOut[i].z = m_terrain.GetHeight(pOut[i]);
        return true;
    }
    bool IsCrossroad(ORB::GameObject* pObject) override
    {
        auto it = m_roads.find(pObject);
        return it != m_roads.end() && it->second.m_bCrossroad;
    }

    // What the terrain shaping does not ask.
    void UpdateShape(ORB::GameObject*) override {}
    void Update() override {}
    void GetEndNeighbours(ORB::GameObject*, ORB::GameObject*& pStart, ORB::GameObject*& pEnd) override
    {
        pStart = pEnd = nullptr;
    }
    int32_t GetLength(ORB::GameObject*) override { return 0; }
    TAV::Point GetClosestPoint(ORB::GameObject*, const TAV::Point&, int32_t*, int32_t) override
    {
        return TAV::Point(0, 0, TAV::nInvalidZ);
    }
    TAV::Point GetPosAt(ORB::GameObject*, int32_t) override { return TAV::ptInvalidPos; }
    const TAV::BS3Spline* GetSplinePtr(ORB::GameObject*) override { return nullptr; }
    uint32_t FilterSurfaceMask(uint32_t) override { return 0; }
    uint32_t GetSurfacesBBox(ORB::GameObject*, TAV::Box& box, uint32_t) override
    {
        box = ORB::Realm::EmptyBox();
        return 0;
    }
    void GetSurfaces(ORB::GameObject*, int, ORB::SurfaceList&) override {}

    // Keyed by object address and not owning the objects; AddRoad fills it.
    std::map<ORB::GameObject*, Road> m_roads;

private:
    ORB::Terrain& m_terrain;
};

class RoadTerrainFixture : public WorldFixture {
protected:
    static constexpr int kSide = 65;         // vertices per side
    // 65 vertices make 64 cells of 300 units each, so a side is 19200 units.
    static constexpr int kUnits = 64 * 300;  // map side in world units

    void SetUp() override
    {
        WorldFixture::SetUp();
        ORB::ITerrain* pAdapter = ORB::CreateTerrainAdapter();
        // The realm's owning pointer takes the adapter; m_pTerrain in the realm and in the fixture
        // only point at it or at the terrain behind it.
        m_realm.m_pOwnedTerrain.reset(pAdapter);
        m_realm.m_pTerrain = pAdapter;
        m_pTerrain = ORB::GetLoadedTerrain(pAdapter);
        // Init returns null on success. On failure the assertion leaves SetUp, so no road double
        // is made.
        ASSERT_EQ(m_pTerrain->Init(kSide, kSide), nullptr);
        m_pTerrain->ClearAll();
        m_pRoads = std::make_unique<RoadSystemDouble>(*m_pTerrain);
        m_realm.m_pRoads = static_cast<GX::IRoadSystem*>(m_pRoads.get());
        m_pRoadClass = MakeClass("TestRoad", 0, ORB::efRoad);
    }
    void TearDown() override
    {
        // Unhooks the double before the world is torn down; the double itself lives until the
        // fixture is destroyed.
        m_realm.m_pRoads = nullptr;
        ORB::TerrainFlattening::Release();
        WorldFixture::TearDown();
    }

    // Values are cut to 16 bits, so -1 becomes 65535 and 65536 becomes 0.
    void FillHeights(const std::function<int(int col, int row)>& fn)
    {
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                H(c, r) = uint16_t(fn(c, r));
    }
    // Rows lie one after another, so H(2, 1) is element 67. Nothing checks the range: col and row
    // must be 0 to 64.
    uint16_t& H(int col, int row) { return m_pTerrain->m_pHeightMap[row * kSide + col]; }
    std::vector<uint16_t> Heights() const
    {
        return std::vector<uint16_t>(m_pTerrain->m_pHeightMap, m_pTerrain->m_pHeightMap + kSide * kSide);
    }
    // Takes what Heights returned, 4225 values; a longer vector would write past the map.
    void SetHeights(const std::vector<uint16_t>& heights)
    {
        std::copy(heights.begin(), heights.end(), m_pTerrain->m_pHeightMap);
    }

    // A road object at the spline's start with the given control points.
    ORB::GameObject* AddRoad(const TAV::Point (&pts)[4])
    {
        ORB::GameObject* pRoad = Make(m_pRoadClass, pts[0]);
        // operator[] creates the entry here, which is what makes the object a road to the double.
        auto& road = m_pRoads->m_roads[pRoad];
        std::copy(pts, pts + 4, road.m_pts);
        return pRoad;
    }
    // A crossroad at its first corner with the corners and connected roads.
    ORB::GameObject* AddCrossroad(const TAV::Point (&corners)[4], std::vector<ORB::GameObject*> connections)
    {
        ORB::GameObject* pCross = AddRoad(corners);
        auto& road = m_pRoads->m_roads[pCross];
        road.m_bCrossroad = true;
        // Connections go one way: the connected roads do not get the crossroad in their own lists.
        road.m_connections = std::move(connections);
        return pCross;
    }
    void Prepare() { ORB::TerrainFlattening::Prepare(m_pTerrain, &m_realm); }

    ORB::Terrain* m_pTerrain = nullptr;
    std::unique_ptr<RoadSystemDouble> m_pRoads;
    ORB::ClassRecord* m_pRoadClass = nullptr;
};

}  // namespace TEST
