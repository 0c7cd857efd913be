// A world for the construction rules: a loaded terrain of a chosen size, the engine's script state with the point, box, grid and construction libraries, objects with script tables, and the construction settings restored after each test.
#pragma once
#include "Orb/Construction/ConstructionLua.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/CodeEntity.h"
#include "support/TestScriptPool.h"
#include "support/WorldFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace TEST {

class ConstructionFixture : public WorldFixture {
protected:
    static constexpr int kSurfCollision = 0;
    static constexpr int kSurfBuild = 2;
    static constexpr int kSurfBuildInWater = 3;
    static constexpr int kSurfTerrain = 4;
    static constexpr int kSurfFlat = 7;
    static constexpr int kSurfSelection = 9;

    void SetUp() override
    {
        WorldFixture::SetUp();
        for (ORB::LuaInt* p : Settings())
            m_saved.push_back(*p);
        MakeTerrain(17);
        TAV::SplitCommandLine("");
        ORB::g_pLuaState = L = ORB::CreateLuaState(TEST::kTestScriptPool);
        ASSERT_NE(L, nullptr);
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::LuaRegisterGrid(L);
        ORB::LuaRegisterConstruction(L);
        m_pOldObserver = ORB::SetLuaReportObserver(KeepReport);
        Reports().clear();
        // Object tables as the class scripts make them: the object under true, found again
        // through __cobjectToCObject.
        ASSERT_EQ(luaL_dostring(L, "__cobjectToCObject = {} "
                                   "local function new(cls, unused, obj) local o = {[true] = obj} "
                                   "__cobjectToCObject[obj] = o return o end "
                                   "Building = {new = new} Tree = {new = new} FarmTree = {new = new}"),
                  0);
        m_pBuilding = MakeClass("Building", ORB::cfComponentAttach);
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pOldObserver);
        ORB::CloseLuaState();
        L = nullptr;
        std::vector<ORB::LuaInt*> settings = Settings();
        for (size_t i = 0; i < settings.size(); ++i)
            settings[i]->Set(m_saved[i]);
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        m_realm.m_pOwnedTerrain.reset();
        WorldFixture::TearDown();
    }

    static std::vector<ORB::LuaInt*> Settings()
    {
        return {&ORB::g_nBuildGridTileSize,        &ORB::g_nGridExtendTiles,
                &ORB::g_nConstructionMaxHeight,    &ORB::g_nConstructionLandZTolerance,
                &ORB::g_nConstructionFlatZTolerance, &ORB::g_nConstructionSlightSlopeZTolerance,
                &ORB::g_nConstructionWaterDepth};
    }

    // A new loaded terrain of nSide x nSide vertices (nSide x nHeight when given) for the realm:
    // heights 1000, water 0, land passable, the other pass maps clear.
    ORB::Terrain& MakeTerrain(int nSide, int nHeight = 0)
    {
        ORB::ITerrain* pAdapter = ORB::CreateTerrainAdapter();
        m_realm.m_pOwnedTerrain.reset(pAdapter);
        m_realm.m_pTerrain = pAdapter;
        m_pTerrain = ORB::GetLoadedTerrain(pAdapter);
        EXPECT_EQ(m_pTerrain->Init(nSide, nHeight ? nHeight : nSide), nullptr);
        m_pTerrain->ClearAll();
        FillHeight(1000);
        return *m_pTerrain;
    }
    ORB::Terrain& T() { return *m_pTerrain; }
    uint16_t& Height(int x, int y) { return T().m_pHeightMap[y * T().GetHMapWidth() + x]; }
    uint16_t& Water(int x, int y) { return T().m_pWaterHeightMap[y * T().GetWMapWidth() + x]; }
    void FillHeight(uint16_t h) { std::fill_n(T().m_pHeightMap, size_t(T().GetHMapWidth()) * T().GetHMapHeight(), h); }
    void FillWater(uint16_t h) { std::fill_n(T().m_pWaterHeightMap, size_t(T().GetWMapWidth()) * T().GetWMapHeight(), h); }

    // An object of the building class (or pClass) with the entity at pos, its script table in
    // the global szName when given.
    ORB::GameObject* MakeObject(CodeEntity& entity, const TAV::Point& pos, const char* szName = nullptr,
                                ORB::ClassRecord* pClass = nullptr)
    {
        ORB::GameObject* p = Make(pClass ? pClass : m_pBuilding, pos);
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        if (szName) {
            ORB::LuaPushObject(L, p);
            lua_setglobal(L, szName);
        }
        return p;
    }
    // Two triangles of a surface type covering the square of half side nHalf at height z
    // around the entity's origin.
    static void AddSquare(CodeEntity& entity, int nType, int32_t nHalf, int32_t z = 0)
    {
        const TAV::Point a(-nHalf, -nHalf, z), b(nHalf, -nHalf, z), c(nHalf, nHalf, z), d(-nHalf, nHalf, z);
        entity.AddSurfaceTriangle(nType, a, b, c, nHalf * 3 / 2);
        entity.AddSurfaceTriangle(nType, a, c, d, nHalf * 3 / 2);
    }

    // The results of a Lua expression list: points as "(x,y)" or "(x,y,z)", tables as "{...}" of
    // their array part, anything else as tostring makes it; joined by ",", "none" for no value.
    std::string Eval(const std::string& sExpr)
    {
        const int nTop = lua_gettop(L);
        if (luaL_dostring(L, ("return " + sExpr).c_str()) != 0) {
            std::string sErr = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, nTop);
            return sErr;
        }
        std::string sOut;
        for (int i = nTop + 1; i <= lua_gettop(L); ++i)
            sOut += (i > nTop + 1 ? "," : "") + Text(i);
        const bool bNone = lua_gettop(L) == nTop;
        lua_settop(L, nTop);
        return bNone ? "none" : sOut;
    }
    std::string Text(int i)
    {
        TAV::Point pt;
        if (ORB::LuaGetPointValue(i, L, pt) == nullptr)
            return "(" + std::to_string(pt.x) + "," + std::to_string(pt.y) +
                   (pt.HasZ() ? "," + std::to_string(pt.z) : std::string()) + ")";
        if (lua_istable(L, i)) {
            std::string s = "{";
            const int n = int(lua_objlen(L, i));
            for (int k = 1; k <= n; ++k) {
                lua_rawgeti(L, i, k);
                s += (k > 1 ? "," : "") + Text(lua_gettop(L));
                lua_pop(L, 1);
            }
            return s + "}";
        }
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    void Run(const char* szChunk)
    {
        ASSERT_EQ(luaL_dostring(L, szChunk), 0) << lua_tostring(L, -1);
    }
    // The reports since the last call, taken.
    std::vector<std::string> TakeReports()
    {
        std::vector<std::string> out;
        out.swap(Reports());
        return out;
    }

    lua_State* L = nullptr;
    ORB::Terrain* m_pTerrain = nullptr;
    ORB::ClassRecord* m_pBuilding = nullptr;

private:
    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> s_reports;
        return s_reports;
    }
    static void KeepReport(const char* szMessage) { Reports().emplace_back(szMessage); }

    std::vector<int32_t> m_saved;
    ORB::LuaReportObserver m_pOldObserver = nullptr;
};

}  // namespace TEST
