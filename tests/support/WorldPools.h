// The engine pools a world of objects needs, and the release of a world: current realm and session, class records, pools and map chunks.
#pragma once
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"

namespace TEST {

inline void CreateWorldPools()
{
    ORB::CreateObjectPool(4096);
    ORB::CreateHandlePool(1000, 1100);
}

// Forgets the current realm and session, then frees the class records, both pools and the map
// chunks.
inline void DestroyWorld()
{
    ORB::g_pRealm = nullptr;
    ORB::g_pGameSession = nullptr;
    ORB::FreeClassRecords();
    ORB::DestroyHandlePool();
    ORB::DestroyObjectPool();
    ORB::DestroyMapChunkPool();
}

}  // namespace TEST
