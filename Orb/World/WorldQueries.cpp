// The world model's answers to the layers below it: entities by name and the surface height under a point.
#include "Orb/World/WorldQueries.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {

namespace {

class WorldQueries final : public IWorldQueries {
public:
    Entity* FindEntity(TAV::StrID name) override { return ORB::FindEntity(name); }
    // The highest of the terrain's surface and the walk triangles; 0 without a realm.
    int32_t GetSurfaceZ(int32_t x, int32_t y) override
    {
        if (!GameSession::GetRealm())
            return 0;
        return WalkableSurfaces::GetWalkableZ(x, y, TAV::nInvalidZ, nullptr, true, -1);
    }
};

}  // namespace

IWorldQueries& GetWorldQueries()
{
    static WorldQueries s_queries;
    return s_queries;
}

}  // namespace ORB
