// A small set of entity descriptions in a temporary folder served as the global file system, loaded through the progressive loader.
#pragma once
#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EntityLoad.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/EntityDescriptions.h"
#include "support/LuaTestState.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace TEST {

class EntityFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.WriteFile("Entities/Common_Base.ent.xml", kBaseEntity);
        m_dir.WriteFile("Entities/sub/child.ent.xml", kChildEntity);
        m_dir.WriteFile("Entities/apple.ent.xml", kAppleEntity);
        m_dir.WriteFile("Entities/zebra.ent.xml", kZebraEntity);
        m_dir.WriteFile("CommonAssets/System/erroranimatedmesh/error_gx.ent.xml", kErrorEntity);
        TAV::RefPtr<TAV::IFileSystem> fs;
        TAV::CreateWinFS(m_dir.Root().c_str(), fs);
        TAV::FS::SetGlobalFS(fs);
        ORB::FreeAllEntities();
    }
    void TearDown() override
    {
        ORB::FreeAllEntities();
        ORB::SetExcludedEntities({});
        if (m_L) {
            ORB::g_pLuaState = nullptr;
            lua_close(m_L);
        }
        TAV::FS::SetGlobalFS(nullptr);
    }

    // A script state that the entity code uses as the main state.
    lua_State* UseScriptState()
    {
        if (!m_L)
            ORB::g_pLuaState = m_L = NewTestLuaState();
        return m_L;
    }

    // Loads every description below "Entities"; returns the number of passes.
    int LoadAll()
    {
        ORB::FreeAllEntities();
        ORB::EntityLoadSet set;
        ORB::ReadEntityXmlFiles("Entities", true, set);
        ORB::EntityManagerProgressiveLoad* p = ORB::BeginEntityLoad(set);
        p->Begin();
        while (!p->IsDone())
            p->Step();
        p->End();
        return p->GetPassCount();
    }

    static int State(const char* szName) { return ORB::LookupStateIdx(TAV::StrID(szName)); }
    static ORB::Entity* Find(const char* szName) { return ORB::FindEntity(TAV::StrID(szName)); }

    TempFolder m_dir;
    lua_State* m_L = nullptr;
};

}  // namespace TEST
