// Tests of the realm's change handling running on a loaded terrain through the adapter: the whole pipeline, repeated, rebuilds the same maps.
#include "Orb/Terrain/TerrainAdapter.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "support/EngineScriptTest.h"
#include "tools/SampleMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A realm on the sample map, its first whole-map report applied.
class TerrainAdapterRealm : public TEST::EngineScriptTest {
protected:
    // The order matters here: the codecs and the file system have to be in place before
    // CreateRealm loads "sample/", and the slope limit of 30 before EndDeferredChanges builds the
    // first maps. If an ASSERT fails, SetUp returns early with m_pRealm still null.
    void SetUp() override
    {
        TAV::RegisterPageCodecs();
        const fs::path maps = TOOLS::FindSampleMapsFolder();
        ASSERT_FALSE(maps.empty()) << "data/maps/sample not found";
        EngineScriptTest::SetUp();
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS((maps.string() + "/").c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        ORB::Terrain::ForgetPassThresholds();
        ORB::g_nMaxPassableTerrainSlope.Set(30);
        ORB::GetEngineServices().SetTerrain(&ORB::GetTerrainServices());
        m_pRealm = ORB::CreateRealm("sample/", nullptr);
        m_pRealm->EndDeferredChanges(nullptr);
    }
    void TearDown() override
    {
        // The realm goes first, while the terrain services and the file system it was created with
        // are still installed; the globals are then reset so that the next test starts from the
        // same state.
        delete m_pRealm;
        ORB::GetEngineServices().SetTerrain(nullptr);
        ORB::DestroyMapChunkPool();
        ORB::Terrain::ForgetPassThresholds();
        ORB::g_nMaxPassableTerrainSlope.Set(0);
        TAV::FS::SetGlobalFS(nullptr);
        EngineScriptTest::TearDown();
    }
    // The cast is unchecked. It holds because SetUp installs the terrain services before it
    // creates the realm.
    ORB::Terrain& T() { return static_cast<ORB::TerrainAdapter*>(m_pRealm->GetTerrain())->GetTerrain(); }
    // Every cell of the ten grids (the stored form of equal content may differ).
    std::vector<bool> Cells()
    {
        // Cells are appended grid by grid, then by row and by column, so two snapshots compare
        // equal exactly when the same cells are set in the same grids.
        std::vector<bool> out;
        for (int i = 0; i < ORB::Terrain::kGridCount; ++i) {
            const ORB::PassGrid& g = **T().GridSlot(i);
            for (uint32_t y = 0; y < g.m_nHeight; ++y)
                for (uint32_t x = 0; x < g.m_nWidth; ++x)
                    out.push_back(g.Get(int(x), int(y)));
        }
        return out;
    }

    // GoogleTest runs TearDown even after a fatal failure in SetUp, so this must start as null for
    // the delete there to be harmless.
    ORB::Realm* m_pRealm = nullptr;
};

TEST_F(TerrainAdapterRealm, ThePipelineRebuildsFromTheTerrainAndEndsWithTheForcedMaps)
{
    ORB::Terrain& t = T();
    ASSERT_EQ(t.GetHMapWidth(), 129);
    // The forced-impassable cell of the sample has the last word.
    EXPECT_TRUE(t.m_pForceImpassMap->Get(7, 21));
    EXPECT_FALSE(t.IsPassableCell(1, 7, 21));
    EXPECT_FALSE(t.IsPassableCell(2, 7, 21));
    // The update window is the whole map again.
    EXPECT_EQ(t.m_PassBounds, (TAV::Box{{0, 0}, {512, 512}}));

    // A pass cell is 75 world units wide (128 tiles of 300 units hold 512 cells), so this box
    // covers columns 80 to 200 and rows 80 to 120, the area scribbled on below.
    const TAV::Box box{{6000, 6000}, {15000, 9000}};
    m_pRealm->OnTerrainChanged(box, ORB::kSurfAllPassAndWalk);
    const std::vector<bool> first = Cells();
    // Scribbles over the area are undone by the next run.
    for (int y = 80; y < 120; ++y) {
        // Even rows are set and odd rows cleared, so the scribble is wrong in places whether the
        // land there was passable or not.
        t.m_pLandPassMap->FillRowSpan(y % 2 == 0, 80, 200, uint32_t(y));
        t.m_pRoadMap->FillRowSpan(true, 80, 200, uint32_t(y));
    }
    // Box and flags repeat the first call, so a difference in the cells can come only from
    // scribbles that survived the rebuild.
    m_pRealm->OnTerrainChanged(box, ORB::kSurfAllPassAndWalk);
    EXPECT_TRUE(Cells() == first);
    EXPECT_EQ(uint32_t(m_pRealm->HashPassability()), t.HashPassability());
}

TEST_F(TerrainAdapterRealm, PassBlockingReachesTheLandMaps)
{
    ORB::ITerrain* pTerrain = m_pRealm->GetTerrain();
    const TAV::Point p{3000, 3000};
    // Without this check, the expectation after the first clear would also pass on a point that
    // was blocked from the start.
    ASSERT_TRUE(pTerrain->IsLandPassable(p));
    // The flag selects the map: false blocks the point for plain land and leaves the wide map
    // alone, true blocks it in the wide map.
    pTerrain->ClearPassCell(false, p);
    EXPECT_FALSE(pTerrain->IsLandPassable(p));
    EXPECT_TRUE(pTerrain->IsWideLandPassable(p));
    pTerrain->ClearPassCell(true, p);
    EXPECT_FALSE(pTerrain->IsWideLandPassable(p));
}

TEST_F(TerrainAdapterRealm, SurfacesReachTheTerrainThroughTheInterface)
{
    ORB::ITerrain* pTerrain = m_pRealm->GetTerrain();
    ORB::Terrain& t = T();
    // Two triangles over tiles 20..29 (world 6000..9000), away from the sample's forced cells.
    const TAV::Point corners[6] = {{6000, 6000, 0}, {9000, 6000, 0},    {9000, 9000, 0},
                                   {6000, 6000, 0}, {9000, 9000, 0}, {6000, 9000, 0}};
    pTerrain->ApplyPassSurfaces(corners, 2, 0, 3);
    EXPECT_FALSE(t.IsPassableCell(1, 100, 100));
    EXPECT_FALSE(t.IsPassableCell(2, 100, 100));

    const uint8_t uLoaded = t.m_pTypeMap[24 * 128 + 24];
    // The cast wraps 255 to 0, so the painted type differs from the loaded one for any loaded
    // value.
    const uint8_t uOther = uint8_t(uLoaded + 1);
    std::fill(t.m_pHeightMap, t.m_pHeightMap + 129 * 129, 1000);
    pTerrain->ApplyTypeSurfaces(corners, 2, uOther);
    EXPECT_EQ(t.m_pEffectiveTypeMap[24 * 128 + 24], uOther);
    EXPECT_EQ(t.m_pTypeMap[24 * 128 + 24], uLoaded);
    // Type -1 takes the paint off again: the shown type returns to the one in m_pTypeMap, which
    // the painting left untouched.
    pTerrain->ApplyTypeSurfaces(corners, 2, -1);
    EXPECT_EQ(t.m_pEffectiveTypeMap[24 * 128 + 24], uLoaded);

    // This call discards the dirty area gathered so far, so the next one reports the height
    // surfaces alone: their square of 6000 to 9000, widened by one 300-unit tile on each side.
    t.TakeHeightDirtyBox();
    pTerrain->ApplyHeightSurfaces(corners, 2);
    EXPECT_EQ(t.TakeHeightDirtyBox(), (TAV::Box{{5700, 5700}, {9300, 9300}}));

    TAV::Vec3f hit{};
    // The ray starts at z 5000 above the painted square. A hit at 1000 also shows that the height
    // surfaces, whose corners lie at z 0, did not lower the ground there.
    ASSERT_TRUE(pTerrain->GetIntersection(8, TAV::Vec3f{7000, 7000, 5000}, TAV::Vec3f{0, 0, -9000}, &hit));
    EXPECT_EQ(hit.z, 1000.0f);
}

} // namespace
