// The scripts' questions about the road network as map enumerators: the roads near query points with their closest points and distances, and the marking of connected sections.
#pragma once

#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Orb/World/RoadSystem.h"

#include <climits>
#include <vector>

struct lua_State;

namespace GX {

// One answer of a road query: the road (or crossroad), the point of it reported and the
// distance from the nearest query point to that point.
struct RoadResult {
    ORB::GameObject* m_pObject = nullptr;
    TAV::Point m_pt{0, 0, TAV::nInvalidZ};
    int32_t m_nDist = 0;
};

// The process-wide result list (one road query at a time), cleared by each GetRoadsEnum.
std::vector<RoadResult>& GetRoadResults();
// Whether a GetRoadsEnum is alive.
bool IsRoadQueryInUse();

// Finds the visible roads within a radius of the query points: every one (list mode), the
// closest one (closest mode), or per section the closest (section closest). With
// include-crossroads, a road whose closest point lies on a junction crossroad reports that
// crossroad and the point 500 units into the road.
class GetRoadsEnum final : public ORB::IMapEnum {
public:
    GetRoadsEnum(const std::vector<TAV::Point>& queryPoints, int32_t nRadius, bool bCollect, bool bPermanentsOnly,
                 bool bSectionClosest, bool bIncludeCrossroads);
    ~GetRoadsEnum() override;
    GetRoadsEnum(const GetRoadsEnum&) = delete;
    GetRoadsEnum& operator=(const GetRoadsEnum&) = delete;

    ORB::EEnumerationStatus Visit(ORB::GameObject* pObject) override;
    uint32_t GetRequiredMask() override { return ORB::efRoad | ORB::efVisible; }
    // Records one answer at squared distance uDist2.
    void AddResult(ORB::GameObject* pObject, const TAV::Point& pt, uint64_t uDist2);

    // Closest mode's answer.
    ORB::GameObject* GetBestObject() const { return m_pBest; }
    const TAV::Point& GetBestPoint() const { return m_ptBest; }
    int32_t GetBestDist() const { return m_nBestDist; }

private:
    // The smallest squared 2-D distance from the query points to pt.
    uint64_t NearestDist2(const TAV::Point& pt) const;

    uint64_t m_uLimit;
    IRoadSystem* m_pRoads;
    bool m_bCollect, m_bPermanentsOnly, m_bSectionClosest, m_bIncludeCrossroads;
    const std::vector<TAV::Point>* m_pQueryPoints;
    ORB::GameObject* m_pBest = nullptr;
    TAV::Point m_ptBest{0, 0, TAV::nInvalidZ};
    int32_t m_nBestDist = INT_MAX;
};

// Pushes a result as a table {obj = object, closest_pt = point, dist = distance}.
void PushRoadResult(lua_State* L, const RoadResult& result);

// Splits the visible road network into connected sections: each road reached gets the mark and
// a section index, counted from 0 in visiting order. The listed objects take their own negative
// sections beforehand and so separate sections.
class MarkConnectedPathSectionsEnum final : public ORB::IMapEnum {
public:
    MarkConnectedPathSectionsEnum(const std::vector<ORB::GameObject*>& objects, uint32_t uMark);
    ORB::EEnumerationStatus Visit(ORB::GameObject* pObject) override;
    uint32_t GetRequiredMask() override { return ORB::efRoad | ORB::efVisible; }
    // Marks every road connected to pObject that does not carry the mark yet with the section.
    void Flood(ORB::GameObject* pObject, int32_t nSection);

private:
    uint32_t m_uMark;
    int32_t m_nNextSection = 0;
    IRoadSystem* m_pRoads;
};

}  // namespace GX
