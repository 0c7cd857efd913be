// Reloading entities (from the binary cache or from their descriptions), binary assets and texture headers while the game runs.
#include "Orb/ScriptApi/EntityReload.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EntityCache.h"
#include "Orb/World/EntityLoad.h"
#include "Orb/World/EntityPersist.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ShellServices.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileOps.h"
#include "lua.h"

#include <set>
#include <utility>
#include <vector>

namespace ORB {

namespace {

// Objects of the current map with the name of their entity, taken before the entities go.
using EntityNames = std::vector<std::pair<GameObject*, TAV::StrID>>;

EntityNames CollectObjectEntities()
{
    EntityNames names;
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return names;
    const MapCallback collect = [&](GameObject* pObject) {
        names.emplace_back(pObject, pObject->m_pEntity ? pObject->m_pEntity->m_Name : TAV::StrID());
        return esContinue;
    };
    pRealm->m_pMap->ForEach(collect, 0, 0);
    pRealm->m_pMap->ForEachWithoutPos(collect, 0, 0);
    return names;
}

// After a replacement: objects and class records take the new entities.
void RebindEntities(const EntityNames& names)
{
    Entity* pError = GetErrorEntity();
    for (const auto& [pObject, name] : names) {
        Entity* pEntity = name.IsEmpty() ? nullptr : FindEntity(name);
        pObject->m_pEntity = pEntity ? pEntity : pError;
    }
    RebindClassEntities();
}

void LoadBinAssets(const char* szFolder)
{
    GetEngineServices().Shell().RequestBinAssetsReload(szFolder);
}

bool AreBinAssetsLoading()
{
    return GetEngineServices().Shell().AreBinAssetsLoading();
}

void ForceReloadBinAssets()
{
    GetEngineServices().Shell().ForgetLoadedBinAssets();
}

void ReloadTextureHeaders()
{
    GetEngineServices().Shell().ReloadTextureHeaders("BinAssets/");
}

}  // namespace

const char* ReloadEntities(const char* szPath)
{
    TAV::RefPtr<TAV::IBlock> pFile;
    if (const char* szErr = TAV::FS::LoadFile(pFile, szPath))
        return szErr;
    const EntityNames names = CollectObjectEntities();
    // The cache replaces the table only when it was read whole; until then nothing changed.
    if (const char* szErr = LoadEntitiesFromFile(pFile))
        return szErr;
    RebindEntities(names);
    return nullptr;
}

int l_ReloadEntities(lua_State* L, const char* szLabel)
{
    const char* szPath = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szPath);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (const char* szErr = ReloadEntities(szPath))
        return LuaPushString(L, szErr);
    return 0;
}

int l_ReloadEntitiesFromXml(lua_State* L)
{
    std::vector<std::string> folders;
    if (lua_istable(L, 1))
        for (int i = 1;; ++i) {
            lua_rawgeti(L, 1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            if (lua_isstring(L, -1))
                folders.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    // The names the scripts want, then their descriptions in the folders.
    std::set<std::string> wanted;
    lua_getglobal(L, "entities");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_type(L, -1) == LUA_TSTRING)
                wanted.insert(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    EntityLoadSet found, set;
    for (const std::string& folder : folders)
        ReadEntityXmlFiles(folder.c_str(), true, found);
    for (const auto& [name, path] : found)
        if (wanted.count(name))
            set.emplace(name, path);
    // Nothing to load: the entities there are stay, rather than leaving every object without one.
    if (set.empty())
        return 0;
    const EntityNames names = CollectObjectEntities();
    FreeAllEntities();
    EntityManagerProgressiveLoad* pLoad = BeginEntityLoad(std::move(set));
    pLoad->Begin();
    while (!pLoad->IsDone())
        pLoad->Step();
    pLoad->End();
    RebindEntities(names);
    return 0;
}

const luaL_Reg g_EntityReloadExports[] = {
    LuaFn<"LoadBinAssets", LoadBinAssets, LuaNeutral::Nil>,
    LuaFn<"AreBinAssetsLoading", AreBinAssetsLoading, LuaNeutral::Nil>,
    {"ReloadEntitiesFromXml", l_ReloadEntitiesFromXml},
    LuaHand<"ReloadEntities", l_ReloadEntities>,
    LuaFn<"ReloadTextureHeaders", ReloadTextureHeaders, LuaNeutral::Nil>,
    LuaFn<"ForceReloadBinAssets", ForceReloadBinAssets, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
