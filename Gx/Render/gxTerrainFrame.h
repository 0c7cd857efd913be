// What the render engine asks of the terrain scene of the current realm each frame, and the factory that makes the scene.
#pragma once

#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

struct CollectContext;
struct TSceneDescr;

// The terrain scene as the frame sees it (the scene itself lives with the terrain renderer).
// Render thread, except that the build calls the selection and the collection.
class ITerrainFrame {
public:
    virtual ~ITerrainFrame() = default;
    // Frame preparation: applies the terrain's changes and streams the geometry near the camera
    // (metres).
    virtual void PrepareFrame(int32_t nGameTimeMs, float fCameraX, float fCameraY) = 0;
    // The view's patch list of the parity.
    virtual void SelectPatches(TSceneDescr& scene, int32_t nParity) = 0;
    // Collects the objects of the view's patches and the always-renderable objects into its
    // queue; returns when all are in.
    virtual void PushMapObjects(CollectContext& ctx, TSceneDescr& scene, int32_t nParity, int32_t nView,
                                uint32_t uPassFlags) = 0;
    virtual void UpdateWaterVisibility(const TSceneDescr& scene, int32_t nParity) = 0;
    // Raises the water-visible flag of the parity: the main view collected an object drawn with
    // the water (after UpdateWaterVisibility of that view).
    virtual void SetWaterVisible(int32_t /*nParity*/) {}
    // Whether the main view of the parity shows water or an object drawn with it: the water
    // pass draws, and refracts the scene under it.
    virtual bool IsWaterVisible(int32_t /*nParity*/) const { return false; }
    // After the main view's UpdateWaterVisibility: whether it shows water, and the level (metres)
    // of the visible water nearest its camera, the plane its reflection mirrors in.
    virtual bool GetVisibleWaterLevel(int32_t /*nParity*/, float& /*fLevel*/) const { return false; }
    // Frame preparation, with a frame to draw: the wanted sizes of the terrain textures the main
    // view shows. Render thread.
    virtual void UpdateTexturePriorities(TSceneDescr& /*scene*/) {}
    // The next updates re-bake the whole map once the game clock allows it.
    virtual void RequestRebake() = 0;
    // Draws the terrain of a view: pass 0 forward, 1 the deferred G-buffer. Render thread.
    virtual void DrawTerrain(TSceneDescr& /*scene*/, int32_t /*nPass*/) {}
    // Draws the water surface and the horizon water of a view over the composed scene.
    virtual void DrawWater(TSceneDescr& /*scene*/, int32_t /*nParity*/) {}
    // Draws beyond the map's edges in a view: mode 0 the water, mode 1 the seabed (right after the
    // terrain, forward or into the G-buffer). Render thread.
    virtual void DrawHorizon(TSceneDescr& /*scene*/, int32_t /*nMode*/) {}
    // How far (metres) the strategy camera keeps its ground above the terrain at a world point:
    // the exploration fog's height there, 0 while no water renderer exists. Any thread.
    virtual float GetSurfaceOffset(const TAV::Point& /*pt*/) const { return 0.0f; }
};

}  // namespace GX
