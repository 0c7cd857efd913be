// What the motion and placement behaviours share: row-vector transforms, world units, uniform draws, the step's seconds, the slots of values kept in both spaces and the current realm's terrain.
#pragma once

#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParScript.h"

#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>

namespace GX::Particles {

// Rotation (and scale) rows only: an offset or a direction.
inline TAV::Vec3f TransformVector(const TAV::Vec3f& v, const TAV::Matrix44& m)
{
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0), v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2)};
}

// With the translation row: a place.
inline TAV::Vec3f TransformPlace(const TAV::Vec3f& v, const TAV::Matrix44& m)
{
    return TransformVector(v, m) + TAV::Vec3f{m(3, 0), m(3, 1), m(3, 2)};
}

// A value a behaviour keeps in both spaces is a pair of slots [local, world]: its own space's
// slot comes from the script, the other is made from it at each update.
// Reads a script point (× 0.01) into the behaviour's own slot (kept when the read fails) and
// copies that slot to the other one.
inline void ReadPointSlots(const Behavior& b, TAV::StrID system, int32_t nBehavior, const char* szParam,
                           TAV::Vec3f slots[2])
{
    const int s = b.IsWorldSpace() ? 1 : 0;
    ReadPointScaled(system, nBehavior, szParam, slots[s]);
    slots[1 - s] = slots[s];
}
// The other slot from the behaviour's own one, as a place or as a vector.
inline void OtherSlotAsPlace(const Behavior& b, TAV::Vec3f slots[2], const TAV::Matrix44& objectToWorld,
                             const TAV::Matrix44& worldToObject)
{
    const int s = b.IsWorldSpace() ? 1 : 0;
    slots[1 - s] = TransformPlace(slots[s], s ? worldToObject : objectToWorld);
}
inline void OtherSlotAsVector(const Behavior& b, TAV::Vec3f slots[2], const TAV::Matrix44& objectToWorld,
                              const TAV::Matrix44& worldToObject)
{
    const int s = b.IsWorldSpace() ? 1 : 0;
    slots[1 - s] = TransformVector(slots[s], s ? worldToObject : objectToWorld);
}

// Metres to the integer world unit the terrain is asked in: trunc(c × 100 + 0.1).
inline int32_t WorldUnit(float c)
{
    return int32_t(c * 100.0f + 0.1f);
}

// a + u × (b − a) with a fresh uniform fraction u.
inline float RandomBetween(float a, float b)
{
    return a + RandomFraction() * (b - a);
}

// The seconds of simulated time one fixed step of the object's system covers (0 without one).
inline float StepSeconds(const ParRenderObj* pObject)
{
    return pObject ? pObject->m_stepSeconds : 0.0f;
}

// The current realm's terrain; null without a realm or while it has no terrain of its own.
inline const ORB::ITerrain* CurrentTerrain()
{
    const ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm || !pRealm->GetTerrain() || pRealm->GetTerrain() == ORB::GetEmptyTerrain())
        return nullptr;
    return pRealm->GetTerrain();
}

}  // namespace GX::Particles
