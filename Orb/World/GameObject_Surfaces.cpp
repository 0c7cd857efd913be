// Applying an object's surfaces to the world and the script hash report of it.
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Realm.h"

namespace ORB {

bool NetHashApplySurfaces(GameObject* pObject, int32_t x, int32_t y, uint32_t uMask, const char* szText)
{
    return NetUpdateHash("apply surfaces", pObject, {x, y, int32_t(uMask)}, szText);
}

void GameObject::ApplySurfaces(uint32_t uMask)
{
    if ((m_classFlags & cfSyncObject) && g_bORBUpdateHash && uMask != kSurfTerrain)
        NetHashApplySurfaces(this, m_ptPos.x, m_ptPos.y, uMask, "no");
}

}  // namespace ORB
