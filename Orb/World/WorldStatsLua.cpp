// Script functions reporting on and tidying the current realm's map.
#include "Orb/World/WorldStatsLua.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "lauxlib.h"
#include "lua.h"

#include <string>

namespace ORB {

namespace {

// Publishes three Lua globals through one registration table. The object report is independent of
// any realm, while the two map functions fetch the map anew through this helper on each call, so
// no map pointer outlives a realm change. The helper gives null without a realm.
IMap* CurrentRealmMap()
{
    const Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

}  // namespace

int l_GameObjectStats(lua_State* L)
{
    const std::string s = ReportGameObjectStats();
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

// Without a map there is no report: nil.
int l_MapObjectStats(lua_State* L)
{
    // A dynamic_cast of null yields null, so the one test below covers no realm, no map and a map
    // that is not a CMap.
    const CMap* pMap = dynamic_cast<const CMap*>(CurrentRealmMap());
    if (!pMap)
        return 0;
    const std::string s = pMap->ReportUsage();
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

int l_MapCollectGC(lua_State*)
{
    if (IMap* pMap = CurrentRealmMap())
        pMap->FlushGarbage();
    return 0;
}

namespace {

const luaL_Reg s_WorldStatsLib[] = {
    {"GameObjectStats", l_GameObjectStats},
    {"MapObjectStats", l_MapObjectStats},
    {"MapCollectGC", l_MapCollectGC},
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterWorldStatsFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, s_WorldStatsLib);
}

}  // namespace ORB
