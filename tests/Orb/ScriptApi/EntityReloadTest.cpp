// Tests of reloading entities while objects and class records hold them, and of the binary-asset and texture-header requests.
#include "Orb/ScriptApi/EntityReload.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/EntityCache.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/WorldQueries.h"
#include "support/EntityScripts.h"
#include "support/WorldPools.h"

#include <memory>
#include <string>

namespace {

// Reloads the entities from a cache file or from descriptions and follows the three places that
// hold them: the lookup by name, the placed or unplaced objects, and the class record. A reload
// that fails must leave all three on the old entity, and one that succeeds must move all three to
// the new one. SetUp writes the loaded entities to a cache first, so a good reload brings back the
// same names at new addresses. The last test uses a recording shell instead, to see which asset
// requests reach it.
class EntityReload : public TEST::EntityScripts {
protected:
    void SetUp() override
    {
        EntityScripts::SetUp();
        // This file exists but cannot be loaded as a cache; missing.dat is never written, so both
        // ways to fail are covered.
        m_dir.WriteFile("BinAssets/broken.dat", "entm but not really a cache");
        ASSERT_EQ(ORB::SaveEntitiesToFile("BinAssets/entities.dat"), nullptr);
        ORB::GetScriptServices().SetWorldQueries(&ORB::GetWorldQueries());
        TEST::CreateWorldPools();
        m_pMap = std::make_unique<ORB::CMap>(TAV::Point(48000, 48000, TAV::nInvalidZ));
        // The realm only borrows the map, which m_pMap owns.
        m_realm.m_pMap = m_pMap.get();
        ORB::g_pRealm = &m_realm;
        ORB::g_pGameSession = &m_session;
        // The class of the name of an entity takes that entity.
        m_pZebra = TEST::RegisterClass("zebra");
        // Has to follow RegisterClass, so that the new record is there to be given its entity.
        ORB::ReloadClassEntities();
    }
    void TearDown() override
    {
        // The borrowed pointer goes before its owner frees the map, so the realm is not left
        // pointing at freed memory.
        m_realm.m_pMap = nullptr;
        m_pMap.reset();
        TEST::DestroyWorld();
        ORB::GetScriptServices().SetWorldQueries(nullptr);
        EntityScripts::TearDown();
    }
    ORB::GameObject* Make(const TAV::Point& pt)
    {
        // The object is built in memory that Allocate hands out for its class, so it must not be
        // passed to delete.
        return new (ORB::GameObject::Allocate(m_pZebra)) ORB::GameObject(m_pZebra, pt);
    }

    ORB::GameSession m_session;
    ORB::Realm m_realm;
    std::unique_ptr<ORB::CMap> m_pMap;
    ORB::ClassRecord* m_pZebra = nullptr;
};

TEST_F(EntityReload, ABadCacheKeepsEveryEntity)
{
    ORB::Entity* pZebra = Find("zebra");
    ASSERT_NE(pZebra, nullptr);
    ORB::GameObject* pObject = Make(TAV::Point(1000, 1000, 0));
    ASSERT_EQ(pObject->m_pEntity, pZebra);
    const int nCount = ORB::GetEntityCount();
    for (const char* szPath : {"BinAssets/broken.dat", "BinAssets/missing.dat"}) {
        SCOPED_TRACE(szPath);
        // A failed reload returns something to the script, while a good one returns nothing, which
        // Eval shows as empty text.
        EXPECT_NE(Eval(std::string("ReloadEntities('") + szPath + "')"), "");
        EXPECT_EQ(ORB::GetEntityCount(), nCount);
        EXPECT_EQ(Find("zebra"), pZebra);
        EXPECT_EQ(pObject->m_pEntity, pZebra);
        EXPECT_EQ(m_pZebra->m_pEntity, pZebra);
    }
}

TEST_F(EntityReload, AGoodCachePointsObjectsAndClassesAtTheNewEntities)
{
    ORB::Entity* pOld = Find("zebra");
    ORB::GameObject* pPlaced = Make(TAV::Point(1000, 1000, 0));
    // An object with no valid position cannot be found by searching the map, yet it must be given
    // the new entity too.
    ORB::GameObject* pUnplaced = Make(TAV::ptInvalidPos);
    EXPECT_EQ(Eval("ReloadEntities('BinAssets/entities.dat')"), "");
    ORB::Entity* pNew = Find("zebra");
    ASSERT_NE(pNew, nullptr);
    // After the reload pOld serves only as an address to compare and is not read through.
    EXPECT_NE(pNew, pOld);
    EXPECT_EQ(pPlaced->m_pEntity, pNew);
    EXPECT_EQ(pUnplaced->m_pEntity, pNew);
    EXPECT_EQ(m_pZebra->m_pEntity, pNew);
    EXPECT_EQ(Eval("ReloadEntities()"), "nil");
}

TEST_F(EntityReload, FromDescriptions)
{
    ORB::Entity* pOld = Find("zebra");
    ORB::GameObject* pObject = Make(TAV::Point(1000, 1000, 0));
    // No folder or no listed entity found: the entities stay.
    EXPECT_EQ(Eval("ReloadEntitiesFromXml()"), "");
    // The global list names the entities to load. Neither 'child' nor other unlisted names are in
    // it, which is why 'child' is gone after the good reload: the set is replaced, not merged.
    ASSERT_EQ(luaL_dostring(L, "entities = {'zebra', 'apple'}"), 0);
    // This call returns nothing whether or not it found entities, so only the pointer from Find
    // tells the two cases apart.
    EXPECT_EQ(Eval("ReloadEntitiesFromXml({'Nowhere'})"), "");
    EXPECT_EQ(Find("zebra"), pOld);
    EXPECT_EQ(Eval("ReloadEntitiesFromXml({'Entities'})"), "");
    ORB::Entity* pNew = Find("zebra");
    ASSERT_NE(pNew, nullptr);
    EXPECT_NE(pNew, pOld);
    EXPECT_NE(Find("apple"), nullptr);
    EXPECT_EQ(Find("child"), nullptr);
    EXPECT_EQ(pObject->m_pEntity, pNew);
    EXPECT_EQ(m_pZebra->m_pEntity, pNew);
}

// A shell that records the binary-asset and texture-header requests.
class AssetShell : public ORB::IShellServices {
public:
    void RequestBinAssetsReload(const char* szRoot) override
    {
        m_sRequested = szRoot;
        // Nothing here clears the flag again, so the row expecting false has to come before the
        // one that loads.
        m_bLoading = true;
    }
    bool AreBinAssetsLoading() override { return m_bLoading; }
    void ForgetLoadedBinAssets() override { ++m_nForgotten; }
    void ReloadTextureHeaders(const char* szFolder) override { m_sHeaderFolder = szFolder; }
    std::string m_sRequested;
    std::string m_sHeaderFolder;
    bool m_bLoading = false;
    int m_nForgotten = 0;
};

TEST_F(EntityReload, AssetAndHeaderRequests)
{
    AssetShell shell;
    ORB::GetEngineServices().SetShell(&shell);
    // LoadBinAssets without a root only reports and does not reach the shell, so the recorded root
    // is still 'Mod' afterwards. ReloadTextureHeaders without a folder passes on its default,
    // 'BinAssets/'.
    Check({
        {"AreBinAssetsLoading()", "false"},
        {"LoadBinAssets('Mod'), AreBinAssetsLoading()", "nil true"},
        {"ForceReloadBinAssets()", ""},
        {"LoadBinAssets()", "nil", "ORB::l_LoadBinAssets: "},
        {"ReloadTextureHeaders()", ""},
    });
    EXPECT_EQ(shell.m_sRequested, "Mod");
    EXPECT_EQ(shell.m_nForgotten, 1);
    EXPECT_EQ(shell.m_sHeaderFolder, "BinAssets/");
    // The shell is a local object, so the engine services must let go of it before the test
    // returns.
    ORB::GetEngineServices().SetShell(nullptr);
}

}  // namespace
