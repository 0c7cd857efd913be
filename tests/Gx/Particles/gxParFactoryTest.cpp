// Tests of the behaviour factory's full table: every script class name creates its class with its kind, and the result clones into the same class with the class's own fields.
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

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

namespace {

using namespace GX::Particles;

// Sends script class names through CreateBehavior and Clone and checks what comes back. The first
// test compares the exact dynamic type, the kind and two base fields for each name in its table.
// The second sets one field of a class through a cast, clones the object, and then copies a
// behaviour of another class over the clone. Both calls return raw pointers that the caller owns,
// so each result goes straight into a unique_ptr. A name added to the first table also needs the
// count at the end of that test raised.
TEST(ParticleBehaviorFactory, EveryNameCreatesAndClonesItsClass)
{
    struct Row {
        const char* szName;
        // A reference, because type_info cannot be copied; the object that typeid refers to lasts
        // until the program ends.
        const std::type_info& type;
        // Compared for equality, so an extra flag fails as well as a missing one. The values are
        // sums of bits: Colorize, which acts at birth and on update, has 4 + 8 = 12,
        // FaceAlongMovement, which marks particles only at birth, has 4, and FaceAlongConstDir has
        // 0.
        uint32_t uKind;
    };
    // The script name cannot be derived from the class name: "ParticleBehaviorGravityWind" makes a
    // Gravity, while "ParticleBehaviorWind" makes a Wind.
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
        // The set drops repeats, so a row copied without changing its name leaves the size below
        // 38.
        names.insert(r.szName);
        std::unique_ptr<Behavior> p(CreateBehavior(r.szName));
        // ASSERT rather than EXPECT, since the lines below dereference the pointer.
        ASSERT_NE(p, nullptr) << r.szName;
        // typeid on a reference to a polymorphic object gives its dynamic type; on the pointer
        // itself it would give only the static pointer type.
        const Behavior& created = *p;
        EXPECT_EQ(typeid(created), r.type) << r.szName;
        EXPECT_EQ(p->m_kind, r.uKind) << r.szName;
        // Changed after creation, so that the clone has to take its values from this object and
        // not from a newly constructed one.
        p->m_bins = 6;
        p->m_probability = 40;
        std::unique_ptr<Behavior> pClone(p->Clone());
        ASSERT_NE(pClone, nullptr) << r.szName;
        const Behavior& clone = *pClone;
        // A class that merely inherited Clone from a parent would come back as the parent and fail
        // here.
        EXPECT_EQ(typeid(clone), r.type) << r.szName;
        EXPECT_EQ(pClone->m_kind, r.uKind) << r.szName;
        EXPECT_EQ(pClone->m_bins, 6u) << r.szName;
        EXPECT_EQ(pClone->m_probability, 40) << r.szName;
    }
    EXPECT_EQ(names.size(), 38u) << "38 distinct names";
}

// A clone carries the fields of its class, settings and derived state alike, with the base
// fields; a source of another class gives the base fields and leaves the class's own.
TEST(ParticleBehaviorFactory, ClonesCarryTheirClassFields)
{
    struct Row {
        const char* szName;
        // Both functions cast down with static_cast, which checks nothing at run time. The class
        // in the casts must be the one that the row's name creates, or the access is undefined.
        std::function<void(Behavior&)> fnSet;
        std::function<bool(const Behavior&)> fnHas;
    };
    // The rows mix script settings, such as m_type and m_addBins, with values that change or are
    // computed while running, such as m_counter and m_steps. Tornado and Gravity use a late array
    // element, so copying only the first one would show. Comparing floats with == is right here,
    // because a copy keeps the exact value.
    const Row rows[] = {
        {"ParticleBehaviorColorize",
         [](Behavior& b) { static_cast<Colorize&>(b).m_type = ColorizeType::ThroughMid; },
         [](const Behavior& b) { return static_cast<const Colorize&>(b).m_type == ColorizeType::ThroughMid; }},
        {"ParticleBehaviorPickFrame", [](Behavior& b) { static_cast<TexturePickFrame&>(b).m_counter = 17; },
         [](const Behavior& b) { return static_cast<const TexturePickFrame&>(b).m_counter == 17; }},
        {"ParticleBehaviorGravityWind", [](Behavior& b) { static_cast<Gravity&>(b).m_accelVec[1] = {0.0f, 0.0f, -9.8f}; },
         [](const Behavior& b) { return static_cast<const Gravity&>(b).m_accelVec[1].z == -9.8f; }},
        {"ParticleBehaviorTornado", [](Behavior& b) { static_cast<Tornado&>(b).m_steps[Tornado::kSteps - 1](3, 1) = 2.5f; },
         [](const Behavior& b) { return static_cast<const Tornado&>(b).m_steps[Tornado::kSteps - 1](3, 1) == 2.5f; }},
        {"ParticleBehaviorResize", [](Behavior& b) { static_cast<Resize&>(b).m_axes[1].m_distance = 3.0f; },
         [](const Behavior& b) { return static_cast<const Resize&>(b).m_axes[1].m_distance == 3.0f; }},
        {"DisplacerLine", [](Behavior& b) { static_cast<DisplacerLine&>(b).m_previousSweep = 0.25f; },
         [](const Behavior& b) { return static_cast<const DisplacerLine&>(b).m_previousSweep == 0.25f; }},
        {"DisplacerSurface", [](Behavior& b) { static_cast<DisplacerSurface&>(b).m_rangeMax = 4.0f; },
         [](const Behavior& b) { return static_cast<const DisplacerSurface&>(b).m_rangeMax == 4.0f; }},
        {"ParticleBehaviorRandomSpeedSpray", [](Behavior& b) { static_cast<RandomSpeedSpray&>(b).m_rotation(0, 2) = 0.5f; },
         [](const Behavior& b) { return static_cast<const RandomSpeedSpray&>(b).m_rotation(0, 2) == 0.5f; }},
        {"Rename", [](Behavior& b) { static_cast<Rename&>(b).m_addBins = 8; },
         [](const Behavior& b) { return static_cast<const Rename&>(b).m_addBins == 8u; }},
        {"DisplacerPolyLine",
         [](Behavior& b) {
             static_cast<DisplacerPolyLine&>(b).m_points = {{{1.0f, 2.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, 0.0f}};
         },
         [](const Behavior& b) {
             const auto& d = static_cast<const DisplacerPolyLine&>(b);
             // The size is tested first, so a clone that lost its points gives false instead of
             // reading an element that does not exist.
             return d.m_points.size() == 1 && d.m_points[0].m_local.y == 2.0f;
         }},
        {"ParticleEmitter", [](Behavior& b) { static_cast<PlainEmitter&>(b).m_lifetimeMax.m_value = 900; },
         [](const Behavior& b) { return static_cast<const PlainEmitter&>(b).m_lifetimeMax.m_value == 900; }},
    };
    for (const Row& r : rows) {
        std::unique_ptr<Behavior> p(CreateBehavior(r.szName));
        ASSERT_NE(p, nullptr) << r.szName;
        p->m_bins = 6;
        // Set before cloning, together with m_bins, so one clone shows that both the class's part
        // and the base part were copied.
        r.fnSet(*p);
        std::unique_ptr<Behavior> pClone(p->Clone());
        ASSERT_NE(pClone, nullptr) << r.szName;
        EXPECT_TRUE(r.fnHas(*pClone)) << r.szName;
        EXPECT_EQ(pClone->m_bins, 6u) << r.szName;

        // No row uses FaceMovement, so the source is of a different class each time.
        std::unique_ptr<Behavior> pOther(CreateBehavior("FaceMovement"));
        pOther->m_bins = 3;
        // The source has none of the clone's own fields, so only the base part can be taken:
        // m_bins goes from 6 to 3 while fnHas must still hold. Reading the class's fields from the
        // source without checking its type would read memory that is not such an object.
        pClone->CopyFrom(*pOther);
        EXPECT_TRUE(r.fnHas(*pClone)) << r.szName;
        EXPECT_EQ(pClone->m_bins, 3u) << r.szName;
    }
}

}  // namespace
