// Terrain shader data: the parameter binders of the terrain effects and the permutation builder that turns a terrain type, layer flags and a pass into an effect instance, with its cache.
#pragma once

#include <cstdint>
#include <string>

#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"

namespace ORB {
struct TerrainTypeDef;
}

namespace GX {

// A binder's named parameters: handles in field order, looked up in its own order.
template <int N>
class TerrainShaderHandles : public IShaderData {
public:
    static constexpr int kCount = N;
    void LookUpParameters(Shader& shader) override
    {
        for (int i = 0; i < N; ++i)
            m_aHandles[LookupOrder()[i]] = shader.GetParameter(Names()[LookupOrder()[i]]);
    }
    bool IsOwnedByShader() override { return true; }
    int32_t m_aHandles[N] = {};

protected:
    virtual const char* const* Names() const = 0;
    virtual const int* LookupOrder() const = 0;
};

// "Terrain.fx" and "DL_Terrain.fx".
class TeShaderData : public TerrainShaderHandles<18> {
public:
    enum Param {
        kDiffuseMap, kSplatMap, kNormalMap, kGlossMap, kIsoMap, kAOMap, kEnvMap, kNoiseMap, kSIMap, kPatchInfo,
        kAngleInfo, kSplatCoef, kBakedData, kInvWorldSize, kDebugInfo, kTHeightFogCoef, kSplatRemap, kSpecularColor,
    };
    static const char* const s_aNames[kCount];
    static const int s_aLookup[kCount];

protected:
    const char* const* Names() const override { return s_aNames; }
    const int* LookupOrder() const override { return s_aLookup; }
};

// "TerrainMisc.fx": the legacy influence overlay.
class InfShaderData : public TerrainShaderHandles<5> {
public:
    enum Param { kGridTexture, kPaletteTexture, kTexRemap, kWaterHeight, kPatternTexture };
    static const char* const s_aNames[kCount];
    static const int s_aLookup[kCount];

protected:
    const char* const* Names() const override { return s_aNames; }
    const int* LookupOrder() const override { return s_aLookup; }
};

// "TerrainMisc.fx": the influence overlay.
class NewInfShaderData : public TerrainShaderHandles<7> {
public:
    enum Param { kGridTexture, kPaletteTexture, kLineParams, kVisibility, kTexRemap, kUnpackCoef, kOffsetCoef };
    static const char* const s_aNames[kCount];
    static const int s_aLookup[kCount];

protected:
    const char* const* Names() const override { return s_aNames; }
    const int* LookupOrder() const override { return s_aLookup; }
};

// "TerrainMisc.fx": the exploration fog.
class ExpFogShaderData : public TerrainShaderHandles<9> {
public:
    enum Param {
        kGridTexture, kTexRemap, kExplorationParams, kFogOpacity, kFogThickness, kFogOfWarColor, kNoiseMap,
        kNoiseNormalMap, kNormalMap,
    };
    static const char* const s_aNames[kCount];
    static const int s_aLookup[kCount];

protected:
    const char* const* Names() const override { return s_aNames; }
    const int* LookupOrder() const override { return s_aLookup; }
};

// "TerrainBake.fx".
class BakingShaderData : public TerrainShaderHandles<6> {
public:
    enum Param { kDiffuseMap, kSplatMap, kPatchMapping, kSplatMapping, kDiffTransX, kDiffTransY };
    static const char* const s_aNames[kCount];
    static const int s_aLookup[kCount];

protected:
    const char* const* Names() const override { return s_aNames; }
    const int* LookupOrder() const override { return s_aLookup; }
};

// Layer flags of a terrain permutation.
constexpr uint32_t kTerrainSplat = 1;
constexpr uint32_t kTerrainLOD = 2;
constexpr uint32_t kTerrainBaked = 4;

// The 32-bit permutation code of a type (or none), layer flags and pass.
uint32_t TerrainPermutationCode(const ORB::TerrainTypeDef* pType, uint32_t uFlags, int32_t nPass);
// The define string ("|VERTICAL|SPLAT|LOD|BAKED|NOISE_NEAR" as they apply) and the full key.
std::string TerrainDefineString(const ORB::TerrainTypeDef* pType, uint32_t uFlags);
ShaderKey TerrainShaderKey(const ORB::TerrainTypeDef* pType, uint32_t uFlags, int32_t nPass);
// The shader cache's instance of an effect for a define string, made when missing (render
// thread); null without a device or shader cache.
Shader* GetEffectShader(TAV::StrID effect, const char* szDefines);
// The effect instance of the permutation, from the cache or the shader cache (render thread);
// null without a device or shader cache.
Shader* GetTerrainShader(const ORB::TerrainTypeDef* pType, uint32_t uFlags, int32_t nPass);
// Empties the permutation cache and forgets the kept shadow-depth effect.
void ClearTerrainShaderCache();
// Empties the permutation cache only.
void ResetTerrainShaderCache();
int32_t GetTerrainShaderCacheSize();
// The shadow-depth effect ("TerrainMisc.fx" with PASS_SHADOW), requested once and kept.
Shader* GetTerrainShadowShader();

// The terrain ambient-occlusion texture: -1 until one exists.
void SetTerrainAOTexture(int32_t hTexture);
int32_t GetTerrainAOTexture();

// Sets a four-float parameter; nothing for handle 0 or no program.
void SetTerrainVector(Shader* pShader, int32_t nHandle, float x, float y, float z, float w);
void SetTerrainTexture(Shader* pShader, int32_t nHandle, int32_t hTexture);

}  // namespace GX
