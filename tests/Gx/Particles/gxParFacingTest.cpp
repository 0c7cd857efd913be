// Tests of the orientation behaviours: the facing each gives, the orientation flags, and the emitter-wide facing written into render settings.
#include "Gx/Particles/gxParFacing.h"

#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxPlainEmitter.h"
#include "Gx/Render/gxRenderFrame.h"
#include "ParticleLooksFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace GX::Particles;

// Checks two ways in which a facing reaches the renderer. The behaviours that act on particles go
// through Build and then Birth or Update, and the tests read the particle's facing vector and the
// bits of its facingMode. FaceAlongConstDir is tested without particles: its Link writes a
// direction and a flag into the render settings of the emitters whose bins overlap its own. Those
// emitters therefore have to be in the definition before Link runs.
class ParFacingTest : public TEST::ParticleLooksFixture {};

void ExpectVec(const TAV::Vec3f& v, float x, float y, float z, const char* szWhat)
{
    EXPECT_NEAR(v.x, x, 1e-4f) << szWhat;
    EXPECT_NEAR(v.y, y, 1e-4f) << szWhat;
    EXPECT_NEAR(v.z, z, 1e-4f) << szWhat;
}

TEST_F(ParFacingTest, MovementAndFixedDirectionsSetTheFacingAndBitZero)
{
    struct Case {
        const char* szName;
        Behavior* pBehavior;
        TAV::Vec3f vel;
        TAV::Vec3f expected;
    };
    auto* pDirection = new FaceDirection();
    pDirection->m_direction = {0.0f, 3.0f, 4.0f};
    auto* pZeroDirection = new FaceDirection();
    // Directions come out at unit length: (0, 3, 4) has length 5 and gives (0, 0.6, 0.8). A zero
    // velocity or direction has no unit vector and must give a zero facing, not NaN.
    const Case cases[] = {
        {"movement at rest", new FaceMovement(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"movement", new FaceMovement(), {0.0f, -2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
        {"direction", pDirection, {}, {0.0f, 0.6f, 0.8f}},
        {"zero direction", pZeroDirection, {}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        m_def.ClearBehaviors();
        Build(c.pBehavior);
        GX::Particle p = Fresh(10, 100);
        p.vel = c.vel;
        // Bit 1 is set beforehand to show that the update adds bit 0 and keeps the rest: 2 | 1 =
        // 3. That holds for the zero facings too.
        p.facingMode = 2;
        Update(p);
        ExpectVec(p.facing, c.expected.x, c.expected.y, c.expected.z, c.szName);
        EXPECT_EQ(p.facingMode, 3) << c.szName;
    }
}

TEST_F(ParFacingTest, FacePointMovesParticlesOfTheOtherSpaceByTheObjectsPlace)
{
    auto* pBehavior = new FacePoint();
    pBehavior->m_center = {0.0f, 0.0f, 5.0f};
    Build(pBehavior);
    // The object has a transform per frame slot, so the test moves the one that the current
    // prepare slot selects.
    m_pObject->m_Transforms[GX::g_RenderFrame.m_nPrepareSlot & 1].m_Translation[0] = 100.0f;
    // A local behaviour: a world-space particle at the object's place is 5 m below the centre; a
    // local one at the origin too.
    GX::Particle world = Fresh(0, 100);
    world.worldSpace = 1;
    world.pos = {100.0f, 0.0f, 0.0f};
    GX::Particle local = Fresh(0, 100);
    Update(world);
    Update(local);
    ExpectVec(world.facing, 0.0f, 0.0f, 1.0f, "world particle");
    ExpectVec(local.facing, 0.0f, 0.0f, 1.0f, "local particle");
    EXPECT_EQ(world.facingMode, 1);
    // A world-space behaviour takes a local particle to the world first: from (100, 0, 0) toward
    // the centre (0, 0, 5) in world space.
    m_pBehavior->m_kind |= kKindWorldSpace;
    // A fresh particle, since the first update already wrote a facing. From (100, 0, 0) the centre
    // lies along (-100, 0, 5), whose unit x is about -0.9988.
    local = Fresh(0, 100);
    Update(local);
    EXPECT_LT(local.facing.x, -0.99f);
}

TEST_F(ParFacingTest, AlongMovementMarksOnlyNewSelectedParticles)
{
    Build(new FaceAlongMovement());
    GX::Particle p = Fresh(0, 100);
    GX::Particle other = Fresh(0, 100);
    other.bins = 2;
    Birth(p);
    Birth(other);
    EXPECT_EQ(p.facingMode, 2);
    EXPECT_EQ(other.facingMode, 0);
    // Nothing per update: the flag is never cleared either.
    Update(p);
    EXPECT_EQ(p.facingMode, 2);
}

TEST_F(ParFacingTest, ConstDirEditsTheMatchingEmittersAndKeepsTheirGroups)
{
    GX::ParticleSystemDef def;
    PlainEmitter* emitters[3];
    const uint32_t bins[3] = {1, 2, 4};
    // Different textures keep the three emitters in separate render groups, numbered 0 to 2 in the
    // order they were added.
    const char* textures[3] = {"a.tga", "b.tga", "c.tga"};
    for (int i = 0; i < 3; ++i) {
        emitters[i] = new PlainEmitter();
        emitters[i]->m_bins = bins[i];
        EmitterRenderSettings s = *emitters[i]->GetRenderSettings();
        s.m_texture = TAV::StrID(textures[i]);
        emitters[i]->SetRenderSettings(s);
        def.AddBehavior(emitters[i]);
    }
    auto* pFace = new FaceAlongConstDir();
    // Bins 3 is 1 | 2, so it overlaps the first two emitters and not the third, whose bins are 4.
    pFace->m_bins = 3;
    pFace->m_direction = {0.0f, 0.0f, 2.0f};
    def.AddBehavior(pFace);
    // Initialize comes before the links, because the direction of length 2 has to appear in the
    // settings as a unit vector, with z equal to 1.
    pFace->Initialize();
    // Groups are assigned before linking changes the settings; the loop below checks that linking
    // leaves the numbers alone.
    def.AssignRenderGroups();
    for (const auto& b : def.m_behaviors)
        b->Link(def);
    for (int i = 0; i < 3; ++i) {
        const EmitterRenderSettings* s = emitters[i]->GetRenderSettings();
        const bool bMatched = i < 2;
        EXPECT_EQ((s->m_flags & kRenderFaceConstDir) != 0, bMatched) << i;
        EXPECT_EQ(s->m_constDir[2], bMatched ? 1.0f : 0.0f) << i;
        EXPECT_EQ(emitters[i]->m_renderGroup, i) << i;
    }
    // A render object's copy links again and keeps the same.
    auto o = Make(def);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o->m_behaviors[size_t(i)]->m_renderGroup, i);
        EXPECT_EQ(o->m_behaviors[size_t(i)]->GetRenderSettings()->m_constDir[2], i < 2 ? 1.0f : 0.0f);
    }
}

TEST_F(ParFacingTest, ConstDirMatchingNoEmitterChangesNothing)
{
    GX::ParticleSystemDef def;
    auto* pEmitter = new PlainEmitter();
    pEmitter->m_bins = 1;
    def.AddBehavior(pEmitter);
    auto* pFace = new FaceAlongConstDir();
    pFace->m_bins = 2;
    pFace->m_direction = {1.0f, 0.0f, 0.0f};
    def.AddBehavior(pFace);
    // Bins 2 and 1 share no bit, so the emitter's settings must still equal default ones. The
    // direction is already of unit length, and the test links without Initialize.
    pFace->Link(def);
    EXPECT_TRUE(pEmitter->GetRenderSettings()->Equals(EmitterRenderSettings{}));
}

}  // namespace
