// The scene renderer's process-wide objects made before the entry point: its debug log category, the names its passes compare by pointer, the post-processing effect descriptor and the locks of its shared lists.
#pragma once

#include "Gx/Shader/gxEffectDesc.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crStrID.h"

#include <mutex>

// The "GX" category stays with the render device (g_LogGX); it serves the shadow maps and the
// texture code alike.
namespace GX {

// Render objects' warnings, console first: "Spot '%s' for '%s'(state: '%s') can't find bone '%s'
// in the mesh '%s'!".
extern TAV::LogCategory g_LogGameRenderObjectDbg;

// Interned at start-up so the users compare by pointer.
extern const TAV::StrID g_idSinCosNoise;         // "sincosnoise": post-processing
extern const TAV::StrID g_idSunShadowmapColor;   // "sun_shadowmap_color": shadow maps
extern const TAV::StrID g_idSunShadowmap;        // "sun_shadowmap"
extern const TAV::StrID g_idPointShadowmapColor; // "point_shadowmap_color"
extern const TAV::StrID g_idPointShadowmap;      // "point_shadowmap"
extern const TAV::StrID g_idBillboardFx;         // "Billboard.fx": code-drawn objects, engine creation
// The code-drawn render objects' type names, in the order they are matched.
extern const TAV::StrID g_idSphere, g_idCircle, g_idText, g_idOrientation, g_idMesh, g_idProgressBar;

// "PostProcCommon.fx", drawn with by the engine frame.
extern EffectDesc g_PostProcCommonFx;

// Locks of lists that several threads share (the designed spin counts do not apply here).
extern std::recursive_mutex g_RenderWorkLock;     // render-thread work lists; shader selection, particles, map index
extern std::recursive_mutex g_RenderUploadLock;   // buffer-update queue; also the map index
extern std::recursive_mutex g_RenderRoadLock;     // render-thread work shared with the road mesh builder
extern std::recursive_mutex g_PostProcessLock;    // the post-processing chain
extern std::recursive_mutex g_EngineLock;         // the engine's lifetime steps
extern std::mutex g_VideoModeLock;                // the engine's video-mode request
extern std::recursive_mutex g_StateRenderDataLock;// entity render data
extern std::recursive_mutex g_CollectorLock;      // the render-object collector

// Start-up calls it so every executable makes these objects.
void LinkRenderStatics();

}  // namespace GX
