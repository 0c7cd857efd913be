// Light shadow views: the casters' sort and grant, the cube-face, spot and box views with their projections and frusta, and the start of their scene builds.
#include "Gx/Lighting/gxLightShadowViews.h"

#include <algorithm>
#include <cmath>

#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxRendererServices.h"

namespace GX {

// Chooses which of a frame's lights get shadow scenes, then sets up the camera, projection and
// culling planes of each scene and starts its build. CollectLightShadowViews drives it: it sorts
// the records, hands out consecutive extra scenes and calls BuildLightView or BuildBoxLightView
// for them. Both builders begin with BeginView, orient the camera, write the matrices and frustum,
// and call StartBuild last, when the scene is complete. Per-scene data is indexed by the engine's
// build parity, so every step of one view must use the same parity.
ORB::LuaInt g_nMaxLightsWithShadow("gx.MaxLightsWithShadow", nullptr, 16, false);
ORB::LuaInt g_nLightAdditionalFrustumPlanes("gx.LightAdditionalFrustumPlanes", nullptr, 8, false);
ORB::LuaInt g_nLightShadowFrustumClip("gx.LightShadowFrustumClip", nullptr, 1, false);

namespace {

// The low bit of the engine's build counter, 0 or 1; without an engine it is 0.
int32_t BuildParity() { return g_pEngine ? g_pEngine->m_nBuildParity & 1 : 0; }

// Flags, the light's position as the camera and the main scene's camera positions.
void BeginView(TFrameDescr& frame, TSceneDescr& scene, const LightRenderObj& light)
{
    const int32_t p = BuildParity();
    ResetSceneParity(scene);
    SetSceneFlags(scene, kLightShadowSceneFlags);
    View& view = scene.m_View[p];
    view.m_Camera.SetPosition({light.m_vLightPos[0], light.m_vLightPos[1], light.m_vLightPos[2]});
    view.m_Camera.SetScale(1.0f);
    // The view sits at the light, but the scene's own camera positions are those of the main
    // camera. Without a main scene these fields and the scene parameters are left as they were.
    if (const TSceneDescr* pMain = frame.m_pMainScene) {
        std::copy(pMain->m_afCameraParity[p], pMain->m_afCameraParity[p] + 3, scene.m_afCameraParity[p]);
        std::copy(pMain->m_afCamera, pMain->m_afCamera + 3, scene.m_afCamera);
        scene.m_pSceneParams = pMain->m_pSceneParams;
    }
}

// Rows go in as right at 0..2, up at 3..5 and forward at 6..8; AddLightFrustumPlanes reads them
// back in this layout.
void SetRows(View& view, const TAV::Vec3f& right, const TAV::Vec3f& up, const TAV::Vec3f& forward)
{
    const TAV::Vec3f rows[3] = {right, up, forward};
    for (int r = 0; r < 3; ++r) {
        view.m_Camera.m_Rotation[3 * r + 0] = rows[r].x;
        view.m_Camera.m_Rotation[3 * r + 1] = rows[r].y;
        view.m_Camera.m_Rotation[3 * r + 2] = rows[r].z;
    }
}

void SetSpotRows(View& view, const LightRenderObj& light)
{
    const TAV::Matrix44 R = TAV::Matrix44::RotationAxis({light.m_vLightAxis[0], light.m_vLightAxis[1], light.m_vLightAxis[2]},
                                                        light.m_vLightAxis[3]);
    // The light shines along the negative third row of its rotation. Negating the second row as
    // well keeps the handedness: with no rotation, right is +x, up is -y and forward is -z.
    SetRows(view, {R(0, 0), R(0, 1), R(0, 2)}, {-R(1, 0), -R(1, 1), -R(1, 2)}, {-R(2, 0), -R(2, 1), -R(2, 2)});
}

// Terrain patches are selected before the build begins, and a scene that is idle is held first.
// Without an engine the scene stays filled in but no build starts.
void StartBuild(TSceneDescr& scene)
{
    Engine* pEngine = g_pEngine;
    if (!pEngine)
        return;
    if (pEngine->m_pTerrainScene)
        pEngine->m_pTerrainScene->SelectPatches(scene, pEngine->m_nBuildParity & 1);
    if (scene.IsIdle())
        TAV::HoldTask(&scene);
    pEngine->BeginSceneBuild(scene);
}

}  // namespace

void GetCubeFaceAxes(int32_t nFace, TAV::Vec3f& right, TAV::Vec3f& up, TAV::Vec3f& forward)
{
    float f[3] = {0.0f, 0.0f, 0.0f}, r[3] = {0.0f, 0.0f, 0.0f};
    // Faces pair up by axis, the odd one pointing the positive way; right is the next axis in
    // cyclic order and does not change sign. Face 3 gives forward +y, right +z and up +x, while
    // face 2 gives forward -y, right +z and up -x.
    const int32_t nAxis = std::clamp(nFace, 0, 5) / 2;
    f[nAxis] = (nFace & 1) ? 1.0f : -1.0f;
    r[(nAxis + 1) % 3] = 1.0f;
    forward = {f[0], f[1], f[2]};
    right = {r[0], r[1], r[2]};
    up = forward.Cross(right);
}

// Cuts off the parts of the view that lie beyond the light's range, such as the far corners of a
// cube face. Each plane touches the sphere of fRadius around the camera, with its inside on the
// positive side. With radius 10, the direction (1, 0) and a point 10 left and 10 forward, the
// plane gives 10 - 14.1 = -4.1, so that point is outside.
void AddLightFrustumPlanes(const View& view, Frustum& frustum, float fRadius)
{
    // The four sides come before the four diagonals, so a setting of 4 keeps the sides.
    static const float s_Dirs[8][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const int32_t k = int32_t(std::clamp<int64_t>(g_nLightAdditionalFrustumPlanes.m_nValue, 0, 8));
    const float* m = view.m_Camera.m_Rotation;
    const TAV::Vec3f right{m[0], m[1], m[2]}, up{m[3], m[4], m[5]}, forward{m[6], m[7], m[8]};
    const TAV::Vec3f p{view.m_Camera.m_Translation[0], view.m_Camera.m_Translation[1], view.m_Camera.m_Translation[2]};
    for (int32_t i = 0; i < k && frustum.m_nPlanes < Frustum::kMaxPlanes; ++i) {
        TAV::Vec3f n = right * s_Dirs[i][0] + up * s_Dirs[i][1] - forward;
        const float f = n.Length2();
        n = f > 0.0f ? n * TAV::RecipSqrtEstimate(f) : TAV::Vec3f{0.0f, 0.0f, 0.0f};
        float* plane = frustum.m_Planes[frustum.m_nPlanes++];
        plane[0] = n.x, plane[1] = n.y, plane[2] = n.z;
        plane[3] = -n.Dot(p - n * fRadius);
    }
}

void BuildLightView(TFrameDescr& frame, TSceneDescr& scene, const LightRenderObj& light, int32_t nFace)
{
    const int32_t p = BuildParity();
    BeginView(frame, scene, light);
    View& view = scene.m_View[p];
    const bool bSpot = (light.m_nLightFlags & kLightKindMask) == eLightTypeSpot;
    view.m_fNear = g_fLightShadowNearZ.m_fValue;
    view.m_fFar = light.m_fRange;
    // A cube face spans 90 degrees, so six faces cover every direction. The spot angle is the full
    // cone angle, since it is halved for the tangent below.
    view.m_fFovY = view.m_fFovX = bSpot ? light.m_fSpotAngle : 1.5707964f;
    view.m_fAspect = 1.0f;
    if (bSpot) {
        SetSpotRows(view, light);
    } else {
        TAV::Vec3f right, up, forward;
        GetCubeFaceAxes(nFace, right, up, forward);
        SetRows(view, right, up, forward);
    }
    // Near, far, angles and rows must be set by now, because the view matrix is read next and the
    // frustum is taken from this view.
    view.Update();
    scene.m_mPassA[p] = view.m_mView;
    TAV::Matrix44 B = {};
    const float c = 1.0f / std::tan(view.m_fFovX / 2.0f);
    const float fDepth = view.m_fFar - view.m_fNear;
    B(0, 0) = B(1, 1) = c;
    // Before any divide by w, z runs linearly from 0 at near to 1 at far, and w is the view depth.
    // With near 1 and far 11, a depth of 6 gives z = 0.5 and w = 6.
    B(2, 2) = 1.0f / fDepth;
    B(2, 3) = 1.0f;
    B(3, 2) = -view.m_fNear / fDepth;
    scene.m_mPassB[p] = B;
    Frustum& frustum = scene.m_Frustum[p];
    // The frustum is filled from the view first, since the calls below append to the planes
    // already there.
    frustum.FromView(view);
    AddLightFrustumPlanes(view, frustum, view.m_fFar);
    // The light's world sphere is centred on its position.
    std::copy(light.m_vLightPos, light.m_vLightPos + 3, frustum.m_vSphereCenter);
    frustum.m_fSphereRadius = light.m_fRange;
    // When the light is inside the main view, anything shadowing a visible point lies between that
    // point and the light, so also inside that convex view, and the main planes can cull the rest.
    // A light outside the view gets no such planes, because casters off screen may still throw
    // shadows into it.
    if (g_nLightShadowFrustumClip.m_nValue && frame.m_pMainScene) {
        const TSceneDescr& main = *frame.m_pMainScene;
        TAV::Matrix44 vp;
        TAV::Matrix44::Multiply(main.m_mView[p], main.m_mProj[p], vp);
        float q[4] = {};
        for (int j = 0; j < 4; ++j)
            q[j] = light.m_vLightPos[0] * vp(0, j) + light.m_vLightPos[1] * vp(1, j) + light.m_vLightPos[2] * vp(2, j) +
                   vp(3, j);
        if (std::fabs(q[3]) > 0.00001f) {
            const float x = q[0] / q[3], y = q[1] / q[3], z = q[2] / q[3];
            if (x > -1.0f && x < 1.0f && y > -1.0f && y < 1.0f && z >= 0.0f && z < 1.0f &&
                frustum.m_nPlanes + main.m_Frustum[p].m_nPlanes <= Frustum::kMaxPlanes)
                frustum.AppendPlanes(main.m_Frustum[p]);
        }
    }
    StartBuild(scene);
}

void BuildBoxLightView(TFrameDescr& frame, TSceneDescr& scene, const LightRenderObj& light)
{
    const int32_t p = BuildParity();
    BeginView(frame, scene, light);
    View& view = scene.m_View[p];
    const float w = light.m_vBoxSize[0], h = light.m_vBoxSize[1], d = light.m_vBoxSize[2];
    view.m_fNear = 0.0f;
    view.m_fFar = d;
    // The projection below is built from the box size and does not use this angle.
    view.m_fFovX = 0.1f;
    view.m_fAspect = 1.0f;
    SetSpotRows(view, light);
    view.Update();
    const TAV::Matrix44& M = view.m_mView;
    scene.m_mPassA[p] = M;
    TAV::Matrix44 B = {};
    // Maps the box to -1..1 across and 0..1 in depth: with w = 4, x = 2 becomes 1. A zero extent
    // gives a zero scale instead of a division by zero.
    B(0, 0) = w != 0.0f ? 2.0f / w : 0.0f;
    B(1, 1) = h != 0.0f ? 2.0f / h : 0.0f;
    B(2, 2) = d != 0.0f ? 1.0f / d : 0.0f;
    B(3, 3) = 1.0f;
    scene.m_mPassB[p] = B;
    // Planes in view space, positive inside: near, left, right, the two y sides, far.
    const float planes[6][4] = {{0, 0, 1, 0},          {1, 0, 0, w / 2}, {-1, 0, 0, w / 2},
                                {0, 1, 0, h / 2},      {0, -1, 0, h / 2}, {0, 0, -1, d}};
    Frustum& frustum = scene.m_Frustum[p];
    frustum.Reset();
    for (int i = 0; i < 6; ++i) {
        const float* c = planes[i];
        const float fLen2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        const float fInv = fLen2 > 0.0f ? 1.0f / std::sqrt(fLen2) : 0.0f;
        const float n[4] = {c[0] * fInv, c[1] * fInv, c[2] * fInv, fLen2 > 0.0f ? c[3] * fInv : 0.0f};
        // With row vectors, a view-space plane goes to world space by multiplying the
        // world-to-view matrix by it as a column, so no inverse is needed.
        for (int r = 0; r < 4; ++r)
            frustum.m_Planes[i][r] = M(r, 0) * n[0] + M(r, 1) * n[1] + M(r, 2) * n[2] + M(r, 3) * n[3];
    }
    frustum.m_nPlanes = 6;
    StartBuild(scene);
}

void CollectLightShadowViews(TFrameDescr& frame)
{
    const int32_t n = std::clamp(frame.m_nLights.load(), 0, kFrameLightRecords);
    LightCounters& counters = GetLightCounters();
    if (!frame.m_pLights || n == 0) {
        counters.m_nLights = 0;
        counters.m_nShadowLights = 0;
        counters.m_nShadowViews = 0;
        return;
    }
    // Reorders the records in place, so indices taken earlier no longer match. With casters in
    // front, j below is also a caster's rank, which is what the limit is compared with.
    std::sort(frame.m_pLights, frame.m_pLights + n, [](const FrameLight& a, const FrameLight& b) {
        const bool ca = (a.m_nFlags & elfCastShadow) != 0, cb = (b.m_nFlags & elfCastShadow) != 0;
        if (ca != cb)
            return ca;
        return a.m_nSortKey < b.m_nSortKey;
    });
    int32_t nShadowed = 0, nViews = 0;
    // Extra scenes already in use by the frame are kept; shadow views follow them.
    int32_t next = frame.m_nExtraScenes;
    const int64_t nMax = g_nMaxLightsWithShadow.m_nValue;
    for (int32_t j = 0; j < n && next < kFrameExtraScenes; ++j) {
        FrameLight& rec = frame.m_pLights[j];
        if (!(rec.m_nFlags & elfCastShadow))
            continue;
        const int32_t nKind = rec.m_nFlags & kLightKindMask;
        const int32_t nNeeded = nKind == eLightTypePoint ? 6 : 1;
        // A refused light does not end the loop: with four scenes left a point light is turned
        // down, but a later spot light can still have one. The refused light still uses up a place
        // under the limit.
        if (j >= nMax || next + nNeeded > kFrameExtraScenes || !rec.m_pLight) {
            rec.m_nFlags &= ~elfCastShadow;
            continue;
        }
        ++nShadowed;
        rec.m_nFirstShadowView = next;
        const LightRenderObj& light = *rec.m_pLight;
        if (nKind == eLightTypePoint) {
            // Faces take consecutive scenes, so face f is found at m_nFirstShadowView + f.
            for (int32_t f = 0; f < 6; ++f)
                BuildLightView(frame, *frame.m_apExtraScenes[next + f], light, f);
            rec.m_nShadowViews = 6;
        } else if (nKind == eLightTypeSpot || nKind == eLightTypeBox) {
            if (nKind == eLightTypeSpot)
                BuildLightView(frame, *frame.m_apExtraScenes[next], light, 0);
            else
                BuildBoxLightView(frame, *frame.m_apExtraScenes[next], light);
            rec.m_nShadowViews = 1;
        } else {
            continue;  // a directional light counts as shadowed but has no view
        }
        next += rec.m_nShadowViews;
        nViews += rec.m_nShadowViews;
    }
    frame.m_nExtraScenes = next;
    counters.m_nLights = n;
    counters.m_nShadowLights = nShadowed;
    counters.m_nShadowViews = nViews;
}

}  // namespace GX
