// The minimap's computations: object records, the objects layer's dirty box, the camera trapezoid, the item transform and the mask remap.
#pragma once

#include "Gx/Terrain/gxMinimapObjects.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace GX {

// The record of an object for the minimap, or false when it has none: no size or no colour (a
// zero custom colour and no "minimap_color") draws nothing.
// nCustomColor: the custom-data colour (0 none); bHasSize, bHasColor: whether the script members
// "minimap_size" and "minimap_color" exist.
bool MakeMinimapRecord(int32_t nPriority, const TAV::Point& pos, bool bHasSize, int32_t nSize, uint32_t uCustomColor,
    bool bHasColor, uint32_t uScriptColor, MinimapObject& out);
// Highest priority first: those squares are drawn first and stay in front.
void SortMinimapObjects(std::vector<MinimapObject>& list);

// The pending box grown by a changed area: widened by 10000 units and clipped to the map.
void GrowMinimapPending(TAV::Box& pending, const TAV::Box& changed, int32_t nMapWidth, int32_t nMapHeight);
// The device's reset count against the last one seen: after a reset the whole map is dirty.
// Returns true with the box to redraw.
bool MinimapDirtyAfterReset(uint32_t uResetCount, uint32_t& uLastSeen, const TAV::Box& mapBox, TAV::Box& out);

// Where side planes A and B (x, y, z, w) meet the ground plane z = h, in minimap coordinates
// (1 − 100 X / map width, 1 − 100 Y / map height); false when the planes are parallel in x, y.
bool MinimapGroundPoint(const float* A, const float* B, float h, int32_t nMapWidth, int32_t nMapHeight, float out[2]);
// The camera trapezoid from the frustum's side planes 1 to 4 (1, 2 horizontal; 3, 4 vertical, 4
// the upper one): P0, P1 far, P2, P3 near; the far side is limited to 0.4 and an inverted
// quadrilateral is turned over through its near corners. False when a corner has no point.
bool MinimapTrapezoid(const float planes[][4], float h, int32_t nMapWidth, int32_t nMapHeight, float P[4][2]);
// The soft-edged band around the trapezoid: 12 vertices (x, y, colour 0xAARRGGBB, u, v) and the
// 42 indices of its 14 triangles.
struct MinimapBandVertex {
    float x, y;
    uint32_t uColor;
    float u, v;
};
void MinimapBand(const float P[4][2], MinimapBandVertex out[12]);
extern const uint16_t g_aMinimapBandIndices[42];

// "scale_rot" and "trans" for an item drawn into box B of a W × H target, turned by fAngle radians.
void MinimapTransform(int32_t nTargetW, int32_t nTargetH, const TAV::Box& B, float fAngle, float afScaleRot[4],
    float afTrans[4]);
// "mask_map": B in the clip box K's unit square; all zero without a mask.
void MinimapMaskRemap(bool bHasMask, const TAV::Box& B, const TAV::Box& K, float out[4]);

}  // namespace GX
