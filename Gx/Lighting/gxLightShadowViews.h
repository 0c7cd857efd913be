// Light shadow views: which of the frame's lights get shadow scenes, and the camera, projection and culling frustum of each scene (point-light cube faces, spot cones, box lights).
#pragma once

#include <cstdint>

#include "Gx/Lighting/gxLight.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

constexpr int32_t kLightShadowSceneFlags = 0x104;

// Sorts the frame's light records (casters first, then by sort key), grants shadow views to the
// first gx.MaxLightsWithShadow casters while the frame's extra scenes last (six for a point
// light, one for a spot or box light, none for a directional one), clears the cast-shadow bit of
// the others, fills each view's scene and starts its build; updates the light counters.
void CollectLightShadowViews(TFrameDescr& frame);
// A spot light's view (face 0) or one face of a point light's cube (0..5: -x, +x, -y, +y, -z, +z).
void BuildLightView(TFrameDescr& frame, TSceneDescr& scene, const LightRenderObj& light, int32_t nFace);
// A box light's orthographic view along its box, culled by the box's six planes.
void BuildBoxLightView(TFrameDescr& frame, TSceneDescr& scene, const LightRenderObj& light);
// Up to gx.LightAdditionalFrustumPlanes (0..8) planes around the view's forward axis at distance r.
void AddLightFrustumPlanes(const View& view, Frustum& frustum, float fRadius);
// The camera rows (right, up, forward) of cube face f.
void GetCubeFaceAxes(int32_t nFace, TAV::Vec3f& right, TAV::Vec3f& up, TAV::Vec3f& forward);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nMaxLightsWithShadow;  // "gx.MaxLightsWithShadow", 16
extern ORB::LuaInt g_nLightAdditionalFrustumPlanes;  // "gx.LightAdditionalFrustumPlanes", 8
extern ORB::LuaInt g_nLightShadowFrustumClip;  // "gx.LightShadowFrustumClip", 1

}  // namespace GX
