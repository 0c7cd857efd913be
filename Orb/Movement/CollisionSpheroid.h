// Spheroid collisions against objects: the enumerator that gathers touched objects and a collision normal, the spheroid-sphere and spheroid-box tests and the queries built on them.
#pragma once

#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace ORB {

struct GameObject;

// A spheroid (horizontal semi-axis r, vertical semi-axis h) tested against the objects a map
// query visits: their collision spheres and the triangles of one surface list. Accumulator A sums
// the normals of every touched triangle, B those facing the direction of movement.
class EnumCollectCollisionNorm final : public IMapEnum {
public:
    // nSurfaceList 0 reads the Collision surfaces, 5 the Walk surfaces. A direction without z
    // counts as z = 0. A height of 0 or less is taken as a sphere.
    EnumCollectCollisionNorm(const TAV::Point& centre, int32_t nRadius, int32_t nHeight, const TAV::Point& direction,
                             int32_t nSurfaceList, std::vector<GameObject*>& hits, uint32_t uAnyOf);

    EEnumerationStatus Visit(GameObject* pObject) override;
    uint32_t GetRequiredMask() override;
    uint32_t GetAnyOfMask() override { return m_uAnyOf; }

    TAV::Point m_centre;
    TAV::Point m_direction;
    int32_t m_nRadius = 0;
    int32_t m_nReach = 0;
    float m_fRatio = 1.0f;
    float m_fScaledCentre[3] = {};
    float m_fRadius2 = 0;
    int32_t m_nSurfaceList = 0;
    float m_fAccA[3] = {};
    float m_fAccB[3] = {};
    uint32_t m_uAnyOf = 0;
    std::vector<GameObject*>& m_hits;
};

// The 2-D direction of accumulator B (or A when B has no horizontal part) as a 4096-long vector
// with invalid z; (0, 0, invalid) when neither has one.
TAV::Point GetCollisionNormal(const EnumCollectCollisionNorm& e);
bool SpheroidHitsSphere(const EnumCollectCollisionNorm& e, const TAV::Point& centre, int32_t nRadius);
// The spheroid at P against the object's surface box in state nState. pObjectPos (may be null)
// places the object elsewhere than its visual position; pMove (may be null) widens the box by a
// movement on each side.
bool SpheroidHitsObjectBox(GameObject* pObject, int32_t nState, const TAV::Point* pObjectPos, const TAV::Point& P,
                           int32_t nRadius, int32_t nHeight, const TAV::Point* pMove);

// Object-space helpers shared by the box tests. The box of the state's surfaces (all kinds), or
// with bStateBox and no surfaces the state's bounding box; mirrored objects negate its x range;
// scaled by the resolved scale; with pMove grown by the movement's size on each side.
TAV::Box GetObjectTestBox(GameObject* pObject, int32_t nState, const TAV::Point* pMove, bool bStateBox);
// p relative to origin, turned about the object's axis by minus its angle. A 2-D point is taken
// at the origin's height.
TAV::Point ToObjectSpace(GameObject* pObject, const TAV::Point& p, const TAV::Point& origin);

// The spheroid against the Collision surfaces of the objects around it (circle query of
// max(r, h) + 30000, any live object); false when nothing was touched.
bool CollideSpheroid(const TAV::Point& pos, int32_t nRadius, int32_t nHeight, const TAV::Point& dir,
                     TAV::Point& normal, std::vector<GameObject*>& hits);
// The same against one object, whatever its enum flags.
bool CollideSpheroidWithObject(GameObject* pObject, const TAV::Point& pos, int32_t nRadius, int32_t nHeight,
                               const TAV::Point& dir, TAV::Point& normal);
// The spheroid against the Collision surfaces of the objects with one of the any-of flags around
// it and, with bWalk, against the Walk surfaces of every object as well, into one hit list; the
// normal is the one of the Collision pass.
void CollideSpheroidAround(const TAV::Point& centre, int32_t nRadius, int32_t nHeight, const TAV::Point& dir,
                           std::vector<GameObject*>& hits, TAV::Point& normal, bool bWalk, uint32_t uAnyOf);

}  // namespace ORB
