// Frame-constant defaults, view terms, depth linearisation and the wind simulation.
#include "Gx/Shader/gxFrameConstants.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Gx/Shader/gxShaderHooks.h"
#include "Gx/Shader/gxShaderVars.h"

namespace GX {

// Wind strengths, gust periods (ms) and coefficients; gx.GrassWind and gx.WindGameTime are the
// shader layer's (gxShaderVars.h).
static ORB::LuaInt g_nTreeWind("gx.TreeWind", nullptr, 0, false);
static ORB::LuaInt g_nWaterWind("gx.WaterWind", nullptr, 3, false);
// Read again on each UpdateWind call as the milliseconds that must pass before a kind picks a new
// gust.
static ORB::LuaInt g_nGrassWindPeriod("gx.GrassWindPeriod", nullptr, 3000, false);
static ORB::LuaInt g_nTreeWindPeriod("gx.TreeWindPeriod", nullptr, 5000, false);
static ORB::LuaInt g_nWaterWindPeriod("gx.WaterWindPeriod", nullptr, 3000, false);
static ORB::LuaInt g_nGrassWindCoefX("gx.GrassWindCoefX", nullptr, 150, false);
static ORB::LuaInt g_nGrassWindCoefY("gx.GrassWindCoefY", nullptr, 100, false);
static ORB::LuaInt g_nTreeWindCoefX("gx.TreeWindCoefX", nullptr, 40, false);
static ORB::LuaInt g_nTreeWindCoefY("gx.TreeWindCoefY", nullptr, 40, false);
static ORB::LuaInt g_nWaterWindCoefX("gx.WaterWindCoefX", nullptr, 2, false);
static ORB::LuaInt g_nWaterWindCoefY("gx.WaterWindCoefY", nullptr, 2, false);

namespace {
// Not owned: a marked block has to stay alive until another pointer or null is set.
const FrameConstants* g_pCurrentFrameConstants = nullptr;
WindState g_Wind{};
// Spreads five random bits over -1 to 1: 0 gives -1, and 31 * 2/31 - 1 gives 1.
constexpr float kGustStep = 0.06451613f;     // 2/31
constexpr float kWindScale = 2.4414064e-7f;  // nearest float to 1/4096000
}  // namespace

const FrameConstants* CurrentFrameConstants() { return g_pCurrentFrameConstants; }

void CurrentFrameConstantsMark::Set(const FrameConstants* pConstants) { g_pCurrentFrameConstants = pConstants; }

WindState& GetWindState() { return g_Wind; }

int32_t GetWindTime()
{
    IShaderEngineHooks& hooks = GetShaderEngineHooks();
    return g_nWindGameTime ? hooks.GetGameTime() : hooks.GetRenderTime();
}

void FrameConstants::Reset()
{
    m_nShadowMap = -1;
    // Built from its bits and copied with memcpy, so the exact pattern lands in the block. A NaN
    // compares unequal even to itself, so "==" cannot find it.
    const float fNaN = std::bit_cast<float>(0x7FC00000u);
    const float aRecords[3][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, fNaN, 0, 0}};
    memcpy(m_aSceneRecords, aRecords, sizeof(aRecords));
    m_fSceneValue = 1.0f;
    memset(m_aScene, 0, sizeof(m_aScene));
    memset(m_aMatrices, 0, sizeof(m_aMatrices));
    memset(m_vEyePosWorld, 0, sizeof(m_vEyePosWorld));
    memset(m_vEyeAt, 0, sizeof(m_vEyeAt));
    // A width of 0 makes Shader::BindFrameParameters ask the device for the size.
    m_nTargetWidth = 0;
    m_nTargetHeight = 0;
}

void FrameConstants::SetView(const FrameView& view)
{
    // The fourth component 1 marks a point, so a row-vector matrix product includes the
    // translation.
    const float aEye[4] = {view.m_vEye[0], view.m_vEye[1], view.m_vEye[2], 1.0f};
    const float aAt[4] = {view.m_vLookAt[0], view.m_vLookAt[1], view.m_vLookAt[2], 1.0f};
    memcpy(m_vEyePosWorld, aEye, sizeof(aEye));
    memcpy(m_vEyeAt, aAt, sizeof(aAt));
    float* pFrustum = m_aScene[kSvFrustum];
    pFrustum[0] = tanf(view.m_fFov[1] * 0.5f);
    pFrustum[1] = tanf(view.m_fFov[0] * 0.5f);
    pFrustum[2] = view.m_fNear;
    pFrustum[3] = view.m_fFar;
}

// Reads near and far from "Frustum", the second component of "MiscParams" and the projection
// matrix. These must be filled first and the divisors must not be 0, which after Reset they are.
void FrameConstants::GetDepthParams(float out[4]) const
{
    const float n = m_aScene[kSvFrustum][2], f = m_aScene[kSvFrustum][3];
    const float m = m_aScene[kSvMiscParams][1];
    const float* P = m_aMatrices[kMxProjection];
    // With the next term this gives the reciprocal of view depth as out[0] * d + out[1]. For near
    // 1 and far 100 the terms are -0.99 and 1, so d = 0 yields 1 and d = 1 yields 0.01, that is
    // 1/100.
    out[0] = -(f - n) / (f * n);
    out[1] = 1.0f / n;
    out[2] = 1.0f / m;
    // The depth after projection of a point at view depth m: z over w of (0, 0, m, 1) times the
    // matrix.
    out[3] = (P[2 * 4 + 2] * m + P[3 * 4 + 2]) / (P[2 * 4 + 3] * m + P[3 * 4 + 3]);
}

void FrameConstants::UpdateWind(int32_t nNow)
{
    const int32_t anPeriod[kWindKindCount] = {g_nGrassWindPeriod, g_nTreeWindPeriod, g_nWaterWindPeriod};
    for (int k = 0; k < kWindKindCount; ++k) {
        WindState::Kind& w = g_Wind.m_aKinds[k];
        // The 64-bit difference cannot overflow. m_nNextGust holds roughly the time of the last
        // gust, and the period is added by this test.
        if (int64_t(nNow) - w.m_nNextGust > anPeriod[k]) {
            const int r = rand();
            // Bits 0 to 4 and 5 to 9 of one random number give the two target components, each
            // from -0.01 to 0.01; bit 10 shifts the gust time by 0 or 1 ms.
            w.m_fTarget[0] = (float(r & 31) * kGustStep - 1.0f) * 0.01f;
            w.m_fTarget[1] = (float((r >> 5) & 31) * kGustStep - 1.0f) * 0.01f;
            w.m_nNextGust = int32_t(uint32_t(nNow) + uint32_t((r >> 10) & 1));
        }
    }
    // A long pause is caught up step by step, so the motion does not depend on the frame rate.
    while (int64_t(nNow) - g_Wind.m_nLastStep > 10) {
        for (WindState::Kind& w : g_Wind.m_aKinds)
            for (int a = 0; a < 2; ++a) {
                // The three lines build on each other in this order. From rest with target 0.01,
                // one step gives smooth 0.001, accumulator 0.001 and value 0.000992. The 0.0005
                // term pulls the value back to zero and the factor 0.992 damps it.
                w.m_fSmooth[a] += (w.m_fTarget[a] - w.m_fSmooth[a]) * 0.1f;
                w.m_fAccum[a] += w.m_fSmooth[a] - w.m_fValue[a] * 0.0005f;
                w.m_fValue[a] = (w.m_fValue[a] + w.m_fAccum[a]) * 0.992f;
            }
        // Advances by the step and not to nNow, so the remaining milliseconds count towards the
        // next call.
        g_Wind.m_nLastStep += 10;
    }
    const int32_t i = GetShaderEngineHooks().GetWindIntensity();
    const int32_t anStrength[kWindKindCount] = {g_nGrassWind, g_nTreeWind, g_nWaterWind};
    const int32_t anCoefX[kWindKindCount] = {g_nGrassWindCoefX, g_nTreeWindCoefX, g_nWaterWindCoefX};
    const int32_t anCoefY[kWindKindCount] = {g_nGrassWindCoefY, g_nTreeWindCoefY, g_nWaterWindCoefY};
    for (int k = 0; k < kWindKindCount; ++k) {
        // 32-bit integer products, wrapping as designed.
        const float ax = float(int32_t(uint32_t(i) * uint32_t(anCoefX[k]) * uint32_t(anStrength[k]))) * kWindScale;
        const float ay = float(int32_t(uint32_t(i) * uint32_t(anCoefY[k]) * uint32_t(anStrength[k]))) * kWindScale;
        const WindState::Kind& w = g_Wind.m_aKinds[k];
        const float vx = w.m_fValue[0], vy = w.m_fValue[1];
        // The first pair is the wind vector scaled by ax, the second the same vector turned by a
        // quarter, (vy, -vx), scaled by ay.
        m_aWind[k][0] = vx * ax;
        m_aWind[k][1] = vy * ax;
        m_aWind[k][2] = vy * ay;
        m_aWind[k][3] = -(vx * ay);
    }
}

}  // namespace GX
