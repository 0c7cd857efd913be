// Applying an object's surfaces to the world, and the script hash report of it.
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/PassBlock.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"

namespace ORB {

// Turns an object's surface triangles into changes of the terrain: blocked land, passability,
// terrain types and heights. ApplySurfaces narrows the requested mask by the object's class and
// enum flags, collects the triangles into one shared scratch record and passes them to
// ApplySurfaceLists, which sends the kinds on to the terrain. The scratch record is cleared and
// refilled by each application, so its lists must not be kept beyond the call.
static LuaInt g_nWalkableMaxRadius("const.WalkableMaxRadius", nullptr, 3000, false);

namespace {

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
    // The mask is a request, not a promise: a caller may pass kSurfAll, and an object without
    // efBlockPass or efRoad still leaves passability alone.
    if (!(m_enumFlags & (efBlockPass | efRoad)))
        uMask &= ~kSurfAllPass;
    if (!(m_enumFlags & efWalkable))
        uMask &= ~kSurfWalk;
    // Leaving here, before the hash report, keeps calls that change nothing out of the script
    // hash.
    if (uMask == 0 || !GameSession::GetRealm() || m_ptPos == TAV::ptInvalidPos)
        return;
    // A request for terrain types alone goes unreported; the same bit together with others is
    // reported.
    if ((m_classFlags & cfSyncObject) && g_bORBUpdateHash && uMask != kSurfTerrain)
        NetHashApplySurfaces(this, m_ptPos.x, m_ptPos.y, uMask, "no");

    SurfaceTriangleLists& lists = ApplyScratch();
    lists.Clear();
    TAV::Box box = Realm::EmptyBox();
    uint8_t uCounter = 0;
    // Gathers with kSurfAll whatever the caller asked for; the narrowed mask takes effect in
    // ApplySurfaceLists.
    CollectSurfaceTriangles(box, lists, kSurfAll, uCounter, false);

    ApplySurfaceLists(lists, box, uMask);
}

void GameObject::ApplySurfaceLists(const SurfaceTriangleLists& lists, const TAV::Box& box, uint32_t uMask)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return;
    ITerrain* pTerrain = pRealm->GetTerrain();
    auto Count = [&](int nKind) { return lists.m_Counts[nKind]; };
    auto Points = [&](int nKind) { return lists.m_Points[nKind].data(); };
    // A kind is applied only when it has triangles and the mask asks for it.
    auto Has = [&](int nKind, uint32_t uBit) { return Count(nKind) > 0 && (uMask & uBit); };

    auto Block = [&](int nKind, uint32_t uBit) {
        if (!Has(nKind, uBit))
            return;
        BlockLandPass(this, Points(nKind), Count(nKind), uBit);
        BlockWideLandPass(this, Points(nKind), Count(nKind), uBit);
    };
    Block(kCollisionKind, kSurfCollision);
    if (Has(kRoadKind, kSurfRoad))
        pTerrain->ApplyPassSurfaces(Points(kRoadKind), Count(kRoadKind), 0xFF, 8);
    if (Has(kTerrainKind, kSurfTerrain))
        for (int i = 0; i < Count(kTerrainKind); ++i)
            pTerrain->ApplyTypeSurfaces(Points(kTerrainKind) + 3 * i, 1, lists.m_Values[kTerrainKind][size_t(i)]);

    // Collection gathers kinds 0..9 only, so the lists below stay empty in the game; they apply
    // whatever a caller fills in.
    Block(kBlockPassKind, kSurfBlockPass);
    if (Has(kSailKind, kSurfSail))
        pTerrain->ApplyPassSurfaces(Points(kSailKind), Count(kSailKind), 0xFF, 4);
    if (Has(kGateKind, kSurfGate))
        pTerrain->ApplyPassSurfaces(Points(kGateKind), Count(kGateKind), 0xFE, 0x10);
    if (Has(kHeightKind, kSurfHeight))
        pTerrain->ApplyHeightSurfaces(Points(kHeightKind), Count(kHeightKind));
    if (Count(kBlockPassKind) > 0 && (uMask & kSurfWalk)) {
        pTerrain->InvalidatePassability(TAV::GrowBoxSaturated(box, g_nWalkableMaxRadius));
        if (Count(kWalkKind) > 0)
            pTerrain->ApplyPassSurfaces(Points(kWalkKind), Count(kWalkKind), 0xFF, 8);
    }
}

}  // namespace ORB
