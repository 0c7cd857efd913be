// A current realm over a terrain double for the particle behaviours that ask the ground: heights and water from functions of the world-unit point.
#pragma once

#include "ParticleMotionFixture.h"
#include "support/TerrainDouble.h"

#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

#include <functional>
#include <memory>

namespace TEST {

class ParticleGroundFixture : public ParticleMotionFixture {
protected:
    void SetUp() override
    {
        ParticleMotionFixture::SetUp();
        m_pOldRealm = ORB::g_pRealm;
        ORB::g_pRealm = &m_realm;
        SetGround([](const TAV::Point&) { return 0; });
    }
    void TearDown() override
    {
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        ORB::g_pRealm = m_pOldRealm;
        ParticleMotionFixture::TearDown();
    }
    // Ground and water heights (world units) of the realm's terrain.
    void SetGround(TerrainDouble::HeightFn ground, TerrainDouble::HeightFn water = [](const TAV::Point&) { return 0; })
    {
        m_pTerrain = std::make_unique<TerrainDouble>(100000, 100000, std::move(ground), std::move(water));
        m_realm.m_pTerrain = m_pTerrain.get();
    }

    ORB::Realm m_realm;
    std::unique_ptr<TerrainDouble> m_pTerrain;
    ORB::Realm* m_pOldRealm = nullptr;
};

}  // namespace TEST
