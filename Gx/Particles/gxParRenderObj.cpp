// The particle render object: creation from the object's system, the fixed-step simulation, the particle boxes and bounds, sorting, thinning and the per-update vertex build.
#include "Gx/Particles/gxParRenderObj.h"

#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Particles/gxParScript.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSettings.h"

#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameObject_Core.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace GX {

// Simulates an object's particles in fixed ticks and turns them into vertices when the object is
// pushed for drawing. Rebuild files the behaviours into lists by kind; Update then places the
// object, applies changed parameters, runs the due steps and computes the bounds. Update also arms
// m_sortVector, and the first PushRenderOps after it consumes that to thin, sort and build once. A
// particle whose bins are 0 is a dead slot that stays in the array until Emit reuses or trims it.
// The behaviour lists hold raw pointers into m_behaviors, so Rebuild has to follow a change of
// that set.
static ORB::LuaInt g_nRenderParticles("gx.RenderParticles", nullptr, 1, false);

namespace {

// Stored in m_sortVector[0], it marks that there is nothing to build: no Update yet, or the
// vertices are already built.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Bits of the system's flags the render object sets itself.
constexpr uint32_t kSortFlag = kParSorted;
constexpr uint32_t kRibbonFlag = kParRibbons;

// Row-vector convention: the translation sits in row 3, and there is no divide by w.
TAV::Vec3f TransformPoint(const TAV::Vec3f& v, const TAV::Matrix44& m)
{
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + m(3, 0),
            v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + m(3, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + m(3, 2)};
}

// The box (min, max) grown by e on every side.
void GrowBox(const float in[6], float e, float out[6])
{
    for (int i = 0; i < 3; ++i) {
        out[i] = in[i] - e;
        out[i + 3] = in[i + 3] + e;
    }
}

bool RibbonEmitter(const Particles::Behavior& b)
{
    const Particles::EmitterRenderSettings* s = b.GetRenderSettings();
    return s && (s->m_geometry & 1) != 0;
}

// Runs this long are sorted by insertion before the merges.
constexpr size_t kInsertionRun = 16;

// Equal keys keep their order because before is strict; a comparison that is true for equals would
// lose the stability MergeSort relies on.
template <class Before>
void InsertionSort(ParticleSortKey* a, size_t n, Before before)
{
    for (size_t i = 1; i < n; ++i) {
        const ParticleSortKey k = a[i];
        size_t j = i;
        for (; j > 0 && before(k, a[j - 1]); --j)
            a[j] = a[j - 1];
        a[j] = k;
    }
}

// Stable: an element of the right run goes first only when it is strictly before the left one.
template <class Before>
void MergeSort(ParticleSortKey* a, size_t n, ParticleSortKey* tmp, Before before)
{
    // With 40 keys this leaves sorted runs of 16, 16 and 8. The pass with w = 16 merges the first
    // two and copies the third, and the pass with w = 32 joins the rest. tmp must hold n keys.
    for (size_t lo = 0; lo < n; lo += kInsertionRun)
        InsertionSort(a + lo, std::min(kInsertionRun, n - lo), before);
    // Bottom-up: runs of width w merged from src into dst, then the roles swapped.
    ParticleSortKey* src = a;
    ParticleSortKey* dst = tmp;
    for (size_t w = kInsertionRun; w < n; w *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * w) {
            const size_t mid = std::min(lo + w, n), hi = std::min(lo + 2 * w, n);
            size_t i = lo, j = mid, k = lo;
            // Runs already in order are copied as they are.
            if (mid < hi && before(src[mid], src[mid - 1])) {
                while (i < mid && j < hi)
                    dst[k++] = before(src[j], src[i]) ? src[j++] : src[i++];
            }
            // After a merge only one run has keys left. For runs already in order both copies take
            // place, left then right, which is why k advances here.
            if (i < mid)
                std::memcpy(dst + k, src + i, (mid - i) * sizeof(ParticleSortKey)), k += mid - i;
            if (j < hi)
                std::memcpy(dst + k, src + j, (hi - j) * sizeof(ParticleSortKey));
        }
        std::swap(src, dst);
    }
    // An odd number of passes ends with the result in tmp; an even number, or none for n up to 16,
    // leaves it in a.
    if (src != a)
        std::memcpy(a, src, n * sizeof(ParticleSortKey));
}

}  // namespace

namespace {

// Ribbon particles carry their age in order and others INT32_MAX, so ribbons come first, youngest
// to oldest, with equal ages ordered by nearness to the emitter. Among the others the greater
// depth goes first, which draws back to front.
inline bool DepthBefore(const ParticleSortKey& a, const ParticleSortKey& b)
{
    if (a.order == INT32_MAX && b.order == INT32_MAX)
        return a.depth > b.depth;
    if (a.order != b.order)
        return a.order < b.order;
    return a.distance2 < b.distance2;
}

// Differs from DepthBefore only for two non-ribbon particles, which keep their array order instead
// of being sorted by depth.
inline bool RibbonBefore(const ParticleSortKey& a, const ParticleSortKey& b)
{
    if (a.order == INT32_MAX && b.order == INT32_MAX)
        return a.index < b.index;
    if (a.order != b.order)
        return a.order < b.order;
    return a.distance2 < b.distance2;
}

}  // namespace

bool ParticleDepthBefore(const ParticleSortKey& a, const ParticleSortKey& b) { return DepthBefore(a, b); }

bool ParticleRibbonBefore(const ParticleSortKey& a, const ParticleSortKey& b) { return RibbonBefore(a, b); }

// Sorts in place; pScratch needs room for n keys. bDepthOrder false is for systems that need
// ribbon order but no back-to-front blending.
void SortParticleKeys(ParticleSortKey* pKeys, size_t n, ParticleSortKey* pScratch, bool bDepthOrder)
{
    if (!bDepthOrder) {
        MergeSort(pKeys, n, pScratch, [](const ParticleSortKey& a, const ParticleSortKey& b) { return RibbonBefore(a, b); });
        return;
    }
    // Without ribbon particles the depth order is the depth alone.
    const bool bPlain = std::all_of(pKeys, pKeys + n, [](const ParticleSortKey& k) { return k.order == INT32_MAX; });
    if (bPlain)
        MergeSort(pKeys, n, pScratch, [](const ParticleSortKey& a, const ParticleSortKey& b) { return a.depth > b.depth; });
    else
        MergeSort(pKeys, n, pScratch, [](const ParticleSortKey& a, const ParticleSortKey& b) { return DepthBefore(a, b); });
}

// One lock for all objects, because they share the renderer's sort buffers and the static vectors
// in BuildVertices.
std::mutex& ParticleVertexBuildLock()
{
    static std::mutex s_lock;
    return s_lock;
}

// ---- Creation ----

ParRenderObj* ParRenderObj::Create(ORB::GameObject* pOwner)
{
    // Null comes back for a missing owner, an owner without the particle class flag, or an id with
    // no definition. Otherwise the caller receives a newly allocated object.
    if (!pOwner || !(pOwner->m_classFlags & ORB::cfParticles))
        return nullptr;
    const ORB::ComponentCustomData* c = pOwner->GetComponentCustomData();
    const ParticleSystemDef* pDef = FindParticleSystemDef(c ? c->m_id : TAV::StrID());
    if (!pDef)
        return nullptr;
    return new ParRenderObj(pOwner, *pDef);
}

ParRenderObj::ParRenderObj(ORB::GameObject* pOwner, const ParticleSystemDef& def) : RenderObj(pOwner)
{
    m_particles.reserve(32);
    m_sortVector[0] = kInfinity;
    m_sortVector[1] = m_sortVector[2] = m_sortVector[3] = 0.0f;
    // The definition has to be copied first, since Rebuild sizes the ops from the group count and
    // walks the behaviours.
    CopyFrom(def);
    Rebuild();
}

ParRenderObj::~ParRenderObj()
{
    // The ops and the raw pointer lists go before the behaviours they refer to.
    m_ops.reset();
    m_particles.clear();
    m_emitters.clear();
    m_birthBehaviors.clear();
    m_stepBehaviors.clear();
    m_lastStepBehaviors.clear();
    ClearBehaviors();
}

void ParRenderObj::Rebuild()
{
    const int32_t nOps = 2 * std::max(m_groupCount, 0);
    m_ops.reset(nOps ? new ParRenderOp[size_t(nOps)] : nullptr);
    SetOps(m_ops.get(), nOps, int32_t(sizeof(ParRenderOp)));
    // Each group has two ops: i = 4 and i = 5 are parts 0 and 1 of group 2.
    for (int32_t i = 0; i < nOps; ++i)
        m_ops[size_t(i)].Init(this, i / 2, i % 2);
    // Both bits are derived again from the emitters below, so values copied from the definition or
    // left by an earlier build must not survive.
    m_flags &= ~(kSortFlag | kRibbonFlag);
    m_emitters.clear();
    m_birthBehaviors.clear();
    m_stepBehaviors.clear();
    m_lastStepBehaviors.clear();
    using namespace Particles;
    for (const auto& p : m_behaviors) {
        Behavior* b = p.get();
        if (b->m_kind & kKindEmitter)
            m_emitters.push_back(b);
        if (b->m_kind & kKindBirth)
            m_birthBehaviors.push_back(b);
        if (b->m_kind & kKindEveryStep)
            m_stepBehaviors.push_back(b);
        // The last step of an update runs only this list, so every-step behaviours have to be in
        // it as well. A last-step behaviour thus runs once per update however many steps are due.
        if (b->m_kind & (kKindLastStep | kKindEveryStep))
            m_lastStepBehaviors.push_back(b);
    }
    for (Behavior* e : m_emitters) {
        const EmitterRenderSettings* s = e->GetRenderSettings();
        if (!s)
            continue;
        if ((s->m_blendMode == kBlendBlend || s->m_blendMode == kBlendBlendAndAdd) && (s->m_flags & kRenderSort))
            m_flags |= kSortFlag;
        // Emitters that join their particles into strips.
        if (s->m_geometry & 1)
            m_flags |= kRibbonFlag;
    }
    // Drawn once per build; a restart in Simulate reuses the same offset.
    m_randStartOffset = m_randStartTime > 0 && TAV::g_pRandom ? TAV::g_pRandom->Random(m_randStartTime) : 0;
}

// ---- Update ----

TAV::Matrix44 ParRenderObj::GetObjectMatrix(int32_t nSlot) const
{
    // The transforms are kept per frame slot, so the slot being prepared is the one to pass. The
    // scale is dropped from a copy and the stored transform keeps it.
    RenderTransform t = m_Transforms[nSlot & 1];
    if (!(m_flags & kParScaleWithObject))
        t.m_fScale = 1.0f;
    return GetWorldMatrix(t);
}

float ParRenderObj::GetObjectScale(int32_t nSlot) const
{
    return (m_flags & kParScaleWithObject) ? m_Transforms[nSlot & 1].m_fScale : 1.0f;
}

bool ParRenderObj::Update(int64_t nTime, uint32_t uFlags)
{
    ORB::GameObject* pOwner = m_pOwner;
    if (!pOwner)
        return false;
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    RenderTransform& t = m_Transforms[nSlot];
    // The transform is stored before the simulation because BeginUpdate and ComputeBounds read it
    // back from this slot.
    ComputeObjectTransform(pOwner, int32_t(nTime), -1, t);
    const float* c = g_RenderFrame.m_afCamera;
    const float dx = t.m_Translation[0] - c[0], dy = t.m_Translation[1] - c[1], dz = t.m_Translation[2] - c[2];
    m_fCameraDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (ORB::ComponentCustomData* d = pOwner->GetComponentCustomData(); d && d->m_changed) {
        d->m_changed = 0;
        int32_t words[Particles::kDynamicWords] = {};
        // Word 0 stays 0 and the custom values start at word 1, so m_custom[0] lands in words[1].
        // The loop stops at whichever array ends first.
        for (int i = 0; i < ORB::CustomDataCount && size_t(i + 1) < Particles::kDynamicWords; ++i)
            words[i + 1] = d->m_custom[i];
        ApplyDynamicParams(Particles::DynamicValues(words, Particles::kDynamicWords));
    }
    Simulate(nTime, uFlags);
    ComputeBounds();
    // The world sphere: the bounding sphere through the frame slot's placement.
    const TAV::Vec3f centre = TransformPoint({m_bsphere[0], m_bsphere[1], m_bsphere[2]}, GetWorldMatrix(t));
    m_afWorldSphere[0] = centre.x;
    m_afWorldSphere[1] = centre.y;
    m_afWorldSphere[2] = centre.z;
    m_afWorldSphere[3] = m_bsphere[3] * t.m_fScale;
    const float* v = g_RenderFrame.m_afCameraDir;
    // Overwriting the infinity arms BuildVertices for one build with this camera direction.
    m_sortVector[0] = v[0];
    m_sortVector[1] = v[1];
    m_sortVector[2] = v[2];
    m_sortVector[3] = 0.0f;
    return false;
}

// Converts time to ticks at m_speedUp ticks per 1000 time units and runs the whole steps that fit.
// The remainder stays for the next call, because m_lastStep moves only to the last tick actually
// run.
void ParRenderObj::Simulate(int64_t nTime, uint32_t uFlags)
{
    const int64_t nSpeedUp = m_speedUp;
    // Bit 0 restarts the clock. The start is the first custom value, 0 for an owner without custom
    // data, or the current time without an owner.
    if (uFlags & 1) {
        int64_t nStart = nTime;
        if (m_pOwner) {
            const ORB::ComponentCustomData* c = m_pOwner->GetComponentCustomData();
            nStart = c ? c->m_custom[0] : 0;
        }
        m_startTime = int32_t(m_randStartOffset + nStart);
        // The pre-simulation time is left out here but is part of nTarget, so the first update
        // catches up on it. With speed 1000, a start at the current time and m_presimTime 1000,
        // ticks 0 to 1000 are due at once.
        m_lastStep = int32_t((nTime - m_startTime) * nSpeedUp / 1000);
    }
    const int64_t nTarget = (int64_t(m_presimTime) - m_startTime + nTime) * nSpeedUp / 1000;
    // After a long gap the missed ticks are skipped instead of simulated. With speed 1000,
    // m_presimTime 500, last step 1000 and target 9000, the simulation resumes from 8500.
    if (nTarget - m_lastStep > std::max<int64_t>(2000, m_presimTime))
        m_lastStep = int32_t(nTarget - m_presimTime);
    // The loader raises rates that could never advance; a step of at least one tick regardless.
    const int64_t nStep = std::max<int64_t>(m_simulFps > 0 ? nSpeedUp / m_simulFps : 1, 1);
    if (m_lastStep + nStep <= nTarget) {
        // With last step 100, target 200 and a step of 33 this gives 3: ticks 133 and 166 run the
        // step list, 199 runs the last-step list, and one tick is left over.
        m_updateSteps = int32_t((nTarget - m_lastStep) / nStep);
        BeginUpdate();
    }
    int64_t s = m_lastStep + nStep;
    // Looks one step ahead so that the final due step is left for the last-step list below.
    while (s + nStep <= nTarget) {
        RunStep(int32_t(s), m_stepBehaviors);
        s += nStep;
    }
    if (s <= nTarget) {
        m_lastStep = int32_t(s);
        RunStep(int32_t(s), m_lastStepBehaviors);
    }
    // This is the number of slots in the array, including dead ones between live particles.
    m_liveCount = int32_t(m_particles.size());
    ComputeParticleBoxes();
}

void ParRenderObj::RunStep(int32_t nTick, const std::vector<Particles::Behavior*>& list)
{
    // Integration comes before emission, so slots freed in this step can be refilled at once and
    // newborns are not moved in the step of their birth. The two masks together hold the bins in
    // use.
    ++m_nSteps;
    const uint32_t m1 = Integrate(nTick, m_stepSeconds);
    const uint32_t m2 = Emit(nTick);
    if (!m_particles.empty())
        UpdateRuns(nTick, list, m1 | m2);
}

// Called once ahead of an update's steps, so they all share the matrices of the frame slot being
// prepared.
void ParRenderObj::BeginUpdate()
{
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    const TAV::Matrix44 objectToWorld = GetObjectMatrix(nSlot);
    TAV::Matrix44 worldToObject = TAV::Matrix44::Identity();
    TAV::Matrix44::Inverse(objectToWorld, worldToObject);
    // The camera of the frame in build, looking along its view direction.
    const float* c = g_RenderFrame.m_afCamera;
    const float* d = g_RenderFrame.m_afCameraDir;
    const TAV::Vec3f eye{c[0], c[1], c[2]}, dir{d[0], d[1], d[2]};
    // Looking almost straight up or down, +z is nearly parallel to the view direction and cannot
    // serve as the up vector, so +y replaces it.
    const TAV::Vec3f up = std::fabs(dir.z) > 0.999f * std::sqrt(dir.Length2()) ? TAV::Vec3f{0.0f, 1.0f, 0.0f}
                                                                               : TAV::Vec3f{0.0f, 0.0f, 1.0f};
    const TAV::Matrix44 view = TAV::Matrix44::LookAt(eye + dir, eye, up);
    for (const auto& b : m_behaviors)
        b->BeginUpdate(this, objectToWorld, worldToObject, view);
}

uint32_t ParRenderObj::Integrate(int32_t nTick, float fSeconds)
{
    uint32_t uBins = 0;
    for (Particle& p : m_particles) {
        if (!p.bins)
            continue;
        const int64_t nAge = int64_t(nTick) - p.birthTime;
        p.age = int32_t(nAge);
        p.pos = p.pos + p.vel * fSeconds;
        p.angle += p.angularVel * fSeconds;
        // A particle born at tick 1000 with lifeTime 100 lives through tick 1099 and dies at 1100.
        // A negative lifeTime set by a behaviour ends it here too.
        if (nAge < p.lifeTime) {
            uBins |= p.bins;
        } else {
            // The slot is only marked, because erasing it would shift the particles after it. The
            // emitter is told of the death through its index in m_behaviors.
            p.bins = 0;
            if (p.emitter < m_behaviors.size())
                m_behaviors[p.emitter]->OnParticleDied();
        }
    }
    return uBins;
}

uint32_t ParRenderObj::Emit(int32_t nTick)
{
    if (!(m_flags & kParEmitting))
        return 0;
    uint32_t uBins = 0;
    // Shared by all emitters of the step, so the search for free slots passes over the array only
    // once.
    size_t uScan = 0;
    // Bits 0 to 30 of the mask belong to the first 31 behaviours; bit 31 is set for every emitted
    // particle.
    const size_t uBehaviors = std::min<size_t>(m_behaviors.size(), 31);
    for (Particles::Behavior* e : m_emitters) {
        if (!e->IsActiveAt(nTick))
            continue;
        const int32_t n = e->GetEmitCount(nTick);
        for (int32_t k = 0; k < n; ++k) {
            while (uScan < m_particles.size() && m_particles[uScan].bins != 0)
                ++uScan;
            // Grows by what this emitter still has to emit: with n = 10 and k = 4 it adds 6 slots.
            // Growth can move the array, so the reference p is taken only afterwards.
            if (uScan == m_particles.size())
                m_particles.resize(m_particles.size() + size_t(n - k));
            Particle& p = m_particles[uScan];
            e->EmitParticle(p, nTick, float(k));
            // A behaviour applies when a draw of 0..99 falls below its probability: 0 never,
            // 100 always.
            uint32_t uMask = 1u << 31;
            for (size_t j = 0; j < uBehaviors; ++j) {
                const int32_t nProbability = m_behaviors[j]->m_probability;
                if (nProbability >= 100 || (nProbability > 0 && Particles::Random().Random(100) < nProbability))
                    uMask |= 1u << j;
            }
            // Written before the birth behaviours run, so they see this particle's mask and not
            // the one left by the slot's former occupant.
            p.behaviorMask = uMask;
            for (Particles::Behavior* b : m_birthBehaviors)
                if (b->IsActiveAt(nTick))
                    b->BirthRun(&m_particles[uScan], 1, nTick, this);
            // Read after the birth behaviours, since they may have changed the bins.
            uBins |= m_particles[uScan].bins;
            ++uScan;
        }
    }
    // Trims dead slots from the end only. With 20 slots, uScan 12 and slots 15 to 19 dead, 15
    // remain; a dead slot in the middle waits for reuse.
    while (m_particles.size() > uScan && m_particles.back().bins == 0)
        m_particles.pop_back();
    return uBins;
}

void ParRenderObj::UpdateRuns(int32_t nTick, const std::vector<Particles::Behavior*>& list, uint32_t uMask)
{
    // A behaviour is skipped when none of its bins is in use. Those that run get the whole array,
    // dead slots included, and have to select for themselves.
    for (Particles::Behavior* b : list)
        if ((b->m_bins & uMask) && b->IsActiveAt(nTick))
            b->UpdateRun(m_particles.data(), int32_t(m_particles.size()), nTick, this);
}

namespace {

// The box and largest size of one space's particles. Until a particle of positive size has been
// seen the box is the last particle's point. Named corners rather than arrays, so that the
// compiler keeps them in registers through the walk.
struct ParticleBox {
    float x0 = 0.0f, y0 = 0.0f, z0 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f, z1 = 0.0f;
    float radius = 0.0f;

    void Add(const Particle& p)
    {
        const float x = p.pos.x, y = p.pos.y, z = p.pos.z;
        // Sizeless points seen before the first sized particle are dropped. Points at x = 9 (size
        // 0), 1 (size 2) and 4 (size 1) give a box from 1 to 4 with radius 2.
        if (radius == 0.0f) {
            x0 = x1 = x;
            y0 = y1 = y;
            z0 = z1 = z;
        } else {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            z0 = std::min(z0, z);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
            z1 = std::max(z1, z);
        }
        // NaN sizes do not take part.
        const float sx = std::isfinite(p.sizeX) ? p.sizeX : 0.0f, sy = std::isfinite(p.sizeY) ? p.sizeY : 0.0f;
        if (radius < sx)
            radius = sx;
        if (radius < sy)
            radius = sy;
    }
    void Store(float box[6], float& fRadius) const
    {
        const float corners[6] = {x0, y0, z0, x1, y1, z1};
        std::memcpy(box, corners, sizeof(corners));
        fRadius = radius;
    }
};

}  // namespace

void ParRenderObj::ComputeParticleBoxes()
{
    // Kept apart by space because ComputeBounds has to bring the world box into object space,
    // while the local one is there already.
    ParticleBox local, world;
    for (const Particle& p : m_particles) {
        // Positions that are not finite draw nothing and bound nothing.
        if (!(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z)))
            continue;
        if (p.worldSpace)
            world.Add(p);
        else
            local.Add(p);
    }
    local.Store(m_localBox, m_localRadius);
    world.Store(m_worldBox, m_worldRadius);
}

// Produces the box and sphere in the object's space; Update then carries the sphere to the world.
// A radius of 0 means that space has no sized particle and is left out.
void ParRenderObj::ComputeBounds()
{
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    const float s = GetObjectScale(nSlot);
    float out[6];
    bool bAny = false;
    if (m_worldRadius != 0.0f) {
        float grown[6];
        // A largest size of 2 at scale 1 widens the box by 1.5 on each side.
        GrowBox(m_worldBox, m_worldRadius * s * 0.75f, grown);
        RenderTransform t = m_Transforms[nSlot];
        t.m_fScale = 1.0f;
        TAV::Matrix44 inv = TAV::Matrix44::Identity();
        TAV::Matrix44::Inverse(GetWorldMatrix(t), inv);
        // A rotated box can have its extremes at any corner, so all eight are transformed. The
        // bits of k choose minimum or maximum per axis: k = 5 is max x, min y, max z. Corner 0
        // initialises out.
        for (int k = 0; k < 8; ++k) {
            const TAV::Vec3f corner{grown[(k & 1) ? 3 : 0], grown[(k & 2) ? 4 : 1], grown[(k & 4) ? 5 : 2]};
            const TAV::Vec3f v = TransformPoint(corner, inv);
            const float a[3] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i) {
                out[i] = k == 0 ? a[i] : std::min(out[i], a[i]);
                out[i + 3] = k == 0 ? a[i] : std::max(out[i + 3], a[i]);
            }
        }
        bAny = true;
    }
    if (m_localRadius != 0.0f) {
        float grown[6];
        GrowBox(m_localBox, m_localRadius * s * 0.75f, grown);
        for (int i = 0; i < 3; ++i) {
            out[i] = bAny ? std::min(out[i], grown[i]) : grown[i];
            out[i + 3] = bAny ? std::max(out[i + 3], grown[i + 3]) : grown[i + 3];
        }
        bAny = true;
    }
    // Nothing to bound: the previous bounds stay.
    if (!bAny)
        return;
    std::memcpy(m_bbox, out, sizeof(m_bbox));
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // The sphere passes through the box corners: half extents of 1, 1 and 0.5 give a radius of
        // 1.5.
        m_bsphere[i] = 0.5f * (out[i] + out[i + 3]);
        const float h = out[i + 3] - m_bsphere[i];
        d2 += h * h;
    }
    m_bsphere[3] = std::sqrt(d2);
}

bool ParRenderObj::GetBoundingSphere(float out[4]) const
{
    std::memcpy(out, m_bsphere, sizeof(m_bsphere));
    return true;
}

bool ParRenderObj::GetBoundingBox(float out[6]) const
{
    std::memcpy(out, m_bbox, sizeof(m_bbox));
    return true;
}

// ---- Drawing ----

bool ParRenderObj::PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade)
{
    if (!g_nRenderParticles.m_nValue || m_nOps == 0)
        return false;
    // Has to come before the loop, which reads the first-quad index that tells whether an op has
    // anything to draw in this slot.
    BuildVertices();
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    for (int32_t i = 0; i < m_nOps; ++i) {
        ParRenderOp& op = m_ops[size_t(i)];
        if (op.m_anFirstQuad[nSlot] < 0)
            continue;
        op.EnsureShader();
        RenderQueue::PushOp(&op, queue, batch, op.m_fDepthOffset + m_fCameraDistance + m_distanceBias, uFlags, fFade);
    }
    return true;
}

void ParRenderObj::BuildVertices()
{
    // Several views may push the object from several workers: the first one builds.
    std::lock_guard<std::mutex> lock(ParticleVertexBuildLock());
    // Tested under the lock, so a second worker waits for the first build to finish and then
    // returns with the vertices ready.
    if (m_sortVector[0] == kInfinity)
        return;
    const TAV::Vec3f view{m_sortVector[0], m_sortVector[1], m_sortVector[2]};
    // Disarms further builds until the next Update. The direction was copied out first because
    // this overwrites its x.
    m_sortVector[0] = kInfinity;
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    ParRenderer* pRenderer = GetParRenderer();
    // 1. Thinning against the budget: killed particles are gone for good.
    const int32_t d = pRenderer ? pRenderer->m_nThinning : 0;
    int32_t nKept = m_liveCount;
    if (d != 0) {
        nKept = 0;
        // The counter is shared by all objects, so the thinning rhythm carries across them. With d
        // = 4 and a counter at 10, the live particles are numbered from 11, and 12, 16 and so on
        // are killed.
        int32_t c = pRenderer->m_nFrameCounter.fetch_add(m_liveCount);
        for (Particle& p : m_particles) {
            if (!p.bins)
                continue;
            ++c;
            if (c % d == 0) {
                p.bins = 0;
                if (p.emitter < m_behaviors.size())
                    m_behaviors[p.emitter]->OnParticleDied();
            } else {
                ++nKept;
            }
        }
    }
    if (pRenderer)
        pRenderer->m_anStatParticles[pRenderer->m_nStatSlot & 1].fetch_add(nKept);
    const TAV::Matrix44 objectMatrix = GetObjectMatrix(nSlot);
    const ParticleSortKey* pKeys = nullptr;
    int32_t nKeys = 0;
    // Without a flag or a sort buffer the keys stay null and the ops receive a count of 0.
    if ((m_flags & (kSortFlag | kRibbonFlag)) && pRenderer && pRenderer->SortBuffer()) {
        // Slots beyond the renderer's capacity get no key.
        nKeys = std::min<int32_t>(int32_t(m_particles.size()), pRenderer->Capacity());
        ParticleSortKey* pBuffer = pRenderer->SortBuffer();
        // Under the lock: one pair of buffers serves every object.
        static std::vector<TAV::Vec3f> origins;
        static std::vector<uint8_t> ribbons;
        // Resets every entry, since the vectors still hold the values of the object built before.
        origins.assign(m_behaviors.size(), TAV::Vec3f{0.0f, 0.0f, 0.0f});
        ribbons.assign(m_behaviors.size(), 0);
        for (size_t i = 0; i < m_behaviors.size(); ++i) {
            if (m_behaviors[i]->GetRenderSettings()) {
                m_behaviors[i]->GetEmitterPosition(origins[i]);
                ribbons[i] = RibbonEmitter(*m_behaviors[i]) ? 1 : 0;
            }
        }
        for (int32_t i = 0; i < nKeys; ++i) {
            const Particle& p = m_particles[size_t(i)];
            ParticleSortKey& k = pBuffer[i];
            k.depth = view.Dot(p.pos);
            const TAV::Vec3f o = p.emitter < origins.size() ? origins[p.emitter] : TAV::Vec3f{0.0f, 0.0f, 0.0f};
            k.distance2 = (p.pos - o).Length2();
            // Age becomes the primary key for ribbon particles; INT32_MAX places the others after
            // them and tells the comparators to use depth or index.
            k.order = p.emitter < ribbons.size() && ribbons[p.emitter] ? p.age : INT32_MAX;
            k.index = i;
        }
        SortParticleKeys(pBuffer, size_t(nKeys), pRenderer->SortScratch(), (m_flags & kSortFlag) != 0);
        pKeys = pBuffer;
    }
    // Still under the lock, because pKeys points into a buffer the next object will overwrite.
    for (int32_t i = 0; i < m_nOps; ++i)
        m_ops[size_t(i)].BuildVertices(objectMatrix, pKeys, nKeys);
}

}  // namespace GX
