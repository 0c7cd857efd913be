// Applying an object's surfaces to the world, and the script hash report of it.
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/PassBlock.h"
#include "Orb/World/Realm.h"

namespace ORB {

namespace {

constexpr int kCollisionKind = 0;

// The collected triangles of one application; used under the script lock.
SurfaceTriangleLists& ApplyScratch()
{
    static SurfaceTriangleLists s_lists;
    return s_lists;
}

}  // namespace

bool NetHashApplySurfaces(GameObject* pObject, int32_t x, int32_t y, uint32_t uMask, const char* szText)
{
    return NetUpdateHash("apply surfaces", pObject, {x, y, int32_t(uMask)}, szText);
}

void GameObject::ApplySurfaces(uint32_t uMask)
{
    if (m_classFlags & cfNoHeightSurfs)
        uMask &= ~kSurfHeight;
    if (!(m_enumFlags & (efBlockPass | efRoad)))
        uMask &= ~kSurfAllPass;
    if (!(m_enumFlags & efWalkable))
        uMask &= ~kSurfWalk;
    if (uMask == 0 || !GameSession::GetRealm() || m_ptPos == TAV::ptInvalidPos)
        return;
    if ((m_classFlags & cfSyncObject) && g_bORBUpdateHash && uMask != kSurfTerrain)
        NetHashApplySurfaces(this, m_ptPos.x, m_ptPos.y, uMask, "no");

    SurfaceTriangleLists& lists = ApplyScratch();
    lists.Clear();
    TAV::Box box = Realm::EmptyBox();
    uint8_t uCounter = 0;
    CollectSurfaceTriangles(box, lists, kSurfAll, uCounter, false);

    const int nCollisions = lists.m_Counts[kCollisionKind];
    if (nCollisions > 0 && (uMask & kSurfCollision)) {
        const TAV::Point* pPoints = lists.m_Points[kCollisionKind].data();
        BlockLandPass(this, pPoints, nCollisions, kSurfCollision);
        BlockWideLandPass(this, pPoints, nCollisions, kSurfCollision);
    }
}

}  // namespace ORB
