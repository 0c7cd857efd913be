// Objects' world-space surfaces: building them from the entity, the cached form, their boxes, collection per kind for the terrain and their change reports.
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObject_Local.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

#include <utility>

// Turns the triangles of an object's entity into world space and hands them to the terrain, sorted
// by surface kind. GetSurfaces goes through the realm's cache when this setting is nonzero and a
// cache exists, and otherwise builds the list afresh; road objects get theirs from the road
// system. CollectSurfaceTriangles gathers the triangles of an object and its attached children
// together with their bounding box. InvalidateSurfaces is the counterpart to call on a change: it
// drops the cached lists before reporting the affected area to the realm.
static ORB::LuaInt g_nObjSurfaceCache("const.ObjSurfaceCache", nullptr, 1, false);

namespace ORB {

namespace {

bool IsRoad(const GameObject* pObject)
{
    return (pObject->m_enumFlags & efRoad) != 0;
}

GX::IRoadSystem* CurrentRoads()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pRoads : nullptr;
}

bool InsideMap(const TAV::Point& p, int32_t nWidth, int32_t nHeight)
{
    // The upper limits are exclusive, so a corner at x equal to the width is already outside.
    return p.x >= 0 && p.x < nWidth && p.y >= 0 && p.y < nHeight;
}

// The collection scratch list: one per process, used under the script lock.
SurfaceList& CollectScratch()
{
    // Its capacity survives between calls, but its content does not: a nested collection
    // overwrites it, which is why children are visited only after the kinds loop has ended.
    static SurfaceList s_list = [] {
        SurfaceList list;
        list.reserve(300);
        return list;
    }();
    return s_list;
}

}  // namespace

bool GameObject::HasSurfaces(uint32_t uMask)
{
    if (IsRoad(this)) {
        GX::IRoadSystem* pRoads = CurrentRoads();
        return pRoads && GetEngineServices().Roads().HasSurfaces(pRoads, this, uMask);
    }
    return m_pEntity && m_pEntity->HasSurfaceType(uMask);
}

uint32_t GameObject::GetSurfacesBBox(TAV::Box& box, uint32_t uMask)
{
    if (IsRoad(this)) {
        box = EmptySurfaceBox();
        GX::IRoadSystem* pRoads = CurrentRoads();
        return pRoads ? GetEngineServices().Roads().GetSurfacesBBox(pRoads, this, box, uMask) : 0;
    }
    if (!m_pEntity) {
        box = EmptySurfaceBox();
        return 0;
    }
    return m_pEntity->GetSurfacesBBox(m_state, uMask, box);
}

uint32_t GameObject::GetWorldSurfacesBBox(TAV::Box& box, uint32_t uMask, uint32_t uSecondMask)
{
    TAV::Box local;
    uint32_t uFound = GetSurfacesBBox(local, uMask);
    // The second mask is a fallback, not an addition; it replaces the first box only when nothing
    // was found.
    if (uFound == 0 && uSecondMask != 0)
        uFound = GetSurfacesBBox(local, uSecondMask);
    box = LocalBoxToWorld(local);
    return uFound;
}

void GameObject::BuildSurfaces(int nKind, SurfaceList& out)
{
    if (IsRoad(this)) {
        // Roads clear the list, whereas the entity path below appends to what is already there.
        out.clear();
        if (GX::IRoadSystem* pRoads = CurrentRoads())
            GetEngineServices().Roads().GetSurfaces(pRoads, this, nKind, out);
        return;
    }
    if (!m_pEntity || nKind < 0 || nKind >= kSurfaceListCount)
        return;
    const std::vector<Entity::Surface>* pSource = m_pEntity->GetSurfaces(m_state, nKind);
    if (!pSource || pSource->empty())
        return;
    const int32_t nTime = GetTime();
    TAV::Point pos = GetVisualPosAt(nTime);
    int32_t nAngle = GetVisualAngle(nTime);
    TAV::Point axis = GetVisualAxis(nTime);
    int64_t nScale = GetEffectiveScale();
    const ComponentAttach* pAttach = GetComponentAttach();
    // An object on a bone follows the parent's posed spot, so position, rotation and scale are all
    // replaced. The scales are percentages: a spot at 200 with an object at 50 gives 100.
    if ((m_gameFlags & gofBoneSpot) && pAttach && pAttach->m_pParent) {
        GameObject* pParent = pAttach->m_pParent;
        pos = pParent->GetSpotVisualPos(pAttach->m_nSpot);
        pParent->GetSpotTransform(pAttach->m_nSpot, nAngle, axis);
        nScale = pParent->GetSpotVisualScale(pAttach->m_nSpot) * nScale / 100;
    }
    const bool bMirrored = IsMirrored();
    // An invalid height is passed on to the corners as it is instead of being added to.
    const bool bPosZ = pos.z != TAV::nInvalidZ;
    out.reserve(out.size() + pSource->size());
    for (const Entity::Surface& source : *pSource) {
        WorldSurface& s = out.emplace_back();
        s.m_uType = source.m_uType;
        for (int i = 0; i < 3; ++i) {
            TAV::Point p = source.m_Corners[i];
            // Mirroring belongs to local space and has to come before scaling and rotation.
            if (bMirrored)
                p.y = -p.y;
            const TAV::Point r = RotatePoint(axis, nAngle, ScaleLocal(p, nScale));
            s.m_Corners[i] = TAV::Point(r.x + pos.x, r.y + pos.y, bPosZ ? r.z + pos.z : TAV::nInvalidZ);
        }
        // Mirroring turns the winding over; the swap turns it back.
        if (bMirrored)
            std::swap(s.m_Corners[1], s.m_Corners[2]);
    }
}

void GameObject::GetSurfaces(int nKind, SurfaceList& out)
{
    SurfaceCache* pCache = g_nObjSurfaceCache.m_nValue != 0 ? GetRealmSurfaceCache() : nullptr;
    if (pCache && pCache->Find(this, nKind, out))
        return;
    BuildSurfaces(nKind, out);
    // The whole list is stored under this object and kind, so it must have been empty on entry;
    // leftovers would be cached along with it.
    if (pCache)
        pCache->Add(this, nKind, out);
}

int GameObject::CollectSurfaceTriangles(TAV::Box& box, SurfaceTriangleLists& lists, uint32_t uMask, uint8_t& uCounter,
                                        bool bChildren)
{
    Realm* pRealm = GameSession::GetRealm();
    // An object without a valid position is skipped together with its children.
    if (!pRealm || m_ptPos == TAV::ptInvalidPos)
        return 0;
    const ITerrain* pTerrain = pRealm->GetTerrain();
    const int32_t nWidth = pTerrain->GetMapWidth(), nHeight = pTerrain->GetMapHeight();
    int nCount = 0;
    if (m_pEntity || IsRoad(this)) {
        TAV::Box local;
        // Bit n stands for kind n, which the loop below relies on.
        const uint32_t uWanted = GetSurfacesBBox(local, kSurfAll) & uMask;
        bool bAtEdge = false;
        if (!local.IsEmpty() && uWanted != 0) {
            // The world box follows the mirroring through LocalToWorld's corners.
            const TAV::Box world = LocalBoxToWorld(local);
            box.AddBox(world);
            // Corners are tested one by one only when the box touches or crosses the map's edge. A
            // triangle with any corner outside is dropped whole, not clipped.
            bAtEdge = world.min.x < 0 || world.min.y < 0 || world.max.x >= nWidth || world.max.y >= nHeight;
        }
        SurfaceList& scratch = CollectScratch();
        for (int nKind = 0; nKind < kSurfaceListCount; ++nKind) {
            if (!(uWanted & (1u << nKind)))
                continue;
            scratch.clear();
            GetSurfaces(nKind, scratch);
            for (const WorldSurface& s : scratch) {
                if (bAtEdge && !(InsideMap(s.m_Corners[0], nWidth, nHeight) &&
                                 InsideMap(s.m_Corners[1], nWidth, nHeight) &&
                                 InsideMap(s.m_Corners[2], nWidth, nHeight)))
                    continue;
                // Three points go in for one value and one count, and the three lists must stay in
                // step.
                lists.m_Points[nKind].insert(lists.m_Points[nKind].end(), s.m_Corners, s.m_Corners + 3);
                int32_t nValue = s.m_uType;
                if (nKind == kWalkKind || nKind == kRoadKind)
                    nValue = uint8_t(s.m_uType + uCounter);
                else if (nKind == kTerrainKind)
                    nValue = pTerrain->MapSurfaceTerrainType(s.m_uType);
                lists.m_Values[nKind].push_back(nValue);
                ++lists.m_Counts[nKind];
                ++nCount;
            }
        }
    }
    if (bChildren) {
        if (ComponentAttach* pAttach = GetComponentAttach()) {
            AttachWalkGuard guard;
            for (GameObject* pChild = pAttach->m_pFirstChild; pChild;
                 pChild = pChild->GetComponentAttach()->m_pNextSibling) {
                // The counter is shared by reference and advances before each child, depth first:
                // from 0, a first child gets 1, its own child 2 and the next sibling 3.
                ++uCounter;
                nCount += pChild->CollectSurfaceTriangles(box, lists, uMask, uCounter, true);
            }
        }
    }
    return nCount;
}

void GameObject::InvalidateSurfaces(uint32_t uMask, const TAV::Point* pGrow, bool bChildren)
{
    // The cached lists go first and unconditionally, so that a rebuild prompted by the report
    // cannot pick up old triangles.
    if (SurfaceCache* pCache = GetRealmSurfaceCache())
        pCache->Remove(this);
    ComponentAttach* pAttach = bChildren ? GetComponentAttach() : nullptr;
    Realm* pRealm = GameSession::GetRealm();
    // While the whole map will be rebuilt on resumption, a report would only grow the gathered box.
    const bool bReports = pRealm && !g_bPassEditWholeMap && (m_enumFlags & efVisible) && uMask != 0 &&
                          m_ptPos != TAV::ptInvalidPos;
    if (bReports && (m_enumFlags & (efBlockPass | efWalkable))) {
        TAV::Box local;
        uint32_t uKinds = GetSurfacesBBox(local, kSurfAll);
        if (pGrow)
            local.Grow(*pGrow);
        // Only kinds that the object's flags let count are reported. A walkable object with walk
        // surfaces reports all the pass kinds as well, even if it does not block.
        if (!(m_enumFlags & efBlockPass))
            uKinds &= ~kSurfAllPass;
        if (!(m_enumFlags & efWalkable))
            uKinds &= ~kSurfWalk;
        else if (uKinds & kSurfWalk)
            uKinds |= kSurfAllPass;
        if ((uKinds & uMask) != 0 && !local.IsEmpty())
            pRealm->OnTerrainChanged(LocalBoxToWorld(local), uKinds & uMask);
    }
    if (!pAttach)
        return;
    AttachWalkGuard guard;
    for (GameObject* pChild = pAttach->m_pFirstChild; pChild; pChild = pChild->GetComponentAttach()->m_pNextSibling) {
        if (bReports)
            pChild->InvalidateSurfaces(uMask, pGrow, true);
        else
            pChild->InvalidateSurfaces(0, nullptr, true);
    }
}

}  // namespace ORB
