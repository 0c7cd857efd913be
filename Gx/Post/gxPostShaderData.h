// The post-processing parameter binder: the handles of the parameters the post-processing effects share, and their values for one stage draw.
#pragma once

#include <cstdint>

#include "Gx/Shader/gxShader.h"
#include "Orb/Script/luaConfigVars.h"

namespace ORB {
class SceneParams;
}

namespace GX {

// What a stage's parameters are computed from besides its output size.
struct PostFrameInputs {
    int32_t m_nGameTime = 0;  // ms
    int32_t m_nRealTime = 0;  // ms
    const ORB::SceneParams* m_pSceneParams = nullptr;   // the rendered scene's, null: zero values
    const float (*m_pSceneVectors)[4] = nullptr;        // the frame block's scene vectors, null: zeros
    float m_fFovX = 0.0f, m_fFovY = 0.0f;               // radians
    int32_t m_nMapWidth = 0, m_nMapHeight = 0;
    int32_t m_nFogOfWarStart = 0, m_nFogOfWarDuration = 0;  // the last fog-of-war update, ms
    int32_t m_hNoiseTexture = -1;                        // device texture of "noise_norm"
};

// The four depth-of-field constants of the near and far planes.
struct DofValues {
    float m_afNear[4];
    float m_afFar[4];
};
// From NearFocusDistance, FarFocusDistance, NearDefocusDistance, NearDefocusStrength,
// FarDefocusDistance and FarDefocusStrength as the scene parameters hold them (x 0.01 here).
DofValues ComputeDofValues(int32_t nNearFocus, int32_t nFarFocus, int32_t nNearDefocus, int32_t nNearStrength,
                           int32_t nFarDefocus, int32_t nFarStrength);
// 0 before the start, rising to 1 over the duration.
float FogOfWarFade(int32_t nNowMs, int32_t nStartMs, int32_t nDurationMs);
// The "time" component: game time mod 10 s, in seconds.
float PostProcTime(int32_t nGameTimeMs);

class PostShaderData : public IShaderData {
public:
    enum Param : int32_t {
        kData, kTex0, kTex1, kTex2, kTex3, kTex4, kTex5, kTexParams0, kTexParams1, kTexParams2, kTexParams3,
        kTexParam4, kTexParam5, kNoiseNorm, kSunBeamsParams, kDOFNear, kDOFFar, kHfaoParams, kFxaaParams,
        kPostProcDecolorize, kGridSpacing, kTanHalfFovX, kTanHalfFovY, kRadialBlurStrength, kRainDrop, kRainFadeZ,
        kFogOfWarParams, kFogOfWarColor,
        kParamCount,
    };
    static const char* const kNames[kParamCount];

    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }
    // Sets every parameter the effect has for an output of W x H.
    void SetParameters(Shader& shader, int32_t W, int32_t H, const PostFrameInputs& in);

    int32_t m_aHandles[kParamCount] = {};
};

// The shader's binder, a new one attached when it has none (null without a shader).
PostShaderData* EnsurePostShaderData(Shader* pShader);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nFxaaSharpness;  // "gx.FxaaSharpness", 400

}  // namespace GX
