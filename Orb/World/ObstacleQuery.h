// The scripts' asynchronous obstacle query: the objects whose surface triangles touch a cylinder between two points, found on an IO worker.
#pragma once

#include "Orb/Script/luaAsyncOp.h"
#include "Tav/Core/crGeomTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

struct GameObject;

// Obstacle queries queued and not yet finished. The shell waits for 0 before it replaces the map.
extern std::atomic<int32_t> g_nCylinderQueries;

// Arguments: p1, p2 (points), radius, [map mask 0], [surface-kind mask 33], [length margin 0].
// An object is listed once per surface kind of the mask (0..9) with a triangle touching the
// cylinder from p1 along the axis for its length less the margin, widened by the radius. The
// work holds the script lock: the map, the objects and the surface cache belong to the thread
// that holds it.
class AsyncIntersectCylinderWithObstacles : public AsyncTaskOp {
public:
    int32_t Start() override;
    void Run() override;
    void Main() override;
    // Nothing when no object was hit; else nil and the list. Objects freed since the work ran
    // are left out.
    int PushResults(lua_State* L) override;
    int ReadParams(lua_State* L) override;

    TAV::Point m_p1{0, 0, TAV::nInvalidZ};
    TAV::Point m_p2{0, 0, TAV::nInvalidZ};
    int32_t m_nRadius = 0;
    int32_t m_nMapMask = 0;
    int32_t m_nSurfaceMask = 33;
    int32_t m_nLengthMargin = 0;
    std::vector<GameObject*> m_Result;
};

// The search itself, on the calling thread, which holds the script lock: appends to out each
// object (once per kind) as above. False when the length less the margin is not positive.
bool FindCylinderObstacles(const TAV::Point& p1, const TAV::Point& p2, int32_t nRadius, uint32_t uMapMask,
                           uint32_t uSurfaceMask, int32_t nLengthMargin, std::vector<GameObject*>& out);

// Adds AsyncIntersectCylinderWithObstacles to the global table async (made when missing).
void LuaRegisterObstacleQuery(lua_State* L);

}  // namespace ORB
