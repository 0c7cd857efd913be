// Immediate debug shapes drawn through the immediate drawer on the render thread: the flat circle, the wire sphere and the point marker.
#pragma once

#include <cstdint>

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

// Wire-sphere flags.
enum DbgSphereFlags : int32_t {
    kDbgSphereBatchOpen = 1,  // the caller has opened a line-list batch of format 1
    kDbgSphereNoFlush = 2,
};

// A closed 32-segment horizontal circle as one line strip; the drawer's other state is the caller's.
void DbgDrawCircle(const TAV::Vec3f& centre, float radius, uint32_t color);
// A wire sphere with gx.BSphereVSeg bands, gx.BSphereHSeg steps and their frequencies.
void DbgDrawSphere(const TAV::Spheref& sphere, uint32_t color, int32_t flags);
// A white sphere of radius 0.15 around a world point (world units, scaled to the renderer's).
void DbgDrawPointMarker(const TAV::Vec3f& worldPoint);

// Pixel rectangles of the bound colour target, filled or outlined with one colour, in
// post-projection space and without depth (the texture-slot display draws with them).
void DbgFillScreenRect(const TAV::Box& rect, uint32_t color);
void DbgFrameScreenRect(const TAV::Box& rect, uint32_t color);

}  // namespace GX
