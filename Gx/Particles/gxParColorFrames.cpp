// The Colorize, Dissolve, TexturePickFrame and TextureAnimate particle behaviours, and the names of their types.
#include "Gx/Particles/gxParColorFrames.h"

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParRenderer.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace GX::Particles {

namespace {

const BehaviorRegistration<Colorize> s_colorize("ParticleBehaviorColorize");
const BehaviorRegistration<Dissolve> s_dissolve("ParticleBehaviorDissolve");
const BehaviorRegistration<TexturePickFrame> s_pickFrame("ParticleBehaviorPickFrame");
const BehaviorRegistration<TextureAnimate> s_animate("ParticleBehaviorAnimate");

// from + (to − from) × num / den in 64 bits, truncating toward zero.
inline int64_t Lerp(int64_t from, int64_t to, int64_t num, int64_t den)
{
    return den != 0 ? from + Quotient((to - from) * num, den) : from;
}

// trunc(middle_pos × 65536) clamped to 1 .. 65535.
int64_t MidPointOf(float fMiddlePos)
{
    return std::clamp<int64_t>(int64_t(std::trunc(double(fMiddlePos) * 65536.0)), 1, 65535);
}

// A value at h / 65536 of the life: from base to mid at m / 65536, then on to end.
inline int64_t ThroughMid(int64_t base, int64_t mid, int64_t end, int64_t h, int64_t m)
{
    return h < m ? Lerp(base, mid, h, m) : Lerp(mid, end, h - m, 65536 - m);
}

// A value at age a of a life L that goes from base through mid (at middle_pos of the life) or
// straight to end, by type; nothing changes for the other types (false).
bool ValueAt(ColorizeType type, float fMiddlePos, int64_t base, int64_t mid, int64_t end, int64_t a, int64_t L,
             int64_t& out)
{
    if (L == 0 || (type != ColorizeType::ToEnd && type != ColorizeType::ThroughMid))
        return false;
    out = type == ColorizeType::ToEnd ? Lerp(base, end, a, L)
                                      : ThroughMid(base, mid, end, Quotient(a * 65536, L), MidPointOf(fMiddlePos));
    return true;
}

uint32_t ClampChannel(int64_t v)
{
    return uint32_t(std::clamp<int64_t>(v, 0, 255));
}

int64_t Channel(uint32_t c, int nShift)
{
    return (c >> nShift) & 0xFF;
}

// The colour's red, green and blue replaced by those of rgb.
uint32_t WithRgb(uint32_t color, uint32_t rgb)
{
    return (color & 0xFF000000u) | (rgb & 0x00FFFFFFu);
}

// The atlas of the particle's emitter; false (reported once) when it has no frames.
bool AtlasOf(const Particle& p, ParRenderObj* pObject, int32_t& nCols, int32_t& nRows)
{
    if (!pObject || p.emitter >= pObject->m_behaviors.size())
        return false;
    const EmitterRenderSettings* s = pObject->m_behaviors[p.emitter]->GetRenderSettings();
    if (!s)
        return false;
    nCols = s->m_frameColumns;
    nRows = s->m_frameRows;
    if (nCols >= 1 && nRows >= 1)
        return true;
    g_LogGX.PrintfOnce("Particle texture frames: an emitter's atlas of %d x %d frames; its particles keep frame 0",
                       int(nCols), int(nRows));
    return false;
}

void SetFrame(Particle& p, int64_t i, int32_t nCols)
{
    p.frameX = uint8_t(i % nCols);
    p.frameY = uint8_t(i / nCols);
}

// Frame i of 2n frames running 0..n-1 then back n-1..0.
int64_t PingPong(int64_t i, int64_t n)
{
    i %= 2 * n;
    return i >= n ? 2 * n - i - 1 : i;
}

void ReadType(TAV::StrID s, int32_t i, ColorizeType& type)
{
    TAV::StrID name;
    if (ScriptReadName(s, i, "type", name))
        type = ColorizeTypeFromName(name);
}

}  // namespace

const void* ColorFramesBehaviorsAnchor()
{
    return &s_colorize;
}

ColorizeType ColorizeTypeFromName(TAV::StrID name)
{
    static const TAV::StrID s_names[] = {TAV::StrID("Start color only"), TAV::StrID("Interpolate to end"),
                                         TAV::StrID("Interpolate through mid"), TAV::StrID("One of four")};
    for (int32_t k = 0; k < 4; ++k)
        if (name == s_names[k])
            return ColorizeType(k);
    return ColorizeType::StartOnly;
}

AnimType AnimTypeFromName(TAV::StrID name)
{
    static const TAV::StrID s_names[] = {TAV::StrID("Random"), TAV::StrID("Cycle"), TAV::StrID("Ping-Pong"),
                                         TAV::StrID("Cycle Once")};
    for (int32_t k = 0; k < 4; ++k)
        if (name == s_names[k])
            return AnimType(k);
    return AnimType::Random;
}

// ---- Colorize ----

void Colorize::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    ReadDynamicUInt(s, i, "start_color_min", m_startMin);
    ReadDynamicUInt(s, i, "start_color_max", m_startMax);
    ReadDynamicUInt(s, i, "mid_color", m_mid);
    ReadDynamicUInt(s, i, "end_color", m_end);
    ReadIntScaled(s, i, "middle_pos", 1000.0f, m_middlePos);
    ReadType(s, i, m_type);
}

void Colorize::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const bool bOverdraw = g_nParticlesShowOverdraw.m_nValue != 0;
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        uint32_t c = 0;
        if (m_type == ColorizeType::OneOfFour) {
            const uint32_t four[4] = {m_startMin.m_value, m_startMax.m_value, m_mid.m_value, m_end.m_value};
            c = four[p.seed & 3];
        } else {
            const int64_t k = p.seed & 0xFF;
            for (int nShift = 0; nShift < 24; nShift += 8)
                c |= uint32_t(Lerp(Channel(m_startMin.m_value, nShift), Channel(m_startMax.m_value, nShift), k, 255))
                     << nShift;
        }
        p.custom.baseColor = c;
        if (!bOverdraw)
            p.color = WithRgb(p.color, c);
    }
}

void Colorize::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    if (g_nParticlesShowOverdraw.m_nValue || (m_type != ColorizeType::ToEnd && m_type != ColorizeType::ThroughMid))
        return;
    const uint32_t uMid = m_mid.m_value, uEnd = m_end.m_value;
    const int64_t m = MidPointOf(m_middlePos);
    const Selection selects = Selecting();
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!selects(p) || p.lifeTime >= kEndlessLifeTime || p.lifeTime == 0)
            continue;
        const int64_t a = p.age, L = p.lifeTime;
        const uint32_t uBase = p.custom.baseColor;
        // The three channels written out, so that their divisions overlap.
        uint32_t rgb = 0;
        if (m_type == ColorizeType::ToEnd && L > 0) {
            // One reciprocal of the life for the three quotients.
            const InvariantQuotient byLife(L);
            const auto channel = [&](int nShift) {
                const int64_t from = Channel(uBase, nShift);
                return ClampChannel(from + byLife((Channel(uEnd, nShift) - from) * a)) << nShift;
            };
            rgb = channel(0) | channel(8) | channel(16);
        } else if (m_type == ColorizeType::ToEnd) {
            const auto channel = [&](int nShift) {
                return ClampChannel(Lerp(Channel(uBase, nShift), Channel(uEnd, nShift), a, L)) << nShift;
            };
            rgb = channel(0) | channel(8) | channel(16);
        } else {
            // The point of the life in 1/65536ths, once for the three channels.
            const int64_t h = Quotient(a * 65536, L);
            const auto channel = [&](int nShift) {
                return ClampChannel(ThroughMid(Channel(uBase, nShift), Channel(uMid, nShift), Channel(uEnd, nShift), h, m))
                       << nShift;
            };
            rgb = channel(0) | channel(8) | channel(16);
        }
        p.color = WithRgb(p.color, rgb);
    }
}

// ---- Dissolve ----

void Dissolve::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    for (auto [szName, pParam] : {std::pair{"start_alpha_test_min", &m_startMin}, std::pair{"start_alpha_test_max", &m_startMax},
                                  std::pair{"mid_alpha_test", &m_mid}, std::pair{"end_alpha_test", &m_end}}) {
        // Percent in the scripts; a dynamic value is taken as it comes.
        if (ReadDynamicUInt(s, i, szName, *pParam) && pParam->m_index == -1)
            pParam->m_value = uint32_t(uint64_t(pParam->m_value) * 255 / 100);
    }
    ReadIntScaled(s, i, "middle_pos", 1000.0f, m_middlePos);
    ReadType(s, i, m_type);
}

void Dissolve::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const bool bOverdraw = g_nParticlesShowOverdraw.m_nValue != 0;
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        int64_t v;
        if (m_type == ColorizeType::OneOfFour) {
            const uint32_t four[4] = {m_startMin.m_value, m_startMax.m_value, m_mid.m_value, m_end.m_value};
            v = four[(p.seed >> 6) & 3];
        } else {
            v = Lerp(m_startMin.m_value, m_startMax.m_value, (p.seed & 0xFFFF) ^ 0x9067, 65535);
        }
        p.custom.baseParam = int32_t(v);
        if (!bOverdraw)
            p.param = int32_t(v);
    }
}

void Dissolve::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    if (g_nParticlesShowOverdraw.m_nValue)
        return;
    const Selection selects = Selecting();
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!selects(p) || p.lifeTime >= kEndlessLifeTime)
            continue;
        int64_t v = 0;
        if (ValueAt(m_type, m_middlePos, p.custom.baseParam, m_mid.m_value, m_end.m_value, p.age, p.lifeTime, v))
            p.param = int32_t(v);
    }
}

// ---- TexturePickFrame ----

void TexturePickFrame::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    TAV::StrID name;
    if (ScriptReadName(s, i, "anim_type", name))
        m_animType = AnimTypeFromName(name);
}

void TexturePickFrame::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    for (int32_t k = 0; k < nCount; ++k) {
        Particle& p = pFirst[k];
        int32_t nCols = 0, nRows = 0;
        // The frame stays as it is under "Cycle Once": picking once through the atlas is not done.
        if (!Selects(p) || m_animType == AnimType::CycleOnce || !AtlasOf(p, pObject, nCols, nRows))
            continue;
        const int64_t n = int64_t(nCols) * nRows;
        switch (m_animType) {
        case AnimType::Random:
            SetFrame(p, Random().Random(int32_t(std::min<int64_t>(n, INT32_MAX))), nCols);
            break;
        case AnimType::Cycle:
            p.frameX = uint8_t(m_counter % nCols);
            p.frameY = uint8_t((m_counter / nCols) % nRows);
            break;
        case AnimType::PingPong:
            SetFrame(p, PingPong(m_counter, n), nCols);
            break;
        case AnimType::CycleOnce:
            break;
        }
        // Wraps within the counter's range rather than overflowing.
        m_counter = m_counter == INT32_MAX ? 0 : m_counter + 1;
    }
}

// ---- TextureAnimate ----

void TextureAnimate::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    TAV::StrID name;
    if (ScriptReadName(s, i, "anim_type", name))
        m_animType = AnimTypeFromName(name);
    ScriptReadInt(s, i, "fps", m_fps);
}

void TextureAnimate::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    // The atlas of the last emitter looked up: a run's particles mostly share one. Columns and
    // rows that are powers of two (most atlases) take masks and a shift for the divisions.
    int32_t nEmitter = -1, nCols = 0, nRows = 0;
    bool bAtlas = false, bPowersOfTwo = false;
    uint32_t uColMask = 0, uRowMask = 0;
    int nColShift = 0;
    const Selection selects = Selecting();
    for (int32_t k = 0; k < nCount; ++k) {
        Particle& p = pFirst[k];
        if (!selects(p))
            continue;
        if (p.emitter != nEmitter) {
            nEmitter = p.emitter;
            bAtlas = AtlasOf(p, pObject, nCols, nRows);
            bPowersOfTwo = bAtlas && std::has_single_bit(uint32_t(nCols)) && std::has_single_bit(uint32_t(nRows));
            uColMask = uint32_t(nCols) - 1;
            uRowMask = uint32_t(nRows) - 1;
            nColShift = std::countr_zero(uint32_t(nCols));
        }
        if (!bAtlas)
            continue;
        const int64_t n = int64_t(nCols) * nRows;
        // The frame number at the particle's age, in 64 bits (hours of age times the rate pass
        // 32); a negative rate or age shows the first frame.
        const int64_t f = std::max<int64_t>(int64_t(p.age) * m_fps / 1000, 0);
        // Frame numbers below 2^32 (all but the longest lives at the highest rates) take the
        // cheaper 32-bit divisions.
        if (f <= INT32_MAX && m_animType != AnimType::Random && n <= INT32_MAX) {
            uint32_t g = uint32_t(f);
            const uint32_t c = uint32_t(nCols), r = uint32_t(nRows), m = uint32_t(n);
            if (m_animType == AnimType::PingPong) {
                g %= 2 * m;
                g = g >= m ? 2 * m - g - 1 : g;
            } else if (m_animType == AnimType::CycleOnce) {
                g = std::min(g, m - 1);
            }
            if (bPowersOfTwo) {
                p.frameX = uint8_t(g & uColMask);
                p.frameY = uint8_t((g >> nColShift) & uRowMask);
            } else {
                p.frameX = uint8_t(g % c);
                p.frameY = uint8_t((g / c) % r);
            }
            continue;
        }
        switch (m_animType) {
        case AnimType::Random:
            SetFrame(p, Random().Random(int32_t(std::min<int64_t>(n, INT32_MAX))), nCols);
            break;
        case AnimType::Cycle:
            p.frameX = uint8_t(f % nCols);
            p.frameY = uint8_t((f / nCols) % nRows);
            break;
        case AnimType::PingPong:
            SetFrame(p, PingPong(f, n), nCols);
            break;
        case AnimType::CycleOnce: {
            const int64_t g = std::min(f, n - 1);
            p.frameX = uint8_t(g % nCols);
            p.frameY = uint8_t((g / nCols) % nRows);
            break;
        }
        }
    }
}

}  // namespace GX::Particles
