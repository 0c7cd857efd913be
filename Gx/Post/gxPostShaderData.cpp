// The post-processing parameter binder: handle look-up once per effect instance and the values of every shared parameter for a stage draw.
#include "Gx/Post/gxPostShaderData.h"

#include <algorithm>
#include <cmath>

#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Orb/World/SceneParams.h"
#include "Tav/Core/crRandom.h"

namespace GX {

// Computes the constants that the post-processing effects share and hands them to one shader's
// program before a stage is drawn. EnsurePostShaderData attaches the binder, LookUpParameters
// fills its handle table and SetParameters reads that table, so the look-up has to come first:
// until then the handles are zero and the table's parameters are skipped. The values come from the
// frame inputs, the configuration variables and the random generator, with small pure functions
// for the depth-of-field, fog and time arithmetic.
ORB::LuaInt g_nFxaaSharpness("gx.FxaaSharpness", nullptr, 400, false);

static ORB::LuaInt g_nPostProcDecolorize("gx.PostProcDecolorize", nullptr, 0, false);
static ORB::LuaInt g_nRadialBlurStrength("gx.RadialBlurStrength", nullptr, 0, false);
static ORB::LuaInt g_nMSSAO_MRT("gx.MSSAO_MRT", nullptr, 1, false);
static ORB::LuaInt g_nRainFadeZ("gx.RainFadeZ", nullptr, 0, false);

// Indexed by Param, so a name and its enumerator must keep the same place: entry 15 is "DOFNear"
// because kDOFNear is 15.
const char* const PostShaderData::kNames[kParamCount] = {
    "data", "tex0", "tex1", "tex2", "tex3", "tex4", "tex5", "TexParams0", "TexParams1", "TexParams2", "TexParams3",
    "TexParam4", "TexParam5", "noise_norm", "SunBeamsParams", "DOFNear", "DOFFar", "HfaoParams", "FxaaParams",
    "PostProcDecolorize", "GridSpacing", "TanHalfFovX", "TanHalfFovY", "RadialBlurStrength", "RainDrop", "RainFadeZ",
    "FogOfWarParams", "FogOfWarColor",
};

namespace {

int32_t SceneValue(const ORB::SceneParams* pParams, const char* szName, int32_t t)
{
    if (!pParams)
        return 0;
    const int n = pParams->IndexOf(TAV::StrID(szName));
    return n < 0 ? 0 : pParams->GetByIndex(n).Get(0, t);
}

void SetVector(ShaderProgram& program, int32_t nHandle, float x, float y, float z, float w)
{
    if (!nHandle)
        return;
    const float v[4] = {x, y, z, w};
    program.SetConstants(nHandle, v, 1);
}

}  // namespace

DofValues ComputeDofValues(int32_t nNearFocus, int32_t nFarFocus, int32_t nNearDefocus, int32_t nNearStrength,
                           int32_t nFarDefocus, int32_t nFarStrength)
{
    // Both results are linear ramps, k * d - k * nf for the near one: 0 at the focus distance, 1
    // at the defocus distance. Near defocus 100 and near focus 300 give nd 1, nf 3, k -0.5 and
    // offset 1.5, so distance 2 yields 0.5.
    const float nd = std::max(float(nNearDefocus) * 0.01f, 0.0f);
    // Focus is held 0.01 away from defocus, here and for ff, so that parameters that are all zero
    // still give finite ramps.
    const float nf = std::max(float(nNearFocus) * 0.01f, nd + 0.01f);
    const float fd = float(nFarDefocus) * 0.01f;
    const float ff = std::min(fd - 0.01f, float(nFarFocus) * 0.01f);
    const float k = 1.0f / (nd - nf);
    const float m = 1.0f / (fd - ff);
    return DofValues{{k, -k * nf, float(nNearStrength) * 0.01f, 0.0f}, {m, -m * ff, float(nFarStrength) * 0.01f, 0.0f}};
}

float FogOfWarFade(int32_t nNowMs, int32_t nStartMs, int32_t nDurationMs)
{
    if (nNowMs <= nStartMs)
        return 0.0f;
    // The 64-bit sum cannot overflow. A duration of zero or less falls through to 1 and is not
    // divided by. Start 1000, duration 500 and now 1250 give 0.5.
    if (int64_t(nNowMs) < int64_t(nStartMs) + nDurationMs)
        return float(int64_t(nNowMs) - nStartMs) / float(nDurationMs);
    return 1.0f;
}

float PostProcTime(int32_t nGameTimeMs)
{
    // 12345 ms gives 2.345. The remainder is taken as an integer, so the fraction stays precise
    // however long the game has run.
    return float(nGameTimeMs % 10000) * 0.001f;
}

void PostShaderData::LookUpParameters(Shader& shader)
{
    for (int32_t i = 0; i < kParamCount; ++i)
        m_aHandles[i] = shader.GetParameter(kNames[i]);
}

void PostShaderData::SetParameters(Shader& shader, int32_t W, int32_t H, const PostFrameInputs& in)
{
    ShaderProgram* pProgram = shader.m_pProgram.Get();
    if (!pProgram)
        return;
    ShaderProgram& p = *pProgram;
    const int32_t* h = m_aHandles;
    const float fW = float(W), fH = float(H);
    SetVector(p, h[kData], fW, fH, PostProcTime(in.m_nGameTime), 0.0f);
    // Both vectors come from one calculation, and its six name look-ups are skipped when the
    // effect has neither.
    if (h[kDOFNear] || h[kDOFFar]) {
        const ORB::SceneParams* s = in.m_pSceneParams;
        const int32_t t = in.m_nGameTime;
        const DofValues dof = ComputeDofValues(SceneValue(s, "NearFocusDistance", t), SceneValue(s, "FarFocusDistance", t),
                                               SceneValue(s, "NearDefocusDistance", t), SceneValue(s, "NearDefocusStrength", t),
                                               SceneValue(s, "FarDefocusDistance", t), SceneValue(s, "FarDefocusStrength", t));
        if (h[kDOFNear])
            p.SetConstants(h[kDOFNear], dof.m_afNear, 1);
        if (h[kDOFFar])
            p.SetConstants(h[kDOFFar], dof.m_afFar, 1);
    }
    // This one has no entry in the handle table, so it is looked up by name at every call.
    if (const int32_t hMrt = shader.GetParameter("mssao_mrt"))
        p.SetInt(hMrt, g_nMSSAO_MRT.m_nValue);
    SetVector(p, h[kTanHalfFovX], std::tan(0.5f * in.m_fFovX), 0.0f, 0.0f, 0.0f);
    SetVector(p, h[kTanHalfFovY], std::tan(0.5f * in.m_fFovY), 0.0f, 0.0f, 0.0f);
    SetVector(p, h[kGridSpacing], float(g_nGridSpacing.m_nValue) * 0.01f, 0.0f, 0.0f, 0.0f);
    SetVector(p, h[kRadialBlurStrength], float(g_nRadialBlurStrength.m_nValue) * 0.01f, 0.0f, 0.0f, 0.0f);
    SetVector(p, h[kRainFadeZ], float(g_nRainFadeZ.m_nValue) * 0.01f, 0.0f, 0.0f, 0.0f);
    if (h[kNoiseNorm] && in.m_hNoiseTexture >= 0)
        p.SetTexture(h[kNoiseNorm], in.m_hNoiseTexture);
    const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Yields a pointer into the frame's vectors or to kZero, which therefore has to stay in scope
    // for the calls below.
    auto vec = [&](int32_t nVector) { return in.m_pSceneVectors ? in.m_pSceneVectors[nVector] : kZero; };
    if (h[kSunBeamsParams])
        p.SetConstants(h[kSunBeamsParams], vec(kSvSunBeamsParams), 1);
    if (h[kHfaoParams])
        p.SetConstants(h[kHfaoParams], vec(kSvHfaoParams), 1);
    if (h[kFogOfWarColor])
        p.SetConstants(h[kFogOfWarColor], vec(kSvFogOfWarColor), 1);
    const float s = float(g_nFxaaSharpness.m_nValue) * 0.001f;
    SetVector(p, h[kFxaaParams], 2.0f / fW, 2.0f / fH, s / fW, s / fH);
    SetVector(p, h[kPostProcDecolorize], float(g_nPostProcDecolorize.m_nValue) * 0.001f, 0.0f, 0.0f, 0.0f);
    if (h[kRainDrop]) {
        TAV::IRandomGenerator* pRandom = TAV::g_pRandom;
        const int32_t r1 = pRandom ? pRandom->Random(1000) : 0;
        const int32_t r2 = pRandom ? pRandom->Random(1000) : 0;
        SetVector(p, h[kRainDrop], float(r1) * 0.001f, float(r2) * 0.001f, 0.0f, 0.0f);
    }
    if (h[kFogOfWarParams]) {
        const float mw = float(std::max(in.m_nMapWidth, 0)) * 0.01f, mh = float(std::max(in.m_nMapHeight, 0)) * 0.01f;
        SetVector(p, h[kFogOfWarParams], 1.0f / mw, 1.0f / mh,
                  FogOfWarFade(in.m_nRealTime, in.m_nFogOfWarStart, in.m_nFogOfWarDuration), 0.0f);
    }
}

PostShaderData* EnsurePostShaderData(Shader* pShader)
{
    if (!pShader)
        return nullptr;
    if (!pShader->GetShaderData())
        pShader->SetShaderData(new PostShaderData);
    // Null when the shader already carries data of another type; that data is left attached.
    return dynamic_cast<PostShaderData*>(pShader->GetShaderData());
}

}  // namespace GX
