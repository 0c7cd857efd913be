// A script state with the point, box, grid and terrain libraries over a current session and realm whose terrain is a real, empty one of a chosen size.
#pragma once

#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainLua.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "support/GridLuaFixture.h"
#include "support/MovementDouble.h"
#include "support/TerrainCells.h"

#include <memory>

class TerrainLuaFixture : public GridLuaFixture {
public:
    // Pass masks of the seven path-finding classes that the realm's settings report.
    static inline uint8_t s_passMasks[7] = {1, 2, 4, 3, 5, 0, 1};

    void SetUp() override
    {
        GridLuaFixture::SetUp();
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::LuaRegisterTerrain(L);
        m_movement.getPassMask = [](const ORB::PathfindConfig*, int32_t nClass) { return s_passMasks[nClass]; };
        m_pSession = std::make_unique<ORB::GameSession>();
        ORB::g_pGameSession = m_pSession.get();
        MakeTerrain(129, 129);
    }
    void TearDown() override
    {
        ORB::g_pRealm = nullptr;
        ORB::g_pGameSession = nullptr;
        m_pRealm.reset();
        m_pSession.reset();
        GridLuaFixture::TearDown();
    }

    // A new current realm whose terrain has w x h vertices, all maps zero, land and wide land
    // passable everywhere; the dirty boxes start empty.
    ORB::Terrain& MakeTerrain(int nW, int nH)
    {
        ORB::g_pRealm = nullptr;
        m_pRealm = std::make_unique<ORB::Realm>();
        auto* pAdapter = new ORB::TerrainAdapter;
        m_pRealm->m_pOwnedTerrain.reset(pAdapter);
        m_pRealm->m_pTerrain = pAdapter;
        ORB::Terrain& t = pAdapter->GetTerrain();
        EXPECT_EQ(t.Init(nW, nH), nullptr);
        t.ClearAll();
        TakeDirty(t);
        ORB::g_pRealm = m_pRealm.get();
        return t;
    }
    ORB::Terrain& T() { return static_cast<ORB::TerrainAdapter*>(m_pRealm->GetTerrain())->GetTerrain(); }

    // The height and type dirty boxes, taken.
    static std::pair<TAV::Box, TAV::Box> TakeDirty(ORB::Terrain& t)
    {
        return {t.TakeHeightDirtyBox(), t.TakeTypeDirtyBox()};
    }
    uint16_t& Height(int x, int y) { return T().m_pHeightMap[y * T().GetHMapWidth() + x]; }
    uint16_t& Water(int x, int y) { return T().m_pWaterHeightMap[y * T().GetWMapWidth() + x]; }
    uint8_t& Type(int x, int y) { return T().m_pTypeMap[y * T().GetTMapWidth() + x]; }
    // The heights, water levels and types expected at cells of the terrain.
    void ExpectHeights(std::initializer_list<TEST::CellValue> cells)
    {
        TEST::ExpectCells(T().m_pHeightMap, T().GetHMapWidth(), cells, "height");
    }
    void ExpectWater(std::initializer_list<TEST::CellValue> cells)
    {
        TEST::ExpectCells(T().m_pWaterHeightMap, T().GetWMapWidth(), cells, "water");
    }
    void ExpectTypes(std::initializer_list<TEST::CellValue> cells)
    {
        TEST::ExpectCells(T().m_pTypeMap, T().GetTMapWidth(), cells, "type");
    }
    void FillWater(uint16_t uLevel)
    {
        std::fill_n(T().m_pWaterHeightMap, size_t(T().GetWMapWidth()) * T().GetWMapHeight(), uLevel);
    }
    void FillHeight(uint16_t uHeight)
    {
        std::fill_n(T().m_pHeightMap, size_t(T().GetHMapWidth()) * T().GetHMapHeight(), uHeight);
    }

    // A new zero-filled grid held by the script global szName.
    ORB::BaseGrid* NewGrid(const char* szName, int nPacking, int nSide)
    {
        ORB::BaseGrid* pGrid = ORB::CreateGrid(nPacking, nSide);
        ORB::PushGrid(L, pGrid);
        lua_setglobal(L, szName);
        return pGrid;
    }
    // The grid the script global szName holds; null when it holds none.
    ORB::BaseGrid* GlobalGrid(const char* szName)
    {
        lua_getglobal(L, szName);
        ORB::BaseGrid* pGrid = nullptr;
        ORB::CheckGridArg(L, -1, pGrid);
        lua_pop(L, 1);
        return pGrid;
    }
    static float& Cell(ORB::BaseGrid* pGrid, uint32_t x, uint32_t y)
    {
        return static_cast<float*>(pGrid->m_pData)[y * pGrid->m_uSize + x];
    }

    TEST::MovementDouble m_movement;
    std::unique_ptr<ORB::GameSession> m_pSession;
    std::unique_ptr<ORB::Realm> m_pRealm;
};
