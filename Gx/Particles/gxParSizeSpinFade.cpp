// The Resize, Rotate and FadeInOut particle behaviours.
#include "Gx/Particles/gxParSizeSpinFade.h"

#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Particles/gxParSpace.h"

#include "Orb/Script/luaConfigVars.h"

#include <algorithm>
#include <cmath>

namespace GX::Particles {

namespace {

// Three behaviours that rewrite a particle's look, each registered with the factory under its
// script class name. ReadParams and Initialize set a behaviour up, and dynamic values may then
// replace some of the settings. BirthRun of Resize and Rotate stores per-particle draws in
// Particle::custom, and UpdateRun reads them back, so a particle must pass through birth before
// its first update. Resize and FadeInOut work their result out afresh from age or distance, while
// Rotate adds to the angular velocity step by step.
const BehaviorRegistration<Resize> s_resize("ParticleBehaviorResize");
const BehaviorRegistration<Rotate> s_rotate("ParticleBehaviorRotate");
const BehaviorRegistration<FadeInOut> s_fadeInOut("ParticleBehaviorFadeInOut");

}  // namespace

const void* SizeSpinFadeBehaviorsAnchor()
{
    // One address is enough: the three registrations share this unit, so a reference to one of
    // them brings in all.
    return &s_resize;
}

// ---- Resize ----

void Resize::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    // The row is the index into m_axes and the column is fixed by the loops below: 0 to 3 are
    // dynamic values, 4 is the mid point and 5 the distance. The last two columns are null and are
    // not read.
    static constexpr const char* kNames[2][8] = {
        {"start_size_min", "start_size_max", "mid_size", "end_size", "mid_point", "distance"},
        {"start_size2_min", "start_size2_max", "mid_size2", "end_size2", "mid_point2", "distance2"},
    };
    for (int a = 0; a < 2; ++a) {
        ReadDynamicFloat(s, i, kNames[a][0], m_axes[a].m_startMin);
        ReadDynamicFloat(s, i, kNames[a][1], m_axes[a].m_startMax);
        ReadDynamicFloat(s, i, kNames[a][2], m_axes[a].m_mid);
        ReadDynamicFloat(s, i, kNames[a][3], m_axes[a].m_end);
    }
    for (int a = 0; a < 2; ++a)
        ReadIntScaled(s, i, kNames[a][4], 1000.0f, m_axes[a].m_midPoint);
    for (int a = 0; a < 2; ++a)
        ReadIntScaled(s, i, kNames[a][5], 1000.0f, m_axes[a].m_distance);
    ScriptReadBool(s, i, "non_square_size", m_nonSquare);
}

void Resize::Initialize()
{
    // A mid point of 0 or more is kept off both ends, so neither stretch in SizeAlong has zero
    // length: 0 becomes 0.01 and 1 becomes 0.99. Negative values pass unchanged because -1 means
    // no mid size.
    for (Axis& a : m_axes) {
        a.m_startFrom = a.m_startMin.m_value;
        a.m_startTo = a.m_startMax.m_value;
        if (a.m_midPoint >= 0.0f)
            a.m_midPoint = std::clamp(a.m_midPoint, 0.01f, 0.99f);
    }
}

void Resize::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    for (Axis& a : m_axes)
        ApplyDynamicEach(values, a.m_startMin, a.m_startMax, a.m_mid, a.m_end);
    // BirthRun draws from the plain floats, not from the dynamic values, so the copy made in
    // Initialize has to be repeated here or new start ranges would have no effect.
    for (Axis& a : m_axes) {
        a.m_startFrom = a.m_startMin.m_value;
        a.m_startTo = a.m_startMax.m_value;
    }
}

bool Resize::ByDistance() const
{
    // The second axis counts only for non-square particles, since its size is otherwise copied
    // from the first.
    return m_axes[0].m_distance > 0.0f || (m_nonSquare && m_axes[1].m_distance > 0.0f);
}

namespace {

// The size of an axis from start size s at progress x of a span X (ticks of age, or metres).
inline float SizeAlong(const Resize::Axis& a, float s, float x, float X)
{
    // Two straight lines meeting at the mid size. With s = 1, m = 3, e = 2, a mid point of 0.25
    // and X = 1000, q is 250: x = 125 gives 1 + 2 × 125 / 250 = 2, and x = 625 gives 3 - 375 / 750
    // = 2.5.
    const float m = a.m_mid.m_value, e = a.m_end.m_value;
    if (a.m_midPoint == -1.0f)
        return X != 0.0f ? s + (e - s) * x / X : s;
    float q = a.m_midPoint * X;
    // A span of 0 gives q = 0, which the last line would divide by; with q = 1 and x = 0 the
    // result is the start size.
    if (q == 0.0f)
        q = 1.0f;
    else if (q == X)
        q = X - 1.0f;
    if (q <= x) {
        const float fSpan = X - q;
        return m + (e - m) * (X != 0.0f && fSpan != 0.0f ? (x - q) / fSpan : 0.0f);
    }
    return s + (m - s) * x / q;
}

}  // namespace

float Resize::SizeOf(int32_t nAxis, float s, const Particle& p, ParRenderObj* pObject) const
{
    const Axis& a = m_axes[nAxis];
    float x = float(p.age);
    float X = float(p.lifeTime);
    // An axis of zero distance sizes by age too: a span of 0 metres has no progress.
    if (ByDistance() && a.m_distance > 0.0f) {
        TAV::Vec3f origin{0.0f, 0.0f, 0.0f};
        // Without an object, or with an emitter index past the list, the distance is measured from
        // the zero point of the particle's coordinates.
        if (pObject && p.emitter < pObject->m_behaviors.size())
            pObject->m_behaviors[p.emitter]->GetEmitterPosition(origin);
        const float d = std::sqrt((p.pos - origin).Length2());
        // Capped at the axis distance, so a particle farther away keeps the end size instead of
        // growing or shrinking past it.
        x = std::min(d, a.m_distance);
        X = a.m_distance;
    }
    return SizeAlong(a, s, x, X);
}

void Resize::SetSizes(Particle& p, ParRenderObj* pObject) const
{
    p.sizeX = SizeOf(0, p.custom.startSizeX, p, pObject);
    p.sizeY = m_nonSquare ? SizeOf(1, p.custom.startSizeY, p, pObject) : p.sizeX;
}

void Resize::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    const bool bDistance = ByDistance();
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        p.custom.startSizeX = RandomBetween(m_axes[0].m_startFrom, m_axes[0].m_startTo);
        // A square particle copies the first draw rather than taking a second one, which keeps
        // both start sizes equal.
        p.custom.startSizeY =
            m_nonSquare ? RandomBetween(m_axes[1].m_startFrom, m_axes[1].m_startTo) : p.custom.startSizeX;
        // By distance the particle gets its size at birth; by age only the start sizes are stored
        // here and sizeX and sizeY wait for UpdateRun.
        if (bDistance)
            SetSizes(p, pObject);
    }
}

void Resize::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    const Selection selects = Selecting();
    if (ByDistance()) {
        for (int32_t i = 0; i < nCount; ++i)
            if (selects(pFirst[i]))
                SetSizes(pFirst[i], pObject);
        return;
    }
    // By age: SetSizes without the emitter look-ups, the axes' settings read once.
    const Axis a0 = m_axes[0], a1 = m_axes[1];
    const bool bNonSquare = m_nonSquare;
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!selects(p))
            continue;
        const float x = float(p.age), X = float(p.lifeTime);
        p.sizeX = SizeAlong(a0, p.custom.startSizeX, x, X);
        p.sizeY = bNonSquare ? SizeAlong(a1, p.custom.startSizeY, x, X) : p.sizeX;
    }
}

// ---- Rotate ----

void Rotate::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    ReadIntScaled(s, i, "start_rpm_min", 100.0f, m_startMin);
    ReadIntScaled(s, i, "start_rpm_max", 100.0f, m_startMax);
    ReadIntScaled(s, i, "end_rpm_min", 100.0f, m_endMin);
    ReadIntScaled(s, i, "end_rpm_max", 100.0f, m_endMax);
}

void Rotate::Initialize()
{
    // Revolutions per minute to degrees per second.
    for (float* p : {&m_startMin, &m_startMax, &m_endMin, &m_endMax})
        *p *= 6.0f;
}

float SpinStepOf(float s, float e, int32_t nFps, int32_t nLife)
{
    // Formed in 64 bits: an endless life times the step rate does not fit in 32.
    const int64_t nSteps = int64_t(nFps) * nLife;
    if (nSteps == 0)
        return 0.0f;
    return float(double(e - s) * 1000.0 / double(nSteps));
}

void Rotate::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj* pObject)
{
    const int32_t nFps = pObject ? pObject->m_simulFps : 1;
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p))
            continue;
        const float s = RandomBetween(m_startMin, m_startMax);
        const float e = RandomBetween(m_endMin, m_endMax);
        // Added to the velocity, not assigned, so a spin the particle already has is kept.
        p.angularVel += s;
        p.custom.spinStep = SpinStepOf(s, e, nFps, p.lifeTime);
    }
}

void Rotate::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    // The change accumulates, so the final speed depends on one call per simulation step; a
    // skipped step would leave the spin short of its end speed.
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (Selects(p))
            p.angularVel += p.custom.spinStep;
    }
}

// ---- FadeInOut ----

void FadeInOut::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    ReadDynamicInt(s, i, "fade_in_time", m_fadeInTime);
    ReadDynamicInt(s, i, "fade_out_time", m_fadeOutTime);
    ReadDynamicInt(s, i, "fade_in_alpha", m_fadeInAlpha);
    ReadDynamicInt(s, i, "fade_out_alpha", m_fadeOutAlpha);
}

void FadeInOut::Initialize()
{
    // Only the times are limited here. Dynamic values can replace them later, which is why Fade
    // limits them again, along with the alphas.
    m_fadeInTime.m_value = std::max(m_fadeInTime.m_value, 0);
    m_fadeOutTime.m_value = std::max(m_fadeOutTime.m_value, 0);
}

void FadeInOut::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamicEach(values, m_fadeInTime, m_fadeOutTime, m_fadeInAlpha, m_fadeOutAlpha);
}

namespace {

// The fade's parameters as an update uses them: alphas clamped to 0..255, a negative dynamic time
// counting as no fade. 64 bits: ages of hours times an alpha, or long lives, pass 32 bits. The
// fade times divide every particle of a run: their quotients multiply by reciprocals.
struct Fade {
    // The order of declaration matters: members are initialised in this order, and byIn and byOut
    // are built from tIn and tOut. Their divisor is at least 1 even when a fade time is 0.
    int64_t aIn, aOut, tIn, tOut;
    InvariantQuotient byIn, byOut;

    explicit Fade(const FadeInOut& f)
        : aIn(std::clamp(f.m_fadeInAlpha.m_value, 0, 255)), aOut(std::clamp(f.m_fadeOutAlpha.m_value, 0, 255)),
          tIn(std::max(f.m_fadeInTime.m_value, 0)), tOut(std::max(f.m_fadeOutTime.m_value, 0)),
          byIn(std::max<int64_t>(tIn, 1)), byOut(std::max<int64_t>(tOut, 1))
    {
    }
    // With aIn = 200, aOut = 100, tIn = 100, tOut = 200 and L = 1000: age 50 gives 50 × 200 / 100
    // = 100, age 450 gives 200 - 350 × 100 / 700 = 150, and age 900 gives 100 × 100 / 200 = 50.
    int64_t At(int64_t a, int64_t L) const
    {
        // A fade time of 0 is never divided by: from age 0 on its stretch is empty.
        if (a >= L)
            return aOut;
        // Tested before the fade-in, so the fade-out wins when a short life makes them overlap.
        // With the same settings but L = 250 it starts at age 50, and age 60 gives 190 × 100 / 200
        // = 95, not the fade-in's 120.
        if (a >= L - tOut)
            return byOut((L - a) * aOut);
        if (a < tIn)
            return byIn(a * aIn);
        const int64_t nMiddle = L - (tOut + tIn);
        // Equal alphas leave nothing to divide in the middle stretch.
        return nMiddle > 0 && aOut != aIn ? aIn + Quotient((a - tIn) * (aOut - aIn), nMiddle) : aIn;
    }
};

}  // namespace

int32_t FadeInOut::AlphaAt(int32_t nAge, int32_t nLife) const
{
    // Builds the whole Fade for a single answer; UpdateRun builds it once for its run instead.
    return int32_t(Fade(*this).At(nAge, nLife));
}

void FadeInOut::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const bool bOverdraw = g_nParticlesShowOverdraw.m_nValue != 0;
    const Fade fade(*this);
    const Selection selects = Selecting();
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!selects(p))
            continue;
        const uint32_t uAlpha = bOverdraw ? 255u : uint32_t(std::clamp<int64_t>(fade.At(p.age, p.lifeTime), 0, 255));
        // Replaces the top byte and keeps the colour bits: alpha 150 (0x96) turns 0x80336699 into
        // 0x96336699. The clamp above matters because the shift drops higher bits, so 256 would
        // wrap to 0.
        p.color = (p.color & 0x00FFFFFFu) | (uAlpha << 24);
    }
}

}  // namespace GX::Particles
