// The plain particle emitter, and the Emanate and Rename behaviours that act by particle relations.
#include "Gx/Particles/gxPlainEmitter.h"

#include "Gx/Particles/gxParSpace.h"

#include "Orb/World/ObjectAppearance.h"

#include <algorithm>
#include <cmath>

namespace GX {

// Works out how many particles an emitter creates in each simulation step and gives every new
// particle its starting state. ReadParams loads the script values and Initialize bounds them;
// after that BeginUpdate places the emitter and sets the distance fade, GetEmitCount turns the
// rate into a count, and EmitParticle fills one particle. The order matters: EmitParticle spreads
// particles with the movement left by BeginUpdate and the step left by GetEmitCount. UpdateRates
// caches the rate and fade figures that these calls share. Rename rewrites the bins of particles
// past a set age, while Emanate only reads its settings here.
ORB::LuaInt g_nParticleCountModifier("gx.ParticleCountModifier", nullptr, 100, false);

namespace Particles {

namespace {

const BehaviorRegistration<PlainEmitter> s_plainEmitter("ParticleEmitter");
const BehaviorRegistration<Emanate> s_emanate("Emanate");
const BehaviorRegistration<Rename> s_rename("Rename");

TAV::Vec3f TransformPoint(const TAV::Vec3f& v, const TAV::Matrix44& m)
{
    // Row-vector convention: the translation sits in row 3 and no division by w follows, so the
    // matrix has to be affine.
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + m(3, 0),
            v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + m(3, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + m(3, 2)};
}

float Length(const TAV::Vec3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// a + Random(0, 2^20) × (b − a) / 2^20 in integers, rounding toward zero.
int64_t RandomStep(int32_t a, int32_t b)
{
    // The product needs 64 bits: a span of 10000 times 2^20 is about 10^10. With a = 0, b = 255
    // and a draw of 524288, the result is 127. A span with b below a works too and counts down
    // from a.
    return a + (int64_t(Random().Random(0, 1 << 20)) * (int64_t(b) - a)) / (1 << 20);
}

}  // namespace

const void* EmitterBehaviorsAnchor()
{
    return &s_plainEmitter;
}

PlainEmitter::PlainEmitter() : BehaviorOf(kKindEmitter), m_objectToWorld(TAV::Matrix44::Identity()) {}

// A source of another class gives only what CopyBase takes. From an emitter, the render settings,
// angles and cached rate figures come along with the parameters, while the live count, positions,
// movement and fade factor keep this object's own values.
void PlainEmitter::CopyFrom(const Behavior& source)
{
    CopyBase(source);
    const auto* p = dynamic_cast<const PlainEmitter*>(&source);
    if (!p)
        return;
    m_enabled = p->m_enabled;
    m_maxLiveCount = p->m_maxLiveCount;
    m_partsPerSec = p->m_partsPerSec;
    m_partsPerMeter = p->m_partsPerMeter;
    m_lifetimeMin = p->m_lifetimeMin;
    m_lifetimeMax = p->m_lifetimeMax;
    m_velocityMin = p->m_velocityMin;
    m_velocityMax = p->m_velocityMax;
    m_emitFadeFrom = p->m_emitFadeFrom;
    m_emitFadeTo = p->m_emitFadeTo;
    m_position = p->m_position;
    m_sizeMin = p->m_sizeMin;
    m_sizeMax = p->m_sizeMax;
    m_alphaFrom = p->m_alphaFrom;
    m_alphaTo = p->m_alphaTo;
    m_angleFrom = p->m_angleFrom;
    m_angleTo = p->m_angleTo;
    m_settings = p->m_settings;
    m_sizeMinClamped = p->m_sizeMinClamped;
    m_sizeMaxClamped = p->m_sizeMaxClamped;
    m_effectiveRate = p->m_effectiveRate;
    m_ratePerSec = p->m_ratePerSec;
    m_rateFraction = p->m_rateFraction;
    m_accumulator = p->m_accumulator;
    // The cache keys must travel with the values made from them. With a static rate, UpdateRates
    // compares only the modifier, so a key copied without its m_effectiveRate would leave a stale
    // rate in use.
    m_modifierUsed = p->m_modifierUsed;
    m_fadeFromUsed = p->m_fadeFromUsed;
    m_fadeToUsed = p->m_fadeToUsed;
    m_distanceModifierUsed = p->m_distanceModifierUsed;
    m_fadeSlope = p->m_fadeSlope;
    m_fadeOffset = p->m_fadeOffset;
    m_fps = p->m_fps;
}

void PlainEmitter::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    ScriptReadBool(s, i, "enabled", m_enabled);
    ReadDynamicInt(s, i, "max_live_count", m_maxLiveCount);
    ReadDynamicFloat(s, i, "parts_per_sec", m_partsPerSec);
    ReadDynamicFloat(s, i, "parts_per_meter", m_partsPerMeter);
    TAV::StrID name;
    if (ScriptReadName(s, i, "geometry_building", name)) {
        // An unknown geometry name leaves the setting as it was.
        if (name == TAV::StrID("Particle"))
            m_settings.m_geometry = 0;
        else if (name == TAV::StrID("Ribbon"))
            m_settings.m_geometry = 1;
    }
    ReadDynamicInt(s, i, "lifetime_min", m_lifetimeMin);
    ReadDynamicInt(s, i, "lifetime_max", m_lifetimeMax);
    ReadIntScaled(s, i, "velocity_min", 1000.0f, m_velocityMin);
    ReadIntScaled(s, i, "velocity_max", 1000.0f, m_velocityMax);
    ScriptReadFloat(s, i, "self_illum", m_settings.m_selfIllum);
    ScriptReadFloat(s, i, "bloom_strength", m_settings.m_bloomStrength);
    ScriptReadName(s, i, "texture", m_settings.m_texture);
    ScriptReadName(s, i, "normalmap", m_settings.m_normalMap);
    TAV::Point frames(0, 0);
    ScriptReadPoint(s, i, "frames", frames);
    m_settings.m_frameColumns = frames.x;
    m_settings.m_frameRows = frames.y;
    if (ScriptReadInt(s, i, "drawing_order", m_settings.m_drawingOrder))
        m_settings.m_drawingOrder = std::clamp(m_settings.m_drawingOrder, 0, 10);
    ScriptReadSubInt(s, i, "emit_fade", "from", m_emitFadeFrom);
    ScriptReadSubInt(s, i, "emit_fade", "to", m_emitFadeTo);
    static constexpr struct {
        const char* szKey;
        uint32_t uFlag;
    } kFlags[] = {
        {"world_space", kRenderWorldSpace},   {"view_dependent_opacity", kRenderViewDependentOpacity},
        {"depth_write", kRenderDepthWrite},   {"filtering_nearest", kRenderFilteringNearest},
        {"sort", kRenderSort},                {"mask_indoor", kRenderMaskIndoor},
    };
    // Starts from zero, and each flag is read into its own fresh variable, so bits from an earlier
    // read can't linger.
    m_settings.m_flags = 0;
    for (const auto& flag : kFlags) {
        uint32_t uBit = 0;
        ReadFlag(s, i, flag.szKey, flag.uFlag, uBit);
        m_settings.m_flags |= uBit;
    }
    ScriptReadInt(s, i, "softness", m_settings.m_softness);
    ScriptReadInt(s, i, "alpha_test", m_settings.m_alphaTest);
    ReadIntScaled(s, i, "specular_power", 1.0f, m_settings.m_specularPower);
    ReadIntScaled(s, i, "specular_strength", 100.0f, m_settings.m_specularStrength);
    ReadIntScaled(s, i, "depth_offset", 100.0f, m_settings.m_depthOffset);
    ReadIntScaled(s, i, "distortion_scale", 1000.0f, m_settings.m_distortionScale);
    if (ScriptReadName(s, i, "shader", name))
        BlendModeOfName(name.c_str(), m_settings.m_blendMode);
    ReadDynamicPoint(s, i, "position", m_position);
    ReadDynamicFloat(s, i, "size_min", m_sizeMin);
    ReadDynamicFloat(s, i, "size_max", m_sizeMax);
    ScriptReadSubInt(s, i, "alpha", "from", m_alphaFrom);
    ScriptReadSubInt(s, i, "alpha", "to", m_alphaTo);
    ReadSubIntScaled(s, i, "angle", "from", 1.0f, m_angleFrom);
    ReadSubIntScaled(s, i, "angle", "to", 1.0f, m_angleTo);
}

void PlainEmitter::ClampSizes()
{
    m_sizeMinClamped = std::max(m_sizeMin.m_value, 0.0f);
    m_sizeMaxClamped = std::max(m_sizeMax.m_value, 0.0f);
}

void PlainEmitter::Initialize()
{
    // The rates depend on m_fps, so SetSimulationFps belongs before this call: with a static rate,
    // UpdateRates doesn't notice a later change of m_fps.
    UpdateRates();
    if (m_maxLiveCount.m_value < 1)
        m_maxLiveCount.m_value = 0;
    m_partsPerSec.m_value = std::max(m_partsPerSec.m_value, 0.0f);
    if (m_lifetimeMin.m_value < 1)
        m_lifetimeMin.m_value = 0;
    if (m_lifetimeMax.m_value < 1)
        m_lifetimeMax.m_value = 0;
    ClampSizes();
    // Keeps the fade span, to - from + 1, at 1 or more, which UpdateRates divides by. If this
    // changes the value, the next UpdateRates sees the difference and rebuilds the fade line.
    m_emitFadeTo = std::max(m_emitFadeTo, m_emitFadeFrom);
    m_alphaFrom = std::clamp(m_alphaFrom, 0, 255);
    m_alphaTo = std::clamp(m_alphaTo, 0, 255);
    m_worldPos = m_position.m_value;
}

void PlainEmitter::UpdateRates()
{
    const int32_t nModifier = g_nParticleCountModifier.m_nValue;
    // An index of -1 marks a static rate, which is recomputed only when the modifier changes; a
    // dynamic one is recomputed on each call.
    if (nModifier != m_modifierUsed || m_partsPerSec.m_index != -1) {
        m_modifierUsed = nModifier;
        const float fPerSec = m_partsPerSec.m_value;
        float fRate = fPerSec;
        const int32_t nLifeMax = m_lifetimeMax.m_value;
        // The count modifier touches only emitters for which lifetime × rate / fps exceeds 12, and
        // never takes them below about that level. With 30 per second, 30 fps and a lifetime of 60
        // the figure is 60 and the floor is 360 / 60 = 6: a modifier of 50 gives 15, while 10
        // would give 3 and is raised to 6. Sparse emitters keep their full rate.
        if (nLifeMax != 0 && float(nLifeMax) * fPerSec / float(m_fps) > 12.0f) {
            const int64_t nFloor = (int64_t(m_fps) * 12) / nLifeMax;
            fRate = std::max(fPerSec * float(nModifier) * 0.01f, float(nFloor));
        }
        m_effectiveRate = fRate;
        m_accumulator = fRate - std::floor(fRate);
    }
    const int32_t nDistance = ORB::g_nGxDistanceModifier.m_nValue;
    if (m_emitFadeFrom != m_fadeFromUsed || m_emitFadeTo != m_fadeToUsed || nDistance != m_distanceModifierUsed) {
        m_fadeFromUsed = m_emitFadeFrom;
        m_fadeToUsed = m_emitFadeTo;
        m_distanceModifierUsed = nDistance;
        if (m_emitFadeTo == 0) {
            m_fadeSlope = 1.0f;
            m_fadeOffset = 0.0f;
        } else {
            const float n = float(int64_t(m_emitFadeTo) - m_emitFadeFrom + 1);
            // The line falls from 1 to 0 across the span, and the distance modifier stretches it.
            // With from 10, to 19 and a modifier of 100, the slope is -0.1 and the offset 1.9: the
            // factor is 1 up to distance 9 and 0 from 19 on. A modifier of 200 moves the zero to
            // 38.
            m_fadeSlope = -1.0f / (float(nDistance) * 0.01f * n);
            m_fadeOffset = float(m_emitFadeTo) / n;
        }
    }
    // Runs on every call, outside both caches, because BeginUpdate may have changed the fade
    // factor. A rate of 12.5 becomes 12 whole particles and a fraction of 0.5.
    const float fRate = m_fadeFactor * m_effectiveRate;
    const float fWhole = std::floor(fRate);
    m_ratePerSec = int32_t(fWhole);
    m_rateFraction = fRate - fWhole;
}

void PlainEmitter::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44&,
                               const TAV::Matrix44& view)
{
    m_objectToWorld = objectToWorld;
    const TAV::Vec3f newPos = TransformPoint(m_position.m_value, objectToWorld);
    // Initialize leaves the world x at 0 when the local x is 0, so the first update of such an
    // emitter records no movement and its jump into the world isn't spread out as a trail.
    if (m_worldPos.x != 0.0f)
        m_movement = newPos - m_worldPos;
    m_worldPos = newPos;
    if (m_emitFadeTo > 0) {
        TAV::Vec3f camera;
        float* pOut[3] = {&camera.x, &camera.y, &camera.z};
        // Recovers the eye by applying the transposed rotation to the negated translation row,
        // which holds only while the view has no scale. An unrotated view with the translation row
        // (0, 0, -5) gives a camera at (0, 0, 5).
        for (int j = 0; j < 3; ++j)
            *pOut[j] = -(view(j, 0) * view(3, 0) + view(j, 1) * view(3, 1) + view(j, 2) * view(3, 2));
        const float d = Length(camera - m_worldPos);
        m_fadeFactor = std::clamp(d * m_fadeSlope + m_fadeOffset, 0.0f, 1.0f);
    } else {
        m_fadeFactor = 1.0f;
    }
}

int32_t PlainEmitter::GetEmitCount(int32_t nTime)
{
    if (!m_enabled)
        return 0;
    m_lastEmitPos = IsWorldSpace() ? m_worldPos : m_position.m_value;
    UpdateRates();
    const int64_t nFps = std::max(m_fps, 1);
    // The step's number within its second: at 30 fps, time 500 gives step 15.
    const int64_t f = ((nFps * nTime) / 1000) % nFps;
    int64_t n = m_ratePerSec;
    // The accumulator carries the fraction from second to second: once it reaches 1, the rest of
    // that second runs with one extra particle, and the next step 0 pays it back. A rate of 2.5
    // therefore alternates between 3 and 2. This counts on step 0 being visited once per second.
    if (m_accumulator >= 1.0f) {
        if (f != 0) {
            n += 1;
        } else {
            m_accumulator -= 1.0f;
            m_accumulator += m_rateFraction;
        }
    } else if (f == 0) {
        m_accumulator += m_rateFraction;
    }
    // Spreads n evenly over the second with integers, and the differences add up to exactly n.
    // With n = 3 at 30 fps, one particle falls on each of steps 9, 19 and 29.
    int64_t nCount = (n * (f + 1)) / nFps - (n * f) / nFps;
    if (m_partsPerMeter.m_value > 0.0f) {
        const float d = Length(m_movement);
        float m = std::trunc(m_partsPerMeter.m_value * d);
        // Scales the per-meter count by speed, from none at velocity_min to all at velocity_max:
        // with limits 2 and 6, a speed of 4 gives half. The inequality test prevents a division by
        // zero.
        if ((m_velocityMin > 0.0f || m_velocityMax > 0.0f) && m_velocityMax != m_velocityMin) {
            const float w = std::clamp((float(nFps) * d - m_velocityMin) / (m_velocityMax - m_velocityMin), 0.0f, 1.0f);
            m = std::trunc(m * w);
        }
        // The larger of the two counts wins; they aren't added.
        nCount = std::max(nCount, int64_t(m));
    }
    // Only the room left under the live limit is granted: with a limit of 100 and 97 alive, 5 due
    // become 3. The particles are counted as alive right here, so the caller has to create all of
    // them, and each death must reach OnParticleDied to free its place.
    nCount = std::max<int64_t>(std::min<int64_t>(nCount, int64_t(m_maxLiveCount.m_value) - m_liveCount), 0);
    m_liveCount += int32_t(nCount);
    if (nCount > 0)
        m_emitStep = 1.0f / float(nCount);
    return int32_t(nCount);
}

void PlainEmitter::EmitParticle(Particle& p, int32_t nTime, float fIndex)
{
    p.seed = Random().Random() & 0x7FFFFFFF;
    p.emitter = uint8_t(m_index);
    p.group = uint8_t(m_renderGroup);
    p.birthTime = nTime;
    p.bins = m_bins;
    p.behaviorMask = 0;
    const int64_t nLife = RandomStep(m_lifetimeMin.m_value, m_lifetimeMax.m_value);
    // A drawn lifetime of 0 means no practical end of life.
    p.lifeTime = nLife == 0 ? INT32_MAX : int32_t(nLife);
    p.age = 0;
    p.frameX = 0;
    p.frameY = 0;
    p.worldSpace = (m_settings.m_flags & kRenderWorldSpace) ? 1 : 0;
    p.pos = p.worldSpace ? m_worldPos : m_position.m_value;
    p.facing = {0.0f, 0.0f, 1.0f};
    p.sizeX = p.sizeY = RandomBetween(m_sizeMinClamped, m_sizeMaxClamped);
    p.custom.startSizeX = p.custom.startSizeY = 0.0f;
    // Initialize has clamped both ends to 0..255, so the mask loses nothing. An alpha of 128
    // yields the color 0x80FFFFFF, white in the lower bytes.
    const uint32_t uAlpha = uint32_t(RandomStep(m_alphaFrom, m_alphaTo)) & 0xFF;
    p.color = (uAlpha << 24) + 0xFFFFFFu;
    p.custom.baseColor = p.color;
    p.param = 0;
    p.custom.baseParam = 0;
    p.angle = RandomBetween(m_angleFrom, m_angleTo);
    p.angularVel = 0.0f;
    p.custom.spinStep = 0.0f;
    p.vel = {0.0f, 0.0f, 0.0f};
    p.offset = 0.0f;
    p.facingMode = 0;
    if (p.worldSpace) {
        // Places world-space particles back along this step's movement so that a fast emitter
        // leaves a trail and not clumps. With 4 particles the step is 0.25, so index 2 with a
        // random 0.5 lies 0.625 of the way back.
        const float fBack = m_emitStep * (fIndex + RandomFraction());
        p.pos = p.pos - TAV::Vec3f{m_movement.x * fBack, m_movement.y * fBack, m_movement.z * fBack};
    }
}

void PlainEmitter::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamicEach(values, m_position, m_lifetimeMin, m_lifetimeMax, m_maxLiveCount, m_partsPerSec, m_partsPerMeter,
                     m_sizeMin, m_sizeMax);
    // The new values bypass Initialize, so the clamped sizes that EmitParticle draws from must be
    // renewed here.
    ClampSizes();
    UpdateRates();
}

void PlainEmitter::GetEmitterPosition(TAV::Vec3f& vOut) const
{
    vOut = IsWorldSpace() ? m_worldPos : m_position.m_value;
}

void Emanate::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    ScriptReadBool(s, i, "copy_pos", m_copyPos);
    ScriptReadBool(s, i, "copy_rot", m_copyRot);
    ScriptReadBool(s, i, "copy_size", m_copySize);
    ScriptReadBool(s, i, "copy_vel", m_copyVel);
    ScriptReadBool(s, i, "copy_rot_vel", m_copyRotVel);
    ScriptReadBool(s, i, "copy_color", m_copyColor);
    ScriptReadBool(s, i, "copy_alpha", m_copyAlpha);
    ScriptReadBool(s, i, "copy_orientation", m_copyOrientation);
    m_targetBins = ReadBins(s, i, "target_bins");
}

void Rename::ReadParams(TAV::StrID s, int32_t i)
{
    Behavior::ReadParams(s, i);
    ReadDynamicInt(s, i, "life_time", m_lifeTime);
    m_removeBins = ReadBins(s, i, "remove_bins");
    m_addBins = ReadBins(s, i, "add_bins");
    ScriptReadInt(s, i, "reset_new_flag", m_resetNewFlag);
}

void Rename::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamic(m_lifeTime, values);
}

void Rename::UpdateRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    for (int32_t i = 0; i < nCount; ++i) {
        Particle& p = pFirst[i];
        if (!Selects(p) || p.age <= m_lifeTime.m_value)
            continue;
        // Removal comes before addition, so a bin named in both masks ends up set: bins 011 with
        // remove 001 and add 100 become 110. Repeating the change on a later run gives the same
        // bins.
        p.bins = (p.bins & ~m_removeBins) | m_addBins;
        if (m_resetNewFlag != 0) {
            // Birth time and age move together, so their sum stays the same while the age
            // restarts. Without the reset the particle remains past life_time.
            p.birthTime += p.age;
            p.age = 0;
        }
    }
}

}  // namespace Particles
}  // namespace GX
