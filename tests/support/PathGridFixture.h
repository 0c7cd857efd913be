// A realm for path-finding tests: a plain script state holding a pathfind table, the engine pools, a session whose realm has a real 17 x 17-vertex terrain (64 x 64 pass cells) with a map, its configuration and path finder, and pass maps drawn from ASCII pictures.
#pragma once

#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/CellGeometry.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Movement/PathRegistry.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/EngineScriptTest.h"
#include "support/LuaChunkCases.h"
#include "support/MovementDouble.h"
#include "support/PathGoldenGrids.h"
#include "support/WorldPools.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace TEST {

class PathGridFixture : public EngineScriptTest {
protected:
    PathGridFixture() : EngineScriptTest(kPlainState) {}

    // Script chunk cases run on the fixture's state.
    using Case = LuaChunkCase;
    template <size_t N>
    void RunCases(const Case (&cases)[N], bool bResultsFront = false)
    {
        RunLuaChunkCases(L, cases, bResultsFront);
    }

    // Class 0 costs 1 everywhere; class 1 costs 1 on roads and 2 elsewhere; class 2 may not
    // expand a cell. All land classes that may not cross gates (pass mask 17).
    static constexpr const char* kPathfind =
        "pathfind = { pfGeometric = {},"
        " stat0 = { depth = 4096, road0 = 1, terrain = 1 },"
        " stat1 = { depth = 4096, road0 = 1, terrain = 2 },"
        " stat2 = { depth = 0, road0 = 1, terrain = 1 } }";

    void SetUp() override
    {
        EngineScriptTest::SetUp();
        CreateWorldPools();
        ORB::g_pGameSession = &m_session;
        m_pRealm = std::make_unique<ORB::Realm>();
        auto* pAdapter = new ORB::TerrainAdapter;
        m_pRealm->m_pOwnedTerrain.reset(pAdapter);
        m_pRealm->m_pTerrain = pAdapter;
        ASSERT_EQ(T().Init(17, 17), nullptr);
        T().ClearAll();
        m_pRealm->m_pMap = new ORB::CMap(TAV::Point(T().GetMapWidth(), T().GetMapHeight(), TAV::nInvalidZ));
        ORB::g_pRealm = m_pRealm.get();
        Run(kPathfind);
        MakeConfig();
    }
    void TearDown() override
    {
        ORB::ClearDestlocks();
        m_pRealm.reset();
        // A test that opens realms of real terrains installs the terrain slot.
        ORB::GetEngineServices().SetTerrain(nullptr);
        DestroyWorld();
        EngineScriptTest::TearDown();
    }

    // The realm's configuration read from the script's pathfind table, and its path finder.
    void MakeConfig()
    {
        delete m_pRealm->m_pPathfinder;
        ORB::DestroyPathfindConfig(m_pRealm->m_pPathfindConfig);
        m_pRealm->m_pPathfindConfig = ORB::CreatePathfindConfig(m_pRealm->m_pTerrain);
        m_pRealm->m_pPathfinder = ORB::CreatePathfinder(m_pRealm.get());
    }

    ORB::Terrain& T() { return static_cast<ORB::TerrainAdapter*>(m_pRealm->m_pTerrain)->GetTerrain(); }
    // Ground rising a third of a unit per unit eastwards (100 per 300-unit vertex), with the
    // walkable surfaces built over it.
    void SlopeEastwards()
    {
        ORB::Terrain& t = T();
        for (int y = 0; y < t.GetHMapHeight(); ++y)
            for (int x = 0; x < t.GetHMapWidth(); ++x)
                t.m_pHeightMap[y * t.GetHMapWidth() + x] = uint16_t(100 * x);
        ORB::WalkableSurfaces::Init(m_pRealm.get());
        ORB::WalkableSurfaces::Update();
    }
    ORB::PathfindConfig& Config() { return *m_pRealm->m_pPathfindConfig; }
    ORB::AStarPathfinder& Finder() { return *ORB::GetRealmPathfinder(m_pRealm.get()); }

    // Draws the picture into the pass maps from cell (0, 0), row y being the cells of that y;
    // every cell outside the picture is blocked. '#' blocked (land and wide land), 'r' road,
    // 'S' the start and 'D' destinations (passable, in reading order), 'R' a destination on a
    // road, 's' a blocked start, any other character passable.
    void Draw(const std::vector<const char*>& lines)
    {
        m_start = {};
        m_dests.clear();
        const int n = T().GetPMapWidth();
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const char* szRow = size_t(y) < lines.size() ? lines[size_t(y)] : "";
                const char c = size_t(x) < std::strlen(szRow) ? szRow[x] : '#';
                const bool bPass = c != '#' && c != 's';
                T().m_pLandPassMap->Set(x, y, bPass);
                T().m_pWideLandPassMap->Set(x, y, bPass);
                T().m_pRoadMap->Set(x, y, c == 'r' || c == 'R');
                if (c == 'S' || c == 's')
                    m_start = {x, y};
                if (c == 'D' || c == 'R')
                    m_dests.push_back({x, y});
            }
    }

    // The centre of a cell, without height.
    static TAV::Point Centre(int x, int y) { return TAV::Point(75 * x + 37, 75 * y + 37); }
    TAV::Point StartPoint() const { return Centre(m_start.x, m_start.y); }
    TAV::Point DestPoint(size_t i = 0) const { return Centre(m_dests[i].x, m_dests[i].y); }
    // Draws a golden case's picture; its start and destinations are the case's own, else the
    // picture's S and D cells.
    void DrawGolden(const GoldenPath& g, TAV::Point& start, std::vector<TAV::Point>& dests)
    {
        Draw(g.picture);
        start = g.start ? *g.start : StartPoint();
        dests = g.dests;
        if (dests.empty())
            for (size_t i = 0; i < m_dests.size(); ++i)
                dests.push_back(DestPoint(i));
    }

    // A direct search; the path lands in m_path.
    int32_t Find(const TAV::Point& start, const std::vector<TAV::Point>& dests, int32_t nClass = 0,
                 int32_t nMax = 0, int32_t nMin = 0, ORB::GameObject* pObject = nullptr, int32_t nZTolerance = 50)
    {
        return Finder().FindPath(start, dests, nClass, nMax, nMin, nZTolerance, pObject, m_path);
    }

    // A class record of units (path component) and of "Destlock" markers.
    ORB::ClassRecord* UnitClass() { return RegisterClass("Unit", ORB::cfComponentPath); }
    ORB::ClassRecord* MarkerClass() { return RegisterClass("Destlock", ORB::cfComponentCustomData, ORB::efDestlock); }
    ORB::GameObject* MakeUnit(const TAV::Point& pt)
    {
        ORB::ClassRecord* pClass = UnitClass();
        return new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
    }

    // The movement slot, installed before the realm is made and removed after it goes.
    MovementDouble m_movement;
    ORB::GameSession m_session;
    std::unique_ptr<ORB::Realm> m_pRealm;
    ORB::PassCell m_start;
    std::vector<ORB::PassCell> m_dests;
    std::vector<TAV::Point> m_path;
};

}  // namespace TEST
