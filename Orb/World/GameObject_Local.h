// What the object's transition, visual-position and spot files share: the attach-walk depth guard and parent access.
#pragma once

#include "Orb/World/GameObject.h"
#include "Tav/Core/crRotation.h"

#include <cassert>

namespace ORB {

class IMap;

// Attach walks assume no cycle (attaching and loading refuse them); a debug build asserts a
// depth bound so a cycle that slipped through fails loudly instead of recursing forever.
class AttachWalkGuard {
public:
    AttachWalkGuard() { assert(++Depth() < 256 && "attach cycle"); }
    ~AttachWalkGuard() { --Depth(); }
    AttachWalkGuard(const AttachWalkGuard&) = delete;
    AttachWalkGuard& operator=(const AttachWalkGuard&) = delete;

private:
    static int& Depth()
    {
        thread_local int nDepth = 0;
        return nDepth;
    }
};

// The attach parent, null without the attach block or a parent.
inline GameObject* AttachParentOf(GameObject* pObject)
{
    const ComponentAttach* pAttach = pObject->GetComponentAttach();
    return pAttach ? pAttach->m_pParent : nullptr;
}

// The current realm's map, null without a realm.
IMap* CurrentRealmMap();

// 16-bit fixed-point rotations: an axis of length 4096 and an angle in arc-minutes.
inline TAV::Rotation16 Rot16(const TAV::Point& axis, int32_t nAngle)
{
    return TAV::Rotation16{int16_t(axis.x), int16_t(axis.y), int16_t(axis.z), int16_t(nAngle)};
}

// a applied after b.
inline TAV::Rotation16 Compose(const TAV::Rotation16& a, const TAV::Rotation16& b)
{
    TAV::Rotation16 out;
    TAV::ComposeRotation16(a, b, out);
    return out;
}

// p turned about the axis by the angle.
inline TAV::Point RotatePoint(const TAV::Point& axis, int32_t nAngle, const TAV::Point& p)
{
    TAV::Point out;
    TAV::RotateAxisAngle(axis, nAngle, p, out);
    return out;
}

// A local point times the scale percentage (truncating); an unset z counts as 0.
inline TAV::Point ScaleLocal(const TAV::Point& p, int64_t nScale)
{
    return TAV::Point(int32_t(p.x * nScale / 100), int32_t(p.y * nScale / 100),
                      p.z == TAV::nInvalidZ ? 0 : int32_t(p.z * nScale / 100));
}

inline bool IsInvalidPos(const TAV::Point& pt)
{
    return pt.x == TAV::ptInvalidPos.x || pt.y == TAV::ptInvalidPos.y || pt.z == TAV::ptInvalidPos.z;
}

}  // namespace ORB
