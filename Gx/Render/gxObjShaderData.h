// Parameter binders of object rendering (water objects, projected decals and oil spills; code-drawn quads, billboards, the minimap) and the light statistics.
#pragma once
#include <atomic>
#include <cstdint>

#include "Gx/Shader/gxShader.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

class RenderObj;

// The object-effect kind of a state word: bits 7 to 11.
inline int32_t GetObjectEffectKind(uint32_t uStateWord) { return int32_t((uStateWord >> 7) & 31); }
// State-word bits of the operations whose effects take per-object parameters.
constexpr uint32_t kStateObjectParams = 0x20F80;

// Per-object parameters of water objects (kind 1), projected decals (2) and oil spills (4).
// "Dimentions" is spelled so in the effects; "TerrainSize" is looked up but never set.
class ObjShaderData : public IShaderData {
public:
    enum Param {
        kDepthMap, kDimentions, kWaterNormalMap, kSky, kPoolFloor, kViewport, kAnimAlphaRef, kTerrainNormalMap,
        kTerrainSize, kWavesTime, kWaterCurrent, kWaterDispMap, kParamCount,
    };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }

    // Render thread, for an operation whose state word has any of kStateObjectParams: gives the
    // shader its binder when it has none, then sets the parameters of the word's object-effect
    // kind from the engine's frame (times of the render parity, depth buffer, scene copy,
    // viewport) and pObj (a mesh render object's box, its owner's alpha reference). Other kinds
    // set nothing.
    static void Apply(Shader& shader, uint32_t uStateWord, const RenderObj* pObj);

    int32_t m_aHandles[kParamCount] = {};
};

// The oil spill's "WavesTime" at nTimeMs: the phases of periods of 1024, 2048, 16384 (over
// 8192) and 8192 ms, remainders with the sign of the time.
void ComputeWavesTime(int32_t nTimeMs, float out[4]);

// The screen-space quads of code-drawn labels and progress bars (CRShaderData) and of the debug
// text (TBillboardShaderData): "image", "position", "color".
class CRShaderData : public IShaderData {
public:
    enum Param { kImage, kPosition, kColor, kParamCount };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }
    int32_t m_aHandles[kParamCount] = {};
};
class TBillboardShaderData : public CRShaderData {};

// Billboard objects.
class BillboardShaderData : public IShaderData {
public:
    enum Param { kDiffuseMap, kNormalMap, kAOMap, kPatchOffset, kViewDistanceModifier, kParamCount };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }
    int32_t m_aHandles[kParamCount] = {};
};

// The minimap.
class MiShaderData : public IShaderData {
public:
    enum Param {
        kHeightFog, kNormalMap, kTerrain, kObjects, kMaskMap, kMask, kScaleRot, kTrans, kInfMap, kExplorationMap,
        kInfPalette, kInfRemap, kBuildObjsScale, kClipWater, kParamCount,
    };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }
    int32_t m_aHandles[kParamCount] = {};
};

// The counters of the last frame build's light collection: lights in the list, lights with
// shadow views, shadow views made. The collection writes them; the light statistics read them.
struct LightCounters {
    std::atomic<int32_t> m_nLights{0};
    std::atomic<int32_t> m_nShadowLights{0};
    std::atomic<int32_t> m_nShadowViews{0};
};
LightCounters& GetLightCounters();

// The light statistics' report (priority 200): nothing unless nLevel is above 0 (forced) or
// gx.StatsLights is set, else "Lights: %d shadow, %d non-shadow, %d shadow passes\n", cut at
// uSize. Returns the characters written, or uSize when the text did not fit.
uint32_t ReportLightStats(int32_t nLevel, char* szBuffer, uint32_t uSize);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nStatsLights;  // "gx.StatsLights", 0

}  // namespace GX
