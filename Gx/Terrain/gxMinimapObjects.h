// The minimap's list of object markers and the pixel rectangle of its pending redraw.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <vector>

namespace GX {

// One marker of the minimap (24 bytes).
struct MinimapObject {
    int32_t m_nPriority;                               // the list is drawn in ascending order
    TAV::Point m_Pos = TAV::Point(0, 0, TAV::nInvalidZ);  // world units; invalid z: on the ground
    int32_t m_nHalfSize;                               // world units
    uint32_t m_uColor;                                 // 0xAARRGGBB
};
static_assert(sizeof(MinimapObject) == 24);

// The markers of the next minimap objects pass, one list for the process: the minimap's object
// collection empties it, appends and sorts it; the pass draws it and empties it.
extern std::vector<MinimapObject> g_MinimapObjects;

// Kept by the minimap: the pending redraw box (world units) and the width and height in pixels
// of its square "minimap_objects" target (gx.MiniMapSize).
extern TAV::Box g_MinimapDirtyBox;
extern int32_t g_nMinimapSize;

namespace Minimap {

// Exactly 1800 records: later ones dropped, missing ones appended as default records.
void InitObjectList();
// Appends a copy of the record (which may lie in the list itself); a full list grows its room by
// half (at least to what is needed) first.
void AppendObject(const MinimapObject& record);
// g_MinimapDirtyBox as pixels of the target, minimum rounded down and maximum up, so every pixel
// the box touches is covered; x and y only, z as the caller set it. mapBox is the map's box from
// (0, 0); when its width or height is not positive the out box stays as the caller set it.
void GetDirtyPixelRect(const TAV::Box& mapBox, TAV::Box& out);

}  // namespace Minimap

}  // namespace GX
