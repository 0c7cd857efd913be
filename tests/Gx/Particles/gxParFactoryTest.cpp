// Tests of the behaviour factory's full table: every script class name creates its class with its kind, and the result clones into the same class.
#include "Gx/Particles/gxParBehavior.h"
#include "Gx/Particles/gxParColorFrames.h"
#include "Gx/Particles/gxParFacing.h"
#include "Gx/Particles/gxParForces.h"
#include "Gx/Particles/gxParGround.h"
#include "Gx/Particles/gxParHeightDisplacers.h"
#include "Gx/Particles/gxParShapeDisplacers.h"
#include "Gx/Particles/gxParSizeSpinFade.h"
#include "Gx/Particles/gxParSpray.h"
#include "Gx/Particles/gxPlainEmitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <typeinfo>

namespace {

using namespace GX::Particles;

TEST(ParticleBehaviorFactory, EveryNameCreatesAndClonesItsClass)
{
    struct Row {
        const char* szName;
        const std::type_info& type;
        uint32_t uKind;
    };
    const Row rows[] = {
        {"ParticleEmitter", typeid(PlainEmitter), 2},
        {"Emanate", typeid(Emanate), 4},
        {"Rename", typeid(Rename), 8},
        {"DisplacerCircle", typeid(DisplacerCircle), 4},
        {"DisplacerCircleRegular", typeid(DisplacerCircleRegular), 4},
        {"DisplacerLine", typeid(DisplacerLine), 4},
        {"DisplacerLineRegular", typeid(DisplacerLineRegular), 4},
        {"DisplacerPolyLine", typeid(DisplacerPolyLine), 4},
        {"DisplacerSphere", typeid(DisplacerSphere), 4},
        {"DisplacerTerrainBirth", typeid(DisplacerTerrainBirth), 4},
        {"DisplacerWaterBirth", typeid(DisplacerWaterBirth), 4},
        {"DisplacerSurfaceBirth", typeid(DisplacerSurfaceBirth), 4},
        {"DisplacerTerrain", typeid(DisplacerTerrain), 12},
        {"DisplacerWater", typeid(DisplacerWater), 12},
        {"DisplacerSurface", typeid(DisplacerSurface), 12},
        {"TerrainGradientVelocity", typeid(TerrainGradientVelocity), 8},
        {"Oscillate", typeid(Oscillate), 12},
        {"ParticleBehaviorGravityWind", typeid(Gravity), 20},
        {"ParticleBehaviorRandomSpeedSphere", typeid(RandomSpeed), 4},
        {"ParticleBehaviorRandomSpeedSpray", typeid(RandomSpeedSpray), 4},
        {"ParticleBehaviorGravityWell", typeid(GravityWell), 20},
        {"ParticleBehaviorFriction", typeid(Friction), 16},
        {"ParticleBehaviorTornado", typeid(Tornado), 16},
        {"ParticleBehaviorWind", typeid(Wind), 16},
        {"ParticleBehaviorSurfaceCollision", typeid(SurfaceCollision), 16},
        {"FaceMovement", typeid(FaceMovement), 8},
        {"FacePoint", typeid(FacePoint), 8},
        {"FaceTerrain", typeid(FaceTerrain), 8},
        {"FaceDirection", typeid(FaceDirection), 8},
        {"FaceAlongConstDir", typeid(FaceAlongConstDir), 0},
        {"FaceAlongMovement", typeid(FaceAlongMovement), 4},
        {"ParticleBehaviorResize", typeid(Resize), 12},
        {"ParticleBehaviorColorize", typeid(Colorize), 12},
        {"ParticleBehaviorDissolve", typeid(Dissolve), 12},
        {"ParticleBehaviorFadeInOut", typeid(FadeInOut), 8},
        {"ParticleBehaviorRotate", typeid(Rotate), 20},
        {"ParticleBehaviorPickFrame", typeid(TexturePickFrame), 4},
        {"ParticleBehaviorAnimate", typeid(TextureAnimate), 8},
    };
    std::set<std::string> names;
    for (const Row& r : rows) {
        names.insert(r.szName);
        std::unique_ptr<Behavior> p(CreateBehavior(r.szName));
        ASSERT_NE(p, nullptr) << r.szName;
        const Behavior& created = *p;
        EXPECT_EQ(typeid(created), r.type) << r.szName;
        EXPECT_EQ(p->m_kind, r.uKind) << r.szName;
        p->m_bins = 6;
        p->m_probability = 40;
        std::unique_ptr<Behavior> pClone(p->Clone());
        ASSERT_NE(pClone, nullptr) << r.szName;
        const Behavior& clone = *pClone;
        EXPECT_EQ(typeid(clone), r.type) << r.szName;
        EXPECT_EQ(pClone->m_kind, r.uKind) << r.szName;
        EXPECT_EQ(pClone->m_bins, 6u) << r.szName;
        EXPECT_EQ(pClone->m_probability, 40) << r.szName;
    }
    EXPECT_EQ(names.size(), 38u) << "38 distinct names";
}

}  // namespace
