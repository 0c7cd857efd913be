// Resetting a unit's path, the speed derived from its move animation and the step length after a scale change.
#include "Orb/Movement/PathComponent.h"

#include "Orb/World/Entity.h"

#include <algorithm>
#include <climits>

namespace ORB {

void ResetPath(ComponentPath& path)
{
    path.m_uFlags &= ~(nPathDirect | nPathPartial | nPathValid | nPathPending | nPathDone);
    path.m_uFlags |= nPathChanged;
    path.m_ptRequestPos = TAV::ptInvalidPos;
    // Assigning {} would keep the storage.
    std::vector<TAV::Point>().swap(path.m_vDests);
    std::vector<TAV::Point>().swap(path.m_vPath);
    path.m_nMaxRange = 0;
    path.m_nMinRange = 0;
}

int64_t GetMoveAnimDuration(GameObject* pObject, const ComponentPath& path)
{
    const Entity::State* pState =
        pObject->m_pEntity && path.m_nMoveAnim > 0 ? pObject->m_pEntity->GetState(path.m_nMoveAnim) : nullptr;
    if (!pState || pState->m_nDuration == 0)
        return 1000;
    if (pState->m_nSpeed == 0)
        return INT64_MAX;
    return int64_t(pState->m_nDuration) * 100 / pState->m_nSpeed;
}

void UpdateDerivedSpeed(GameObject* pObject, ComponentPath& path)
{
    const int64_t nDuration = GetMoveAnimDuration(pObject, path);
    // Move speeds up to 100000 times step lengths up to 1000000 need 64 bits.
    const int64_t nProduct = int64_t(path.m_nMoveSpeed) * path.m_nStepLen;
    if (nDuration <= 0 || nProduct <= 0) {
        path.m_nSpeed = 0;
        return;
    }
    path.m_nSpeed = int32_t(std::min<int64_t>(nProduct / nDuration, INT_MAX));
}

void RescaleMovement(GameObject* pObject)
{
    ComponentPath* pPath = GetPathRequest(pObject);
    if (!pPath || !pObject->m_pEntity || pPath->m_nMoveAnim <= 0 || !pObject->m_pEntity->GetState(pPath->m_nMoveAnim))
        return;
    pPath->m_nStepLen = int32_t(TAV::Point::Length(pObject->GetStepVector(pPath->m_nMoveAnim, 0, -1, 100)));
    UpdateDerivedSpeed(pObject, *pPath);
    pPath->m_uFlags |= nPathChanged;
}

}  // namespace ORB
