// Lights: the light render object read from its owner's custom data, its registration in the frame, the light effect variants and their parameter binder, and the light constants of the scripts.
#pragma once

#include <cstdint>

#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Shader/gxShader.h"
#include "Tav/Core/crVecMath.h"

struct lua_State;

namespace GX {

// Light flag word: bits 0-2 the kind, then the flags scripts set (bits 8-15 are carried along).
constexpr int32_t elfCastShadow = 8;
constexpr int32_t elfHasSpecular = 16;
constexpr int32_t elfScaleMask = 32;
constexpr int32_t elfIndoor = 64;
constexpr int32_t elfFlicker = 128;
constexpr int32_t eLightTypePoint = 0;
constexpr int32_t eLightTypeSpot = 1;
constexpr int32_t eLightTypeBox = 2;
constexpr int32_t eLightTypeDir = 3;
constexpr int32_t kLightKindMask = 7;
// Bits 16-31 are the renderer's: the point light's clip plane, the stencil-marking pass (only
// in requests), the mask texture, and the shadow taps (bits 21-25, only in requests).
constexpr uint32_t kLightClipPlane = 0x10000000u;
constexpr uint32_t kLightPassMask = 0x20000000u;
constexpr uint32_t kLightHasMask = 0x40000000u;
constexpr uint32_t kLightTapsMask = 0x03E00000u;
constexpr int32_t kLightTapsShift = 21;

// Packed colour fields of the custom integers.
constexpr int32_t elCutOffMask = 255;
constexpr int32_t elAnimPeriodMask = 0xFF00;
constexpr int32_t elAnimPeriodShift = 8;
constexpr int32_t elAnimXShift = 24;
constexpr int32_t elAnimYShift = 28;
constexpr int32_t elAnimMask = 15;

// 128 values in [0, 1] a flickering light blends its two colours by.
extern const float g_LightFlickerTable[128];

// The linear colour of a packed word (intensity percent in bits 24-31, then red, green, blue):
// (c / 255 x I / 100) ^ 2.2 per channel; only rgb[0..2] are written.
void UnpackLightColor(int32_t nPacked, float* pRgb);
// The colour of a light at the game time: colour A when the transition times are equal;
// otherwise A and B blended by the flicker table (period |t1 - t0|) or by the transition window.
void ComputeLightColor(int32_t nColorA, int32_t nColorB, int32_t t0, int32_t t1, bool bFlicker, int32_t nTime,
                       float* pRgb);

// A game object of a light class: its parameters come from the owner's ten custom integers and
// custom string, it has no mesh, and the collection of the main scene registers it in the frame.
class LightRenderObj : public GXRenderObj {
public:
    explicit LightRenderObj(ORB::GameObject* pOwner);
    // Rereads the parameters when the custom data changed (flag 1: always), follows the owner's
    // placement and computes the colour; false (nothing to remake).
    bool Update(int64_t nTime, uint32_t uFlags) override;
    // Registers the light in the frame in build when the queue is that frame's main scene's.
    bool PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade) override;
    // The registration itself: false when the light is black or the frame's list is full.
    bool AddToFrame(TFrameDescr& frame);
    bool GetBoundingSphere(float out[4]) override;
    // Lights have no box: the collection tests their sphere only.
    bool GetBoundingBox(float out[6]) override;

    float m_vLocalBound[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_nLightFlags = 0;
    // World position; w the fall-off scale.
    float m_vLightPos[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Spot, box and directional lights: the owner's axis and angle (radians); point lights: the
    // clip plane's unit normal and distance term.
    float m_vLightAxis[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float m_fRange = 0.0f;
    float m_fShadowDistance = 0.0f;
    float m_vBoxSize[3] = {0.0f, 0.0f, 0.0f};
    float m_fSpotAngle = 0.0f;
    // Linear colour; w the fall-off slope.
    float m_vLightColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_hMaskTexture = -1;
    int32_t m_nMaskFramesX = 1;
    int32_t m_nMaskFramesY = 1;
    int32_t m_nMaskPeriod = 0;  // tenths of a second, 0 still
};

// The factory's branch for objects of light classes.
RenderObj* CreateLightRenderObj(ORB::GameObject* pObject);

// The handles the light passes set, in lookup order (0: the effect lacks the parameter).
class LightShaderData : public IShaderData {
public:
    enum Param {
        kLightPos, kLightDir, kLightColor, kDepthLinearization, kDepthMap, kShadowMap, kCloudsMap, kMask,
        kMaskTransform, kSpotScale, kWhitebuffer, kSinCosNoiseMap, kShadowParams, kFadeParams, kDepthMaskParams,
        kLightViewProjectionPersp, kVolumeResolution, kSpecularStrength, kMaskRemap, kViewport,
        kParamCount,
    };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }
    int32_t m_aHandles[kParamCount] = {};
};

// The "DL_Light.fx" variant of a request word (light flags and pass bits), cached by the word
// with the indoor bit dropped unless gx.EnableIndoorMasks is 1; the cache empties when
// gx.DitherLights changed. Null only without a shader cache.
Shader* GetLightShader(uint32_t uRequest);
// The define string of a request word (with gx.DitherLights and gx.EnableIndoorMasks as they are).
void ComposeLightDefines(uint32_t uRequest, char* szOut, size_t uSize);
// Empties the light effect cache (the shaders stay the shader cache's).
void ClearLightShaderCache();
// Identity for point lights; for spot and box lights diag(1, -1, -1, 1) times the rotation about
// the light's axis by its angle.
TAV::Matrix44 GetLightOrientation(const LightRenderObj& light);
// "MaskRemap" (the current sprite-sheet frame of an animated mask) and "Mask" for a record whose
// light has a mask.
void BindLightMask(Shader& shader, const FrameLight& entry, const LightRenderObj& light, const LightShaderData& data);
// The light constants in the scripts' "const" table.
void RegisterLightConstants(lua_State* L);

}  // namespace GX
