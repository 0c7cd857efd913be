// Light debug displays: the shadow-map statistics line of a light, its outline colours and outlines on the debug shape queue, and the plain white mesh of a light's reach.
#pragma once

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <string>

namespace GX {

class LightRenderObj;

// "<v> <unit> verts, <t> <unit> tris, <d> dips": counts below 1024 as they are with an empty unit,
// below 1048576 in units of 1024 ("K"), else of 1048576 ("M").
std::string FormatLightStats(int64_t nVertices, int64_t nTriangles, int64_t nDrawCalls);

// The outline colours (ARGB): cyan over red for a light with shadow views, else colours derived
// from the fractional part of x + y of its position, the dim one a third of the bright one.
void GetLightOutlineColours(const float (&pos)[4], bool bShadowViews, uint32_t& uBright, uint32_t& uDim);

// Where the statistics of a light at pos go: its projected point through view and projection
// (divided by w unless w is exactly 1); false unless |x| and |y| are below 1.5 and 0 < z < 1.
bool ProjectLightStats(const float (&pos)[4], const TAV::Matrix44& view, const TAV::Matrix44& proj, TAV::Vec3f& out);

// The top-left corner of a statistics text nTextWidth pixels wide for a light projected to p on a
// back buffer of w x h: centred over the point, 30 pixels above it.
TAV::Vec3f LightStatsPlacement(const TAV::Vec3f& p, int32_t w, int32_t h, int32_t nTextWidth);

// With gx.ShowLightStats on, the statistics line of a light with shadow views handed to the
// interface layer with its projected position; nothing for a light behind the camera, beyond
// the far plane or well off the screen.
void DrawLightStats(const float (&pos)[4], const TAV::Matrix44& view, const TAV::Matrix44& proj, int64_t nVertices,
                    int64_t nTriangles, int64_t nDrawCalls);

// Outlines of the light on the debug shape queue, when gx.ShowAdditionalLightHelpers asks for them
// (1: lights with shadow views, 2: every light): dim without depth test, then bright with it.
void DrawLightDebug(const LightRenderObj& light, const TAV::Matrix44& world, bool bShadowViews);

// A light's reach as a white mesh of the cube-face pyramid (gx.TestSubdiv), scaled by its range at
// its position; nothing when the mesh needs more vertices than 16-bit indices reach or more than
// the immediate drawer's ring holds. Returns the vertices drawn.
int32_t DrawLightDebugMesh(const float (&pos)[4], float fRange);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nTestSubdiv;  // "gx.TestSubdiv", 4
extern ORB::LuaInt g_nShowLightStats;  // "gx.ShowLightStats", 0

}  // namespace GX
