// The object-rendering parameter binders: their name lookups, the per-operation binding of water objects, projected decals and oil spills, and the light statistics.
#include "Gx/Render/gxObjShaderData.h"

#include <cstdio>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Tav/Core/crStats.h"

namespace GX {

// Feeds object effects with values from the engine's current frame and turns the light counters
// into a line of text. Each binder's LookUpParameters fills an array of handles indexed by its own
// enum, and a handle of zero later makes the matching set call do nothing. ObjShaderData::Apply is
// where values are set: the effect kind in the state word picks the parameters, and the render
// parity picks the engine's slot of times and viewport. The light counters are one shared set of
// atomics, read by a statistics sender that exists as a static object.
ORB::LuaInt g_nStatsLights("gx.StatsLights", nullptr, 0, false);

LightCounters& GetLightCounters()
{
    // Built on the first call, so code that runs during static initialization can already use the
    // counters.
    static LightCounters s_Counters;
    return s_Counters;
}

namespace {

// Looks the names up in the given order into their slots; the shader makes itself ready before
// its first lookup.
template <size_t N>
void LookUp(Shader& shader, int32_t* pHandles, const std::pair<int, const char*> (&names)[N])
{
    for (const auto& [nSlot, szName] : names)
        pHandles[nSlot] = shader.GetParameter(szName);
}

// The water renderer's animated maps, sky and flow map.
int32_t GetWaterMap(int32_t nTimeMs, bool bNormal) { return GetRendererServices().WaterMaps().GetWaveMap(nTimeMs, bNormal); }
int32_t GetWaterSky() { return GetRendererServices().WaterMaps().GetSky(); }
int32_t GetWaterCurrent() { return GetRendererServices().WaterMaps().GetCurrent(); }
int32_t GetTerrainNormalMap() { return -1; }

// Keeps a reference to the program and a pointer to the handles, so it must not outlive either;
// Apply uses it only on the stack. Parameters whose handle is zero are skipped, which lets one
// code path serve permutations that lack some of them.
class Setter {
public:
    Setter(ShaderProgram& program, const int32_t* pHandles) : m_Program(program), m_pHandles(pHandles) {}
    void Texture(int nSlot, int32_t nTexture)
    {
        if (m_pHandles[nSlot])
            m_Program.SetTexture(m_pHandles[nSlot], nTexture);
    }
    void Vector(int nSlot, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        if (m_pHandles[nSlot])
            m_Program.SetConstants(m_pHandles[nSlot], v, 1);
    }

private:
    ShaderProgram& m_Program;
    const int32_t* m_pHandles;
};

}  // namespace

void ObjShaderData::LookUpParameters(Shader& shader)
{
    // The rows stand in lookup order, not enum order: WaterNormalMap is looked up first but
    // belongs in slot 2. Each row therefore carries its slot, and reordering the enum does not
    // change the lookups.
    static const std::pair<int, const char*> kNames[] = {
        {kWaterNormalMap, "WaterNormalMap"}, {kDepthMap, "DepthMap"}, {kDimentions, "Dimentions"}, {kSky, "Sky"},
        {kPoolFloor, "PoolFloor"}, {kAnimAlphaRef, "AnimAlphaRef"}, {kViewport, "Viewport"},
        {kTerrainNormalMap, "TerrainNormalMap"}, {kTerrainSize, "TerrainSize"}, {kWavesTime, "WavesTime"},
        {kWaterCurrent, "WaterCurrent"}, {kWaterDispMap, "WaterDispMap"},
    };
    LookUp(shader, m_aHandles, kNames);
}

void ComputeWavesTime(int32_t nTimeMs, float out[4])
{
    // The remainder is taken on integers before the conversion, so a large time loses no
    // precision. At 10000 ms the results are 784/1024 = 0.766, 1808/2048 = 0.883, 10000/8192 =
    // 1.221 and 1808/8192 = 0.221; the third value runs up to 2, not 1.
    out[0] = float(nTimeMs % 1024) / 1024.0f;
    out[1] = float(nTimeMs % 2048) / 2048.0f;
    out[2] = float(nTimeMs % 16384) / 8192.0f;
    out[3] = float(nTimeMs % 8192) / 8192.0f;
}

void ObjShaderData::Apply(Shader& shader, uint32_t uStateWord, const RenderObj* pObj)
{
    const int32_t nKind = GetObjectEffectKind(uStateWord);
    if (nKind != 1 && nKind != 2 && nKind != 4)
        return;
    // The cast also gives null for a binder of another type, so such a binder is replaced as well.
    // The new one is not deleted here, since IsOwnedByShader leaves it to the shader.
    auto* pData = dynamic_cast<ObjShaderData*>(shader.GetShaderData());
    if (!pData) {
        pData = new ObjShaderData;
        shader.SetShaderData(pData);
    }
    if (!shader.m_pProgram)
        return;
    Setter set(*shader.m_pProgram, pData->m_aHandles);
    const Engine* pEngine = g_pEngine;
    // Without an engine the times fall back to 0 and the engine's textures to -1, so the code
    // below needs no engine to run.
    const int32_t nParity = pEngine ? pEngine->m_nRenderParity & 1 : 0;
    const int32_t nGameTime = pEngine ? pEngine->m_nGameTime[nParity] : 0;
    const int32_t nRealTime = pEngine ? pEngine->m_nRealTime[nParity] : 0;
    const int32_t hDepth = pEngine ? pEngine->m_hMainDepth : -1;
    switch (nKind) {
    case 1: {
        set.Texture(kWaterNormalMap, GetWaterMap(nGameTime, true));
        set.Texture(kPoolFloor, pEngine ? pEngine->m_hSceneCopy : -1);
        set.Texture(kSky, GetWaterSky());
        set.Texture(kDepthMap, hDepth);
        const TFrameDescr* pFrame = pEngine ? pEngine->m_pFrameToRender : nullptr;
        int32_t w = 0, h = 0;
        if (pFrame && g_pRenderDevice && pEngine->m_hMainTarget >= 0)
            g_pRenderDevice->GetRenderTargetSize(pEngine->m_hMainTarget, &w, &h);
        // The size stays 0 when there is no frame, device or main target, and this test then
        // prevents a division by zero; Viewport is left unset.
        if (pFrame && w > 0 && h > 0) {
            const TAV::Box& r = pFrame->m_aViewport[nParity];
            // Offset and size as fractions of the target: a viewport from x 320 to 960 on a target
            // 1280 wide gives 0.25 and 0.5. An inverted rectangle gets size 0 instead of a
            // negative one.
            set.Vector(kViewport, float(r.min.x) / float(w), float(r.min.y) / float(h),
                       float(std::max(r.max.x - r.min.x, 0)) / float(w), float(std::max(r.max.y - r.min.y, 0)) / float(h));
        }
        break;
    }
    case 2: {
        set.Texture(kDepthMap, hDepth);
        float box[6] = {};
        auto* pMesh = dynamic_cast<const GXRenderObj*>(pObj);
        if (pMesh && const_cast<GXRenderObj*>(pMesh)->GetBoundingBox(box)) {
            // A flat side would divide by zero: it keeps its infinite scale out of the effect.
            auto Inverse = [](float d) { return d != 0.0f ? 1.0f / d : 0.0f; };
            // The box holds its minimum in 0 to 2 and its maximum in 3 to 5, and the effect gets
            // reciprocal sides with x negated: a box from -2 to 2 along x gives -0.25.
            set.Vector(kDimentions, -Inverse(box[3] - box[0]), Inverse(box[4] - box[1]), Inverse(box[5] - box[2]), 0.0f);
        }
        ORB::GameObject* pOwner = pObj ? pObj->m_pOwner : nullptr;
        if (pOwner && (pOwner->m_classFlags & ORB::cfAlphaRefAnim)) {
            // The alpha reference follows the owner's own clock, and dividing by 255 maps a
            // byte-range value to 0 to 1, so 51 becomes 0.2.
            const int32_t nTime = (uint32_t(pOwner->m_gameFlags) & ORB::gofRealTimeAnim) ? nRealTime : nGameTime;
            set.Vector(kAnimAlphaRef, float(pOwner->GetAlphaRef(nTime)) / 255.0f, 0.0f, 0.0f, 0.0f);
        }
        break;
    }
    case 4: {
        float v[4];
        // Oil spills run on real time throughout, wave maps included, while the water objects of
        // kind 1 take their wave map at game time.
        ComputeWavesTime(nRealTime, v);
        set.Vector(kWavesTime, v[0], v[1], v[2], v[3]);
        set.Texture(kWaterCurrent, GetWaterCurrent());
        set.Texture(kWaterDispMap, GetWaterMap(nRealTime, false));
        set.Texture(kWaterNormalMap, GetWaterMap(nRealTime, true));
        set.Texture(kTerrainNormalMap, GetTerrainNormalMap());
        break;
    }
    }
}

void CRShaderData::LookUpParameters(Shader& shader)
{
    static const std::pair<int, const char*> kNames[] = {{kImage, "image"}, {kPosition, "position"}, {kColor, "color"}};
    LookUp(shader, m_aHandles, kNames);
}

void BillboardShaderData::LookUpParameters(Shader& shader)
{
    static const std::pair<int, const char*> kNames[] = {
        {kDiffuseMap, "DiffuseMap"}, {kNormalMap, "NormalMap"}, {kAOMap, "AOMap"}, {kPatchOffset, "PatchOffset"},
        {kViewDistanceModifier, "ViewDistanceModifier"},
    };
    LookUp(shader, m_aHandles, kNames);
}

void MiShaderData::LookUpParameters(Shader& shader)
{
    static const std::pair<int, const char*> kNames[] = {
        {kHeightFog, "height_fog"}, {kScaleRot, "scale_rot"}, {kTrans, "trans"}, {kNormalMap, "NormalMap"},
        {kTerrain, "Terrain"}, {kObjects, "Objects"}, {kMaskMap, "mask_map"}, {kMask, "Mask"}, {kInfMap, "InfMap"},
        {kExplorationMap, "ExplorationMap"}, {kInfPalette, "InfPalette"}, {kInfRemap, "InfRemap"},
        {kBuildObjsScale, "BuildObjsScale"}, {kClipWater, "ClipWater"},
    };
    LookUp(shader, m_aHandles, kNames);
}

uint32_t ReportLightStats(int32_t nLevel, char* szBuffer, uint32_t uSize)
{
    // Either a positive level or the configuration variable is enough to get a report; a null
    // buffer or a size of 0 gives none.
    if ((nLevel <= 0 && !g_nStatsLights.m_nValue) || !szBuffer || !uSize)
        return 0;
    const LightCounters& c = GetLightCounters();
    const int32_t nLights = c.m_nLights.load(), nShadow = c.m_nShadowLights.load();
    // The light count includes the lights with shadows, hence the subtraction: 10 lights of which
    // 3 have shadow views print as 3 shadow, 7 non-shadow.
    const int n = std::snprintf(szBuffer, uSize, "Lights: %d shadow, %d non-shadow, %d shadow passes\n", nShadow,
                                nLights - nShadow, c.m_nShadowViews.load());
    // snprintf returns the length the whole text needs, not what it stored. A 50-character text in
    // a buffer of 16 returns 50 and is reported as 16, though 15 characters and the terminator
    // were written; an encoding error counts as nothing written.
    return n < 0 ? 0 : uint32_t(n) >= uSize ? uSize : uint32_t(n);
}

namespace {

class LightStats : public TAV::StatsSender {
public:
    LightStats() : TAV::StatsSender(200) {}
    uint32_t Report(float, uint32_t, int32_t nLevel, char* szBuffer, uint32_t uSize) override
    {
        return ReportLightStats(nLevel, szBuffer, uSize);
    }
    const char* GetName() override { return "Lights"; }
};

LightStats s_LightStats;

}  // namespace

}  // namespace GX
