// The per-frame shader constants: scene vectors, view and light matrices, eye, wind vectors and target values, with the wind simulation.
#pragma once
#include <cstdint>

namespace TEST {
class CurrentFrameConstantsScope;
}

namespace GX {

class Engine;

// The scene vectors in register order.
enum SceneVector : int32_t {
    kSvLift, kSvGain, kSvGamma, kSvDiffuseDesat, kSvGainNoOverbright, kSvShallowWaterColor, kSvDeepWaterColor,
    kSvWaterReflectionColor, kSvWaterSpecularColor, kSvSunDirWorld, kSvSkyColor, kSvSunRealColor,
    kSvSunRealBackColor, kSvSunColor, kSvIndoorColor1, kSvIndoorColor2, kSvFogColor, kSvFogCoef, kSvFogColor2,
    kSvSkyFog, kSvFrustum, kSvSunBackColor, kSvPostProcBloom, kSvPostProcBlurDesat, kSvPostProcBloomScene,
    kSvPostProcBloomColor, kSvVignetteColor, kSvPostProcSSAOParams, kSvUnitModifier1, kSvUnitModifier2,
    kSvRecipWorldSize, kSvHfaoParams, kSvFogOfWarParams, kSvFogOfWarColor, kSvFogParams, kSvMiscParams,
    kSvCloudsParams, kSvSunBeamsParams, kSvFoamGeneration, kSvWaterDims,
    kSceneVectorCount,
};
// The matrices in order; row by row, row vectors multiplied on the left.
enum FrameMatrix : int32_t {
    kMxView, kMxViewInverse, kMxLightView, kMxViewProjection, kMxProjection, kMxViewProjectionInverse,
    kMxLightProjection, kMxLightViewProjection,
    kFrameMatrixCount,
};
enum WindKind : int32_t { kWindGrass, kWindTrees, kWindWater, kWindKindCount };

// The camera of the view being prepared, as SetView reads it.
struct FrameView {
    float m_fFov[2];   // the first and second field-of-view angles, radians
    float m_fNear, m_fFar;
    float m_vLookAt[3];
    float m_vEye[3];
};

// One block of frame constants; blocks are plain values. The first two groups are laid out as
// the shader registers they feed, four floats per register.
struct FrameConstants {
    float m_aScene[kSceneVectorCount][4];
    float m_aMatrices[kFrameMatrixCount][16];
    float m_vEyePosWorld[4];
    float m_vEyeAt[4];
    float m_aWind[kWindKindCount][4];
    int32_t m_nShadowMap;    // device texture, -1 none
    int32_t m_nShadowExtra;  // kept beside it by the shadow renderer
    float m_aSceneRecords[3][4];
    float m_fSceneValue;
    // 0: the device's current colour target gives the size.
    int32_t m_nTargetWidth, m_nTargetHeight;

    // Defaults of a new block; the wind vectors stay.
    void Reset();
    // "EyePosWorld", "EyeAt" and "Frustum" = (tan(b / 2), tan(a / 2), near, far).
    void SetView(const FrameView& view);
    // The depth terms of "DepthLinearization".
    void GetDepthParams(float out[4]) const;
    // Advances the process-wide wind in 10 ms steps up to nNow (ms) and writes the three wind
    // vectors. One writer: the thread that prepares frames.
    void UpdateWind(int32_t nNow);
};

// The block of the scene being drawn, the render engine's own block between scenes; null while
// no engine is up. Read-only: the render engine marks it.
const FrameConstants* CurrentFrameConstants();

// The one way to mark the current block: the render engine's (its boot, SetCurrentScene and its
// shut-down), and the test scope's that stands in for the engine where tests and benchmarks
// draw with a block of their own.
class CurrentFrameConstantsMark {
    friend class Engine;
    friend class TEST::CurrentFrameConstantsScope;
    static void Set(const FrameConstants* pConstants);
};

// The process-wide wind simulation, per kind: gust target, next allowed gust, smoothed value,
// accumulator and output; and the time of the last step.
struct WindState {
    struct Kind {
        float m_fTarget[2];
        int32_t m_nNextGust;
        float m_fSmooth[2];
        float m_fAccum[2];
        float m_fValue[2];
    };
    Kind m_aKinds[kWindKindCount];
    int32_t m_nLastStep;
};
WindState& GetWindState();
// The clock UpdateWind runs on: the game time of the frame when "gx.WindGameTime" is non-zero,
// else its render time (ms).
int32_t GetWindTime();

}  // namespace GX
