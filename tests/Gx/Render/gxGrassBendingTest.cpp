// Tests of the pass-effect lookups, grass bending (trail, decay, radius, the last registration winning) and the grass instances' packed positions.
#include "Gx/Render/gxGrassBending.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Gx/Assets/gxMeshShader.h"
#include "Gx/Render/gxSettings.h"
#include "support/WorldFixture.h"

namespace {

// Benders without entities: their radius stays.
class gxGrassBending : public TEST::WorldFixture {
protected:
    // The base fixture goes first because the class and the objects are made in its world. The
    // benders serve as identities: the tests pass positions separately, so where the objects stand
    // does not matter.
    void SetUp() override
    {
        WorldFixture::SetUp();
        GX::ResetGrassBending();
        ORB::ClassRecord* pClass = MakeClass("Bender");
        for (ORB::GameObject*& p : m_apBenders)
            p = Make(pClass, TAV::Point(1000, 1000, 0));
    }
    // The bending state keeps a pointer to its last bender, so it is reset before the world goes
    // away. The two settings are global and are put back for later tests; the decay expected below
    // relies on 2400.
    void TearDown() override
    {
        GX::ResetGrassBending();
        GX::g_nGrassMaxBentTrail.Set(3);
        GX::g_nGrassBendingDecayRate.Set(2400);
        WorldFixture::TearDown();
    }
    const ORB::GameObject* Bender(int i) const { return m_apBenders[i]; }
    ORB::GameObject* m_apBenders[3] = {};
};

}  // namespace

TEST(gxPassEffects, MaterialKindsAndPasses)
{
    GX::RegisterMaterialKinds();
    struct Case {
        const char* szKind;
        int32_t nPass;
        const char* szEffect;
    };
    // An empty name means that the kind has no effect for that pass.
    const Case cases[] = {
        {"mesh-phong", 3, "DL_MeshShadow.fx"}, {"mesh-phong", 0, "MeshShader.fx"}, {"road", 2, "DL_Mesh.fx"},
        {"water-object", 1, ""},               {"cable", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szKind << " " << c.nPass);
        EXPECT_STREQ(GX::GetPassEffectName(TAV::StrID(c.szKind), c.nPass).c_str(), c.szEffect);
    }
}

TEST_F(gxGrassBending, TrailFollowsTheBenderAndDecays)
{
    const float a[3] = {1.0f, 1.0f, 0.0f};
    const float b[3] = {2.0f, 1.0f, 0.0f};
    GX::RegisterGrassBender(Bender(0), a, 0);
    GX::DecayGrassBending(0);
    EXPECT_FLOAT_EQ(GX::GetGrassBender().m_fTrailLength, 0.0f);
    GX::RegisterGrassBender(Bender(0), b, 0);
    GX::GrassBenderState s = GX::GetGrassBender();
    // The move from (1, 1) to (2, 1) leaves a trail of length 1 whose direction points back to
    // where the bender came from.
    EXPECT_FLOAT_EQ(s.m_fTrailLength, 1.0f);
    EXPECT_FLOAT_EQ(s.m_afTrailDirection[0], -1.0f);
    EXPECT_FLOAT_EQ(s.m_afPosition[0], 2.0f);
    // Standing still keeps the state; the trail shrinks 2.4 units a second.
    GX::RegisterGrassBender(Bender(0), b, 250);
    GX::DecayGrassBending(250);
    // A rate of 2400 takes 2.4 * 0.25 = 0.6 off in 250 ms, leaving 0.4 of the trail of 1.
    EXPECT_NEAR(GX::GetGrassBender().m_fTrailLength, 0.4f, 1e-5f);
    GX::DecayGrassBending(500);
    // Another 0.6 would give -0.2; the length stops at zero.
    EXPECT_FLOAT_EQ(GX::GetGrassBender().m_fTrailLength, 0.0f);
}

TEST_F(gxGrassBending, FastBendersGetTheLongestTrail)
{
    GX::g_nGrassMaxBentTrail.Set(3);
    const float a[3] = {0.0f, 0.0f, 0.0f};
    const float far[3] = {0.0f, 40.0f, 0.0f};
    GX::RegisterGrassBender(Bender(0), a, 0);
    // A different bender takes over, and the trail still starts from the last registered position:
    // 40 units away, cut to the maximum of 3, with a direction of unit length.
    GX::RegisterGrassBender(Bender(1), far, 16);
    const GX::GrassBenderState s = GX::GetGrassBender();
    EXPECT_FLOAT_EQ(s.m_fTrailLength, 3.0f);
    EXPECT_FLOAT_EQ(s.m_afTrailDirection[1], -1.0f);
    EXPECT_EQ(s.m_pBender, Bender(1));
}

TEST_F(gxGrassBending, ConcurrentRegistrationsStayWhole)
{
    // Every writer moves along its own axis; a torn update would mix two of them.
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([this, w] {
            for (int i = 1; i <= 2000; ++i) {
                float p[3] = {0.0f, 0.0f, 0.0f};
                p[w] = float(i);
                GX::RegisterGrassBender(Bender(w), p, i);
            }
        });
    // Decay runs against the writers because it changes the same state.
    threads.emplace_back([] {
        for (int i = 0; i < 2000; ++i)
            GX::DecayGrassBending(i);
    });
    for (std::thread& t : threads)
        t.join();
    const GX::GrassBenderState s = GX::GetGrassBender();
    // Any of the three writers may finish last, so the axis to check is taken from the bender in
    // the state.
    const int w = s.m_pBender == Bender(0) ? 0 : s.m_pBender == Bender(1) ? 1 : 2;
    // The last registration overall is also the last one of its thread, so its own axis must read
    // 2000 and the other two 0.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(s.m_afPosition[k], k == w ? 2000.0f : 0.0f) << k;
}

TEST(gxGrassPosition, PackedCoordinates)
{
    struct Case {
        uint8_t b;
        float f;
    };
    const Case cases[] = {{0, 0.0f}, {1, 0.18f}, {128, 24.08f}, {255, 47.98f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(GX::DecodeGrassCoordinate(c.b), c.f) << int(c.b);
    // Distinct bytes show which one feeds which axis: x comes from byte 2 (255) and y from byte 1
    // (1), while bytes 0 and 3 play no part.
    const uint8_t record[4] = {9, 1, 255, 7};
    float x = 0, y = 0;
    GX::DecodeGrassPosition(record, x, y);
    EXPECT_FLOAT_EQ(x, 47.98f);
    EXPECT_FLOAT_EQ(y, 0.18f);
}
