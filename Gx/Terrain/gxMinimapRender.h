// The minimap on the device: the objects layer redrawn where objects changed, and the item the interface replays (terrain picture, influence overlay, objects, camera trapezoid) through "Minimap.fx".
#pragma once

#include <cstdint>
#include <mutex>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

class Shader;

// Render thread: the "minimap_objects" target (gx.MiniMapSize square), the quad's declaration and
// vertex buffer and the terrain picture's stand-in; the object list starts empty.
void CreateMinimap();
// Releases them (handles back to -1) and empties the view, the pending box and the object list.
void ReleaseMinimap();

// Render thread, before a minimap item is drawn: destination and clip boxes (screen pixels), the
// mask (texture manager id, -1 none) and the angle (radians).
void SetMinimapView(const TAV::Box& destination, const TAV::Box& clip, int32_t nMask, float fAngle);
// Draws the item's terrain picture, then its overlay, objects and camera trapezoid.
void DrawMinimapTerrain();
void DrawMinimap();
// "scale_rot" and "trans" of the current view for the bound colour target.
void SetMinimapTransform(Shader& effect);

// Game thread, each recorded interface frame in this order: the map's changed area (the whole map
// after a device reset lost the objects target), then the objects around the pending area.
bool TakeMinimapDirtyBox(TAV::Box& out);
void CollectMinimapObjects(const TAV::Box& box);
// Render thread, once per drawn frame before the views: redraws the pending area of the objects
// target from the object list, then empties both.
void BuildMinimapObjects();

// The lock that guards the object list and the pending box between the game thread and the render
// thread (the interface layer's); null leaves them unguarded (single-threaded tests).
void SetMinimapLock(std::recursive_mutex* pLock);

// Registers the objects layer's draw pass (its target and quad with the engine's device, redrawn
// once per drawn frame) and puts the minimap into the render engine's services for the interface
// layer's minimap items.
void InstallMinimapRenderer();

// What the module holds, for tests.
int32_t GetMinimapObjectsTarget();
TAV::Box GetMinimapPendingBox();

}  // namespace GX
