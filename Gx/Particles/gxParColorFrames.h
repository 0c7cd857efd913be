// Behaviours that set what the renderer takes from a particle besides its size: its colour, its alpha-test threshold and its frame of the emitter's texture atlas.
#pragma once

#include "Gx/Particles/gxParBehavior.h"
#include "Gx/Particles/gxParScript.h"

namespace GX::Particles {

// Keeps the unit linked into a static program (its registrations fill the factory).
const void* ColorFramesBehaviorsAnchor();

// How Colorize and Dissolve change their value over a life ("type").
enum class ColorizeType : int32_t {
    StartOnly = 0,        // "Start color only"
    ToEnd = 1,            // "Interpolate to end"
    ThroughMid = 2,       // "Interpolate through mid"
    OneOfFour = 3,        // "One of four"
};
// The type of a name; any other name gives StartOnly.
ColorizeType ColorizeTypeFromName(TAV::StrID name);

// How texture frames follow each other ("anim_type").
enum class AnimType : int32_t {
    Random = 0,     // "Random"
    Cycle = 1,      // "Cycle"
    PingPong = 2,   // "Ping-Pong"
    CycleOnce = 3,  // "Cycle Once"
};
// The type of a name; any other name gives Random.
AnimType AnimTypeFromName(TAV::StrID name);

// Lifetimes from this many ticks on are endless: their colour and alpha test stay as born.
inline constexpr int32_t kEndlessLifeTime = 1000000000;

// The start range, mid and end values and the scheme Colorize and Dissolve share; the dynamic values
// apply to all four values.
template <class Self>
class StartMidEndBehavior : public BehaviorOf<Self> {
public:
    StartMidEndBehavior() : BehaviorOf<Self>(kKindBirth | kKindLastStep) {}
    void ApplyDynamicParams(DynamicValues values) override
    {
        Behavior::ApplyDynamicParams(values);
        ApplyDynamicEach(values, m_startMin, m_startMax, m_mid, m_end);
    }

    DynamicUInt m_startMin{0, -1};
    DynamicUInt m_startMax{0, -1};
    DynamicUInt m_mid{0, -1};
    DynamicUInt m_end{0, -1};
    float m_middlePos = 0.0f;
    ColorizeType m_type = ColorizeType::StartOnly;
};

// Red, green and blue from a start range chosen by the particle's seed, optionally through a mid
// colour to an end colour over the life; the alpha is kept.
class Colorize final : public StartMidEndBehavior<Colorize> {
public:
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
};

// The same scheme on the alpha-test threshold (percent in the scripts, 0..255 here): a textured
// particle erodes away.
class Dissolve final : public StartMidEndBehavior<Dissolve> {
public:
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
};

// One frame of the emitter's atlas, chosen at birth.
class TexturePickFrame final : public BehaviorOf<TexturePickFrame> {
public:
    TexturePickFrame() : BehaviorOf(kKindBirth) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override { m_counter = 0; }
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    AnimType m_animType = AnimType::Random;
    int32_t m_counter = 0;  // particles given a frame so far
};

// The frame stepped through the emitter's atlas as the particle ages ("fps" frames per 1000
// ticks).
class TextureAnimate final : public BehaviorOf<TextureAnimate> {
public:
    TextureAnimate() : BehaviorOf(kKindLastStep) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void UpdateRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    AnimType m_animType = AnimType::Random;
    int32_t m_fps = 0;
};

}  // namespace GX::Particles
