// The behaviour that creates particles: its rate, fade and live-count rules, particle initialisation and render settings.
#pragma once

#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParBehavior.h"
#include "Gx/Render/gxSettings.h"

#include "Orb/Script/luaConfigVars.h"

namespace GX {

namespace Particles {

// The behaviour units register their classes at static initialisation; the loader calls this so
// that a static link keeps this unit (and its registrations) in the program.
const void* EmitterBehaviorsAnchor();

class PlainEmitter final : public BehaviorOf<PlainEmitter> {
public:
    PlainEmitter();

    // The parameters (not the angles, the render settings or the run-time state), then the
    // clamped sizes and the rates made from them.
    void CopyFrom(const Behavior& source) override;
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    int32_t GetEmitCount(int32_t nTime) override;
    void EmitParticle(Particle& p, int32_t nTime, float fIndex) override;
    void OnParticleDied() override { --m_liveCount; }
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void ApplyDynamicParams(DynamicValues values) override;
    const EmitterRenderSettings* GetRenderSettings() const override { return &m_settings; }
    void SetRenderSettings(const EmitterRenderSettings& settings) override { m_settings = settings; }
    void GetEmitterPosition(TAV::Vec3f& vOut) const override;
    void GetLastEmitPosition(TAV::Vec3f& vOut) const override { vOut = m_lastEmitPos; }
    bool IsUsed() const override { return m_enabled && m_bins != 0; }
    void SetSimulationFps(int32_t nFps) override { m_fps = nFps; }

    // Recomputes the effective rate when the count modifier changed (or the rate is dynamic), the
    // fade line when its inputs changed, and the whole and fractional particles per second.
    void UpdateRates();

    // Parameters.
    bool m_enabled = true;
    DynamicInt m_maxLiveCount{0, -1};
    DynamicFloat m_partsPerSec{0.0f, -1, 100.0f};
    DynamicFloat m_partsPerMeter{0.0f, -1, 100.0f};
    DynamicInt m_lifetimeMin{0, -1};
    DynamicInt m_lifetimeMax{0, -1};
    float m_velocityMin = 0.0f;
    float m_velocityMax = 0.0f;
    int32_t m_emitFadeFrom = 0;
    int32_t m_emitFadeTo = 0;
    DynamicPoint m_position{{0.0f, 0.0f, 0.0f}, -1};
    DynamicFloat m_sizeMin{0.0f, -1, 1000.0f};
    DynamicFloat m_sizeMax{0.0f, -1, 1000.0f};
    int32_t m_alphaFrom = 0;
    int32_t m_alphaTo = 0;
    float m_angleFrom = 0.0f;
    float m_angleTo = 0.0f;

    // Run-time state.
    int32_t m_liveCount = 0;
    int32_t m_modifierUsed = -1;
    float m_effectiveRate = 0.0f;
    int32_t m_fadeFromUsed = 0;
    int32_t m_fadeToUsed = 0;
    int32_t m_distanceModifierUsed = 0;
    float m_fadeSlope = 1.0f;
    float m_fadeOffset = 0.0f;
    float m_fadeFactor = 1.0f;
    int32_t m_ratePerSec = 0;
    float m_rateFraction = 0.0f;
    float m_accumulator = 0.0f;
    float m_sizeMinClamped = 0.0f;
    float m_sizeMaxClamped = 0.0f;
    TAV::Matrix44 m_objectToWorld;
    TAV::Vec3f m_worldPos{0.0f, 0.0f, 0.0f};
    TAV::Vec3f m_lastEmitPos{0.0f, 0.0f, 0.0f};
    TAV::Vec3f m_movement{0.0f, 0.0f, 0.0f};
    int32_t m_fps = 1;
    float m_emitStep = 0.0f;
    EmitterRenderSettings m_settings;

private:
    void ClampSizes();
};

// A new particle takes over chosen properties of a random existing particle of other bins.
class Emanate final : public BehaviorOf<Emanate> {
public:
    Emanate() : BehaviorOf(kKindBirth) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;

    bool m_copyPos = true;
    bool m_copyRot = true;
    bool m_copySize = false;
    bool m_copyVel = false;
    bool m_copyRotVel = false;
    bool m_copyColor = false;
    bool m_copyAlpha = false;
    bool m_copyOrientation = false;
    uint32_t m_targetBins = 0;
};

// A particle older than life_time changes its bins (and may start a new life).
class Rename final : public BehaviorOf<Rename> {
public:
    Rename() : BehaviorOf(kKindLastStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void ApplyDynamicParams(DynamicValues values) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    DynamicInt m_lifeTime{0, -1};
    uint32_t m_removeBins = 0;
    uint32_t m_addBins = 0;
    int32_t m_resetNewFlag = 0;
};

}  // namespace Particles

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nParticleCountModifier;  // "gx.ParticleCountModifier", percent of emitted particles, 100

}  // namespace GX
