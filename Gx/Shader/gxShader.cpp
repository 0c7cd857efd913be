// Effect instances: handle lookup, applying, and binding frame, material and object parameters.
#include "Gx/Shader/gxShader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/GameObject.h"

namespace GX {

// Binds values to the parameters of a compiled shader program by handles that are looked up ahead
// of drawing. InitParameters turns the name lists below into handles, where 0 means the program
// lacks the parameter, and the Bind methods send frame, material and object values to the non-zero
// ones. The program therefore has to be present and InitParameters done before anything is bound.
// GetParameter and EnsureLoaded first hand a pending shader to the cache, while the Bind methods
// just return when there is no program. Instances may share one program through ShareProgram,
// which copies the handles with it.
const TAV::StrID g_idWaterEffect("Water.fx");
// The position is the slot index for the map and remap handles and for a material's m_aTextures,
// so reordering the names changes which texture goes where.
const char* const g_aszMaterialSlotNames[kMaterialSlots] = {"Diffuse", "Normal", "Gloss",  "Colorization", "EnvMask",
                                                            "AO",      "SI",     "MTMask", "SSMask",       "Dissolve"};

namespace {

// The constructors accept arrays of exactly N names, so a list whose length differs from its enum
// count does not compile.
template <size_t N>
struct NameList {
    TAV::StrID m_a[N];
    explicit NameList(const char* const (&asz)[N])
    {
        for (size_t i = 0; i < N; ++i)
            m_a[i] = TAV::StrID(asz[i]);
    }
    // Joins stem and suffix, so slot 0 with "Map2" becomes "DiffuseMap2".
    NameList(const char* const (&aszStems)[N], const char* szSuffix)
    {
        for (size_t i = 0; i < N; ++i)
            m_a[i] = TAV::StrID((std::string(aszStems[i]) + szSuffix).c_str());
    }
    const TAV::StrID& operator[](size_t i) const { return m_a[i]; }
};

// Indexed by ShaderObjectParam when the handles are looked up. "Color1" to "Color3" must stay next
// to each other, since BindObjectParameters steps through them with kOpColor1 + i.
const char* const kObjectNames[kObjectParamCount] = {
    "ColorModifier", "MiscInstancedParams", "Color1", "Color2", "Color3", "ZClip", "RimHighlightParams",
    "DepositionParams", "DepositionParams2", "DepositionParams3", "DepositionTangent", "DepositionBinormal",
};
// Indexed by ShaderGlobalParam; a name in the wrong place would send one parameter's value to
// another.
const char* const kGlobalNames[kGlobalParamCount] = {
    "ShadowMap", "EnvMap", "HSAOMap", "DepthMap", "DepthLinearization", "Whitebuffer", "CloudsMap", "DeferredLight",
    "RefractionMap", "GBufferNormal", "GBufferDiffuse", "RenderTargetParams", "DitherTex", "ColorLUT", "WindPhase",
    "GlossColor", "Time", "DissolveParams", "Skeleton", "UnpackCoef", "DepthSmoothRange", "WaterLevel",
};
// The 40 scene vectors in SceneVector order come first, then the 8 matrices in FrameMatrix order,
// then "EyePosWorld" at 48 and "EyeAt" at 49. BindFrameParameters relies on these positions.
const char* const kFrameNames[kFrameParamCount] = {
    "Lift", "Gain", "Gamma", "DiffuseDesat", "GainNoOverbright", "ShallowWaterColor", "DeepWaterColor",
    "WaterReflectionColor", "WaterSpecularColor", "SunDirWorld", "SkyColor", "SunRealColor", "SunRealBackColor",
    "SunColor", "IndoorColor1", "IndoorColor2", "FogColor", "FogCoef", "FogColor2", "SkyFog", "Frustum",
    "SunBackColor", "PostProcBloom", "PostProcBlurDesat", "PostProcBloomScene", "PostProcBloomColor",
    "VignetteColor", "PostProcSSAOParams", "UnitModifier1", "UnitModifier2", "RecipWorldSize", "HfaoParams",
    "FogOfWarParams", "FogOfWarColor", "FogParams", "MiscParams", "CloudsParams", "SunBeamsParams", "FoamGeneration",
    "WaterDims", "View", "ViewInverse", "LightView", "ViewProjection", "Projection", "ViewProjectionInverse",
    "LightProjection", "LightViewProjection", "EyePosWorld", "EyeAt",
};
const char* const kWaterNames[WaShaderData::kParamCount] = {
    "WaterDispMap", "WaterNormalMap", "Whitebuffer", "Seabed", "WaterCurrent", "TexRemap", "FoamMap", "GBufferNormal",
    "DepthMap", "Sky", "PerlinNMap", "WorldOffset", "WaterParams", "Viewport", "SeabedParams", "WavesTime",
};

// Interned once; lookups compare names by identity.
struct Names {
    NameList<kObjectParamCount> m_Object{kObjectNames};
    NameList<kGlobalParamCount> m_Global{kGlobalNames};
    NameList<kFrameParamCount> m_Frame{kFrameNames};
    // A material slot's maps and remaps: its name followed by Map, Map2, Remap and Remap2.
    NameList<kMaterialSlots> m_Map{g_aszMaterialSlotNames, "Map"}, m_Map2{g_aszMaterialSlotNames, "Map2"},
        m_Remap{g_aszMaterialSlotNames, "Remap"}, m_Remap2{g_aszMaterialSlotNames, "Remap2"};
    NameList<WaShaderData::kParamCount> m_Water{kWaterNames};
    TAV::StrID m_World{"World"}, m_WorldView{"WorldView"}, m_WorldViewProjection{"WorldViewProjection"};
};
const Names& GetNames()
{
    // Built on the first call, so the names are interned when first needed and not during static
    // initialisation.
    static const Names s_Names;
    return s_Names;
}

IShaderCache* CurrentCache() { return g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr; }

// Row vectors: out = a x b.
void MultiplyMatrix(const float* a, const float* b, float* out)
{
    // out must not overlap a or b, because results are written while both are still being read.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float f = 0.0f;
            for (int k = 0; k < 4; ++k)
                f += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = f;
        }
}

// 0xRRGGBB channels in percent.
void PercentColor(uint32_t uColor, float* out)
{
    // A channel value of 100 means 1.0, so brightening is possible: 0x64 gives 1.0 and 0xFF gives
    // 2.55.
    out[0] = float((uColor >> 16) & 0xFF) * 0.01f;
    out[1] = float((uColor >> 8) & 0xFF) * 0.01f;
    out[2] = float(uColor & 0xFF) * 0.01f;
}

}  // namespace

// Goes through Shader::GetParameter by text, so names the program lacks leave a 0 handle in their
// place.
void WaShaderData::LookUpParameters(Shader& shader)
{
    const Names& names = GetNames();
    for (int i = 0; i < kParamCount; ++i)
        m_aHandles[i] = shader.GetParameter(names.m_Water[size_t(i)].c_str());
}

void Shader::SetNamedVector(const char* szName, const float* pValue)
{
    // This test comes before GetParameter, so a shader without a program is not made ready here
    // and the value is dropped. Call EnsureLoaded first if it has to arrive.
    if (m_pProgram)
        if (const int32_t h = GetParameter(szName))
            m_pProgram->SetConstants(h, pValue, 1);
}

void Shader::SetNamedTexture(const char* szName, int32_t hTexture)
{
    if (m_pProgram)
        if (const int32_t h = GetParameter(szName))
            m_pProgram->SetTexture(h, hTexture);
}

Shader::Shader()
{
    // The frame handles exist only on Direct3D 9; elsewhere the pointer stays null and
    // BindFrameParameters skips the scene vectors, matrices and eye. The choice is made once, so
    // the device has to be up before the shader is constructed. The trailing () zeroes the
    // handles.
    if (g_pRenderDevice && g_pRenderDevice->GetDeviceType() == kDeviceD3D9)
        m_pFrameHandles = new int32_t[kFrameParamCount]();
}

Shader::~Shader() { Destroy(); }

void Shader::MakeReadyIfPending()
{
    // Without a device there is no cache, and the shader simply stays pending.
    if (m_bPending)
        if (IShaderCache* pCache = CurrentCache())
            pCache->MakeReady(this);
}

// Does not try to make a pending program ready, unlike GetParameter. Without a program it returns
// 0 and leaves *pnSize as it was, so callers set the size beforehand.
int32_t Shader::Look(TAV::StrID name, int32_t* pnSize)
{
    return m_pProgram ? m_pProgram->GetParameter(name, pnSize) : 0;
}

int32_t Shader::GetParameter(const char* szName, int32_t* pnSize)
{
    MakeReadyIfPending();
    if (!m_pProgram)
        return 0;
    return m_pProgram->GetParameter(TAV::StrID(szName), pnSize);
}

// False means that there is still no program after the attempt, and the Bind methods would do
// nothing.
bool Shader::EnsureLoaded()
{
    MakeReadyIfPending();
    return m_pProgram.Get() != nullptr;
}

// Reads m_Key and m_pProgram, so both must be in place. Handles belong to one program; after a
// change of program they have to be looked up again or copied as ShareProgram does.
void Shader::InitParameters()
{
    const Names& n = GetNames();
    const bool bInstancing = (m_Key.m_uGeomDefines & kGeomInstancing) != 0;
    m_nInstanceCap = bInstancing ? 32 : 1;
    int32_t nSize = 0;
    m_hWorld = Look(n.m_World, m_nInstanceCap > 1 ? &nSize : nullptr);
    m_hWorldView = Look(n.m_WorldView);
    m_hWorldViewProjection = Look(n.m_WorldViewProjection);
    if (m_pFrameHandles)
        for (int i = 0; i < kFrameParamCount; ++i)
            m_pFrameHandles[i] = Look(n.m_Frame[size_t(i)]);
    for (size_t i = 0; i < kMaterialSlots; ++i) {
        m_aMaps[i] = Look(n.m_Map[i]);
        m_aRemaps[i] = Look(n.m_Remap[i]);
    }
    for (size_t i = 0; i < kMaterialSlots; ++i) {
        m_aMaps2[i] = Look(n.m_Map2[i]);
        m_aRemaps2[i] = Look(n.m_Remap2[i]);
    }
    // Together with the four parameters looked up separately below, this covers each
    // ShaderGlobalParam. A new one needs an entry here or a line of its own, or its handle is not
    // looked up.
    static const ShaderGlobalParam s_Order[] = {
        kGpEnvMap, kGpDeferredLight, kGpRefractionMap, kGpGBufferNormal, kGpGBufferDiffuse, kGpHSAOMap,
        kGpDepthMap, kGpDepthLinearization, kGpWhitebuffer, kGpRenderTargetParams, kGpDitherTex, kGpColorLUT,
        kGpCloudsMap, kGpShadowMap, kGpWindPhase, kGpGlossColor, kGpTime, kGpDissolveParams,
    };
    for (ShaderGlobalParam e : s_Order)
        m_aGlobalHandles[e] = Look(n.m_Global[e]);
    int32_t nSkeleton = 0;
    m_aGlobalHandles[kGpSkeleton] = Look(n.m_Global[kGpSkeleton], &nSkeleton);
    // Three units of the reported size make up one bone, so a size of 180 allows 60. Without a
    // "Skeleton" parameter the cap is 0.
    m_nBoneCap = m_aGlobalHandles[kGpSkeleton] ? nSkeleton / 3 : 0;
    m_aGlobalHandles[kGpUnpackCoef] = Look(n.m_Global[kGpUnpackCoef]);
    static const ShaderObjectParam s_Objects[] = {
        kOpColorModifier, kOpZClip, kOpRimHighlightParams, kOpDepositionParams, kOpDepositionParams2,
        kOpDepositionParams3, kOpDepositionTangent, kOpDepositionBinormal, kOpMiscInstancedParams,
        kOpColor1, kOpColor2, kOpColor3,
    };
    for (ShaderObjectParam e : s_Objects)
        m_aObjectHandles[e] = Look(n.m_Object[e]);
    m_aGlobalHandles[kGpDepthSmoothRange] = Look(n.m_Global[kGpDepthSmoothRange]);
    m_aGlobalHandles[kGpWaterLevel] = Look(n.m_Global[kGpWaterLevel]);
    // Has to follow the object lookups, since it tests two of their handles. An instanced shader
    // with both "ColorModifier" and "MiscInstancedParams" takes 3 + 1 + 1 = 5 registers, one with
    // neither takes 3.
    m_nInstanceRegisters = bInstancing ? 3 + (m_aObjectHandles[kOpColorModifier] ? 1 : 0) +
                                             (m_aObjectHandles[kOpMiscInstancedParams] ? 1 : 0)
                                       : 0;
}

void Shader::SetShaderData(IShaderData* pData)
{
    // Setting the same pointer again must not delete it, hence the comparison. Data that the
    // shader does not own is left to its owner.
    if (m_pShaderData && m_pShaderData != pData && m_pShaderData->IsOwnedByShader())
        delete m_pShaderData;
    m_pShaderData = pData;
    // Without a program the handles are not looked up, so data set that early needs another lookup
    // once the program is there.
    if (m_pProgram && pData)
        pData->LookUpParameters(*this);
}

void Shader::Apply()
{
    // Through the variable, so its changed flag and callback see the switch.
    const int32_t nOld = g_nDisableDrawCalls;
    if (m_pProgram) {
        // Changes only the kDrawCallsNoProgram bit; other reasons for disabled draw calls held in
        // the same variable survive.
        g_nDisableDrawCalls.Set(nOld & ~kDrawCallsNoProgram);
        m_pProgram->ApplyRenderStates();
    } else {
        g_nDisableDrawCalls.Set(nOld | kDrawCallsNoProgram);
    }
}

void Shader::SetVector(int32_t nHandle, float x, float y, float z, float w)
{
    // Handles come from the program, so a zero check is enough before m_pProgram is used. It also
    // lets callers pass optional parameters without testing them.
    if (!nHandle)
        return;
    const float a[4] = {x, y, z, w};
    m_pProgram->SetConstants(nHandle, a, 1);
}

void Shader::BindFrameParameters()
{
    if (!m_pProgram)
        return;
    IShaderEngineHooks& hooks = GetShaderEngineHooks();
    const FrameConstants* pFrame = CurrentFrameConstants();
    const int32_t* h = m_aGlobalHandles;
    if (m_pFrameHandles && pFrame) {
        for (int i = 0; i < kSceneVectorCount; ++i)
            if (m_pFrameHandles[i])
                m_pProgram->SetConstants(m_pFrameHandles[i], pFrame->m_aScene[i], 1);
        // Matrix handles follow the 40 scene vectors, and each matrix fills four registers.
        for (int i = 0; i < kFrameMatrixCount; ++i)
            if (const int32_t hm = m_pFrameHandles[kSceneVectorCount + i])
                m_pProgram->SetConstants(hm, pFrame->m_aMatrices[i], 4);
        if (const int32_t he = m_pFrameHandles[48])
            m_pProgram->SetConstants(he, pFrame->m_vEyePosWorld, 1);
        if (const int32_t he = m_pFrameHandles[49])
            m_pProgram->SetConstants(he, pFrame->m_vEyeAt, 1);
    }
    if (h[kGpTime]) {
        // % keeps the sign of t, as the shaders expect.
        const int32_t t = hooks.GetRenderTime();
        // Four sawtooth phases with periods of 1024, 8192, 30000 and 240000 ms. At t = 1536 the
        // first is 512/1024 = 0.5 and the second 1536/8192 = 0.1875. Taking the remainder as an
        // integer keeps the fraction precise however large t gets.
        SetVector(h[kGpTime], float(t % 1024) * (1.0f / 1024.0f), float(t % 8192) * (1.0f / 8192.0f),
                  float(t % 30000) * (1.0f / 30000.0f), float(t % 240000) * (1.0f / 240000.0f));
    }
    const auto Bind = [&](ShaderGlobalParam e, int32_t nTexture) {
        if (h[e])
            m_pProgram->SetTexture(h[e], nTexture);
    };
    Bind(kGpCloudsMap, hooks.GetEngineTexture(kEngineClouds));
    // Without a current block the shadow map is not touched and keeps whatever was bound before.
    if (pFrame)
        Bind(kGpShadowMap, pFrame->m_nShadowMap);
    Bind(kGpEnvMap, hooks.GetEngineTexture(kEngineEnvCube));
    Bind(kGpDeferredLight, hooks.GetEngineTexture(kEngineDeferredLight));
    Bind(kGpGBufferNormal, hooks.GetEngineTexture(kEngineGBufferNormal));
    Bind(kGpGBufferDiffuse, hooks.GetEngineTexture(kEngineGBufferDiffuse));
    Bind(kGpRefractionMap, hooks.GetEngineTexture(kEngineRefraction));
    Bind(kGpHSAOMap, hooks.GetEngineTexture(kEngineAmbientOcclusion));
    Bind(kGpDepthMap, hooks.GetEngineTexture(kEngineDepth));
    Bind(kGpWhitebuffer, hooks.GetEngineTexture(g_nEnableIndoorMasks == 1 ? kEngineWhitebuffer : kEngineShadowSelected));
    // Needs a block whose view and projection have been filled, since GetDepthParams divides by
    // values from them.
    if (h[kGpDepthLinearization] && pFrame) {
        float a[4];
        pFrame->GetDepthParams(a);
        m_pProgram->SetConstants(h[kGpDepthLinearization], a, 1);
    }
    SetVector(h[kGpWaterLevel], float(hooks.GetWaterLevel()) * 0.01f, 0, 0, 0);
    if (h[kGpRenderTargetParams]) {
        int32_t w = pFrame ? pFrame->m_nTargetWidth : 0, ht = pFrame ? pFrame->m_nTargetHeight : 0;
        // Only the width is tested; when it is 0 both sizes come from the device. Target -1 is
        // asked for when colour target 0 is not set.
        if (w == 0 && g_pRenderDevice) {
            int32_t nTarget = g_pRenderDevice->GetRenderTarget(0);
            if (nTarget == kNoResource)
                nTarget = g_pRenderDevice->GetRenderTarget(-1);
            w = ht = 0;
            g_pRenderDevice->GetRenderTargetSize(nTarget, &w, &ht);
        }
        const float fw = float(w), fh = float(ht);
        // The size of one pixel and of half a pixel in texture coordinates: a width of 1920 gives
        // about 0.00052 and 0.00026.
        SetVector(h[kGpRenderTargetParams], 1.0f / fw, 1.0f / fh, 0.5f / fw, 0.5f / fh);
    }
    Bind(kGpDitherTex, hooks.GetEngineTexture(kEngineDither));
    Bind(kGpColorLUT, hooks.GetEngineTexture(kEngineColorLUT));
}

void Shader::BindTextureWithRemap(const ShaderMaterialView& material, const ShaderTexture& texture, int32_t nMapHandle,
                                  int32_t nRemapHandle)
{
    if (!m_pProgram)
        return;
    const TextureRemap& r = texture.m_Remap;
    if (nMapHandle)
        m_pProgram->SetTexture(nMapHandle, texture.m_nDevice);
    // Places the material's rectangle inside the area the texture occupies. With offset 0.25 and
    // size 0.5 in the material, and scale 0.5 and offset 0.5 in the texture, the result is offset
    // 0.25 * 0.5 + 0.5 = 0.625 and size 0.25.
    SetVector(nRemapHandle, material.m_fUOffset * r.m_fUScale + r.m_fUOffset,
              material.m_fVOffset * r.m_fVScale + r.m_fVOffset, material.m_fUSize * r.m_fUScale,
              material.m_fVSize * r.m_fVScale);
}

void Shader::BindMaterial(uint32_t uOpFlags, const ShaderMaterialView* pMaterial, const ShaderMaterialView* pLayer2)
{
    if (!m_pProgram)
        return;
    if (pMaterial) {
        const ShaderMaterialView& m = *pMaterial;
        // Two two-bit fields choose the marble replacement: bits 21 and 22 must hold 1, and bits 5
        // and 6 must hold 0.
        if (((uOpFlags >> 21) & 3) == 1 && ((uOpFlags >> 5) & 3) == 0) {
            // Looked up once; a texture that is not there yet is asked for again next time.
            static ShaderTexture s_Marble;
            if (s_Marble.m_nDevice == -1)
                s_Marble = GetShaderEngineHooks().LookUpTexture("Textures/StatueMarble.tga");
            if (m_aMaps[0])
                m_pProgram->SetTexture(m_aMaps[0], s_Marble.m_nDevice);
            // Offset 0 and size 8 repeat the texture eight times each way, which works only with
            // wrapped addressing; that is why the sampler is set just below.
            SetVector(m_aRemaps[0], 0, 0, 8, 8);
            if (g_pRenderDevice)
                g_pRenderDevice->SetSamplerAddress(0, kAddressWrap, kAddressWrap, kKeep);
        } else {
            BindTextureWithRemap(m, m.m_aTextures[0], m_aMaps[0], m_aRemaps[0]);
        }
        // Slot 0 was handled above. From here on a remap is sent only if the program also has the
        // map, whereas slot 0's remap does not depend on its map.
        for (int i = 1; i < kMaterialSlots; ++i)
            if (m_aMaps[i])
                BindTextureWithRemap(m, m.m_aTextures[i], m_aMaps[i], m_aRemaps[i]);
        if (m.m_nWindResponse != 0 && m_aGlobalHandles[kGpWindPhase] && CurrentFrameConstants()) {
            // 2 picks trees and 3 water; any other non-zero response counts as grass.
            const int nKind = m.m_nWindResponse == 2 ? kWindTrees : m.m_nWindResponse == 3 ? kWindWater : kWindGrass;
            m_pProgram->SetConstants(m_aGlobalHandles[kGpWindPhase], CurrentFrameConstants()->m_aWind[nKind], 1);
        }
        if (m_aGlobalHandles[kGpGlossColor])
            m_pProgram->SetConstants(m_aGlobalHandles[kGpGlossColor], m.m_aGlossColor, 1);
        SetVector(m_aGlobalHandles[kGpDepthSmoothRange], m.m_fDepthSmoothRange, 0, 0, 0);
    }
    // The second layer uses the Map2 and Remap2 handles for every slot, with no marble case, and
    // is bound even when pMaterial is null.
    if (pLayer2)
        for (int i = 0; i < kMaterialSlots; ++i)
            if (m_aMaps2[i])
                BindTextureWithRemap(*pLayer2, pLayer2->m_aTextures[i], m_aMaps2[i], m_aRemaps2[i]);
}

void Shader::SetColorModifier(uint32_t uColor, float fOpacity)
{
    if (!m_pProgram || !m_aObjectHandles[kOpColorModifier])
        return;
    float a[4];
    PercentColor(uColor, a);
    // Outside deferred rendering the colour is raised to the power 2.2: 0x32 is 0.5 and becomes
    // about 0.22, while 0x64 stays 1.0. The opacity is added afterwards and is not converted.
    if (g_nRenderDeferred == 0)
        for (int i = 0; i < 3; ++i)
            a[i] = float(pow(double(a[i]), double(2.2f)));
    a[3] = fOpacity;
    m_pProgram->SetConstants(m_aObjectHandles[kOpColorModifier], a, 1);
}

// Sends values from the general to the specific and returns at the first missing input, so a null
// pObject still gets its matrices and material, and a null m_pObject also its colour modifier and
// instance parameters.
void Shader::BindObjectParameters(const ShaderObjectView* pObject, const float* pWorld,
                                  const ShaderMaterialView* pMaterial, const ShaderMaterialView* pLayer2,
                                  uint32_t uOpFlags, float fOpacity)
{
    if (!m_pProgram)
        return;
    if (m_hWorld)
        m_pProgram->SetConstants(m_hWorld, pWorld, 4);
    if (const FrameConstants* pFrame = CurrentFrameConstants()) {
        float aWorldView[16], aWvp[16];
        // Computed even without a "WorldView" handle, because the full product below starts from
        // it. Separate arrays are needed as MultiplyMatrix cannot work in place.
        MultiplyMatrix(pWorld, pFrame->m_aMatrices[kMxView], aWorldView);
        if (m_hWorldView)
            m_pProgram->SetConstants(m_hWorldView, aWorldView, 4);
        if (m_hWorldViewProjection) {
            MultiplyMatrix(aWorldView, pFrame->m_aMatrices[kMxProjection], aWvp);
            m_pProgram->SetConstants(m_hWorldViewProjection, aWvp, 4);
        }
    }
    BindMaterial(uOpFlags, pMaterial, pLayer2);
    if (!pObject)
        return;
    SetColorModifier(pObject->m_uColorModifier, fOpacity);
    const int32_t* h = m_aObjectHandles;
    if (h[kOpMiscInstancedParams])
        m_pProgram->SetConstants(h[kOpMiscInstancedParams], pObject->m_aInstanceParams, 1);
    ORB::GameObject* pObj = pObject->m_pObject;
    if (!pObj)
        return;
    SetVector(h[kOpZClip], float(pObj->GetZClip()) * 0.01f, 0, 0, 0);
    // Stops at the first colour the program lacks, so "Color3" is set only if "Color1" and
    // "Color2" exist.
    for (int i = 0; i < 3 && h[kOpColor1 + i]; ++i) {
        float a[4] = {0, 0, 0, 0};
        PercentColor(pObj->m_pEx->m_colors[i], a);
        m_pProgram->SetConstants(h[kOpColor1 + i], a, 1);
    }
    if (const int32_t hDissolve = m_aGlobalHandles[kGpDissolveParams]) {
        // Script-set values: 64-bit sums, so no value overflows.
        const int64_t nStart = pObj->GetCustomData(6), d = pObj->GetCustomData(7);
        const int64_t nNow = GetShaderEngineHooks().GetGameTime();
        // Custom data 6 is the start time and 7 the signed duration. With start 1000 and duration
        // 500, time 1250 gives 0.5, and 1 is held from 1500 on. With duration -500 the value falls
        // from 1 to 0 over the same span. Up to the start, or with duration 0, it is 0.
        float x = 0.0f;
        if (d > 0 && nNow > nStart)
            x = nNow < nStart + d ? float(nNow - nStart) / float(d) : 1.0f;
        else if (d < 0 && nNow > nStart)
            x = nNow < nStart - d ? 1.0f - float(nNow - nStart) / float(-d) : 0.0f;
        SetVector(hDissolve, x, 0, 0, 0);
    }
    // All three parameter vectors are required together; tangent and binormal are optional, since
    // SetVector skips a 0 handle.
    if ((uOpFlags & kOpFlagDeposition) && h[kOpDepositionParams] && h[kOpDepositionParams2] && h[kOpDepositionParams3]) {
        const TAV::Point axis = pObj->GetDepositionAxis();
        int32_t nFadeStart, nFadeEnd, nFadeCurve, nAlpha1, nAlpha2, nNoiseScale, nNoiseStart, nNoiseEnd, nNoiseCurve;
        pObj->GetDepositionFade(nFadeStart, nFadeEnd, nFadeCurve);
        pObj->GetDepositionAlpha(nAlpha1, nAlpha2);
        pObj->GetDepositionNoise(nNoiseScale, nNoiseStart, nNoiseEnd, nNoiseCurve);
        const int32_t nScale = pObj->GetDepositionScale();
        // The axis is fixed point, with 4096 standing for 1.0.
        const float v = float(axis.x) / 4096.0f, w = float(axis.y) / 4096.0f;
        SetVector(h[kOpDepositionParams], v, w, float(nFadeCurve) * 0.1f, 0.625f / float(nScale));
        SetVector(h[kOpDepositionParams2], float(nFadeStart) * 0.01f, float(nFadeEnd) * 0.01f, float(nAlpha1) * 0.01f,
                  float(nAlpha2) * 0.01f);
        SetVector(h[kOpDepositionParams3], 0.625f / float(nNoiseCurve), float(nNoiseScale) * 0.01f,
                  float(nNoiseStart) * 0.01f, float(nNoiseEnd) * 0.1f);
        // With no x or y part the length c below would be 0 and the divisions would fail, so the
        // plain x and y axes are used.
        if (axis.x == 0 && axis.y == 0) {
            SetVector(h[kOpDepositionTangent], 1, 0, 0, 0);
            SetVector(h[kOpDepositionBinormal], 0, 1, 0, 0);
        } else {
            // Builds two unit vectors at right angles to the axis. For v = 0.6 and w = 0, c is 0.6
            // and b is 0.8, so the tangent is (0, -1, 0) and the binormal (0.8, 0, -0.6), whose
            // product with the axis (0.6, 0, 0.8) is 0.
            const float c = sqrtf(v * v + w * w);
            // An axis longer than 4096 in x and y would make the normal's z imaginary.
            const float b = sqrtf(std::max(0.0f, 1.0f - v * v - w * w));
            SetVector(h[kOpDepositionTangent], w / c, -v / c, 0, 0);
            SetVector(h[kOpDepositionBinormal], b * v / c, b * w / c, -c, 0);
        }
    }
    if ((uOpFlags & kOpFlagRimHighlight) && h[kOpRimHighlightParams]) {
        const uint32_t u = uint32_t(pObj->GetCustomData(0));
        // These channels are divided by 255 and so stay within 0 to 1, unlike those of
        // PercentColor. The top byte is stretched to 0 to 6.
        SetVector(h[kOpRimHighlightParams], float((u >> 16) & 0xFF) / 255.0f, float((u >> 8) & 0xFF) / 255.0f,
                  float(u & 0xFF) / 255.0f, float(u >> 24) / 255.0f * 6.0f);
    }
}

// Clears the first layer's maps and the listed engine textures by setting -1. "DitherTex" and
// "ColorLUT" are not in the list and stay bound.
void Shader::UnbindTextures()
{
    if (!m_pProgram)
        return;
    for (int32_t hMap : m_aMaps)
        if (hMap)
            m_pProgram->SetTexture(hMap, -1);
    static const ShaderGlobalParam s_Engine[] = {
        kGpCloudsMap, kGpShadowMap, kGpEnvMap, kGpDeferredLight, kGpRefractionMap,
        kGpGBufferNormal, kGpGBufferDiffuse, kGpHSAOMap, kGpDepthMap, kGpWhitebuffer,
    };
    for (ShaderGlobalParam e : s_Engine)
        if (m_aGlobalHandles[e])
            m_pProgram->SetTexture(m_aGlobalHandles[e], -1);
}

// Both instances then refer to the same program, so the source's handles are valid here and no
// lookup is needed. The caller's key is stored in place of the source's.
void Shader::ShareProgram(const Shader& source, const ShaderKey& key)
{
    m_pProgram = source.m_pProgram.Get();
    memcpy(m_aObjectHandles, source.m_aObjectHandles, sizeof(m_aObjectHandles));
    m_hWorld = source.m_hWorld;
    m_hWorldView = source.m_hWorldView;
    m_hWorldViewProjection = source.m_hWorldViewProjection;
    // Either side may have been constructed without frame handles, in which case there is nothing
    // to copy.
    if (m_pFrameHandles && source.m_pFrameHandles)
        memcpy(m_pFrameHandles, source.m_pFrameHandles, sizeof(int32_t) * kFrameParamCount);
    memcpy(m_aMaps, source.m_aMaps, sizeof(m_aMaps));
    memcpy(m_aMaps2, source.m_aMaps2, sizeof(m_aMaps2));
    memcpy(m_aRemaps, source.m_aRemaps, sizeof(m_aRemaps));
    memcpy(m_aRemaps2, source.m_aRemaps2, sizeof(m_aRemaps2));
    memcpy(m_aGlobalHandles, source.m_aGlobalHandles, sizeof(m_aGlobalHandles));
    m_nInstanceCap = source.m_nInstanceCap;
    m_nInstanceRegisters = source.m_nInstanceRegisters;
    m_nBoneCap = source.m_nBoneCap;
    m_idEffect = source.m_idEffect;
    m_Key = key;
    // Dropping the pointer alone would leak a binder the shader owns.
    if (m_pShaderData && m_pShaderData->IsOwnedByShader())
        delete m_pShaderData;
    // The binder is not taken over from the source, so SetShaderData has to be called again after
    // sharing.
    m_pShaderData = nullptr;
}

// Pointers are nulled as they are released, so the destructor can run after an explicit call. The
// frame handles are allocated only in the constructor, so a destroyed shader that gets a program
// again binds no named frame parameters.
void Shader::Destroy()
{
    if (m_pShaderData && m_pShaderData->IsOwnedByShader())
        delete m_pShaderData;
    m_pShaderData = nullptr;
    delete[] m_pFrameHandles;
    m_pFrameHandles = nullptr;
    m_pProgram.Reset();
}

}  // namespace GX
