// The scene parameter table: its 88 entries with their defaults, the linear blends and the reverb settings read from it.
#include "Orb/World/SceneParams.h"

#include <algorithm>
#include <cmath>

namespace ORB {

namespace {

// Builds one parameter object per table entry and answers reads by computing the blend at the time
// asked for, so nothing has to tick between calls. The constructor walks kParams once to create
// the objects by index and once to map each name's id to that index. A set by name goes through
// IndexOf to the object's virtual Set and ends in Interpolation::Set, which stores both ends of
// the move; a read takes the same path to one of the Interpolation getters. Only the table copy
// takes m_Lock here.
enum class Kind { Value, Color, Vector };

struct ParamInfo {
    const char* m_szName;
    Kind m_kind;
    // 64 bits wide because one field serves signed values and packed colours: opaque white is
    // 4294967295, which does not fit int32_t.
    int64_t m_nDefault;  // value, packed A R G B colour, or the vector's component count
};

// Nothing is masked, so each argument must be in 0..255. Rgba(51, 51, 61, 255) gives 0xFF33333D.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return a << 24 | r << 16 | g << 8 | b;
}

constexpr uint32_t kWhite = Rgba(255, 255, 255, 255);
constexpr uint32_t kGrey = Rgba(128, 128, 128, 255);

// Order is the index: the renderer and the sound listener read by position.
const ParamInfo kParams[SceneParams::kCount] = {
    {"FogStart", Kind::Value, 50},
    {"FogDensity", Kind::Value, 150},
    {"FogStart2", Kind::Value, 50},
    {"FogEnd2", Kind::Value, 200},
    {"FarZ", Kind::Value, 500},
    {"ShadowDarkness", Kind::Value, 50},
    {"ShadowRange", Kind::Value, 30000},
    {"Shadow", Kind::Value, 1},
    {"SunWidth", Kind::Value, 0},
    {"SunHeight", Kind::Value, 70000},
    {"CloudsStrength", Kind::Value, 0},
    {"CloudsCoverage", Kind::Value, 0},
    {"CloudsSmoothness", Kind::Value, 0},
    {"CloudsSpeed", Kind::Value, 0},
    {"SunBeamsStrength", Kind::Value, 70},
    {"SunBeamsWidth", Kind::Value, 0},
    {"SunBeamsHeight", Kind::Value, 45000},
    {"WaterDensity", Kind::Value, 50},
    {"SkyFogStart", Kind::Value, 0},
    {"SkyFogEnd", Kind::Value, 0},
    {"AOLowerLimit", Kind::Value, 0},
    {"PostProc", Kind::Vector, 4},
    {"SSAO", Kind::Vector, 4},
    {"HFAOStrength", Kind::Value, 0},
    {"HFAORadius", Kind::Value, 0},
    {"Bloom", Kind::Vector, 13},
    {"DebugConst", Kind::Vector, 4},
    {"FogColor", Kind::Color, kWhite},
    {"FogColor2", Kind::Color, kWhite},
    {"FogBrightPiercing", Kind::Value, 500},
    {"SunColor", Kind::Color, kWhite},
    {"SunBackColor", Kind::Color, kWhite},
    {"SkyColor", Kind::Color, kWhite},
    {"ShallowWaterColor", Kind::Color, kWhite},
    {"DeepWaterColor", Kind::Color, kWhite},
    {"FoamGeneration", Kind::Vector, 4},
    {"WaterDims", Kind::Vector, 4},
    {"WaterReflectionColor", Kind::Color, kWhite},
    {"WaterSpecularColor", Kind::Color, kWhite},
    {"IndoorColor1", Kind::Color, kWhite},
    {"IndoorColor2", Kind::Color, kWhite},
    {"FogOfWarColor", Kind::Color, Rgba(51, 51, 61, 255)},
    {"FogOfWarDensity", Kind::Value, 90},
    {"FogOfWarNoise", Kind::Value, 90},
    {"SSS", Kind::Value, 100},
    {"Rim", Kind::Value, 100},
    {"EyeSpec", Kind::Value, 50},
    {"Env", Kind::Value, 10},
    {"UnitModifier1", Kind::Color, Rgba(0, 0, 0, 255)},
    {"UnitModifier2", Kind::Color, Rgba(0, 0, 0, 255)},
    {"Gain", Kind::Color, kGrey},
    {"Lift", Kind::Color, kGrey},
    {"Gamma", Kind::Color, kGrey},
    {"DiffuseDesat", Kind::Color, kGrey},
    {"FadeDecorTiny", Kind::Value, 100},
    {"FadeDecorSmall", Kind::Value, 100},
    {"FadeDecor", Kind::Value, 100},
    {"FadeDecorBig", Kind::Value, 100},
    {"FadeDecorLarge", Kind::Value, 100},
    {"FadeStructure", Kind::Value, 100},
    {"FadeUnit", Kind::Value, 100},
    {"FadeUnitBig", Kind::Value, 100},
    {"NearFocusDistance", Kind::Value, 0},
    {"FarFocusDistance", Kind::Value, 0},
    {"NearDefocusDistance", Kind::Value, 0},
    {"NearDefocusStrength", Kind::Value, 0},
    {"FarDefocusDistance", Kind::Value, 0},
    {"FarDefocusStrength", Kind::Value, 0},
    {"Vignette", Kind::Value, 0},
    {"VignetteColor", Kind::Color, Rgba(0, 0, 0, 0)},
    {"WindIntensity", Kind::Value, 0},
    {"RainEnvmapStrength", Kind::Value, 0},
    {"ReverbDryLevel", Kind::Value, 0},
    {"ReverbRoom", Kind::Value, -10000},
    {"ReverbRoomHF", Kind::Value, -10000},
    {"ReverbRoomRolloffFactor", Kind::Value, 0},
    {"ReverbDecayTime", Kind::Value, 100},
    {"ReverbDecayHFRatio", Kind::Value, 10},
    {"ReverbReflectionsLevel", Kind::Value, -10000},
    {"ReverbReflectionsDelay", Kind::Value, 0},
    {"ReverbReverbLevel", Kind::Value, -10000},
    {"ReverbReverbDelay", Kind::Value, 0},
    {"ReverbDiffusion", Kind::Value, 0},
    {"ReverbDensity", Kind::Value, 0},
    {"ReverbHFReference", Kind::Value, 5000},
    {"ReverbRoomLF", Kind::Value, -10000},
    {"ReverbLFReference", Kind::Value, 250},
    {"AirAbsorptionHF", Kind::Value, -5},
};

// The limits apply after scaling, so they are in the listener's units. A ReverbDecayTime of 30000
// becomes 30.0 and is then cut to 20.0.
struct ReverbScale {
    float m_fScale, m_fMin, m_fMax;
};

// Parameters 72..87 in order; the engine's integers become the listener's units.
const ReverbScale kReverb[SceneParams::kReverbCount] = {
    {1.0f, -10000.0f, 0.0f},    {1.0f, -10000.0f, 0.0f},   {1.0f, -10000.0f, 0.0f}, {0.001f, 0.0f, 10.0f},
    {0.001f, 0.1f, 20.0f},      {0.01f, 0.1f, 2.0f},       {1.0f, -10000.0f, 1000.0f}, {0.001f, 0.0f, 0.3f},
    {1.0f, -10000.0f, 2000.0f}, {0.001f, 0.0f, 0.1f},      {1.0f, 0.0f, 100.0f},    {1.0f, 0.0f, 100.0f},
    {1.0f, 20.0f, 20000.0f},    {1.0f, -10000.0f, 0.0f},   {1.0f, 20.0f, 1000.0f},  {1.0f, -100.0f, 0.0f},
};

// t clamped into the span. A span whose end lies before its start (a negative duration) reads
// its target from its start on.
int32_t ClampTime(const SceneParams::Interpolation& r, int32_t t)
{
    // The start is tested first, which settles spans that run backwards. With start 100 and end
    // 50, t = 70 yields 100 (nothing elapsed), while t = 100 yields 50, so elapsed equals the span
    // and the blend is at its target.
    if (t < r.m_tStart)
        return r.m_tStart;
    return t > r.m_tEnd ? r.m_tEnd : t;
}

}  // namespace

// Differences are formed in 32 bits (wrapping) and multiplied in 64, so no product overflows.
int32_t SceneParams::Interpolation::Get(int32_t t) const
{
    // Equal times mean a parameter never set or one set with duration 0. The start value is then
    // the whole answer, and the division by the span below is avoided.
    if (m_tStart == m_tEnd)
        return m_nStart;
    const int64_t nElapsed = int32_t(uint32_t(ClampTime(*this, t)) - uint32_t(m_tStart));
    const int64_t nDelta = int32_t(uint32_t(m_nTarget) - uint32_t(m_nStart));
    const int64_t nSpan = int32_t(uint32_t(m_tEnd) - uint32_t(m_tStart));
    // The division truncates toward zero, so the result leans to the start value: halfway through
    // 1000 ms, 0 to 255 reads 127 and 255 to 0 reads 128.
    return int32_t(uint32_t(m_nStart) + uint32_t(nElapsed * nDelta / nSpan));
}

int32_t SceneParams::Interpolation::Get32(int32_t t) const
{
    if (m_tStart == m_tEnd)
        return m_nStart;
    const uint32_t uElapsed = uint32_t(ClampTime(*this, t)) - uint32_t(m_tStart);
    // The product keeps its low 32 bits, read as signed. A full channel swing of 255 fits for
    // 8421504 ms of elapsed time, about 2 hours 20 minutes.
    const int32_t nProduct = int32_t(uElapsed * (uint32_t(m_nTarget) - uint32_t(m_nStart)));
    // The quotient is taken in 64 bits only so that INT32_MIN / -1 cannot trap.
    const int64_t nSpan = int32_t(uint32_t(m_tEnd) - uint32_t(m_tStart));
    return int32_t(uint32_t(m_nStart) + uint32_t(int64_t(nProduct) / nSpan));
}

float SceneParams::Interpolation::GetFloat(int32_t t) const
{
    if (m_tStart == m_tEnd)
        return float(m_nStart);
    // Differences are taken in 64 bits before the conversion, so they cannot wrap. The fraction
    // survives: halfway from 0 to 255 is 127.5 here and 127 in the integer getters.
    const float fElapsed = float(int64_t(ClampTime(*this, t)) - m_tStart);
    const float fSpan = float(int64_t(m_tEnd) - m_tStart);
    return float(m_nStart) + float(int64_t(m_nTarget) - m_nStart) * fElapsed / fSpan;
}

void SceneParams::Interpolation::Set(int32_t v, int32_t t, int32_t nDuration)
{
    // Must run before the other fields change, since Get(t) reads the old move. If 0 to 100 over
    // 1000 ms is retargeted at 400 ms, the new move starts from 40 without a jump.
    m_nStart = nDuration == 0 ? v : Get(t);
    m_tStart = t;
    m_nTarget = v;
    m_tEnd = int32_t(uint32_t(t) + uint32_t(nDuration));
}

// The default for kinds without a colour leaves out untouched, so the caller must not read it
// unless it filled it beforehand.
void SceneParams::SceneParam::GetColor(int32_t, float[4], bool) const
{
}

SceneParams::SceneValueParam::SceneValueParam(const char* szName, int32_t nDefault) : SceneParam(szName)
{
    // Both times stay 0, so Get returns the default for every t until the first Set.
    m_Value.m_nStart = m_Value.m_nTarget = nDefault;
}

void SceneParams::SceneValueParam::Set(int, int32_t v, int32_t t, int32_t nDuration)
{
    m_Value.Set(v, t, nDuration);
}

int32_t SceneParams::SceneValueParam::Get(int, int32_t t) const
{
    return m_Value.Get(t);
}

void SceneParams::SceneValueParam::CopyFrom(const SceneParam& other)
{
    // The whole move is copied, times included, so the copy goes on blending by itself when read
    // on the same clock. The name stays the target's own.
    if (auto* p = dynamic_cast<const SceneValueParam*>(&other))
        m_Value = p->m_Value;
}

SceneParams::SceneColorParam::SceneColorParam(const char* szName, uint32_t uDefault) : SceneParam(szName)
{
    // Maps the packed A R G B order to channels 0 to 3 as red, green, blue, alpha. The same order
    // is used in Set and assumed by Get.
    const int kShifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i)
        m_Channels[i].m_nStart = m_Channels[i].m_nTarget = int32_t((uDefault >> kShifts[i]) & 0xFF);
}

void SceneParams::SceneColorParam::Set(int, int32_t v, int32_t t, int32_t nDuration)
{
    const int kShifts[4] = {16, 8, 0, 24};
    // Each channel starts from its own present value, so a colour retargeted midway continues
    // smoothly in all four.
    for (int i = 0; i < 4; ++i)
        m_Channels[i].Set(int32_t((uint32_t(v) >> kShifts[i]) & 0xFF), t, nDuration);
}

int32_t SceneParams::SceneColorParam::Get(int, int32_t t) const
{
    const uint32_t r = uint32_t(m_Channels[0].Get32(t)), g = uint32_t(m_Channels[1].Get32(t));
    const uint32_t b = uint32_t(m_Channels[2].Get32(t)), a = uint32_t(m_Channels[3].Get32(t));
    // Packs without masking and relies on channels within 0..255. Opaque black to opaque white
    // reads 0xFF7F7F7F at the halfway point.
    return int32_t(a << 24 | r << 16 | g << 8 | b);
}

void SceneParams::SceneColorParam::GetColor(int32_t t, float out[4], bool bLinear) const
{
    for (int i = 0; i < 4; ++i) {
        const float f = m_Channels[i].GetFloat(t) / 255.0f;
        // Alpha is raised to the power too. A channel of 128 gives about 0.502, or about 0.22 when
        // bLinear; 0 and 255 stay 0 and 1.
        out[i] = bLinear ? std::pow(f, 2.2f) : f;
    }
}

void SceneParams::SceneColorParam::CopyFrom(const SceneParam& other)
{
    if (auto* p = dynamic_cast<const SceneColorParam*>(&other))
        std::copy(std::begin(p->m_Channels), std::end(p->m_Channels), m_Channels);
}

// The components have no defaults of their own: each starts as a zeroed Interpolation and reads 0
// until set.
SceneParams::SceneVectorParam::SceneVectorParam(const char* szName, int nComponents)
    : SceneParam(szName), m_Components(size_t(nComponents))
{
}

void SceneParams::SceneVectorParam::Set(int nComponent, int32_t v, int32_t t, int32_t nDuration)
{
    // The negative test comes first because the cast would turn -1 into a huge index.
    if (nComponent >= 0 && size_t(nComponent) < m_Components.size())
        m_Components[size_t(nComponent)].Set(v, t, nDuration);
}

int32_t SceneParams::SceneVectorParam::Get(int nComponent, int32_t t) const
{
    if (nComponent < 0 || size_t(nComponent) >= m_Components.size())
        return 0;
    return m_Components[size_t(nComponent)].Get(t);
}

void SceneParams::SceneVectorParam::CopyFrom(const SceneParam& other)
{
    if (auto* p = dynamic_cast<const SceneVectorParam*>(&other))
        m_Components = p->m_Components;
}

SceneParams::SceneParams()
{
    for (int i = 0; i < kCount; ++i) {
        const ParamInfo& info = kParams[i];
        switch (info.m_kind) {
        case Kind::Value:
            // The object keeps the name's pointer, which is valid because the table's names are
            // string literals.
            m_Params[i] = std::make_unique<SceneValueParam>(info.m_szName, int32_t(info.m_nDefault));
            break;
        case Kind::Color:
            m_Params[i] = std::make_unique<SceneColorParam>(info.m_szName, uint32_t(info.m_nDefault));
            break;
        case Kind::Vector:
            m_Params[i] = std::make_unique<SceneVectorParam>(info.m_szName, int(info.m_nDefault));
            break;
        }
    }
    // emplace keeps the first entry if two names gave the same id, so a later one would be
    // reachable by index only.
    for (int i = 0; i < kCount; ++i)
        m_Names.emplace(TAV::StrID(kParams[i].m_szName), i);
}

SceneParams::~SceneParams() = default;

int SceneParams::IndexOf(TAV::StrID name) const
{
    auto it = m_Names.find(name);
    return it == m_Names.end() ? -1 : it->second;
}

void SceneParams::SetParam(TAV::StrID name, int nComponent, int32_t v, int32_t t, int32_t nDuration)
{
    const int nIndex = IndexOf(name);
    if (nIndex >= 0)
        m_Params[nIndex]->Set(nComponent, v, t, nDuration);
}

int32_t SceneParams::GetParam(TAV::StrID name, int nComponent, int32_t t) const
{
    const int nIndex = IndexOf(name);
    return nIndex < 0 ? 0 : m_Params[nIndex]->Get(nComponent, t);
}

void SceneParams::CopyFrom(SceneParams& target, SceneParams& source)
{
    // Target first, source second: the render thread copies the view's table into its frame in
    // this order, and every other copier must agree with it.
    std::lock_guard<std::recursive_mutex> targetLock(target.m_Lock);
    // Two copies locking in opposite orders could each wait for the other's table. Both locks are
    // held to the end, so no half-copied table shows to a thread that locks. The cube map name and
    // its time are not copied.
    std::lock_guard<std::recursive_mutex> sourceLock(source.m_Lock);
    for (int i = 0; i < kCount; ++i)
        target.m_Params[i]->CopyFrom(*source.m_Params[i]);
}

void SceneParams::GetReverbParams(int32_t t, float out[kReverbCount]) const
{
    for (int i = 0; i < kReverbCount; ++i) {
        const ReverbScale& s = kReverb[i];
        // Component 0 is a formality, as entries 72 to 87 are all single values. Scaling precedes
        // the clamp: the default decay time of 100 becomes 0.1, its lower limit.
        const float f = float(m_Params[kFirstReverb + i]->Get(0, t)) * s.m_fScale;
        out[i] = std::clamp(f, s.m_fMin, s.m_fMax);
    }
}

}  // namespace ORB
