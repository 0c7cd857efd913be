// Tests of the resource reload script functions: argument reports, the reload list, the interface's image step, and which entities drop and rebuild their render data at the render thread's frame start.
#include "Gx/Assets/gxReloadLua.h"
#include "Gx/ScriptApi/gxRendererLua.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Orb/World/Entity.h"
#include "support/EntityScripts.h"

namespace {

struct Marker : ORB::Entity::StateRenderData {};

std::set<std::string> AllEntities()
{
    std::set<std::string> out;
    for (int i = 0; i < ORB::GetEntityCount(); ++i)
        out.insert(ORB::GetEntityName(i).c_str());
    return out;
}

std::vector<std::string> s_Rebuilt;

class RecordingRebuilder final : public GX::IStateRenderDataRebuilder {
public:
    void Rebuild(ORB::Entity* pEntity, int nState) override
    {
        // The render data is gone by the time the rebuild runs.
        EXPECT_EQ(pEntity->GetStateRenderData(nState), nullptr);
        s_Rebuilt.push_back(std::string(pEntity->m_Name.c_str()) + ":" + std::to_string(nState));
    }
};

class gxReloadLua : public TEST::EntityScripts {
protected:
    void SetUp() override
    {
        EntityScripts::SetUp();
        GX::LuaRegisterRenderer(L);
        GX::SetStateRenderDataRebuilder(&m_Rebuilder);
        s_Rebuilt.clear();
        std::lock_guard<std::mutex> lock(GX::g_ReloadLock);
        GX::g_ResourcesToReload.clear();
    }
    void TearDown() override
    {
        GX::RunEntityReloads();
        GX::SetUIImageReloader(nullptr);
        GX::SetStateRenderDataRebuilder(nullptr);
        EntityScripts::TearDown();
    }
    RecordingRebuilder m_Rebuilder;
    // Gives every state of every entity render data.
    void Mark()
    {
        for (int i = 0; i < ORB::GetEntityCount(); ++i) {
            ORB::Entity* pEntity = ORB::FindEntity(ORB::GetEntityName(i));
            std::vector<int> states;
            pEntity->GetValidStates(states);
            for (int nState : states)
                pEntity->SetStateRenderData(nState, new Marker);
        }
    }
    // The entities whose states were rebuilt.
    static std::set<std::string> Rebuilt()
    {
        std::set<std::string> out;
        for (const std::string& s : s_Rebuilt)
            out.insert(s.substr(0, s.find(':')));
        return out;
    }
};

TEST_F(gxReloadLua, ArgumentsAreCheckedAndTheReloadListHoldsNamesOnce)
{
    Check({
        {"UnloadTexture()", "nil", "GX::l_UnloadTexture: "},
        {"UnloadTexture('Textures/never.dds')", ""},
        {"ReloadTexture('a')", "nil", "GX::l_ReloadTexture: "},
        {"ReloadEntityResource('a', '')", ""},
        {"ReloadEntityResource('a', 'x')", ""},
        {"ReloadEntityResource('A', '')", ""},
        {"ReloadEntityResource({}, '')", "nil", "GX::l_ReloadEntityResource: "},
        {"ReloadEntity('AppData/x.reload')", "nil", "GX::l_ReloadEntity: "},
    });
    std::lock_guard<std::mutex> lock(GX::g_ReloadLock);
    EXPECT_EQ(GX::g_ResourcesToReload, (std::vector<std::string>{"a", "A"}));
}

// The binding only queues: nothing is dropped while the script runs (the game thread holds the
// script lock, which the render thread may wait for inside a frame); the frame start rebuilds.
TEST_F(gxReloadLua, EntitiesNamedByTheReloadFileRebuildAtTheFrameStart)
{
    const struct {
        const char* szPath;
        std::set<std::string> rebuilt;
    } cases[] = {
        {"AppData/zebra_saved__.reload", {"zebra"}},
        {"AppData/sub/ZEBRA_saved__.reload", {"zebra"}},
        {"AppData/ZEB.0123456.reload", {"zebra"}},
        {"AppData/Tree.Reload", {}},
        {"appdata/zebra_saved__.reload", {}},
        {"AppData/zebra_saved__", {}},
        {"Data/zebra_saved__.reload", {}},
        {"AppData/zebra_saved__.txt", {}},
        {"AppData/zebra_saved__.reloaded", {}},
        // Shorter than the suffix: no length to compare, nothing happens.
        {"AppData/short.reload", {}},
        // Exactly the suffix: every entity matches.
        {"AppData/12345678.reload", AllEntities()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szPath);
        Mark();
        s_Rebuilt.clear();
        Check({{(std::string("ReloadEntity('") + c.szPath + "', '')").c_str(), ""}});
        EXPECT_TRUE(s_Rebuilt.empty());
        EXPECT_EQ(GX::EntityReloadsPending(), !c.rebuilt.empty());
        GX::RunEntityReloads();
        EXPECT_EQ(Rebuilt(), c.rebuilt);
        EXPECT_FALSE(GX::EntityReloadsPending());
        // Done once: the next frame start finds an empty queue.
        s_Rebuilt.clear();
        GX::RunEntityReloads();
        EXPECT_TRUE(s_Rebuilt.empty());
    }
}

// ReloadTexture asks the interface layer about its image before the texture goes.
TEST_F(gxReloadLua, ReloadTextureAsksTheInterfaceLayer)
{
    struct Recorder final : GX::IUIImageReloader {
        void Reload(const char* szName) override { m_Asks.emplace_back(szName); }
        std::vector<std::string> m_Asks;
    } recorder;
    GX::SetUIImageReloader(&recorder);
    Check({
        {"ReloadTexture('UI/a.tga', '')", ""},
        // A number reads as its text, for the unused second argument and for the name.
        {"ReloadTexture('UI/b.tga', 5)", ""},
        {"ReloadTexture(7, 1)", ""},
        {"ReloadTexture('UI/d.tga', {})", "nil", "GX::l_ReloadTexture: "},
        {"ReloadTexture('UI/e.tga', nil)", "nil", "GX::l_ReloadTexture: "},
        {"UnloadTexture('UI/c.tga')", ""},
    });
    EXPECT_EQ(recorder.m_Asks, (std::vector<std::string>{"UI/a.tga", "UI/b.tga", "7"}));
}

}  // namespace
