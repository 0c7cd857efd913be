// Applying an object's surfaces to the world and the script hash report of it.
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"

extern "C" {
#include "lua.h"
}

namespace ORB {

bool NetHashApplySurfaces(GameObject* pObject, int32_t x, int32_t y, uint32_t uMask, const char* szText)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return false;
    const int nTop = lua_gettop(L);
    LuaPrepareCall(nullptr, L, "NetUpdateHash");
    lua_pushstring(L, "apply surfaces");
    LuaPushObject(L, pObject);
    lua_pushinteger(L, x);
    lua_pushinteger(L, y);
    lua_pushinteger(L, int32_t(uMask));
    lua_pushstring(L, szText);
    const bool bOk = LuaCall(6, L, "NetUpdateHash", 1) == 0;
    lua_settop(L, nTop);
    return bOk;
}

void GameObject::ApplySurfaces(uint32_t uMask)
{
    if ((m_classFlags & cfSyncObject) && g_bORBUpdateHash && uMask != kSurfTerrain)
        NetHashApplySurfaces(this, m_ptPos.x, m_ptPos.y, uMask, "no");
}

}  // namespace ORB
