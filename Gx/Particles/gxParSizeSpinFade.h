// Behaviours that change a particle's look over its life: its size (by age or by distance from its emitter), its spin and its fading alpha.
#pragma once

#include "Gx/Particles/gxParBehavior.h"

namespace GX::Particles {

// Keeps the unit linked into a static program (its registrations fill the factory).
const void* SizeSpinFadeBehaviorsAnchor();

// Size from a start size chosen at birth through an optional mid size to an end size, over the
// particle's age or over its distance from its emitter; the "2" parameters drive the height of
// non-square particles.
class Resize final : public BehaviorOf<Resize> {
public:
    Resize() : BehaviorOf(kKindBirth | kKindLastStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    void ApplyDynamicParams(DynamicValues values) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    // Sizing by distance: distance > 0, or a non-square size whose distance2 > 0.
    bool ByDistance() const;
    // The size of one axis (0 plain, 1 the "2" parameters) of a particle from its start size s.
    float SizeOf(int32_t nAxis, float s, const Particle& p, ParRenderObj* pObject) const;

    struct Axis {
        DynamicFloat m_startMin{0.0f, -1, 1000.0f};
        DynamicFloat m_startMax{0.0f, -1, 1000.0f};
        DynamicFloat m_mid{0.0f, -1, 1000.0f};
        DynamicFloat m_end{0.0f, -1, 1000.0f};
        float m_midPoint = 0.0f;  // fraction of the span; -1 = no mid size
        float m_distance = 0.0f;  // metres; 0 or less = by age
        float m_startFrom = 0.0f; // the start range as plain floats
        float m_startTo = 0.0f;
    };
    Axis m_axes[2];
    bool m_nonSquare = false;

private:
    void SetSizes(Particle& p, ParRenderObj* pObject) const;
};

// Spin from a start speed to an end speed over the particle's life (rpm in the scripts, degrees
// per second here).
class Rotate final : public BehaviorOf<Rotate> {
public:
    Rotate() : BehaviorOf(kKindBirth | kKindEveryStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    float m_startMin = 0.0f;
    float m_startMax = 0.0f;
    float m_endMin = 0.0f;
    float m_endMax = 0.0f;
};

// The angular velocity change per step that takes a spin from s to e over nLife ticks at nFps
// steps per 1000 ticks; 0 when there are no steps.
float SpinStepOf(float s, float e, int32_t nFps, int32_t nLife);

// Alpha rising from 0 after birth and falling to 0 before death.
class FadeInOut final : public BehaviorOf<FadeInOut> {
public:
    FadeInOut() : BehaviorOf(kKindLastStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    void ApplyDynamicParams(DynamicValues values) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    // The alpha at age a of a life of nLife ticks.
    int32_t AlphaAt(int32_t a, int32_t nLife) const;

    DynamicInt m_fadeInTime{0, -1};
    DynamicInt m_fadeOutTime{0, -1};
    DynamicInt m_fadeInAlpha{0, -1};
    DynamicInt m_fadeOutAlpha{0, -1};
};

}  // namespace GX::Particles
