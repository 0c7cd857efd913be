// Tests of terrain prefabs: creation from Base64 text, the reference count of the ORB.prefab userdata, and ApplyTerrain's two forms over a small realm terrain.
#include "Orb/Terrain/TerrainPrefab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainGenLua.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "support/GridLuaFixture.h"

namespace {

constexpr int kTiles = 32;  // type map side of a 33 × 33 vertex terrain
constexpr uint8_t kUntouched = 200;

// A script state with the prefab type and PrefabCreate, and a session whose realm holds a
// 33 × 33 terrain with every type tile at kUntouched. P16 and P25 are 4 × 4 and 5 × 5 prefabs
// holding the bytes 1, 2, 3, ... row by row.
class TerrainPrefab : public GridLuaFixture {
protected:
    void SetUp() override
    {
        GridLuaFixture::SetUp();
        ORB::LuaRegisterPrefab(L);
        ORB::LuaRegisterTerrainGen(L);
        ORB::g_pGameSession = &m_session;
        auto* pAdapter = new ORB::TerrainAdapter;
        ASSERT_EQ(pAdapter->GetTerrain().Init(33, 33), nullptr);
        auto* pRealm = new ORB::Realm();
        pRealm->m_pOwnedTerrain.reset(pAdapter);
        pRealm->m_pTerrain = pAdapter;
        m_session.SetRealm(pRealm);
        m_pTerrain = &pAdapter->GetTerrain();
        std::memset(m_pTerrain->m_pTypeMap, kUntouched, kTiles * kTiles);
        std::memset(m_pTerrain->m_pEffectiveTypeMap, kUntouched, kTiles * kTiles);
        GridLuaFixture::Run(
            "P16 = PrefabCreate('AQIDBAUGBwgJCgsMDQ4PEA==', point(4, 4)) "
            "P25 = PrefabCreate('AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGQ==', point(5, 5))");
    }
    void TearDown() override
    {
        m_session.Clear();
        ORB::g_pGameSession = nullptr;
        GridLuaFixture::TearDown();
    }
    uint8_t Type(int x, int y) const
    {
        EXPECT_EQ(m_pTerrain->m_pTypeMap[y * kTiles + x], m_pTerrain->m_pEffectiveTypeMap[y * kTiles + x]);
        return m_pTerrain->m_pTypeMap[y * kTiles + x];
    }
    // Every tile against want(x, y): the prefab byte expected there, or kUntouched.
    template <class F>
    void ExpectTiles(F want)
    {
        for (int y = 0; y < kTiles; ++y)
            for (int x = 0; x < kTiles; ++x)
                ASSERT_EQ(Type(x, y), want(x, y)) << "tile " << x << "," << y;
    }

    ORB::GameSession m_session;
    ORB::Terrain* m_pTerrain = nullptr;
};

struct PrefabLuaCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

}  // namespace

TEST_F(TerrainPrefab, ApplyAtAngleZero)
{
    // Prefab centre at tile 10: tiles 8..11 from cells 0..3; the 5 × 5 prefab loses its last
    // column and row.
    for (int w : {4, 5}) {
        SCOPED_TRACE(w);
        std::memset(m_pTerrain->m_pTypeMap, kUntouched, kTiles * kTiles);
        std::memset(m_pTerrain->m_pEffectiveTypeMap, kUntouched, kTiles * kTiles);
        EXPECT_EQ(Run(w == 4 ? "return P16:ApplyTerrain(point(3000, 3000), 0)" : "return P25:ApplyTerrain(point(3000, 3000), 0)"),
                  "");
        ExpectTiles([w](int x, int y) {
            bool bIn = x >= 8 && x < 12 && y >= 8 && y < 12;
            return bIn ? uint8_t(1 + (x - 8) + (y - 8) * w) : kUntouched;
        });
    }
}

TEST_F(TerrainPrefab, ApplyTurnedAndClipped)
{
    // A quarter turn: source column w/2 + dy, row h/2 − dx.
    Run("P16:ApplyTerrain(point(3000, 3000), 5400)");
    ExpectTiles([](int x, int y) {
        int sx = 2 + (y - 10), sy = 2 - (x - 10);
        bool bIn = x >= 8 && x < 12 && y >= 8 && y < 12 && sx >= 0 && sx < 4 && sy >= 0 && sy < 4;
        return bIn ? uint8_t(1 + sx + sy * 4) : kUntouched;
    });
    // Centred on the map's corner: only the quarter inside, from cells 2..3.
    std::memset(m_pTerrain->m_pTypeMap, kUntouched, kTiles * kTiles);
    std::memset(m_pTerrain->m_pEffectiveTypeMap, kUntouched, kTiles * kTiles);
    Run("P16:ApplyTerrain(point(0, 0), 0)");
    ExpectTiles([](int x, int y) { return x < 2 && y < 2 ? uint8_t(1 + (x + 2) + (y + 2) * 4) : kUntouched; });
}

TEST_F(TerrainPrefab, ApplyMaskedSkipsAndMarks)
{
    // Bytes 1 and 0 alternating; skip 0 leaves the 0 tiles alone and marks the others.
    Run("Z = PrefabCreate('AQABAAEAAQABAAEAAQABAA==', point(4, 4)) M = grid(32, 1) Z:ApplyTerrain(point(3000, 3000), 0, 0, M)");
    ExpectTiles([](int x, int y) {
        bool bIn = x >= 8 && x < 12 && y >= 8 && y < 12;
        return bIn && (x - 8) % 2 == 0 ? uint8_t(1) : kUntouched;
    });
    EXPECT_EQ(Run("return M:get(8, 8), M:get(9, 8), M:get(10, 11), M:get(12, 8)"), "1 0 1 0");
    // The default skip writes every byte.
    Run("Z:ApplyTerrain(point(3000, 3000), 0)");
    EXPECT_EQ(Type(9, 8), 0);
}

TEST_F(TerrainPrefab, ApplyAreaForm)
{
    // Area 7 at tiles (9, 9) and (10, 8) only.
    Run("A = grid(32, 16) A:set(9, 9, 7) A:set(10, 8, 7) P16:ApplyTerrain(A, 7, point(3000, 3000), 0) "
        "P16:ApplyTerrain(A, 65536 + 5, point(3000, 3000), 0)");
    ExpectTiles([](int x, int y) {
        if (x == 9 && y == 9)
            return uint8_t(1 + 1 + 4);
        if (x == 10 && y == 8)
            return uint8_t(1 + 2);
        return kUntouched;
    });
}

TEST_F(TerrainPrefab, Reports)
{
    const PrefabLuaCase cases[] = {
        {"return P16:ApplyTerrain(grid(16, 16), 7, point(3000, 3000), 0)", "false",
         "ORB::l_ApplyPrefabTerrain: terrain->GetTMapWidth() == pMask->m_uSize"},
        {"return P16:ApplyTerrain(grid(32), 7, point(3000, 3000), 0)", "false",
         "ORB::l_ApplyPrefabTerrain: pMask->m_packing == TAV::Int16"},
        {"return P16:ApplyTerrain(point(3000, 3000), 0, -1, grid(32, 8))", "false",
         "ORB::l_ApplyPrefabTerrain: !pMask || pMask->m_packing == TAV::UInt1"},
        {"return P16:ApplyTerrain(point(3000, 3000), 0, -1, grid(31, 1))", "false",
         "ORB::l_ApplyPrefabTerrain: pMask->m_uSize * pMask->m_uSize >= tiles"},
        {"return P16:ApplyTerrain(point(3000, 3000))", "false", "ORB::l_ApplyPrefabTerrain: "},
        {"return P16.ApplyTerrain({}, point(3000, 3000), 0)", "false", "ORB::l_ApplyPrefabTerrain: "},
        {"return PrefabCreate('AA==')", "nil", "ORB::l_PrefabCreate: "},
        {"return PrefabCreate('AA==', point(0, 4))", "nil",
         "ORB::l_PrefabCreate: size.x > 0 && size.x <= 4096 && size.y > 0 && size.y <= 4096"},
        {"return PrefabCreate('AA==', point(4, 4097))", "nil",
         "ORB::l_PrefabCreate: size.x > 0 && size.x <= 4096 && size.y > 0 && size.y <= 4096"},
        {"return getmetatable(P16).__gc({})", "nil", "ORB::lua_GCUserData: p"},
        {"return getmetatable(P16).__index == getmetatable(P16), type(P16)", "true userdata", ""},
    };
    RunCases(cases);
    // Without a realm there is no terrain to write.
    m_session.Clear();
    std::string strReport;
    EXPECT_EQ(Run("return P16:ApplyTerrain(point(3000, 3000), 0)", &strReport), "false");
    EXPECT_EQ(strReport, "[LUA ERROR] ORB::l_ApplyPrefabTerrain: pTerrain");
}

TEST_F(TerrainPrefab, UncoveredBytesAreZero)
{
    // One byte of text for four cells: the other three are type 0.
    Run("Q = PrefabCreate('AQ==', point(2, 2)) Q:ApplyTerrain(point(3000, 3000), 0)");
    EXPECT_EQ(Type(9, 9), 1);
    EXPECT_EQ(Type(10, 9), 0);
    EXPECT_EQ(Type(9, 10), 0);
    EXPECT_EQ(Type(10, 10), 0);
}

TEST_F(TerrainPrefab, UserdataShareAndRelease)
{
    ORB::Prefab* pPrefab = ORB::CreatePrefab(2, 2);
    ASSERT_NE(pPrefab, nullptr);
    ORB::PushPrefab(L, pPrefab);
    ORB::PushPrefab(L, pPrefab);
    EXPECT_EQ(pPrefab->m_nRefs, 2);
    // Storing the prefab a slot already holds keeps the count.
    ORB::SetPrefabUserdata(L, 1, pPrefab);
    EXPECT_EQ(pPrefab->m_nRefs, 2);
    lua_pushvalue(L, 1);
    lua_insert(L, 1);
    ORB::ReleasePrefabUserdata(L);  // argument 1: the first userdata
    EXPECT_EQ(pPrefab->m_nRefs, 1);
    ORB::Prefab* pOut = nullptr;
    EXPECT_NE(ORB::CheckPrefabArg(L, 1, pOut), nullptr);
    EXPECT_EQ(ORB::CheckPrefabArg(L, 3, pOut), nullptr);
    EXPECT_EQ(pOut, pPrefab);
    lua_settop(L, 0);
    // The collector releases the last holder; the sanitizer build sees a leak or a double free.
    lua_gc(L, LUA_GCCOLLECT, 0);
}
