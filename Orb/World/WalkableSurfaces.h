// The walkable-surface index: walk triangles of walkable objects in 3200-unit cells of 16 x 16 sub-cells, the walkable height, its normal and ray, and the geometry under them.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>

namespace ORB {

struct GameObject;
struct Realm;

// A world-space walk triangle with its plane z = (a x + b y) / 10000 + c.
struct WalkTriangle {
    TAV::Point m_p[3];
    int64_t m_a = 0;
    int64_t m_b = 0;
    int64_t m_c = 0;
    GameObject* m_pObject = nullptr;

    // 64-bit products, the division truncating toward zero.
    int32_t PlaneZ(int32_t x, int32_t y) const { return int32_t((m_a * x + m_b * y) / 10000 + m_c); }
};

// Inside (or on an edge) when all three 2-D edge cross products are <= 0, 32-bit arithmetic;
// a point beyond the first edge is outside without testing the others.
bool IsPointInTriangle2D(const WalkTriangle& tri, const TAV::Point& pt);

// The plane and winding of a triangle (corners swapped so the point test holds for inner
// points); false for a triangle too steep to walk on (|nz| <= 100 of a normal of length 10000).
bool MakeWalkTriangle(const TAV::Point& p0, const TAV::Point& p1, const TAV::Point& p2, GameObject* pObject,
                      WalkTriangle& out);

// One index, for the current realm. Building, marking and updating run on the game thread;
// height queries may come from any thread: they read the published cell pointers, and cell data
// replaced by a rebuild stays readable until the path-search task has been idle since.
class WalkableSurfaces {
public:
    static constexpr int32_t kCellSize = 3200;
    static constexpr int32_t kSubCellSize = 200;
    static constexpr int kSubCells = 16;
    static constexpr int kMaxPerSubCell = 64;
    static constexpr int kMaxTrianglesPerObject = 180;

    // Sizes the grid from the realm's map extent, every cell dirty and empty.
    static void Init(Realm* pRealm);
    // Frees everything and forgets the realm; with a realm, only when it is the indexed one.
    static void Done(Realm* pRealm = nullptr);
    // Marks the cells from min / 3200 to max / 3200 (inclusive, clamped); nothing for a box
    // off the map or without an index.
    static void MarkDirty(const TAV::Box& box);
    // Frees retired cell data when the path search is idle, then rebuilds the dirty cells while
    // a session exists.
    static void Update();
    // Whether any cell overlapping the rectangle has data.
    static bool AnyInRect(const TAV::Box& box);
    // The highest of the ground and the walk triangles at (x, y), clamped into the map; z is not
    // used. bSurface takes the terrain's surface height as ground, else its height. ppObject
    // (may be null) receives the live object of the highest triangle, none for the ground.
    // nOpacityIndex 0 or 1 ignores objects whose per-index opacity is below 50; -1 none.
    // 0 without an index.
    static int32_t GetWalkableZ(int32_t x, int32_t y, int32_t z, GameObject** ppObject, bool bSurface,
                                int nOpacityIndex);
    // The exact height with the object; without cell data the terrain's surface height.
    static int32_t GetWalkableZAndObject(int32_t x, int32_t y, GameObject** ppObject);
    // The unit normal of the walkable height field from four samples 50 units around.
    static TAV::Vec3f GetNormal(int32_t x, int32_t y);
    // The first point where the ray from origin along dir (any length) meets the walkable
    // height field inside the map (limits: map width and height); false for no hit.
    static bool IntersectRay(TAV::Vec3f& out, const TAV::Vec3f& origin, const TAV::Vec3f& dir, float fLimitX,
                             float fLimitY);
    // "Walk surf: ..." for a level of 1 or more; characters written, the size when cut.
    static uint32_t Report(int32_t nLevel, char* szBuffer, uint32_t uSize);
};

}  // namespace ORB
