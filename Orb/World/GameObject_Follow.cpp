// Attached children following their parent: placing them after the parent's transform changed, and finding their spots again after its entity or state changed.
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject_Local.h"

#include <vector>

namespace ORB {

namespace {

// Keeps attached children in step with their parent. MoveAttachedChildren works out each child's
// place and resolved rotation from the parent's transform and the spot, then calls the child's
// SetPos, which passes the move on to that child's own children. ReassignAttachSpots moves
// nothing: it only picks new spot indexes and bone modes when the entity or state changes.
void StoreResolved(ComponentAttach* pAttach, const TAV::Rotation16& r)
{
    pAttach->m_ResolvedAxis[0] = r.x;
    pAttach->m_ResolvedAxis[1] = r.y;
    pAttach->m_ResolvedAxis[2] = r.z;
    pAttach->m_nResolvedAngle = r.angle;
}

TAV::Rotation16 OwnRotationAt(const GameObject* pChild, int32_t nTime)
{
    return Rot16(pChild->GetInterpolatedAxis(nTime), pChild->GetInterpolatedAngle(nTime));
}

}  // namespace

void GameObject::MoveAttachedChildren(int32_t nTime, const TAV::Point& pos, int32_t nAngle, const TAV::Point& axis)
{
    ComponentAttach* pAttach = GetComponentAttach();
    if (!pAttach || !pAttach->m_pFirstChild)
        return;
    const int32_t nEnd = GetTransitionsEnd();
    // Children get what is left of the parent's transitions: with an end of 1500 and nTime 1200
    // they move for 300 ms. An end of 0 means nothing runs, so they are placed at once.
    const int32_t nDuration = nEnd != 0 ? nEnd - nTime : 0;
    const TAV::Rotation16 parent = Rot16(axis, nAngle);
    const int64_t nScale = GetEffectiveScale();
    const bool bMirrored = IsMirrored();
    AttachWalkGuard guard;
    for (GameObject* pChild = pAttach->m_pFirstChild; pChild;) {
        ComponentAttach* pChildAttach = pChild->GetComponentAttach();
        // The child's own move may not unlink it, but read the link first all the same.
        GameObject* pNext = pChildAttach->m_pNextSibling;
        const bool bLocked = (pChild->m_gameFlags & gofLockedOrientation) != 0;
        const int32_t nSpot = pChildAttach->m_nSpot;
        // A child on a bone spot takes the parent's own position and rotation; the spot's offset
        // and turn are not added here.
        if (pChild->m_gameFlags & gofBoneSpot) {
            pChild->SetPos(pos, nTime, nDuration);
            if (!bLocked)
                StoreResolved(pChildAttach, Compose(parent, OwnRotationAt(pChild, nTime)));
        } else {
            TAV::Point local = m_pEntity ? m_pEntity->GetAttachPos(nSpot) : TAV::Point(0, 0, 0);
            // Mirroring flips the spot sideways before scaling and turning, so y 40 becomes -40.
            if (bMirrored)
                local.y = -local.y;
            const TAV::Point turned = RotatePoint(axis, nAngle, ScaleLocal(local, nScale));
            // An unset parent z is handed on as unset; adding the offset to the marker would turn
            // it into a false height.
            TAV::Point world(pos.x + turned.x, pos.y + turned.y,
                             pos.z == TAV::nInvalidZ ? TAV::nInvalidZ : pos.z + turned.z);
            // A child that stays on the ground follows in x and y only and keeps its own z.
            if (pChild->m_gameFlags & gofOnGround)
                world.z = pChild->m_ptPos == TAV::ptInvalidPos ? TAV::nInvalidZ : pChild->m_ptPos.z;
            if (!bLocked) {
                TAV::Rotation16 r = parent;
                if (m_pEntity)
                    r = Compose(r, Rot16(m_pEntity->GetAttachAxis(nSpot), m_pEntity->GetAttachAngle(nSpot)));
                // Compose applies its second argument first, so the child's own turn comes first,
                // then the spot's, then the parent's.
                StoreResolved(pChildAttach, Compose(r, OwnRotationAt(pChild, GetTime())));
            }
            pChild->SetPos(world, nTime, nDuration);
            pChildAttach->m_tResolved = nTime - 1;
        }
        pChild = pNext;
    }
}

void GameObject::ReassignAttachSpots(int nState, Entity* pNew, Entity* pOld)
{
    ComponentAttach* pAttach = GetComponentAttach();
    if (!pAttach || !pAttach->m_pFirstChild)
        return;
    AttachWalkGuard guard;
    if (!pNew) {
        for (GameObject* pChild = pAttach->m_pFirstChild; pChild;
             pChild = pChild->GetComponentAttach()->m_pNextSibling) {
            pChild->GetComponentAttach()->m_nSpot = -1;
            pChild->SetAttachBoneMode(false);
        }
        return;
    }
    int nFirst = 0, nEnd = 0;
    pNew->GetAllSpotsRange(nState, nFirst, nEnd);
    // An inverted range counts as empty; a negative size would otherwise become a huge vector.
    if (nEnd < nFirst)
        nEnd = nFirst;
    // How many children took each spot of the range, so that children that shared a name keep
    // different spots of that name.
    std::vector<int> uses(size_t(nEnd - nFirst), 0);
    int nOriginFirst = 0, nOriginEnd = 0;
    pNew->GetSpotRange(nState, GetOriginSpotType(), nOriginFirst, nOriginEnd);
    if (nOriginFirst < 0 || nOriginFirst >= nOriginEnd)
        nOriginFirst = -1;
    for (GameObject* pChild = pAttach->m_pFirstChild; pChild; pChild = pChild->GetComponentAttach()->m_pNextSibling) {
        ComponentAttach* pChildAttach = pChild->GetComponentAttach();
        // The old index still names a spot of the old entity here, so the name must be read before
        // m_nSpot is overwritten.
        const TAV::StrID name = pOld ? pOld->GetAttachName(pChildAttach->m_nSpot) : TAV::StrID();
        int nBest = -1;
        // The strict comparison gives ties to the lowest index. With spots 4 and 7 sharing a name,
        // the first child takes 4, the second sees one use against none and takes 7, and the third
        // goes back to 4.
        for (int i = nFirst; i < nEnd; ++i)
            if (pNew->GetAttachName(i) == name && (nBest < 0 || uses[size_t(i - nFirst)] < uses[size_t(nBest - nFirst)]))
                nBest = i;
        if (nBest >= 0) {
            pChildAttach->m_nSpot = nBest;
            ++uses[size_t(nBest - nFirst)];
            pChild->SetAttachBoneMode(!pNew->GetAttachBone(nBest).IsEmpty());
        } else {
            pChildAttach->m_nSpot = nOriginFirst;
            pChild->SetAttachBoneMode(false);
        }
    }
}

}  // namespace ORB
