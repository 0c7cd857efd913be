// The script functions UnloadTexture, ReloadTexture, ReloadEntityResource and ReloadEntity.
#include "Gx/Assets/gxReloadLua.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Gx/Assets/gxTextureManager.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDefaultedSlot.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

std::mutex g_ReloadLock;
std::vector<std::string> g_ResourcesToReload;

void IStateRenderDataRebuilder::Rebuild(ORB::Entity*, int) {}
void IUIImageReloader::Reload(const char*) {}

namespace {

constinit TAV::DefaultedSlot<IStateRenderDataRebuilder> s_StateRebuilder;
constinit TAV::DefaultedSlot<IUIImageReloader> s_UIImageReloader;

// A queued reload: the entity names beginning with the first m_nCompare characters of m_sFile
// (any case). Guarded by g_ReloadLock.
struct EntityReload {
    std::string m_sFile;
    int32_t m_nCompare = 0;
};
std::vector<EntityReload> s_EntityReloads;
std::atomic<bool> s_bEntityReloadsPending{false};

void RebuildEntities(const EntityReload& reload)
{
    const size_t uCompare = size_t(reload.m_nCompare);
    for (int i = 0; i < ORB::GetEntityCount(); ++i) {
        const TAV::StrID name = ORB::GetEntityName(i);
        if (strlen(name.c_str()) < uCompare ||
            !TAV::EqualNoCaseAscii(name.c_str(), uCompare, reload.m_sFile.c_str(), uCompare))
            continue;
        ORB::Entity* pEntity = ORB::FindEntity(name);
        if (!pEntity)
            continue;
        std::vector<int> states;
        pEntity->GetValidStates(states);
        for (int nState : states) {
            pEntity->SetStateRenderData(nState, nullptr);
            s_StateRebuilder.Get().Rebuild(pEntity, nState);
        }
    }
}

// The reload file's name is the entity's name followed by a suffix of this many characters.
constexpr int32_t kReloadSuffix = 15;

// Every argument of these functions is a string; a number counts as its text.
void UnloadTexture(ORB::LuaTextArg name)
{
    if (g_pTextureManager)
        g_pTextureManager->ReleaseByName(name.m_sz);
}

// The interface's cached image of that name is laid out again, and the texture goes.
void ReloadTexture(ORB::LuaTextArg name, ORB::LuaTextArg)
{
    s_UIImageReloader.Get().Reload(name.m_sz);
    if (g_pTextureManager)
        g_pTextureManager->ReleaseByName(name.m_sz);
}

void ReloadEntityResource(ORB::LuaTextArg name, ORB::LuaTextArg)
{
    std::lock_guard<std::mutex> lock(g_ReloadLock);
    if (std::find(g_ResourcesToReload.begin(), g_ResourcesToReload.end(), name.m_sz) == g_ResourcesToReload.end())
        g_ResourcesToReload.emplace_back(name.m_sz);
}

void ReloadEntityBinding(ORB::LuaTextArg path, ORB::LuaTextArg)
{
    ReloadEntity(path.m_sz);
}

}  // namespace

void SetStateRenderDataRebuilder(IStateRenderDataRebuilder* pRebuilder) { s_StateRebuilder.Set(pRebuilder); }
IStateRenderDataRebuilder& GetStateRenderDataRebuilder() { return s_StateRebuilder.Get(); }
bool HasStateRenderDataRebuilder() { return s_StateRebuilder.IsSet(); }

void SetUIImageReloader(IUIImageReloader* pReloader) { s_UIImageReloader.Set(pReloader); }
bool HasUIImageReloader() { return s_UIImageReloader.IsSet(); }

void ReloadEntity(const char* szPath)
{
    const size_t uLen = strlen(szPath);
    const char* szDot = strrchr(szPath, '.');
    if (strncmp(szPath, "AppData/", 8) != 0 || !szDot || strcmp(szDot + 1, "reload") != 0)
        return;
    const char* szFile = szPath;
    for (const char* p = szPath; p < szPath + uLen; ++p)
        if (*p == '/' || *p == '\\')
            szFile = p + 1;
    // A name shorter than the suffix would give a negative length: nothing to match.
    const int32_t nCompare = int32_t(strlen(szFile)) - kReloadSuffix;
    if (nCompare < 0)
        return;
    std::lock_guard<std::mutex> lock(g_ReloadLock);
    s_EntityReloads.push_back({std::string(szFile, size_t(nCompare)), nCompare});
    s_bEntityReloadsPending = true;
}

bool EntityReloadsPending()
{
    return s_bEntityReloadsPending.load();
}

void RunEntityReloads()
{
    std::vector<EntityReload> reloads;
    {
        std::lock_guard<std::mutex> lock(g_ReloadLock);
        reloads.swap(s_EntityReloads);
        s_bEntityReloadsPending = false;
    }
    for (const EntityReload& reload : reloads)
        RebuildEntities(reload);
}

using GxLabels = ORB::LuaLabels<"GX::l_">;

const luaL_Reg g_ReloadLuaLib[] = {
    GxLabels::Fn<"UnloadTexture", UnloadTexture, ORB::LuaNeutral::Nil>,
    GxLabels::Fn<"ReloadTexture", ReloadTexture, ORB::LuaNeutral::Nil>,
    GxLabels::Fn<"ReloadEntityResource", ReloadEntityResource, ORB::LuaNeutral::Nil>,
    GxLabels::Fn<"ReloadEntity", ReloadEntityBinding, ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

}  // namespace GX
