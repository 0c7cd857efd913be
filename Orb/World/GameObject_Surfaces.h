// Objects' world-space surfaces: building, caching, boxes, collection, change reports and applying them to the world.
#pragma once

#include "Orb/World/GameObject_Spots.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/SurfaceKinds.h"

namespace ORB {

// Surfaces (GameObject_Surfaces.cpp; applied to the world in GameObject_ApplySurfaces.cpp).
struct GameObjectSurfaces : GameObjectSpots {
    // Surfaces. Kinds are surface type indices 0..18 (mask bit 1 << kind); only kinds 0..9 have
    // triangle lists. Road objects (efRoad) take every answer from the realm's road system.

    // True when the entity (or the road system) has a surface of a kind in the mask.
    bool HasSurfaces(uint32_t uMask);
    // The object-space box of the current state's surfaces of the mask's kinds and the kinds
    // found; without an entity the empty surface box and 0.
    uint32_t GetSurfacesBBox(TAV::Box& box, uint32_t uMask);
    // GetSurfacesBBox with uMask, or with uSecondMask when that finds nothing and is not 0,
    // carried to world space.
    uint32_t GetWorldSurfacesBBox(TAV::Box& box, uint32_t uMask, uint32_t uSecondMask);
    // Appends the world-space surfaces of one kind (mirrored, scaled, rotated, moved). Nothing
    // for a kind of 10 or more or without surfaces of the kind.
    void BuildSurfaces(int nKind, SurfaceList& out);
    // BuildSurfaces through the surface cache while const.ObjSurfaceCache is not 0; out is
    // expected empty.
    void GetSurfaces(int nKind, SurfaceList& out);
    // Gathers the world-space triangles of the mask's kinds per kind into lists, and grows box by
    // the world box of the surfaces. Walk and road triangles get their type byte plus uCounter,
    // terrain triangles the terrain type their byte maps to, others the type byte. Objects
    // reaching past the map edge drop the triangles with a corner outside the map. With
    // bChildren the attached children follow, uCounter growing by one per child. Returns the
    // number of triangles added; nothing without a realm or a position.
    int CollectSurfaceTriangles(TAV::Box& box, SurfaceTriangleLists& lists, uint32_t uMask, uint8_t& uCounter,
                                bool bChildren);
    // Reports the world area of the object's surfaces to the current realm as changed, with the
    // kinds its pass flags let through, ANDed with uMask; the box grows by *pGrow when given. Only
    // visible objects with efBlockPass or efWalkable report. Always drops the cached surfaces of
    // the object (and of its children with bChildren): a report means the surfaces moved.
    void InvalidateSurfaces(uint32_t uMask = kSurfAll, const TAV::Point* pGrow = nullptr, bool bChildren = true);
    // Applies the object's surfaces of the mask's kinds to the world: the script hash report of
    // synchronised objects, then ApplySurfaceLists with the collected triangles.
    void ApplySurfaces(uint32_t uMask);
    // Applies collected triangles (box: their world box) of the mask's kinds: collision and
    // block-pass triangles block the land and wide-land maps, road triangles mark roads, sail
    // triangles open water, gate triangles open land as gates, terrain triangles paint their
    // types, height triangles mark heights changed; with block-pass triangles and the walk bit,
    // passability is invalidated around the box and walk triangles mark roads.
    void ApplySurfaceLists(const SurfaceTriangleLists& lists, const TAV::Box& box, uint32_t uMask);
};

}  // namespace ORB
