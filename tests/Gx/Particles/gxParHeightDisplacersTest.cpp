// Tests of the height displacers: world units, the offset range, death over water, the surface source, local particles and the missing terrain.
#include "Gx/Particles/gxParHeightDisplacers.h"

#include "Gx/Particles/gxParSpace.h"
#include "ParticleGroundFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace GX::Particles;
using TAV::Vec3f;

class HeightDisplacerTest : public TEST::ParticleGroundFixture {
protected:
    Behavior* LoadHeight(const char* szClass, const std::string& sExtra = "")
    {
        return Load<Behavior>(std::string("class = '") + szClass + "', bins = 'A'" + sExtra);
    }
};

TEST_F(HeightDisplacerTest, WorldUnitsTruncateAfterATenth)
{
    EXPECT_EQ(WorldUnit(1.2345f), 123);
    EXPECT_EQ(WorldUnit(0.0f), 0);
    EXPECT_EQ(WorldUnit(2.0f), 200);
    // The terrain is asked at the truncated units.
    TAV::Point asked{0, 0, 0};
    SetGround([&asked](const TAV::Point& p) {
        asked = p;
        return 500;
    });
    Behavior* b = LoadHeight("DisplacerTerrainBirth");
    ASSERT_NE(b, nullptr);
    GX::Particle p = Selected({1.2345f, 7.0f, 99.0f});
    p.worldSpace = 1;
    b->BirthRun(&p, 1, 0, nullptr);
    EXPECT_EQ(asked.x, 123);
    EXPECT_EQ(asked.y, 700);
    EXPECT_FLOAT_EQ(p.pos.z, 5.0f);
    EXPECT_FLOAT_EQ(p.pos.x, 1.2345f);
}

TEST_F(HeightDisplacerTest, SourcesAndLifePolicies)
{
    // Ground 10 m; water 12 m where x < 0, else none.
    SetGround([](const TAV::Point&) { return 1000; }, [](const TAV::Point& p) { return p.x < 0 ? 1200 : 0; });
    const struct {
        const char* szClass;
        float fX;
        bool bDiesAtBirth, bDiesAtUpdate;
        float fZ;  // after the update, when alive
    } cases[] = {
        {"DisplacerTerrainBirth", 5.0f, false, false, 10.5f},
        {"DisplacerTerrainBirth", -5.0f, true, true, 0.0f},
        {"DisplacerTerrain", -5.0f, false, true, 0.0f},
        {"DisplacerTerrain", 5.0f, false, false, 10.5f},
        // The surface source floats over deep water; the water source has no dying case.
        {"DisplacerSurface", -5.0f, false, false, 12.5f},
        {"DisplacerSurfaceBirth", 5.0f, false, false, 10.5f},
        {"DisplacerWater", 5.0f, false, false, 0.5f},
        {"DisplacerWaterBirth", -5.0f, false, false, 12.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szClass << " at " << c.fX);
        // range 500 / 500 lifts exactly half a metre.
        Behavior* b = LoadHeight(c.szClass, ", range_min = 500, range_max = 500");
        ASSERT_NE(b, nullptr);
        GX::Particle p = Selected({c.fX, 0.0f, 100.0f});
        p.worldSpace = 1;
        b->BirthRun(&p, 1, 0, nullptr);
        EXPECT_FLOAT_EQ(p.offset, 0.5f);
        EXPECT_EQ(p.lifeTime == -1, c.bDiesAtBirth);
        b->UpdateRun(&p, 1, 0, nullptr);
        EXPECT_EQ(p.lifeTime == -1, c.bDiesAtUpdate);
        if (!c.bDiesAtUpdate) {
            EXPECT_FLOAT_EQ(p.pos.z, c.fZ);
        }
    }
}

TEST_F(HeightDisplacerTest, LocalParticleTakesTheObjectsFrame)
{
    // An object standing 10 m high, 20 m along x, over ground of 12 m there (0 elsewhere).
    SetGround([](const TAV::Point& p) { return p.x >= 2000 && p.x < 2500 ? 1200 : 0; });
    Behavior* b = LoadHeight("DisplacerTerrain", ", range_min = 250, range_max = 250");
    ASSERT_NE(b, nullptr);
    const TAV::Matrix44 toWorld = TAV::Matrix44::Translation(20.0f, 0.0f, 10.0f);
    b->BeginUpdate(nullptr, toWorld, TAV::Matrix44::Identity(), TAV::Matrix44::Identity());
    GX::Particle p = Selected({1.0f, 0.0f, 0.0f});
    b->BirthRun(&p, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(p.pos.z, 0.0f);  // a lifetime displacer waits for the update
    b->UpdateRun(&p, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(p.pos.z, 2.25f);
    EXPECT_FLOAT_EQ(p.pos.x, 1.0f);
}

TEST_F(HeightDisplacerTest, WithoutATerrainNothingHappens)
{
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
    for (const char* szClass : {"DisplacerTerrainBirth", "DisplacerSurface"}) {
        Behavior* b = LoadHeight(szClass);
        ASSERT_NE(b, nullptr);
        GX::Particle p = Selected({1, 2, 3});
        b->BirthRun(&p, 1, 0, nullptr);
        b->UpdateRun(&p, 1, 0, nullptr);
        EXPECT_EQ(p.lifeTime, INT32_MAX) << szClass;
        EXPECT_FLOAT_EQ(p.pos.z, 3.0f) << szClass;
    }
    ORB::g_pRealm = nullptr;
    Behavior* b = LoadHeight("DisplacerTerrainBirth");
    ASSERT_NE(b, nullptr);
    GX::Particle p = Selected({1, 2, 3});
    b->BirthRun(&p, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(p.pos.z, 3.0f);
}

}  // namespace
