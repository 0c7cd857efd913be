// A world for object and map tests: engine object pool, handle pool, a session with a realm and its map, and class records made in code.
#pragma once
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "support/MovementDouble.h"
#include "support/WorldPools.h"

#include <gtest/gtest.h>
#include <memory>

namespace TEST {

class WorldFixture : public ::testing::Test {
protected:
    // A 48000 x 48000 map (10 x 10 slots without a border).
    static constexpr int32_t kMapSize = 48000;

    void SetUp() override
    {
        CreateWorldPools();
        m_pMap = std::make_unique<ORB::CMap>(TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ));
        m_realm.m_pMap = m_pMap.get();
        ORB::g_pRealm = &m_realm;
        ORB::g_pGameSession = &m_session;
        // Objects of earlier tests left the pool without being freed; their cached surfaces
        // would be found for new objects at the same addresses.
        m_realm.m_surfaceCache.Clear();
    }
    void TearDown() override
    {
        m_realm.m_pMap = nullptr;  // the fixture owns the map
        m_pMap.reset();
        DestroyWorld();
        m_realm.m_surfaceCache.Clear();
    }
    // A class record named szName with the live bit and efRoot in its enum default.
    ORB::ClassRecord* MakeClass(const char* szName, uint32_t uClassFlags = 0, uint32_t uEnumFlags = 0,
                                uint32_t uGameFlags = 0)
    {
        ORB::ClassRecord* pClass = RegisterClass(szName, uClassFlags, uEnumFlags);
        pClass->m_uGameFlags = uGameFlags;
        return pClass;
    }
    ORB::GameObject* Make(ORB::ClassRecord* pClass, const TAV::Point& pt)
    {
        return new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
    }

    // The movement slot, installed before the realm is made and removed after it goes.
    MovementDouble m_movement;
    ORB::GameSession m_session;
    ORB::Realm m_realm;
    std::unique_ptr<ORB::CMap> m_pMap;
};

}  // namespace TEST
