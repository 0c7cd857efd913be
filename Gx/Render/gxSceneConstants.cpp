// Scene constants: a view's time-interpolated scene parameters turned into the scene registers of a frame block, the clear colour, the shadow range and the wind intensity.
#include "Gx/Render/gxSceneConstants.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Map.h"
#include "Orb/World/ViewsLayout.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Orb/World/SceneParams.h"
#include "Orb/World/ViewTypes.h"

namespace GX {

// Zero makes the clear colour follow the fog colour. Any other value selects gx.ClearColor, of
// which only the low 24 bits count, since the alpha comes from the bloom values.
ORB::LuaInt g_nUseClearColor("gx.UseClearColor", nullptr, 0, false);
ORB::LuaInt g_nClearColor("gx.ClearColor", nullptr, 0, false);
ORB::LuaInt g_nDisableSunColor("gx.DisableSunColor", nullptr, 0, false);
ORB::LuaInt g_nViewDistanceOverride("gx.ViewDistanceOverride", nullptr, 0, false);

static ORB::LuaInt g_nShadowSoftBS("gx.ShadowSoftBS", nullptr, 400, false);
static ORB::LuaInt g_nHeightFogUseHorizonWater("gx.HeightFogUseHorizonWater", nullptr, 0, false);
static ORB::LuaFloat g_fFogStartModifier("gx.FogStartModifier", nullptr, 1.0f, false);
static ORB::LuaFloat g_fConstFogDistanceRange("const.FogDistanceRange", nullptr, 500.0f, false);
static ORB::LuaFloat g_fConstFogDensityRange("const.FogDensityRange", nullptr, 0.3f, false);
static ORB::LuaInt g_nShadowRangeOverride("gx.ShadowRangeOverride", nullptr, 0, false);
// A percentage: 100 leaves the table's ShadowRange unchanged, 50 halves it.
static ORB::LuaInt g_nShadowRangeModifier("gx.ShadowRangeModifier", nullptr, 100, false);
static ORB::LuaInt g_nWorldTop("gx.WorldTop", nullptr, 0, false);
static ORB::LuaInt g_nWorldBottom("gx.WorldBottom", nullptr, 0, false);
static ORB::LuaInt g_nDisableBackColor("gx.DisableBackColor", nullptr, 0, false);
static ORB::LuaInt g_nDisableSkyColor("gx.DisableSkyColor", nullptr, 0, false);
static ORB::LuaInt g_nWaterFoamDepthCutoff("gx.WaterFoamDepthCutoff", nullptr, 100, false);
static ORB::LuaInt g_nSSAODepthScale("gx.SSAODepthScale", nullptr, 200000, false);
static ORB::LuaInt g_nSSAORadius("gx.SSAORadius", nullptr, 700, false);

namespace {

// Reads parameters by name at one time.
class ParamReader {
public:
    // Keeps a reference and takes no lock, so the table must outlive the reader and its lock must
    // be held while values are read.
    ParamReader(const ORB::SceneParams& params, int32_t t) : m_Params(params), m_t(t) {}
    int32_t Value(const char* szName, int nComponent = 0) const
    {
        // A name the table lacks reads as 0, so callers need no check of their own.
        const int n = m_Params.IndexOf(TAV::StrID(szName));
        return n < 0 ? 0 : m_Params.GetByIndex(n).Get(nComponent, m_t);
    }
    float Scaled(const char* szName, float fScale, int nComponent = 0) const
    {
        return float(Value(szName, nComponent)) * fScale;
    }
    void Color(const char* szName, float out[4], bool bLinear) const
    {
        // Cleared first, so a missing colour comes out as zero in all four components instead of
        // leaving the previous contents of out.
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        const int n = m_Params.IndexOf(TAV::StrID(szName));
        if (n >= 0)
            m_Params.GetByIndex(n).GetColor(m_t, out, bLinear);
    }

private:
    const ORB::SceneParams& m_Params;
    int32_t m_t;
};

void Set(float* r, float x, float y, float z, float w)
{
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
}

void SetColor(float* r, const ParamReader& p, const char* szName, bool bLinear)
{
    p.Color(szName, r, bLinear);
}

// Clamps to 0..255 and truncates: 0.5 gives 127.5 and so 127.
uint32_t PackChannel(float f)
{
    const float v = f * 255.0f;
    // Written as a negated comparison so that NaN also lands here; converting NaN to an unsigned
    // integer would be undefined.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : uint32_t(v);
}

}  // namespace

CloudClock& GetCloudClock()
{
    static CloudClock s_Clock;
    return s_Clock;
}

namespace {

// The scene registers of a frame block, by number.
class SceneRegisters {
public:
    explicit SceneRegisters(FrameConstants& block) : m_Block(block) {}
    // Returns a pointer into the block itself, so a value set by one step can be read back by a
    // later one. The clear colour, the light differences and the shadow range depend on this.
    float* operator()(int n) const { return m_Block.m_aScene[n]; }

private:
    FrameConstants& m_Block;
};

// Distance fog and height fog.
void SetFog(const ParamReader& p, const SceneConstantsInput& in, const SceneRegisters& R)
{
    const float s = p.Scaled("FogStart", 0.01f) * g_fFogStartModifier.m_fValue;
    const float d = p.Scaled("FogDensity", 0.001f);
    float s2 = float(p.Value("FogStart2")), e2 = float(p.Value("FogEnd2"));
    // With this switch on, the height fog limits count from the water level, which is scaled by
    // 0.01 while the limits are taken unscaled: a level of 250 raises both by 2.5.
    if (g_nHeightFogUseHorizonWater.m_nValue != 0) {
        const float fWater = float(in.m_nWaterLevel) * 0.01f;
        s2 += fWater;
        e2 += fWater;
    }
    // Equal limits would divide by zero below. Limits of 10 and 10 become 9 and 10.
    if (s2 == e2)
        s2 -= 1.0f;
    Set(R(34), s, d, s2, e2);
    // The last two values are the slope and offset of a linear ramp that is 1 at s2 and 0 at e2:
    // limits 2 and 6 give -0.25 and 1.5, so height 2 yields 1 and height 6 yields 0. The 0.0001
    // keeps the second value finite when the fog start is 0.
    Set(R(17), d * d * g_fConstFogDensityRange.m_fValue, 1.0f / (s * s * g_fConstFogDistanceRange.m_fValue + 0.0001f),
        -1.0f / (e2 - s2), e2 / (e2 - s2));
}

// The shadow range in metres, as register 35 takes it (the override applies only while the
// previous frame's block had a range); the result's range and its square, far negative for none.
float TakeShadowRange(const ParamReader& p, const SceneRegisters& R, SceneConstantsResult& out)
{
    float r = p.Scaled("ShadowRange", 0.01f) * float(g_nShadowRangeModifier.m_nValue) * 0.01f;
    // Register 35 still holds the block's earlier contents here, because SetClouds writes it
    // later. Moving this step behind SetClouds would make the test see the new range instead.
    if (R(35)[1] > 0.0f && g_nShadowRangeOverride.m_nValue != 0)
        r = float(g_nShadowRangeOverride.m_nValue);
    // Checked last, so switching shadow maps off also beats the override.
    if (!GetRenderSwitches().m_bShadowmap)
        r = 0.0f;
    if (r > 0.0f) {
        out.m_fShadowRange = r;
        out.m_fShadowRangeSq = r * r;
    } else {
        // The far negative values go only into the result; the register receives r itself, which
        // is 0 when shadows are off.
        out.m_fShadowRange = -10000000.0f;
        out.m_fShadowRangeSq = -1.0e14f;
    }
    return r;
}

// Fog colours, water, sky fog and post-processing.
void SetWaterAndPostProcessing(const ParamReader& p, const SceneRegisters& R)
{
    SetColor(R(16), p, "FogColor", true);
    // Must follow SetColor, which writes all four components and would overwrite this one.
    R(16)[3] = p.Scaled("FogBrightPiercing", 0.001f);
    SetColor(R(18), p, "FogColor2", true);
    SetColor(R(6), p, "DeepWaterColor", true);
    R(6)[3] = p.Scaled("WaterDensity", 0.0002f);
    SetColor(R(5), p, "ShallowWaterColor", true);
    // Percentages turned into thresholds that fall as the foam grows: 30 becomes 0.7.
    Set(R(38), 1.0f - p.Scaled("FoamGeneration", 0.01f, 0), 1.0f - p.Scaled("FoamGeneration", 0.01f, 1),
        1.0f - p.Scaled("FoamGeneration", 0.01f, 2), float(g_nWaterFoamDepthCutoff.m_nValue) * 0.01f);
    Set(R(39), p.Scaled("WaterDims", 0.01f, 0), p.Scaled("WaterDims", 0.01f, 1), 1.0f / float(p.Value("WaterDims", 2)),
        0.0f);
    SetColor(R(7), p, "WaterReflectionColor", true);
    SetColor(R(8), p, "WaterSpecularColor", true);
    const float fSkyFogStart = p.Scaled("SkyFogStart", 0.01f);
    // The end is held at least 0.01 beyond the start so the ramp between them keeps a width: start
    // 5 with end 3 gives 5 and 5.01.
    Set(R(19), fSkyFogStart, std::max(p.Scaled("SkyFogEnd", 0.01f), fSkyFogStart + 0.01f), 0.0f, 0.0f);
    Set(R(23), p.Scaled("PostProc", 0.01f, 0), p.Scaled("PostProc", 0.01f, 1), float(p.Value("PostProc", 2)),
        float(p.Value("PostProc", 3)));
    Set(R(22), p.Scaled("Bloom", 0.01f, 0), p.Scaled("Bloom", 0.01f, 1), p.Scaled("Bloom", 0.01f, 2),
        p.Scaled("Bloom", 0.01f, 3));
    Set(R(24), p.Scaled("Bloom", 0.01f, 4), p.Scaled("Bloom", 0.01f, 5), p.Scaled("Bloom", 0.01f, 6),
        p.Scaled("Bloom", 0.01f, 7));
    Set(R(25), float(p.Value("Bloom", 9)) / 255.0f, float(p.Value("Bloom", 10)) / 255.0f,
        float(p.Value("Bloom", 11)) / 255.0f, float(p.Value("Bloom", 12)) / 255.0f);
    // Unpacked as red, green and blue from bits 16, 8 and 0; the top byte is ignored because the
    // fourth component comes from the separate Vignette value.
    const uint32_t uVignette = uint32_t(p.Value("VignetteColor"));
    Set(R(26), float((uVignette >> 16) & 255) / 255.0f, float((uVignette >> 8) & 255) / 255.0f,
        float(uVignette & 255) / 255.0f, float(p.Value("Vignette") & 255) / 255.0f);
    Set(R(27), float(g_nSSAODepthScale.m_nValue) * 0.001f, float(g_nSSAORadius.m_nValue) * 0.001f,
        p.Scaled("SSAO", 0.01f, 2), p.Scaled("SSAO", 0.001f, 3));
}

// Desaturation, unit modifiers, lift, gain and gamma (register 2, which the clear colour reads).
void SetColourGrading(const ParamReader& p, const SceneConstantsInput& in, const SceneRegisters& R)
{
    float c[4];
    p.Color("DiffuseDesat", c, false);
    // Maps 0..1 onto -1..1, so 0.25 becomes -0.5 and a missing colour gives -1.
    Set(R(3), 2.0f * c[0] - 1.0f, 2.0f * c[1] - 1.0f, 2.0f * c[2] - 1.0f, 2.0f * c[3] - 1.0f);
    SetColor(R(28), p, "UnitModifier1", true);
    SetColor(R(29), p, "UnitModifier2", true);
    p.Color("Lift", c, false);
    // 0.5019608 is 128/255, so a channel byte of 128 means no lift; a full channel gives about
    // 0.05.
    Set(R(0), (c[0] - 0.5019608f) * 0.1f, (c[1] - 0.5019608f) * 0.1f, (c[2] - 0.5019608f) * 0.1f,
        1.0f - p.Scaled("FogOfWarNoise", 0.01f));
    p.Color("Gain", c, false);
    // Register 4 holds the square root of the gain for the three colour channels but the plain
    // value in the fourth; register 1 holds the plain gain throughout. A channel of 0.125 gives 1
    // in both, 0.5 gives 2 here and 4 there.
    Set(R(4), std::sqrt(8.0f * c[0]), std::sqrt(8.0f * c[1]), std::sqrt(8.0f * c[2]), 8.0f * c[3]);
    Set(R(1), 8.0f * c[0], 8.0f * c[1], 8.0f * c[2], 8.0f * c[3]);
    p.Color("Gamma", c, false);
    // 0.45454544 is 1/2.2. A channel of 0.5 with shader gamma 1 therefore gives the plain 1/2.2
    // exponent, and the added 0.5 keeps the divisor above zero for a channel of 0.
    for (int i = 0; i < 4; ++i)
        R(2)[i] = 0.45454544f * in.m_fShaderGamma / (c[i] + 0.5f);
}

// Sun, back and sky colours with their differences, the indoor colours and the fog of war.
void SetLightColours(const ParamReader& p, const SceneRegisters& R)
{
    auto SetOrZero = [&](int nReg, const char* szName, int32_t nDisable) {
        if (nDisable != 0)
            Set(R(nReg), 0.0f, 0.0f, 0.0f, 0.0f);
        else
            SetColor(R(nReg), p, szName, true);
    };
    SetOrZero(13, "SunColor", g_nDisableSunColor.m_nValue);
    SetOrZero(21, "SunBackColor", g_nDisableBackColor.m_nValue);
    SetOrZero(10, "SkyColor", g_nDisableSkyColor.m_nValue);
    // Needs registers 10, 13 and 21 in their final state, zeroing included. With the sky colour
    // disabled the differences equal the sun and back colours; with the sun disabled register 11
    // is the negated sky colour.
    for (int i = 0; i < 4; ++i) {
        R(11)[i] = R(13)[i] - R(10)[i];
        R(12)[i] = R(21)[i] - R(10)[i];
    }
    SetColor(R(14), p, "IndoorColor1", true);
    SetColor(R(15), p, "IndoorColor2", true);
    float c[4];
    p.Color("FogOfWarColor", c, false);
    Set(R(33), c[0], c[1], c[2], p.Scaled("FogOfWarDensity", 0.01f));
}

// The sun's direction, shifted with the view's projection offset for soft shadows.
void SetSunDirection(const ParamReader& p, const SceneConstantsInput& in, const SceneRegisters& R)
{
    // Scales the projection offset into an angle: at 400, an offset of 0.001 adds 0.4 to the yaw.
    // Without a current view the sun keeps its table direction.
    const float fSoft = float(g_nShadowSoftBS.m_nValue);
    const float fOffsetX = in.m_pCurrentView ? in.m_pCurrentView->m_vProjOffset[0] : 0.0f;
    const float fOffsetY = in.m_pCurrentView ? in.m_pCurrentView->m_vProjOffset[1] : 0.0f;
    TAV::Vec4f sun{};
    DirectionFromYawPitch(sun, p.Scaled("SunWidth", 0.001f) + fOffsetX * fSoft,
                          p.Scaled("SunHeight", 0.001f) + fSoft * fOffsetY);
    Set(R(9), sun.x, sun.y, sun.z, sun.w);
}

// The clear colour: the configured one or the fog colour through the gamma of register 2, with
// the bloom's fifth value as alpha.
uint32_t ClearColour(const ParamReader& p, const SceneRegisters& R)
{
    uint32_t uRgb = 0;
    if (g_nUseClearColor.m_nValue != 0) {
        uRgb = uint32_t(g_nClearColor.m_nValue) & 0xFFFFFFu;
    } else {
        float c[4];
        p.Color("FogColor", c, false);
        // The 2.2 cancels the 1/2.2 in register 2, so at neutral gamma the exponent is 1 and the
        // colour passes unchanged. Shifting before each channel leaves the first one in bits 16 to
        // 23.
        for (int i = 0; i < 3; ++i)
            uRgb = (uRgb << 8) | PackChannel(std::pow(c[i], 2.2f * R(2)[i]));
    }
    // Integer percentage to byte: 100 gives 255, 50 gives 127.
    return (uint32_t((p.Value("Bloom", 4) * 255) / 100) << 24) | uRgb;
}

// Height-field ambient occlusion and the map's extent.
void SetMapConstants(const ParamReader& p, const SceneConstantsInput& in, const SceneRegisters& R)
{
    if (g_nEnablePostProcHFAO.m_nValue != 0)
        Set(R(31), p.Scaled("HFAOStrength", 0.01f), p.Scaled("HFAORadius", 0.01f), 0.0f, 0.0f);
    else
        Set(R(31), 0.0f, 0.0f, 0.0f, 0.0f);
    const float fTop = float(g_nWorldTop.m_nValue);
    // Reciprocal of the map size after scaling by 0.01: 25600 gives 1/256. The last two values are
    // the world's top and its height from bottom to top.
    Set(R(30), in.m_MapSize.x > 0 ? 1.0f / (float(in.m_MapSize.x) * 0.01f) : 0.0f,
        in.m_MapSize.y > 0 ? 1.0f / (float(in.m_MapSize.y) * 0.01f) : 0.0f, fTop * 0.01f,
        (fTop - float(g_nWorldBottom.m_nValue)) * 0.01f);
}

// The environment map whose time has come, taken from the parameters once.
void TakeDueEnvironmentMap(const SceneConstantsInput& in, SceneConstantsResult& out)
{
    ORB::SceneParams& params = *in.m_pParams;
    // A negative time means nothing is scheduled, and resetting it to -1 reports each change a
    // single time. An empty name uses up the schedule too, but requests no switch. This writes to
    // the table, so it relies on the caller's lock.
    if (params.m_nCubemapTime >= 0 && params.m_nCubemapTime <= in.m_nGameTime) {
        out.m_bSwitchEnvironmentMap = !params.m_strCubemap.empty();
        out.m_sEnvironmentMap = params.m_strCubemap;
        params.m_nCubemapTime = -1;
    }
}

// The clouds' phase advanced by the real time since the last frame, their coverage, and register
// 35 with the shadow range fShadowRange.
void SetClouds(const ParamReader& p, const SceneConstantsInput& in, const SceneRegisters& R, float fShadowRange)
{
    CloudClock& clouds = in.m_pClouds ? *in.m_pClouds : GetCloudClock();
    // A speed of 1000 makes one full cycle per second; a speed of 50 over 20 ms adds 0.001.
    const float fAdvance =
        p.Scaled("CloudsSpeed", 1.0f) * (float(in.m_nRealTime - clouds.m_nLastTime) * 0.001f) * 0.001f + clouds.m_fPhase;
    // Subtracting the floor wraps in both directions: 1.25 becomes 0.25, and -0.25, from a
    // negative speed, becomes 0.75.
    clouds.m_fPhase = fAdvance - std::floor(fAdvance);
    // Another call with the same clock and real time advances nothing, so building several views
    // at one time doesn't speed up the clouds.
    clouds.m_nLastTime = in.m_nRealTime;
    const int32_t nCoverage = p.Value("CloudsCoverage"), nSmooth = p.Value("CloudsSmoothness");
    // Lower and upper edge of the coverage band: coverage 500 with smoothness 100 gives 0.4 and
    // 0.6.
    Set(R(36), clouds.m_fPhase, p.Scaled("CloudsStrength", 0.001f), float(nCoverage - nSmooth) * 0.001f,
        float(nCoverage + nSmooth) * 0.001f);
    // Squared, this pulses four times per cloud cycle, peaking at phase 1/8, 3/8, 5/8 and 7/8. It
    // is 0 at both ends of the cycle, so the wrap causes no jump.
    const float fWave = std::sin(4.0f * std::numbers::pi_v<float> * clouds.m_fPhase);
    Set(R(35), float(p.Value("AOLowerLimit")) / 255.0f, fShadowRange, p.Scaled("RainEnvmapStrength", 0.01f),
        fWave * fWave);
}

// Where the sun beams' source lands on the default view's screen; off screen when the source is
// behind the view.
void SetSunBeams(const ParamReader& p, const SceneConstantsInput& in, const SceneRegisters& R)
{
    if (!in.m_pDefaultView)
        return;
    TAV::Vec4f dir{};
    DirectionFromYawPitch(dir, p.Scaled("SunBeamsWidth", 0.001f), p.Scaled("SunBeamsHeight", 0.001f));
    const TAV::Matrix44& mv = in.m_pDefaultView->m_mView;
    float v[4];
    // Uses only the upper three rows of the view matrix: a direction is rotated but not moved by
    // the camera position.
    for (int j = 0; j < 3; ++j)
        v[j] = dir.x * mv(0, j) + dir.y * mv(1, j) + dir.z * mv(2, j);
    if (v[2] > 0.2f) {
        Set(R(37), -20.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // Reverses the direction and stretches it into a distant point. The zero fourth component then
    // leaves out the projection's last row.
    for (int j = 0; j < 3; ++j)
        v[j] *= -2000.0f;
    v[3] = 0.0f;
    const TAV::Matrix44& mp = in.m_pDefaultView->m_mProj;
    float q[4];
    for (int j = 0; j < 4; ++j)
        q[j] = v[0] * mp(0, j) + v[1] * mp(1, j) + v[2] * mp(2, j) + v[3] * mp(3, j);
    // Perspective divide, then -1..1 mapped to 0..1 with y flipped: the centre lands on 0.5, 0.5
    // and a y of 1 on 0.
    Set(R(37), (q[0] / q[3] + 1.0f) * 0.5f, (1.0f - q[1] / q[3]) * 0.5f, q[2], p.Scaled("SunBeamsStrength", 0.01f));
}

}  // namespace

SceneConstantsResult ComputeSceneConstants(const SceneConstantsInput& in, FrameConstants& block)
{
    // Without a table the defaults are returned, and neither the block nor the cloud clock is
    // touched.
    SceneConstantsResult out;
    if (!in.m_pParams)
        return out;
    // Held to the end, since every step reads the table through p and TakeDueEnvironmentMap
    // changes it.
    std::lock_guard<std::recursive_mutex> lock(in.m_pParams->GetLock());
    const ParamReader p(*in.m_pParams, in.m_nGameTime);
    const SceneRegisters R(block);
    SetFog(p, in, R);
    // Runs before SetClouds, which overwrites the register 35 value tested here and stores the
    // range returned.
    const float fShadowRange = TakeShadowRange(p, R, out);
    SetWaterAndPostProcessing(p, R);
    SetColourGrading(p, in, R);
    SetLightColours(p, R);
    SetSunDirection(p, in, R);
    // Has to come after SetColourGrading, whose register 2 supplies the gamma.
    out.m_uClearColor = ClearColour(p, R);
    SetMapConstants(p, in, R);
    out.m_nFarZ = g_nViewDistanceOverride.m_nValue != 0 ? g_nViewDistanceOverride.m_nValue : p.Value("FarZ");
    TakeDueEnvironmentMap(in, out);
    SetClouds(p, in, R, fShadowRange);
    out.m_nWindIntensity = p.Value("WindIntensity");
    SetSunBeams(p, in, R);
    return out;
}

}  // namespace GX
