// Tests of the terrain type table: records from TerrainTextures, key order, z ranks, remaps, transitions and the surface terrain remap sets.
#include "Orb/Terrain/TerrainTypes.h"

#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crDebug.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

class TerrainTypesTest : public TEST::EngineScriptTest {
protected:
    void TearDown() override
    {
        ORB::GetTerrainTypeTable().m_transitions.clear();
        ORB::GetTerrainTypeTable().m_surfacesRemaps.clear();
        ORB::GetTerrainTypeTable().m_pSurfacesRemap = nullptr;
        ORB::g_nNoTerrainTypes.Set(0);
        EngineScriptTest::TearDown();
    }
    // Loads the table from a script that sets the two globals.
    void Load(const char* szScript)
    {
        Run("TerrainTextures = nil TransitionTerrains = nil");
        Run(szScript);
        ORB::GetTerrainTypeTable().m_transitions.clear();
        ORB::LoadTerrainTextures();
    }
    std::vector<int> Keys()
    {
        std::vector<int> keys;
        for (const ORB::TerrainTypeDef& def : ORB::GetTerrainTypeTable().m_types)
            keys.push_back(def.table_key);
        return keys;
    }
};

TEST_F(TerrainTypesTest, RecordsSortByKeyWhateverTheTraversal)
{
    Load("TerrainTextures = {[3] = {name = 'C'}, [1] = {name = 'A'}, ['7'] = {name = 'D'}, x = {name = 'X'},"
         " [2] = {diffuse = 'nameless'}, [5] = 'not a table', [6] = {name = ''}}");
    EXPECT_EQ(Keys(), (std::vector<int>{0, 1, 3, 7}));
    EXPECT_EQ(ORB::GetTerrainTypeCount(), 4);
    EXPECT_EQ(ORB::GetTerrainTypeDef(0).name, "X");
    EXPECT_EQ(ORB::GetTerrainTypeIndex("D"), 3);
    EXPECT_EQ(ORB::GetTerrainTypeIndex("d"), 0);
    EXPECT_EQ(ORB::GetTerrainTypeIndex("nothing"), 0);
}

TEST_F(TerrainTypesTest, FieldsKeepTheirDefaultsUnlessReadable)
{
    Load("TerrainTextures = {[1] = {name = 'A', diffuse = 'Sand', tiles = 8, vertical = 1, noAO = true,"
         " specular_color = '16', blur_radius = 'soft', z_order = 10},"
         " [2] = {name = 'B', z_order = -5}, [3] = {name = 42, z_order = 10}}");
    const ORB::TerrainTypeDef& a = ORB::GetTerrainTypeDef(0);
    EXPECT_EQ(a.editor_image, "UI/Editor/Sand");
    EXPECT_EQ(a.tiles, 8.0f);
    EXPECT_EQ(a.vertical, 0);  // a number is no boolean
    EXPECT_EQ(a.noAO, 1);
    EXPECT_EQ(a.specular_color, 16);
    EXPECT_EQ(a.blur_radius, 0);
    const ORB::TerrainTypeDef& b = ORB::GetTerrainTypeDef(1);
    EXPECT_EQ(b.editor_image, "UI/Editor/");
    EXPECT_EQ(b.tiles, 4.0f);
    EXPECT_EQ(b.z_order, 0);  // -5 ranks first
    EXPECT_EQ(ORB::GetTerrainTypeDef(2).name, "42");
    EXPECT_EQ(a.z_order + ORB::GetTerrainTypeDef(2).z_order, 3);  // the two tens take ranks 1 and 2
    // An index past the table (a type-map byte) gives a default record.
    EXPECT_EQ(ORB::GetTerrainTypeDef(200).table_key, -1);
    EXPECT_EQ(ORB::GetTerrainTypeDef(-1).table_key, -1);
}

TEST_F(TerrainTypesTest, MissingTablesGiveAnEmptyTable)
{
    for (const char* szScript : {"TerrainTextures = nil", "TerrainTextures = 'textures'"}) {
        SCOPED_TRACE(szScript);
        Load(szScript);
        EXPECT_EQ(ORB::GetTerrainTypeCount(), 0);
        EXPECT_EQ(ORB::GetTerrainTypeIndex("A"), 0);
        int t = 5;
        EXPECT_FALSE(ORB::GetTransitionTerrain(0, 1, t));
    }
    ORB::g_nNoTerrainTypes.Set(1);
    Load("TerrainTextures = {{name = 'A'}, {name = 'B'}, {name = 'C'}}");
    EXPECT_EQ(ORB::GetTerrainTypeCount(), 1);
}

// Type maps hold a byte: a table of more types keeps the 256 of the lowest keys and reports the
// rest, whose transitions would cost their count squared.
TEST_F(TerrainTypesTest, TablesPastTheTypeMapsRangeAreCut)
{
    const struct {
        int nEntries;
        int nKept;
        bool bReported;
    } cases[] = {{256, 256, false}, {257, 256, true}, {30000, 256, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nEntries);
        TEST::TempFolder logs;
        TAV::Debug::Init((logs.Root() + "logs/").c_str(), (logs.Root() + "crashes/").c_str(), "dump");
        // Keys counted down, so the traversal meets the highest keys first.
        Load(("TerrainTextures = {} for i = " + std::to_string(c.nEntries) +
              ", 1, -1 do TerrainTextures[i] = {name = 'T' .. i} end"
              " TransitionTerrains = {['T1:T256'] = 'T2'}")
                 .c_str());
        const std::string sLog = TAV::Debug::GetLogFileName();
        TAV::Debug::Done();
        std::ifstream in(sLog);
        const std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(ORB::GetTerrainTypeCount(), c.nKept);
        EXPECT_EQ(ORB::GetTerrainTypeTable().m_types.front().table_key, 1);
        EXPECT_EQ(ORB::GetTerrainTypeTable().m_types.back().table_key, c.nKept);
        EXPECT_EQ(ORB::GetTerrainTypeTable().m_transitions.size(), size_t(c.nKept) * size_t(c.nKept));
        int t = -1;
        EXPECT_TRUE(ORB::GetTransitionTerrain(0, 255, t));
        EXPECT_EQ(t, 1);
        EXPECT_EQ(sText.find("refused") != std::string::npos, c.bReported) << sText;
    }
}

TEST_F(TerrainTypesTest, TransitionsFillBothCellsOfAPair)
{
    Load("TerrainTextures = {{name = 'A'}, {name = 'B'}, {name = 'C'}, {name = 'D'}}"
         " TransitionTerrains = {['A:B'] = 'C', ['::D::A'] = 'B', ['C'] = 'D', ['B:C'] = {}}");
    int t = -7;
    const struct {
        int a, b;
        bool bFound;
        int t;
    } cases[] = {{0, 1, true, 2}, {1, 0, true, 2}, {3, 0, true, 1}, {0, 3, true, 1}, {1, 2, false, -1}, {2, 2, false, -7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ":" << c.b);
        t = -7;
        EXPECT_EQ(ORB::GetTransitionTerrain(c.a, c.b, t), c.bFound);
        EXPECT_EQ(t, c.t);
    }
}

TEST_F(TerrainTypesTest, RemapChangesTheDrawnRecordAndRaisesItsFlag)
{
    Load("TerrainTextures = {{name = 'A'}, {name = 'B'}, {name = 'C'}}");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ORB::TakeTerrainRemapChanged(i));
    EXPECT_FALSE(ORB::TakeTerrainRemapChanged(1));
    ORB::SetTerrainRemap(2, 0);
    ORB::SetTerrainRemap(1, 3);  // out of range: nothing
    EXPECT_EQ(ORB::GetTerrainTypeIndex("C"), 0);
    EXPECT_EQ(ORB::GetTerrainTypeDef(2).name, "A");
    EXPECT_TRUE(ORB::TakeTerrainRemapChanged(2));
    EXPECT_FALSE(ORB::TakeTerrainRemapChanged(1));
    int t = 0;
    EXPECT_FALSE(ORB::GetTransitionTerrain(0, 2, t));  // both draw record 0
    ORB::ResetTerrainRemap();
    EXPECT_EQ(ORB::GetTerrainTypeIndex("C"), 2);
}

TEST_F(TerrainTypesTest, SurfaceRemapSetsTranslateTypes)
{
    EXPECT_EQ(ORB::MapSurfaceTerrainType(5), 5);
    ORB::StoreSurfacesTerrainRemap("a", {{5, 9}});
    ORB::StoreSurfacesTerrainRemap("b", {{6, 9}, {200, 9}});
    ORB::StoreSurfacesTerrainRemap("old", {{-56, 4}});
    const struct {
        const char* szSet;
        uint8_t uIn, uOut;
    } cases[] = {{"a", 5, 9}, {"b", 5, 5}, {"b", 200, 9}, {"old", 200, 4}, {"unknown", 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szSet << " " << int(c.uIn));
        ORB::SelectSurfacesTerrainRemap(c.szSet);
        EXPECT_EQ(ORB::MapSurfaceTerrainType(c.uIn), c.uOut);
    }
    // Storing the selected set changes what applies from then on.
    ORB::SelectSurfacesTerrainRemap("a");
    ORB::StoreSurfacesTerrainRemap("a", {{5, 300}});
    EXPECT_EQ(ORB::MapSurfaceTerrainType(5), uint8_t(300));
}

// Realms made while the loadable terrains fill the terrain slot, over three types A, B, C.
class TerrainTypesOfRealms : public TerrainTypesTest {
protected:
    void SetUp() override
    {
        TerrainTypesTest::SetUp();
        ORB::GetEngineServices().SetTerrain(&ORB::GetTerrainServices());
        Load("TerrainTextures = {{name = 'A'}, {name = 'B'}, {name = 'C'}}");
    }
    void TearDown() override
    {
        ORB::g_pRealm = nullptr;
        m_pFirst.reset();
        m_pSecond.reset();
        ORB::GetEngineServices().SetTerrain(nullptr);
        ORB::ResetTerrainRemap();  // the template's, kept from the realms' edits
        TerrainTypesTest::TearDown();
    }
    // The drawn names of the three types and what set "s" makes of type 5, in the current table.
    std::string Drawn()
    {
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += ORB::GetTerrainTypeDef(i).name;
        return text + " " + std::to_string(ORB::MapSurfaceTerrainType(5));
    }

    std::unique_ptr<ORB::Realm> m_pFirst;
    std::unique_ptr<ORB::Realm> m_pSecond;
};

TEST_F(TerrainTypesOfRealms, EachRealmRemapsOnlyItsOwnTable)
{
    m_pFirst = std::make_unique<ORB::Realm>();
    m_pSecond = std::make_unique<ORB::Realm>();
    ASSERT_NE(m_pFirst->m_pTerrainTypes, nullptr);
    ASSERT_NE(m_pFirst->m_pTerrainTypes, m_pSecond->m_pTerrainTypes);

    ORB::g_pRealm = m_pFirst.get();
    ORB::SetTerrainRemap(2, 0);
    ORB::StoreSurfacesTerrainRemap("s", {{5, 9}});
    ORB::SelectSurfacesTerrainRemap("s");
    EXPECT_EQ(Drawn(), "ABA 9");
    for (int i = 0; i < 3; ++i)
        ORB::TakeTerrainRemapChanged(i);

    ORB::g_pRealm = m_pSecond.get();
    EXPECT_EQ(Drawn(), "ABC 5");
    EXPECT_TRUE(ORB::TakeTerrainRemapChanged(1));  // taken only in the first realm
    ORB::SetTerrainRemap(0, 1);
    EXPECT_EQ(Drawn(), "BBC 5");

    ORB::g_pRealm = m_pFirst.get();
    EXPECT_EQ(Drawn(), "ABA 9");
    EXPECT_FALSE(ORB::TakeTerrainRemapChanged(0));
}

TEST_F(TerrainTypesOfRealms, RemapsCarryOverToTheNextRealm)
{
    m_pFirst = std::make_unique<ORB::Realm>();
    ORB::g_pRealm = m_pFirst.get();
    ORB::SetTerrainRemap(2, 0);
    ORB::StoreSurfacesTerrainRemap("s", {{5, 9}});
    ORB::SelectSurfacesTerrainRemap("s");

    // A map change: the realm goes, and for a while there is none.
    ORB::g_pRealm = nullptr;
    m_pFirst.reset();
    EXPECT_EQ(Drawn(), "ABA 9");

    // The next realm starts with the remaps and the selected set, in a table of its own, with
    // everything to draw.
    m_pSecond = std::make_unique<ORB::Realm>();
    ORB::g_pRealm = m_pSecond.get();
    EXPECT_EQ(Drawn(), "ABA 9");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ORB::TakeTerrainRemapChanged(i)) << i;
    ORB::StoreSurfacesTerrainRemap("s", {{5, 7}});
    EXPECT_EQ(Drawn(), "ABA 7");

    // A reset carries over as well.
    ORB::ResetTerrainRemap();
    ORB::g_pRealm = nullptr;
    m_pSecond.reset();
    m_pFirst = std::make_unique<ORB::Realm>();
    ORB::g_pRealm = m_pFirst.get();
    EXPECT_EQ(Drawn(), "ABC 7");
}

TEST_F(TerrainTypesOfRealms, RealmWithoutItsOwnTableDrawsFromTheTemplate)
{
    ORB::GetEngineServices().SetTerrain(nullptr);
    m_pFirst = std::make_unique<ORB::Realm>();
    EXPECT_EQ(m_pFirst->m_pTerrainTypes, nullptr);
    ORB::g_pRealm = m_pFirst.get();
    EXPECT_EQ(&ORB::GetTerrainTypeTable(), &ORB::GetTerrainTypeTemplate());
    ORB::SetTerrainRemap(1, 0);
    ORB::g_pRealm = nullptr;
    EXPECT_EQ(Drawn(), "AAC 5");
}

} // namespace
