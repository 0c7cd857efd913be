// Immediate debug shapes drawn through the immediate drawer on the render thread: the flat circle, the wire sphere and the point marker; boxes queued for the frame in build.
#pragma once

#include <cstdint>
#include <vector>

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

struct DebugGraphRecord;
struct TFrameDescr;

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

// An axis-aligned box outline (renderer units: min x, y, z, max x, y, z) queued, depth-tested, on
// the delayed shape queue of the frame in build; any thread.
void DebugDrawBox(const float (&box)[6], uint32_t color);

// Pixel rectangles of the bound colour target, filled or outlined with one colour, in
// post-projection space and without depth (the texture-slot display draws with them).
void DbgFillScreenRect(const TAV::Box& rect, uint32_t color);
void DbgFrameScreenRect(const TAV::Box& rect, uint32_t color);

// The world's debug shapes of a frame, drawn with depth test over the main scene (render thread,
// main scene bound): the script debug vectors as lines, the script splines, rectangles and
// circles as line strips, the polygons closed, and the delayed shape queue's list of the parity
// (lines, spheres, boxes and axis crosses; each record's depth test as queued). A stored z of
// INT_MAX (a vector stored under a 2-D offset) draws at height 0.
void DrawDebugShapes(int32_t nParity);
// As above for a frame: binds the main depth and draws the render parity's shapes.
void DrawDebugShapes(const TFrameDescr& frame);

// A graph's curve in screen pixels as line-list pairs, oldest value first at the window's left
// edge, one pixel a value; the range maps onto the window's height (values beyond it are held at
// its edges, a range of no extent draws at mid-height); slots without a value break the curve.
std::vector<TAV::Vec3f> DebugGraphCurve(const DebugGraphRecord& graph);
// Every debug statistics graph over the bound colour target: the window filled with colour 1,
// the curve in colour 2 and the window's frame in colour 3.
void DrawDebugGraphs();

// Fills the engine's debug-aid hooks with the shapes, graphs and frame counters above.
void InstallDebugAids();

}  // namespace GX
