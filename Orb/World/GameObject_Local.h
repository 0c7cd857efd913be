// What the object's transition, visual-position and spot files share: the attach-walk depth guard and parent access.
#pragma once

#include "Orb/World/GameObject.h"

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

inline bool IsInvalidPos(const TAV::Point& pt)
{
    return pt.x == TAV::ptInvalidPos.x || pt.y == TAV::ptInvalidPos.y || pt.z == TAV::ptInvalidPos.z;
}

}  // namespace ORB
