// The engine pools a world of objects needs, class records made in code, and the release of a world: current realm and session, class records, pools and map chunks.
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

// The class record named szName, registered under its name, with the class flags and the enum
// flags plus the live bit and efRoot as the defaults of its objects.
inline ORB::ClassRecord* RegisterClass(const char* szName, uint32_t uClassFlags = 0, uint32_t uEnumFlags = 0)
{
    const TAV::StrID name(szName);
    ORB::ClassRecord* pClass = ORB::GetOrCreateClassRecord(name);
    pClass->m_uClassFlags = uClassFlags;
    pClass->m_uEnumFlags = uEnumFlags | ORB::efLive | ORB::efRoot;
    ORB::g_ClassRecords[name] = pClass;
    return pClass;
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
