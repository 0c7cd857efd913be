// The road block of road objects: its fresh and reset values, its neighbour slots, its persisted form and its unlinking when the object goes; the road lock.
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectPersist.h"
#include "Orb/World/Realm.h"
#include "Orb/World/RoadSystem.h"

#include <algorithm>

namespace ORB {

// Holds a road object's block from its fresh values through saving and loading to the moment the
// object goes. Neighbours are plain pointers to other objects, so Destroy first walks the map to
// clear the slots that name the departing object and then empties its own block. Persist and
// Destroy both run under the recursive lock handed out here, which lets a thread that already
// holds it call them; the constructors, Reset and GetNeighbourIdx take no lock themselves.
std::recursive_mutex& GetRoadLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

namespace {

const TAV::Point kNoPoint(0, 0, TAV::nInvalidZ);

// Every road object of the map that names the destroyed object loses it and reads its shape again.
class DestroyRoadEnum final : public IMapEnum {
public:
    explicit DestroyRoadEnum(const GameObject* pGone) : m_pGone(pGone) {}
    EEnumerationStatus Visit(GameObject* pObject) override
    {
        // The departing object's own slots need no care here: Destroy empties them with Reset
        // after the walk.
        if (pObject == m_pGone)
            return esContinue;
        if (ComponentRoad* pRoad = pObject->GetComponentRoad()) {
            // Searches all four slots, not just a plain road's two, and does not stop at a hit, so
            // an object named twice is cleared from both.
            for (GameObject*& pNeighbour : pRoad->m_pNeighbours)
                if (pNeighbour == m_pGone) {
                    pNeighbour = nullptr;
                    pRoad->m_uFlags |= nRoadShapeChanged;
                }
        }
        return esContinue;
    }
    uint32_t GetRequiredMask() override { return efRoad; }

private:
    const GameObject* m_pGone;
};

}  // namespace

ComponentRoad::ComponentRoad()
    : m_ptEndDir{kNoPoint, kNoPoint},
      m_ptEndPos{TAV::ptInvalidPos, TAV::ptInvalidPos},
      m_Spline{kNoPoint, kNoPoint, kNoPoint, kNoPoint},
      m_pNeighbours{},
      m_nLength(0),
      m_nParams{0, 4096, 0, 0},
      m_uFlags(nRoadShapeChanged),
      m_uMark(0),
      m_nSection(-1),
      m_nCollisionWidth(nRoadCollisionWidth)
{
}

// The delegated constructor runs first, so the kind flags are added to nRoadShapeChanged. A null
// object or one without a class keeps the plain values.
ComponentRoad::ComponentRoad(const GameObject* pObject) : ComponentRoad()
{
    static const TAV::StrID roadBase("RoadBase");
    if (!pObject || !pObject->m_pClass)
        return;
    if (pObject->m_classFlags & cfCrossroad)
        m_uFlags |= nRoadCrossroad;
    if (ClassManagerIsKindOf(pObject->m_pClass->m_Name, roadBase))
        m_uFlags |= nRoadBase;
}

// Leaves the end directions, the spline and the flags as they are, so a crossroad still counts
// four slots in GetNeighbourIdx afterwards.
void ComponentRoad::Reset()
{
    std::fill(std::begin(m_pNeighbours), std::end(m_pNeighbours), nullptr);
    m_nLength = 0;
    m_nParams[0] = 0;
    m_nParams[1] = 4096;
    m_nParams[2] = m_nParams[3] = 0;
    m_uMark = 0;
    m_nSection = -1;
    m_nCollisionWidth = nRoadCollisionWidth;
    m_ptEndPos[0] = m_ptEndPos[1] = TAV::ptInvalidPos;
}

// Gives the first matching slot. A null pObject finds the first empty one: a plain road with slots
// {A, null} answers 1, and -1 once both are taken.
int ComponentRoad::GetNeighbourIdx(const GameObject* pObject) const
{
    const int nSlots = (m_uFlags & nRoadCrossroad) ? 4 : 2;
    for (int i = 0; i < nSlots; ++i)
        if (m_pNeighbours[i] == pObject)
            return i;
    return -1;
}

namespace {

const char* PersistPoint(TAV::IPersistStream* pStream, TAV::Point& pt)
{
    if (const char* szErr = pStream->Persist(pt.x))
        return szErr;
    if (const char* szErr = pStream->Persist(pt.y))
        return szErr;
    return pStream->Persist(pt.z);
}

}  // namespace

// One routine both reads and writes, so the order of the calls is the record's layout; moving one
// makes existing saves unreadable.
const char* ComponentRoad::Persist(TAV::IPersistStream* pStream)
{
    std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
    const bool bReading = !pStream->IsWriting();
    const uint32_t uVersion = pStream->m_uVersion;
    for (int i = 0; i < 2; ++i) {
        if (const char* szErr = PersistPoint(pStream, m_ptEndDir[i]))
            return szErr;
        if (const char* szErr = PersistPoint(pStream, m_ptEndPos[i]))
            return szErr;
    }
    TAV::Point* pts[4] = {&m_Spline.P0, &m_Spline.P1, &m_Spline.P2, &m_Spline.P3};
    for (int k = 0; k < 4; ++k) {
        if (const char* szErr = PersistPoint(pStream, *pts[k]))
            return szErr;
        if (const char* szErr = PersistGameObjectRef(pStream, m_pNeighbours[k]))
            return szErr;
        if (uVersion >= 8) {
            if (const char* szErr = pStream->Persist(m_nParams[k]))
                return szErr;
        } else {
            // Before version 8 a parameter takes 32 bits in the record. It is brought into the
            // spline's range before narrowing: 5000 becomes 4096 and -3 becomes 0.
            int32_t nParam = m_nParams[k];
            if (const char* szErr = pStream->Persist(nParam))
                return szErr;
            m_nParams[k] = int16_t(std::clamp(nParam, 0, 4096));
        }
    }
    // Old layouts: a fifth reference (dropped) before version 5, no collision width before 6.
    if (uVersion < 5) {
        GameObject* pDropped = nullptr;
        if (const char* szErr = PersistGameObjectRef(pStream, pDropped))
            return szErr;
    }
    if (uVersion >= 6) {
        if (const char* szErr = pStream->Persist(m_nCollisionWidth))
            return szErr;
    } else if (bReading) {
        m_nCollisionWidth = nRoadCollisionWidth;
    }
    if (const char* szErr = pStream->Persist(m_nLength))
        return szErr;
    if (uVersion < 8) {
        // The older layouts hold one more integer here, which must be consumed or the flags after
        // it would be read from the wrong place.
        int32_t nUnused = 0;
        if (const char* szErr = pStream->Persist(nUnused))
            return szErr;
    }
    if (const char* szErr = pStream->Persist(m_uFlags))
        return szErr;
    if (const char* szErr = pStream->Persist(m_uMark))
        return szErr;
    return pStream->Persist(m_nSection);
}

void ComponentRoad::Destroy(const GameObject* pObject)
{
    Realm* pRealm = g_pGameSession ? GameSession::GetRealm() : nullptr;
    if (!pRealm)
        return;
    std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
    // While the realm closes, the other roads are left alone and only this block is emptied.
    if (!pRealm->m_bClosing && pRealm->m_pMap) {
        DestroyRoadEnum e(pObject);
        pRealm->m_pMap->EnumAll(e);
    }
    Reset();
}

}  // namespace ORB
