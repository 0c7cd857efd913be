// The sun's cascade layout and the maths of one cascade: the group list, the base length fit, the slice's bounding sphere, the caster volume, the snapped light camera, the scissor and the group number.
#pragma once

#include <cstdint>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

constexpr int32_t kMaxShadowCascades = 32;
constexpr int32_t kMaxShadowCascadeGroups = 32;

// One depth slice of the main camera with its own shadow map.
struct ShadowCascade {
    float m_vBoxMin[3] = {0.0f, 0.0f, 0.0f};  // x, y in clip space, clip-space depth
    float m_vBoxMax[3] = {0.0f, 0.0f, 0.0f};
    float m_vSphereCenter[3] = {0.0f, 0.0f, 0.0f};  // fractions of the box
    float m_fStart = 0.0f;  // view distances
    float m_fEnd = 0.0f;
    float m_fRadius = 0.0f;
    float m_fFadeLength = 0.0f;  // blend zone at the far end
    int32_t m_nGroup = 0;
};

struct ShadowCascades {
    ShadowCascade m_aCascades[kMaxShadowCascades];
    float m_fFovY = 0.0f, m_fFovX = 0.0f, m_fNear = 0.0f, m_fFar = 0.0f;
    float m_fRange = 0.0f;
    int32_t m_nBaseLength = 0;
    int32_t m_nMultiplier = 0;  // percent, 100..1000
    int32_t m_nOverlap = 0;     // percent, 0..80
    int32_t m_nCascades = 0;
    int32_t m_nGroups = 0;
    int32_t m_anGroups[kMaxShadowCascadeGroups] = {};
};

// The layout the frame build writes.
ShadowCascades& GetShadowCascades();
// The copy the draw reads, one per frame parity: a build copies into its own parity while the
// draw of the other parity goes on reading the other copy.
const ShadowCascades& GetDrawnShadowCascades(int32_t nParity);

// Resets the layout and both copies to empty (the next update parses the list).
void ResetShadowCascades();
// The layout into the build parity's drawn copy, once the build has set up its cascade scenes.
void SnapshotShadowCascades(int32_t nParity);

// The group list of gx.ShadowCSMCascades: comma-separated integers, spaces allowed around each.
// A negative entry counts as 0; cascades past 32 in total are dropped from the last groups.
// More than 32 groups, an empty entry or one that is not a whole number: false, outputs
// untouched.
bool ParseCascadeGroups(const char* szList, int32_t (&anGroups)[kMaxShadowCascadeGroups], int32_t& nGroups,
                        int32_t& nCascades);

// S(b) = b + sum over k = 1..n-1 of (1 - v) b m^k, the view range n groups cover from a first
// length b, with v = nOverlap / 100 (as set) and m = nMultiplier / 100.
double CascadeSpan(int32_t b, int32_t nMultiplier, int32_t nOverlap, int32_t nGroups);
// The whole first length b in 1..R whose span comes nearest the range R (the smaller on a tie);
// 1 when R < 1. S is linear in b, so only the integers around R / S(1) are tried.
int32_t FitCascadeBaseLength(float fRange, int32_t nMultiplier, int32_t nOverlap, int32_t nGroups);
// The same by trying every b (the reference the fit is checked and timed against).
int32_t FitCascadeBaseLengthBruteForce(float fRange, int32_t nMultiplier, int32_t nOverlap, int32_t nGroups);

// The slice's bounding sphere: its centre as fractions of the box (0.5, 0.5, cz with cz =
// gx.ShadowCascadeCenterZ / 100) and the largest distance from that centre to the box's corners,
// both carried back through the inverse of the projection.
void CascadeBoundingSphere(ShadowCascade& cascade, const TAV::Matrix44& mProj);

// Recomputes the layout when a setting, the shadow range or the view's angles or depth
// range changed; reads and clears the changed flags of gx.ShadowCSMCascades and
// gx.ShadowCascadeCenterZ. A refused group list is reported once and the previous layout stays.
// True when the layout was recomputed.
bool UpdateShadowCascades(const View& view, const TAV::Matrix44& mProj, float fShadowRange);

// The cascade's group number: the smallest count of leading groups whose sizes sum to at least
// i, minus 1 (-1 for cascade 0).
int32_t CascadeGroupNumber(const ShadowCascades& layout, int32_t i);

// The planes that keep every caster whose shadow can fall into the slice above the floor: the
// slice's planes moved towards the light (vLight points towards the light), the silhouette
// planes along the light and the floor. A slice wholly below the floor gives the floor plane
// alone. No sphere test.
void BuildShadowCasterVolume(const TAV::Vec3f& vLight, const TAV::Matrix44& mView, const TAV::Matrix44& mProj,
                             const ShadowCascade& cascade, float fFloor, Frustum& out);

// The light camera of a slice: the eye r + e from the sphere centre along the light looking at
// it, an orthographic box 2r wide whose depth runs from 1 to 2r + e, the world origin snapped
// onto the map's texel grid and its depth onto a multiple of 1/255 (double precision).
void BuildCascadeLightCamera(const TAV::Vec3f& vLight, const TAV::Vec3f& vCenter, float fRadius, float fExtrude,
                             int32_t nMapSize, TAV::Matrix44& mLightView, TAV::Matrix44& mLightProj);

// The light direction snapped to multiples of nSnapping / 1000 (nothing for 0 or a vertical
// light).
TAV::Vec3f SnapSunDirection(const TAV::Vec3f& vLight, int32_t nSnapping);

// The texel rectangle (left, top, right, bottom) of the map that the slice's box covers, through
// the main camera's inverse and the light's view and projection.
void ComputeShadowScissor(const ShadowCascade& cascade, const TAV::Matrix44& mCamView, const TAV::Matrix44& mCamProj,
                          const TAV::Matrix44& mLightView, const TAV::Matrix44& mLightProj, int32_t nMapSize,
                          int32_t (&out)[4]);

// The range shortened so that no cascade reaches below gx.ShadowCSMCutoffHeight / 100 along
// the view's top edge; unchanged when the setting is 0 or the camera looks nearly level.
float CutCascadeRange(float fRange, float fFovY, float fForwardZ, float fCameraHeight);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nShadowFadeOutRangePercent;  // "gx.ShadowFadeOutRangePercent", 100
extern ORB::LuaInt g_nShadowCSMRangeMultiplier;  // "gx.ShadowCSMRangeMultiplier", 250
extern ORB::LuaInt g_nShadowCSMRangeOverlap;  // "gx.ShadowCSMRangeOverlap", 10
extern ORB::LuaInt g_nShadowCSMCutoffHeight;  // "gx.ShadowCSMCutoffHeight", 16000
extern ORB::LuaInt g_nShadowCascadeCenterZ;  // "gx.ShadowCascadeCenterZ", 100
extern ORB::LuaStr g_sShadowCSMCascades;  // "gx.ShadowCSMCascades", "1,1,1,1"

}  // namespace GX
