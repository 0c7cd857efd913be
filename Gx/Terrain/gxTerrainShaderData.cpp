// Terrain shader data: the parameter binders of the terrain effects and the permutation builder that turns a terrain type, layer flags and a pass into an effect instance, with its cache.
#include "Gx/Terrain/gxTerrainShaderData.h"

#include <unordered_map>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Orb/Terrain/TerrainTypes.h"

namespace GX {

// Maps each drawing state to one effect instance. GetTerrainShader packs the state into a code,
// looks that up in a map shared by the whole unit and, on a miss, builds the define key and asks
// the device's shader cache. The code and the key both read the noise variable and the
// ambient-occlusion handle, so a change in either selects another entry without the map being
// emptied. Nothing here takes a lock. The tables serve the binders: names are indexed by Param
// value, lookups run in a separate order.
const char* const TeShaderData::s_aNames[kCount] = {
    "DiffuseMap", "SplatMap",  "NormalMap", "GlossMap",     "IsoMap",    "AOMap",          "EnvMap",    "NoiseMap",
    "SIMap",      "PatchInfo", "AngleInfo", "SplatCoef",    "BakedData", "InvWorldSize",   "DebugInfo", "THeightFogCoef",
    "SplatRemap", "SpecularColor"};
// Must hold every Param exactly once, since an omitted one would keep handle 0, which the setters
// below ignore. The sixth entry is kPatchInfo (9), so the sixth lookup asks for "PatchInfo" and
// fills m_aHandles[9].
const int TeShaderData::s_aLookup[kCount] = {kDiffuseMap,   kSplatMap,  kNormalMap, kGlossMap,      kIsoMap,     kPatchInfo,
                                             kAngleInfo,    kSplatCoef, kBakedData, kInvWorldSize,  kDebugInfo,  kTHeightFogCoef,
                                             kSplatRemap,   kAOMap,     kEnvMap,    kNoiseMap,      kSpecularColor, kSIMap};

const char* const InfShaderData::s_aNames[kCount] = {"GridTexture", "PaletteTexture", "TexRemap", "WaterHeight",
                                                     "PatternTexture"};
const int InfShaderData::s_aLookup[kCount] = {0, 1, 2, 3, 4};

const char* const NewInfShaderData::s_aNames[kCount] = {"GridTexture", "PaletteTexture", "LineParams", "Visibility",
                                                        "TexRemap",    "UnpackCoef",     "OffsetCoef"};
// Differs from the field order in one place: kTexRemap (4) is looked up before kVisibility (3).
const int NewInfShaderData::s_aLookup[kCount] = {kGridTexture, kPaletteTexture, kLineParams, kTexRemap,
                                                 kVisibility,  kUnpackCoef,     kOffsetCoef};

const char* const ExpFogShaderData::s_aNames[kCount] = {"GridTexture",   "TexRemap", "ExplorationParams",
                                                        "FogOpacity",    "FogThickness", "FogOfWarColor",
                                                        "NoiseMap",      "NoiseNormalMap", "NormalMap"};
const int ExpFogShaderData::s_aLookup[kCount] = {kGridTexture, kTexRemap,     kNoiseMap,       kNoiseNormalMap,   kNormalMap,
                                                 kFogOpacity,  kFogThickness, kFogOfWarColor, kExplorationParams};

const char* const BakingShaderData::s_aNames[kCount] = {"DiffuseMap",   "SplatMap",   "PatchMapping",
                                                        "SplatMapping", "DiffTransX", "DiffTransY"};
const int BakingShaderData::s_aLookup[kCount] = {0, 1, 2, 3, 4, 5};

namespace {

// The 8 is a minimum bucket count, not a limit on entries.
std::unordered_map<uint32_t, Shader*> g_TerrainShaders(8);
Shader* g_pShadowShader = nullptr;
int32_t g_hTerrainAO = -1;

bool Has(const std::string& s) { return !s.empty(); }

// Baking suppresses the type's own normal map, but the LOD flag asks for one regardless, even with
// no type or together with the baked flag.
bool NormalWanted(const ORB::TerrainTypeDef* pType, uint32_t uFlags)
{
    return (pType && Has(pType->normal) && !(uFlags & kTerrainBaked)) || (uFlags & kTerrainLOD);
}

bool GlossWanted(const ORB::TerrainTypeDef* pType, uint32_t uFlags)
{
    return pType && Has(pType->specular) && !(uFlags & kTerrainBaked);
}

}  // namespace

// Every condition that TerrainShaderKey tests must show in these bits, or two different
// permutations would share one map entry. Bits 0-2 hold the layer flags, bit 3 the noise, bits
// 8-15 the pass and bits 16-21 the type's features; a pass above 255 would run into the latter.
// Splat and LOD (3) in pass 1 with a diffuse-only type, no noise and no occlusion texture give
// 0x30103, where LOD alone sets bit 17.
uint32_t TerrainPermutationCode(const ORB::TerrainTypeDef* pType, uint32_t uFlags, int32_t nPass)
{
    uint32_t u = (uFlags & 7u) | uint32_t(nPass) << 8;
    if (g_nTerrainNoiseNear.m_nValue)
        u |= 8;
    if (pType && Has(pType->diffuse))
        u |= 1u << 16;
    if (NormalWanted(pType, uFlags))
        u |= 1u << 17;
    if (pType && Has(pType->selfillum))
        u |= 1u << 18;
    if (g_hTerrainAO != -1)
        u |= 1u << 19;
    if (GlossWanted(pType, uFlags))
        u |= 1u << 20;
    if (pType && pType->vertical)
        u |= 1u << 21;
    return u;
}

std::string TerrainDefineString(const ORB::TerrainTypeDef* pType, uint32_t uFlags)
{
    std::string s;
    if (pType && pType->vertical)
        s += "|VERTICAL";
    if (uFlags & kTerrainSplat)
        s += "|SPLAT";
    if (uFlags & kTerrainLOD)
        s += "|LOD";
    if (uFlags & kTerrainBaked)
        s += "|BAKED";
    if (g_nTerrainNoiseNear.m_nValue)
        s += "|NOISE_NEAR";
    return s;
}

ShaderKey TerrainShaderKey(const ORB::TerrainTypeDef* pType, uint32_t uFlags, int32_t nPass)
{
    std::string s;
    // A baked layer needs a diffuse map even without a type. The code has no separate bit for
    // that, because its baked flag already tells the two apart.
    if ((pType && Has(pType->diffuse)) || (uFlags & kTerrainBaked))
        s += "|DIFFUSEMAP";
    if (pType && Has(pType->selfillum))
        s += "|SIMAP";
    if (NormalWanted(pType, uFlags))
        s += "|NORMALMAP";
    if (GlossWanted(pType, uFlags))
        s += "|GLOSSMAP";
    if (g_hTerrainAO != -1)
        s += "|AOMAP";
    if (nPass == 1)
        s += "|PASS_DEFER";
    else if (nPass == 2)
        s += "|PASS_SHADE";
    s += TerrainDefineString(pType, uFlags);
    ShaderKey key;
    // With no defines the key stays as constructed. No type, the LOD flag and pass 0, without
    // noise or occlusion, give "|NORMALMAP|LOD".
    if (!s.empty())
        ShaderKey::Parse(s.c_str(), key);
    return key;
}

Shader* GetTerrainShader(const ORB::TerrainTypeDef* pType, uint32_t uFlags, int32_t nPass)
{
    const uint32_t uCode = TerrainPermutationCode(pType, uFlags, nPass);
    auto it = g_TerrainShaders.find(uCode);
    if (it != g_TerrainShaders.end())
        return it->second;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    // Returns before anything is stored, so a call made before the device exists does not block a
    // later one from succeeding.
    if (!pCache)
        return nullptr;
    const ShaderKey key = TerrainShaderKey(pType, uFlags, nPass);
    Shader* pShader = pCache->GetShader(nPass == 0 ? g_idTerrainEffect : g_idDeferredTerrainEffect, &key, true);
    // Different codes can produce the same key, so the instance may already carry its binder. A
    // new one reports itself as owned by the shader and is not deleted here.
    if (pShader && !pShader->GetShaderData())
        pShader->SetShaderData(new TeShaderData());
    // A null result is stored as well and counts as a hit until the map is emptied.
    g_TerrainShaders[uCode] = pShader;
    return pShader;
}

void ClearTerrainShaderCache()
{
    for (auto& entry : g_TerrainShaders)
        entry.second = nullptr;
    g_TerrainShaders.clear();
    g_pShadowShader = nullptr;
}

void ResetTerrainShaderCache()
{
    g_TerrainShaders.clear();
}

int32_t GetTerrainShaderCacheSize()
{
    return int32_t(g_TerrainShaders.size());
}

// Bypasses the permutation map and attaches no binder; the defines are parsed again on each call.
Shader* GetEffectShader(TAV::StrID effect, const char* szDefines)
{
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return nullptr;
    ShaderKey key;
    ShaderKey::Parse(szDefines, key);
    return pCache->GetShader(effect, &key, true);
}

Shader* GetTerrainShadowShader()
{
    // Only a non-null effect ends the search, so a failed request is repeated at the next call.
    if (g_pShadowShader)
        return g_pShadowShader;
    g_pShadowShader = GetEffectShader(g_idTerrainMiscEffect, "|PASS_SHADOW");
    return g_pShadowShader;
}

void SetTerrainAOTexture(int32_t hTexture)
{
    // Permutations depend only on whether this is -1; swapping one valid texture for another keeps
    // the same effect instances.
    g_hTerrainAO = hTexture;
}

int32_t GetTerrainAOTexture()
{
    return g_hTerrainAO;
}

void SetTerrainVector(Shader* pShader, int32_t nHandle, float x, float y, float z, float w)
{
    // Handle 0 means the effect lacks the parameter, so callers can set values without checking
    // which permutation they hold.
    if (!pShader || !nHandle || !pShader->m_pProgram)
        return;
    const float v[4] = {x, y, z, w};
    pShader->m_pProgram->SetConstants(nHandle, v, 1);
}

void SetTerrainTexture(Shader* pShader, int32_t nHandle, int32_t hTexture)
{
    if (pShader && nHandle && pShader->m_pProgram)
        pShader->m_pProgram->SetTexture(nHandle, hTexture);
}

}  // namespace GX
