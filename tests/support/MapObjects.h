// Every object of the current realm's map, and taking them all out of the world, for tests and fuzz targets that rebuild a map.
#pragma once

#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"

#include <vector>

namespace TEST {

// The live objects of the current map, positioned ones first, then those without a position.
inline std::vector<ORB::GameObject*> AllMapObjects()
{
    std::vector<ORB::GameObject*> out;
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (pRealm && pRealm->m_pMap) {
        pRealm->m_pMap->CollectAll(out, 0, 0xFFFFFFFF);
        pRealm->m_pMap->CollectWithoutPos(out, 0, 0xFFFFFFFF);
    }
    return out;
}

// Destroys every live object of the map (children go with their parents) and lets the map free
// them.
inline void DestroyAllMapObjects(lua_State* L)
{
    for (ORB::GameObject* p : AllMapObjects())
        if (p->IsLive())
            p->Destroy(true, L);
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        for (int i = 0; i < 4 && pRealm->m_pMap; ++i)
            pRealm->m_pMap->FlushGarbage();
}

}  // namespace TEST
