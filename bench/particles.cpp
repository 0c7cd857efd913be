// Particles: 40 systems of about 150 particles simulated, depth-sorted and written as vertices each frame by the particle render objects, against a plain integrate, std::stable_sort and write loop over the same records; the sort alone; 1, 2 and 4 building threads; 6,000 particles under four forces against a plain loop of the same formulas; and the sample's "smoke" system simulated with its seven behaviours against a plain loop of the same formulas.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParBehavior.h"
#include "Gx/Particles/gxParForces.h"
#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "RatioReporter.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"

namespace {

constexpr int kSystems = 40;
constexpr int kPerStep = 5;       // particles a step emits
// At 33 ticks a step a particle is still alive at age 990 and dies at 1,023. The peer therefore
// holds 31 batches of 5 after a step, 155 particles a system.
constexpr int kLifetime = 1000;   // ticks (ms): about 150 alive at 30 steps a second
constexpr int kFrameMs = 33;      // one step a frame
// 60 frames cover 1,980 ticks, nearly two lifetimes, so a single untimed run is enough to reach
// the steady count.
constexpr int kFrames = 60;
constexpr int kRounds = 7;

// A small deterministic generator shared by the engine's emitter and the peer.
float Noise(uint32_t& s)
{
    // The unsigned product wraps modulo 2^32, which the generator relies on.
    s = s * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. The result lies from -0.5 up
    // to but not including 0.5.
    return float(s >> 8) / float(1u << 24) - 0.5f;
}

// Emits a fixed batch a step, with the values PeerFrame gives its own records. The two must change
// together: same fields, same constants and the same order of Noise calls, or the engine and the
// peer no longer do equal work.
class BenchEmitter final : public GX::Particles::BehaviorOf<BenchEmitter> {
public:
    BenchEmitter() : BehaviorOf(GX::Particles::kKindEmitter)
    {
        m_bins = 1;
        m_settings.m_blendMode = GX::Particles::kBlendBlend;
        m_settings.m_flags = GX::Particles::kRenderSort;
        m_settings.m_frameColumns = m_settings.m_frameRows = 1;
    }
    int32_t GetEmitCount(int32_t) override { return kPerStep; }
    void EmitParticle(GX::Particle& p, int32_t nTime, float) override
    {
        // The record is reset before it is filled, so nothing of an earlier particle carries over.
        // A nonzero bins then marks it alive, which is what LiveParticles counts.
        p = GX::Particle{};
        p.bins = 1;
        p.birthTime = nTime;
        p.lifeTime = kLifetime;
        p.emitter = uint8_t(m_index);
        p.group = 0;
        // Braces evaluate their elements from left to right, so x, y and z take the seed's values
        // in a fixed order. PeerFrame depends on the same rule for matching numbers.
        p.vel = {Noise(m_uSeed), Noise(m_uSeed), 1.0f + Noise(m_uSeed)};
        // Sizes fall between 0.4 and 0.6, and the angle below between -180 and 180 degrees.
        p.sizeX = p.sizeY = 0.5f + 0.2f * Noise(m_uSeed);
        p.angle = 360.0f * Noise(m_uSeed);
        p.color = 0x80FFFFFFu;
    }
    // The pointer refers to a member, so it is good only as long as the emitter lives.
    const GX::Particles::EmitterRenderSettings* GetRenderSettings() const override { return &m_settings; }

    GX::Particles::EmitterRenderSettings m_settings;
    uint32_t m_uSeed = 1;
};

// The peer: the same records and rules, written the plain way.
struct PeerParticle {
    // A record whose alive flag is false stays in the vector as a free slot until PeerFrame reuses
    // it, so the indices of the others do not move.
    TAV::Vec3f pos, vel;
    float size, angle;
    uint32_t color;
    int32_t birth, life, age;
    bool alive;
};
struct PeerKey {
    // Sorting these small keys leaves the records where they are; index leads back to the particle
    // when the vertices are written.
    float depth;
    int32_t index;
};

struct PeerSystem {
    std::vector<PeerParticle> particles;
    std::vector<PeerKey> keys;
    uint32_t uSeed = 1;
    int32_t nLastStep = 0;
};

// One frame runs in a fixed order: age, move and retire, then emit, then measure and collect keys,
// then sort, then write four vertices a particle. nUsed counts particles over all systems of the
// frame, so each system writes behind the previous one, and pOut needs room for four times the
// total.
void PeerFrame(PeerSystem& s, int32_t nTick, const TAV::Vec3f& view, GX::ParticleVertex* pOut, int32_t& nUsed)
{
    // Equals the m_stepSeconds given to the engine's systems, so both sides move a particle
    // equally far in a step.
    const float dt = 0.033f;
    for (PeerParticle& p : s.particles) {
        if (!p.alive)
            continue;
        p.age = nTick - p.birth;
        p.pos = p.pos + p.vel * dt;
        if (p.age >= p.life)
            p.alive = false;
    }
    // The scan position is kept across the five emissions, so finding free slots costs at most one
    // pass over the records. Retiring comes first, which lets a slot freed in this frame be reused
    // at once.
    size_t uScan = 0;
    for (int k = 0; k < kPerStep; ++k) {
        while (uScan < s.particles.size() && s.particles[uScan].alive)
            ++uScan;
        if (uScan == s.particles.size())
            s.particles.emplace_back();
        // The reference is taken after the vector may have grown, since emplace_back can move the
        // records and leave an earlier reference dangling.
        PeerParticle& p = s.particles[uScan++];
        p = PeerParticle{};
        p.alive = true;
        p.birth = nTick;
        p.life = kLifetime;
        p.vel = {Noise(s.uSeed), Noise(s.uSeed), 1.0f + Noise(s.uSeed)};
        p.size = 0.5f + 0.2f * Noise(s.uSeed);
        p.angle = 360.0f * Noise(s.uSeed);
        p.color = 0x80FFFFFFu;
    }
    // The limits start beyond any position expected, so the first record replaces them. The loop
    // has something to measure, because five particles were just emitted.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f}, fMax = 0.0f;
    s.keys.clear();
    for (size_t i = 0; i < s.particles.size(); ++i) {
        const PeerParticle& p = s.particles[i];
        const float a[3] = {p.pos.x, p.pos.y, p.pos.z};
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], a[j]);
            hi[j] = std::max(hi[j], a[j]);
        }
        fMax = std::max(fMax, p.size);
        if (p.alive)
            s.keys.push_back({view.Dot(p.pos), int32_t(i)});
    }
    // The largest dot product with the view vector comes first, and equal depths keep their slot
    // order because the sort is stable.
    std::stable_sort(s.keys.begin(), s.keys.end(), [](const PeerKey& a, const PeerKey& b) { return a.depth > b.depth; });
    float centre[3], factor[3];
    for (int j = 0; j < 3; ++j) {
        // Positions are packed into 16 bits relative to the middle of the box. With x from -1 to 3
        // and a largest size of 0.6, the half width is 2.6 and the factor about 12,603, so x = 3
        // is stored as 25,205. Adding the size to the half width leaves room for the quad's edge,
        // and the 1e-6 floor prevents a division by zero.
        centre[j] = 0.5f * (lo[j] + hi[j]);
        factor[j] = 32767.0f / std::max(0.5f * (hi[j] - lo[j]) + fMax, 1e-6f);
    }
    // Sizes have their own scale, on which the largest becomes 32,767. Its negative also fits in
    // 16 bits, as the corners below need.
    const float fSize = 32767.0f / std::max(fMax, 1e-6f);
    for (const PeerKey& k : s.keys) {
        const PeerParticle& p = s.particles[size_t(k.index)];
        GX::ParticleVertex* v = pOut + 4 * nUsed++;
        const int16_t ex = int16_t(p.size * fSize);
        // A turn is 4,096 units, so 90 degrees gives 1,024. fmod drops whole turns and keeps the
        // sign, so -90 degrees gives -1,024.
        const int16_t r = int16_t(std::fmod(p.angle / 360.0f, 1.0f) * 4096.0f);
        // The corners go round the quad: (-,-), (+,-), (+,+) and (-,+) in the signs of extentX and
        // extentY. The position is the same for all four; only the extents and texture coordinates
        // tell them apart.
        for (int c = 0; c < 4; ++c) {
            v[c].pos[0] = int16_t((p.pos.x - centre[0]) * factor[0]);
            v[c].pos[1] = int16_t((p.pos.y - centre[1]) * factor[1]);
            v[c].pos[2] = int16_t((p.pos.z - centre[2]) * factor[2]);
            v[c].extentX = (c == 0 || c == 3) ? int16_t(-ex) : ex;
            v[c].color = p.color;
            v[c].u = (c == 1 || c == 2) ? 179 : 0;
            v[c].v = c < 2 ? 179 : 0;
            v[c].b14 = 0;
            v[c].b15 = 0;
            v[c].r = r;
            v[c].extentY = c < 2 ? int16_t(-ex) : ex;
        }
    }
}

// Holds the engine's side of the comparison. nTime keeps growing from run to run, so a later run
// carries on with the particles the one before it left.
struct EngineScene {
    std::vector<std::unique_ptr<GX::ParRenderObj>> objects;
    int64_t nTime = 0;

    EngineScene()
    {
        for (int i = 0; i < kSystems; ++i) {
            GX::ParticleSystemDef def;
            def.m_speedUp = 1000;
            def.m_simulFps = 30;
            def.m_stepSeconds = 0.033f;
            def.m_groupCount = 1;
            auto* e = new BenchEmitter();
            // Seeds run from 1 to 40, and main gives the peer systems the same ones.
            e->m_uSeed = uint32_t(i + 1);
            e->SetRenderGroup(0);
            def.AddBehavior(e);
            objects.push_back(std::make_unique<GX::ParRenderObj>(nullptr, def));
            objects.back()->Simulate(0, 1);
        }
    }
    // Systems i, i + step, ... of one frame on one thread.
    void Frame(int nFirst, int nStep)
    {
        // With four threads, thread 1 takes systems 1, 5, 9 and so on up to 37. The shares do not
        // overlap, so no system is worked on by two threads in a frame.
        for (size_t i = size_t(nFirst); i < objects.size(); i += size_t(nStep)) {
            GX::ParRenderObj& o = *objects[i];
            o.Simulate(nTime, 0);
            // The same vector as view in RunPeer and the weights of the sort-only keys in main, so
            // the orders compared are along one direction.
            o.m_sortVector[0] = 0.3f;
            o.m_sortVector[1] = 0.9f;
            o.m_sortVector[2] = 0.1f;
            o.BuildVertices();
        }
    }
};

// The frames of one run; with several threads each takes every n-th system of a frame and all
// meet at a barrier between frames (the threads are made once a run).
double RunEngine(EngineScene& scene, int nThreads)
{
    // Moves the clock and empties the renderer's count for a new frame. It is noexcept because
    // std::barrier requires a completion function that cannot throw. The barrier runs it while the
    // threads are held, so none is inside Frame when these shared values change.
    auto nextFrame = [&scene]() noexcept {
        scene.nTime += kFrameMs;
        GX::GetParRenderer()->m_nUsed = 0;
    };
    const auto t0 = std::chrono::steady_clock::now();
    if (nThreads == 1) {
        for (int f = 0; f < kFrames; ++f) {
            nextFrame();
            scene.Frame(0, 1);
        }
    } else {
        // The barrier calls nextFrame after a frame, not before one, so the first frame is begun
        // by hand. That makes 61 advances for 60 frames, and taking one back after the join leaves
        // nTime 1,980 ticks on, as in the single-threaded branch.
        nextFrame();
        std::barrier sync(nThreads, nextFrame);
        std::vector<std::thread> threads;
        // t is captured by value, as the loop changes it while the threads start. Starting and
        // joining the threads falls inside the measured time.
        for (int t = 0; t < nThreads; ++t)
            threads.emplace_back([&scene, &sync, t, nThreads] {
                for (int f = 0; f < kFrames; ++f) {
                    scene.Frame(t, nThreads);
                    sync.arrive_and_wait();
                }
            });
        for (std::thread& t : threads)
            t.join();
        // The barrier's last completion began a frame no thread ran.
        scene.nTime -= kFrameMs;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The peer runs on the calling thread whatever the engine's thread count is. nTick belongs to the
// caller and carries over between runs, so the particles keep ageing steadily.
double RunPeer(std::vector<PeerSystem>& systems, std::vector<GX::ParticleVertex>& out, int32_t& nTick)
{
    const auto t0 = std::chrono::steady_clock::now();
    const TAV::Vec3f view{0.3f, 0.9f, 0.1f};
    for (int f = 0; f < kFrames; ++f) {
        nTick += kFrameMs;
        // Starting at 0 again in each frame overwrites the previous frame's vertices, so out needs
        // room for one frame only.
        int32_t nUsed = 0;
        for (PeerSystem& s : systems)
            PeerFrame(s, nTick, view, out.data(), nUsed);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int32_t LiveParticles(const EngineScene& scene)
{
    int32_t n = 0;
    for (const auto& o : scene.objects)
        for (const GX::Particle& p : o->m_particles)
            n += p.bins ? 1 : 0;
    return n;
}

// ---- Forces: gravity, friction, wind and a tornado over 6,000 world-space particles ----

constexpr int kForceParticles = 6000;
// A run is 20 updates of 10 steps, or 200 steps and 6,600 ticks.
constexpr int kForceSteps = 10;  // steps an update runs
constexpr int kForceUpdates = 20;
constexpr float kForceDt = 1.0f / 30.0f;

std::vector<GX::Particle> ForceRecords()
{
    std::vector<GX::Particle> records(kForceParticles);
    // The fixed seed makes two calls return equal records, which lets ForceCase start both sides
    // from the same state.
    uint32_t uSeed = 7;
    for (size_t i = 0; i < records.size(); ++i) {
        GX::Particle& p = records[i];
        p = GX::Particle{};
        p.pos = {4.0f * Noise(uSeed), 4.0f * Noise(uSeed), 2.0f + Noise(uSeed)};
        p.vel = {Noise(uSeed), Noise(uSeed), Noise(uSeed)};
        p.bins = 1;
        p.behaviorMask = ~0u;
        p.worldSpace = 1;
        // With this lifetime no particle dies during the benchmark, so all 6,000 are worked on in
        // each step.
        p.lifeTime = INT32_MAX;
        // Births are spread over the 5,000 ticks up to time 0, so the ages differ from the first
        // step on.
        p.birthTime = -int32_t(i % 5000);
    }
    return records;
}

// The system: the four forces, world-space, in one object stepping kForceDt.
std::unique_ptr<GX::ParRenderObj> ForceObject()
{
    using namespace GX::Particles;
    GX::ParticleSystemDef def;
    def.m_speedUp = 1000;
    def.m_simulFps = 30;
    def.m_stepSeconds = kForceDt;
    auto* g = new Gravity();
    // These settings must agree with the defaults in PeerForces, which repeats the direction,
    // acceleration, speed limit and friction by hand.
    g->m_direction.m_value = {0.0f, 0.0f, -1.0f};
    g->m_acceleration.m_value = 9.8f;
    g->m_maxVel.m_value = 20.0f;
    auto* f = new Friction();
    f->m_friction = 0.98f;
    auto* w = new Wind();
    auto* t = new Tornado();
    t->m_axis = {0.0f, 0.0f, 1.0f};
    t->m_startRpm = 30.0f;
    t->m_midRpm = 60.0f;
    t->m_endRpm = 10.0f;
    t->m_midPoint = 0.5f;
    t->m_centrifugal = 0.2f;
    t->m_stepSeconds = kForceDt;
    // The order is the one in which RunForcePeer applies its formulas. It matters: friction before
    // wind gives v * 0.98 + wind, while the reverse would damp the wind as well.
    for (Behavior* b : std::initializer_list<Behavior*>{g, f, w, t}) {
        b->m_bins = 1;
        b->m_kind |= kKindWorldSpace;
        // Initialize is called once the settings, the bins and the world-space bit are in place,
        // and before the behaviour joins the definition.
        b->Initialize();
        def.AddBehavior(b);
    }
    return std::make_unique<GX::ParRenderObj>(nullptr, def);
}

// Drives the object's stages directly and not through Simulate, so that it can group ten steps in
// an update and run nothing but integration and the forces. The peer has the same nesting of
// updates and steps.
double RunForceEngine(GX::ParRenderObj& o, int32_t& nTick)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int u = 0; u < kForceUpdates; ++u) {
        o.BeginUpdate();
        for (int s = 0; s < kForceSteps; ++s) {
            // Ticks are whole numbers, so a step adds 33 while movement uses 1/30 of a second. The
            // peer makes the same split.
            nTick += 33;
            o.Integrate(nTick, kForceDt);
            o.UpdateRuns(nTick, o.m_stepBehaviors, ~0u);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same formulas written out in one loop over the same kind of records.
struct PeerForces {
    // Only the tornado's matrices are taken from the engine, by ForceCase; the other values are
    // written out here and must be kept equal to those in ForceObject.
    TAV::Vec3f dir{0.0f, 0.0f, -1.0f};
    float fAccel = 9.8f, fMax = 20.0f, fFriction = 0.98f;
    TAV::Matrix44 steps[GX::Particles::Tornado::kSteps];
};

double RunForcePeer(std::vector<GX::Particle>& records, const PeerForces& f, int32_t& nTick)
{
    const auto t0 = std::chrono::steady_clock::now();
    const float fInv = 1.0f / kForceDt;
    for (int u = 0; u < kForceUpdates; ++u) {
        // The wind is looked up once an update and held for its ten steps.
        const TAV::Vec3f wind = GX::Particles::WindField(0, 0.0f, 0.0f);
        for (int s = 0; s < kForceSteps; ++s) {
            nTick += 33;
            for (GX::Particle& p : records) {
                if (!p.bins)
                    continue;
                p.age = nTick - p.birthTime;
                p.pos = p.pos + p.vel * kForceDt;
                p.angle += p.angularVel * kForceDt;
                if (p.age >= p.lifeTime) {
                    p.bins = 0;
                    continue;
                }
                // The limit is tested before the push of about 0.327, so the speed along the
                // direction can end slightly above it: 19.9 becomes about 20.23 and then gets no
                // further push.
                if (p.vel.Dot(f.dir) < f.fMax)
                    p.vel = p.vel + f.dir * (f.fAccel * kForceDt);
                p.vel = p.vel * f.fFriction;
                p.vel = p.vel + wind;
                // Age as a fraction of life picks one of 21 matrices, and the product is 64-bit
                // because age * 20 can exceed 32 bits. These records live INT32_MAX ticks and
                // reach an age below 60,000, so k stays 0 here.
                int k = p.lifeTime ? int(std::clamp<int64_t>(int64_t(p.age) * 20 / p.lifeTime, 0, 20)) : 0;
                const TAV::Matrix44& m = f.steps[k];
                const TAV::Vec3f r = p.pos;
                // The position is a row vector times the matrix, with the translation in row 3.
                const TAV::Vec3f turned{r.x * m(0, 0) + r.y * m(1, 0) + r.z * m(2, 0) + m(3, 0),
                                        r.x * m(0, 1) + r.y * m(1, 1) + r.z * m(2, 1) + m(3, 1),
                                        r.x * m(0, 2) + r.y * m(1, 2) + r.z * m(2, 2) + m(3, 2)};
                // The target is the turned position, raised by what the z velocity covers in a
                // step. The correction makes the next move of p.vel * kForceDt land on it, so the
                // new velocity works out, apart from rounding, as (turned - r) / dt plus the old z
                // velocity. The old x and y velocities cancel out.
                const TAV::Vec3f target = TAV::Vec3f{0.0f, 0.0f, p.vel.z * kForceDt} + turned;
                p.vel = p.vel + (target - (r + p.vel * kForceDt)) * fInv;
            }
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void ForceCase()
{
    auto pObject = ForceObject();
    pObject->m_particles = ForceRecords();
    std::vector<GX::Particle> peer = ForceRecords();
    PeerForces forces;
    // The peer takes the tornado's matrices from the object itself, so both sides turn the
    // particles by the same table. The cast gives null for the other behaviours, which are
    // skipped.
    for (const auto& b : pObject->m_behaviors)
        if (const auto* t = dynamic_cast<const GX::Particles::Tornado*>(b.get()))
            std::copy(std::begin(t->m_steps), std::end(t->m_steps), forces.steps);
    int32_t nEngineTick = 0, nPeerTick = 0;
    // One untimed run of each side brings code and data into the caches before the rounds begin.
    // Each side has its own tick count, and both advance by 6,600 a run.
    RunForceEngine(*pObject, nEngineTick);
    RunForcePeer(peer, forces, nPeerTick);
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(r, [&] { return RunForceEngine(*pObject, nEngineTick); },
                                                 [&] { return RunForcePeer(peer, forces, nPeerTick); });
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("forces: %d world-space particles, %d steps an update, %d updates a run\n", kForceParticles,
                kForceSteps, kForceUpdates);
    PrintMedianRatio("gravity, friction, wind and tornado / plain formula loop", ratios);
}


// ---- The sample's smoke ----

constexpr int kSmokeObjects = 100;  // of about 60 particles each
constexpr int kSmokeFrames = 60;

// The sample's systems through the engine's loader: a script state with the point and colour
// functions runs particles.lua. False when the file is missing or fails.
bool LoadSampleSystems()
{
    lua_State* L = ORB::CreateLuaState();
    if (!L)
        return false;
    // The global state is set before the libraries are opened and the script is run.
    ORB::g_pLuaState = L;
    ORB::OpenPointLib(L);
    ORB::OpenBaseUtilsLib(L);
    // A nonzero result means the file did not load or stopped with an error, and the message is
    // then on top of the stack.
    if (luaL_dofile(L, ENGINE_SAMPLE_DIR "/CommonLua/Core/particles.lua") != 0) {
        std::printf("particles.lua: %s\n", lua_tostring(L, -1));
        return false;
    }
    // Clears whatever the script returned, so the reload starts with an empty stack.
    lua_settop(L, 0);
    GX::ReloadParticleSystems(nullptr);
    // A script that runs without error may still not define "smoke", so success is decided by the
    // lookup. RunSmokeCase relies on this when it uses the pointer without testing it.
    return GX::FindParticleSystemDef(TAV::StrID("smoke")) != nullptr;
}

struct SmokeScene {
    std::vector<std::unique_ptr<GX::ParRenderObj>> objects;
    int64_t nTime = 0;

    explicit SmokeScene(const GX::ParticleSystemDef& def)
    {
        // All objects share one definition and are brought to time 0 here, outside the measured
        // time.
        for (int i = 0; i < kSmokeObjects; ++i) {
            objects.push_back(std::make_unique<GX::ParRenderObj>(nullptr, def));
            objects.back()->Simulate(0, 1);
        }
    }
    // Measures simulation alone, with no sorting or vertices. nTime carries on from the last call,
    // so the run can be repeated without restarting the smoke.
    double Run()
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kSmokeFrames; ++f) {
            nTime += kFrameMs;
            for (auto& o : objects)
                o->Simulate(nTime, 0);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    int32_t Live() const
    {
        int32_t n = 0;
        for (const auto& o : objects)
            for (const GX::Particle& p : o->m_particles)
                n += p.bins ? 1 : 0;
        return n;
    }
};

// The peer: the smoke's formulas written out in one loop over the same particle records.
struct PeerSmoke {
    // Unlike PeerFrame's records, these are the engine's own particle type, so both sides carry
    // records of the same size through memory.
    std::vector<GX::Particle> particles;
    int32_t nLastStep = 0;
    // The part of a particle still owed from earlier steps.
    float fCarry = 0.0f;
    int32_t nLive = 0;
    uint32_t uSeed = 1;

    int32_t Random(int32_t n)
    {
        // The seed advances even when n is 0 or less and the result is 0. The shift drops the
        // lowest bit, the weakest one in a generator of this kind.
        uSeed = uSeed * 1664525u + 1013904223u;
        return n > 0 ? int32_t((uSeed >> 1) % uint32_t(n)) : 0;
    }
    float Fraction() { return float(Random(1 << 20)) / float(1 << 20); }

    // Old particles age, move and retire, new ones are emitted, and then the formulas run over all
    // that live. A particle born in this step therefore gets its first size, alpha and colour at
    // age 0.
    void Step(int32_t nTick)
    {
        constexpr float dt = 1.0f / 30.0f;
        for (GX::Particle& p : particles) {
            if (!p.bins)
                continue;
            p.age = nTick - p.birthTime;
            p.pos = p.pos + p.vel * dt;
            p.angle += p.angularVel * dt;
            if (p.age >= p.lifeTime) {
                p.bins = 0;
                // The live count is kept by hand, down here and up on emission, because the cap
                // below needs it without another pass.
                --nLive;
            }
        }
        // 24 a second at 30 steps, at most 60 alive.
        fCarry += 24.0f / 30.0f;
        // Adding 0.8 a step emits, in exact arithmetic, 0, 1, 1, 1 and 1 particles over five
        // steps, or 24 in 30.
        int32_t n = int32_t(fCarry);
        fCarry -= float(n);
        // The whole part has already left fCarry, so particles refused by the cap are dropped and
        // not made up later. nLive does not pass 60, so n is not negative.
        n = std::min(n, 60 - nLive);
        size_t uScan = 0;
        for (int32_t k = 0; k < n; ++k) {
            while (uScan < particles.size() && particles[uScan].bins)
                ++uScan;
            if (uScan == particles.size())
                particles.emplace_back();
            GX::Particle& p = particles[uScan++];
            ++nLive;
            p = GX::Particle{};
            p.seed = Random(INT_MAX);
            p.bins = 1;
            p.birthTime = nTick;
            // Lives run from 2,000 to 2,999 ticks. The fades below rely on the lower bound, and
            // the divisions by L on its not being zero.
            p.lifeTime = 2000 + Random(1000);
            p.sizeX = p.sizeY = 0.6f;
            p.color = 0xC8FFFFFFu;
            // Spray: a direction inside the 10-degree cone round +z, 0.4 .. 0.7 m/s.
            float st, ct, sf, cf;
            // Angles are in sixtieths of a degree: 600 is 10 degrees of tilt away from +z, and
            // 21,600 a full turn around it. The two together give a unit vector, which v then
            // scales.
            TAV::SinCosF(Random(600), st, ct);
            TAV::SinCosF(Random(21600), sf, cf);
            const float v = 0.4f + Fraction() * 0.3f;
            p.vel = TAV::Vec3f{cf * st, sf * st, ct} * v;
            // Resize's start size, Colorize's start grey.
            p.custom.startSizeX = p.custom.startSizeY = 0.5f + Fraction() * 0.2f;
            // The grey comes from the low byte of the particle's seed and runs from 150 to 190; a
            // byte of 128 gives 150 + 20 = 170. It is kept in baseColor because the later blend
            // starts from the original grey and not from the last colour.
            const uint32_t g = 150 + uint32_t(40 * (p.seed & 0xFF) / 255);
            p.custom.baseColor = g << 16 | g << 8 | g;
            p.color = (p.color & 0xFF000000u) | p.custom.baseColor;
        }
        for (GX::Particle& p : particles) {
            if (!p.bins)
                continue;
            // Gravity up to 1.5 m/s along +z.
            if (p.vel.z < 1.5f)
                p.vel.z += 0.3f * dt;
            const int64_t a = p.age, L = p.lifeTime;
            // Resize by age.
            p.sizeX = p.sizeY = p.custom.startSizeX + (1.6f - p.custom.startSizeX) * float(a) / float(L);
            // Fade in over 300 ticks and out over 1000 to and from 200.
            int64_t nAlpha = 200;
            // With a life of 2,500, age 150 gives alpha 100 on the way in and age 2,000 gives 100
            // on the way out. Lives of at least 2,000 keep the two fades apart.
            if (a >= L - 1000)
                nAlpha = (L - a) * 200 / 1000;
            else if (a < 300)
                nAlpha = a * 200 / 300;
            // Colour toward grey 90.
            uint32_t rgb = 0;
            for (int nShift = 0; nShift < 24; nShift += 8) {
                const int64_t b = (p.custom.baseColor >> nShift) & 0xFF;
                // Each 8-bit channel is blended on its own. From 170, half a life gives 170 - 40 =
                // 130. The result stays between the start value and 90, so it cannot spill into
                // the next channel.
                rgb |= uint32_t(b + (90 - b) * a / L) << nShift;
            }
            p.color = uint32_t(nAlpha) << 24 | rgb;
            // Four frames a second round the 2 x 2 sheet.
            const int64_t f = a * 4 / 1000;
            // A frame lasts 250 ticks, and the column changes faster than the row: age 600 is
            // frame 2, at column 0 and row 1.
            p.frameX = uint8_t(f % 2);
            p.frameY = uint8_t((f / 2) % 2);
        }
        // Only dead records at the end are removed, so the passes get shorter without moving a
        // live particle. Gaps further forward wait for the next emission.
        while (!particles.empty() && !particles.back().bins)
            particles.pop_back();
    }
};

double RunPeerSmoke(std::vector<PeerSmoke>& systems, int32_t& nTick)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < kSmokeFrames; ++f) {
        nTick += kFrameMs;
        for (PeerSmoke& s : systems)
            s.Step(nTick);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void RunSmokeCase()
{
    // A failed load skips this case only, and main still ends normally.
    if (!LoadSampleSystems()) {
        std::printf("smoke: the sample's systems did not load\n");
        return;
    }
    const GX::ParticleSystemDef* pDef = GX::FindParticleSystemDef(TAV::StrID("smoke"));
    SmokeScene scene(*pDef);
    std::vector<PeerSmoke> peer(kSmokeObjects);
    for (int i = 0; i < kSmokeObjects; ++i)
        peer[size_t(i)].uSeed = uint32_t(i + 1);
    int32_t nPeerTick = 0;
    // Warm up past the longest life to the steady count.
    for (int i = 0; i < 3; ++i) {
        // Three runs cover 5,940 ticks, about twice the longest life of 2,999, so the first
        // particles are long gone when timing starts.
        scene.Run();
        RunPeerSmoke(peer, nPeerTick);
    }
    // Both counts are printed so that a reader can see whether the two sides carry a similar load;
    // the ratio means little if they differ much.
    int32_t nPeerLive = 0;
    for (const PeerSmoke& s : peer)
        nPeerLive += s.nLive;
    std::printf("smoke: %d objects of the sample's \"smoke\" (%zu behaviours), %d live particles (peer %d), %d frames "
                "a run of one step each\n",
                kSmokeObjects, pDef->m_behaviors.size(), scene.Live(), nPeerLive, kSmokeFrames);
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        // A run of 60 frames takes milliseconds: each side repeats it for 0.3 s or more a round.
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return RepeatedSeconds([&] { return scene.Run(); }); },
                       [&] { return RepeatedSeconds([&] { return RunPeerSmoke(peer, nPeerTick); }); });
        ratios.push_back(fEngine / fPeer);
    }
    PrintMedianRatio("smoke objects / plain formula loop", ratios);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The limit is set before the renderer is constructed. It leaves ample room for the roughly
    // 6,200 particles of a frame, and out below holds four vertices for the same number.
    GX::g_nMaxParticles.m_nValue = 16384;
    // Declared before the scene, so the scene's objects are destroyed while the renderer still
    // exists.
    GX::ParRenderer renderer;
    EngineScene scene;
    std::vector<PeerSystem> peer(kSystems);
    for (int i = 0; i < kSystems; ++i)
        peer[size_t(i)].uSeed = uint32_t(i + 1);
    std::vector<GX::ParticleVertex> out(16384 * 4);
    int32_t nPeerTick = 0;
    // Warm up to the steady state of about 150 particles a system.
    RunEngine(scene, 1);
    RunPeer(peer, out, nPeerTick);
    const int32_t nLive = LiveParticles(scene);
    std::printf("%d systems, %d live particles, %d frames a run, median of %d alternating rounds; ratios of time "
                "(below 1: faster than the peer)\n",
                kSystems, nLive, kFrames, kRounds);

    // The peer is timed again beside each thread count, so a ratio compares runs of the same
    // round. At two and four threads it also includes the gain from threading, as the peer stays
    // on one.
    for (int nThreads : {1, 2, 4}) {
        std::vector<double> times, ratios;
        for (int r = 0; r < kRounds; ++r) {
            const auto [fEngine, fPeer] = TimeInTurn(r, [&] { return RunEngine(scene, nThreads); },
                                                     [&] { return RunPeer(peer, out, nPeerTick); });
            times.push_back(fEngine);
            ratios.push_back(fEngine / fPeer);
        }
        // The rate is live particles times frames over the median time: 6,200 particles and 60
        // frames are 372,000, so a run of 0.01 s would print 37.2.
        std::printf("%d building thread(s): %.1f M particles/s\n", nThreads,
                    double(nLive) * kFrames / Median(times) / 1e6);
        PrintMedianRatio((std::to_string(nThreads) + " thread(s), objects / plain loop (1 thread)").c_str(), ratios);
    }

    // The sort alone: the keys of every system, merge-sorted against std::stable_sort.
    std::vector<std::vector<GX::ParticleSortKey>> keys;
    // The keys are taken from the scene as the runs above left it, so both sorts get depths in the
    // order a simulated system has them.
    for (const auto& o : scene.objects) {
        std::vector<GX::ParticleSortKey> k;
        for (size_t i = 0; i < o->m_particles.size(); ++i) {
            const GX::Particle& p = o->m_particles[i];
            k.push_back({0.3f * p.pos.x + 0.9f * p.pos.y + 0.1f * p.pos.z, 0.0f, INT_MAX, int32_t(i)});
        }
        keys.push_back(std::move(k));
    }
    std::vector<GX::ParticleSortKey> work, scratch(16384);
    auto sortRun = [&](bool bEngine) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 200; ++rep)
            for (const auto& k : keys) {
                // Sorting works in place, so the unsorted keys are copied back before each sort;
                // otherwise all repeats after the first would sort sorted data. Both sides pay for
                // the copy, and 200 repeats over 40 systems make 8,000 sorts a run.
                work = k;
                if (bEngine)
                    GX::SortParticleKeys(work.data(), work.size(), scratch.data(), true);
                else
                    std::stable_sort(work.begin(), work.end(), [](const GX::ParticleSortKey& a, const GX::ParticleSortKey& b) {
                        return a.depth > b.depth;  // the depth order of keys without ribbon particles
                    });
            }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<double> sortRatios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(r, [&] { return sortRun(true); }, [&] { return sortRun(false); });
        sortRatios.push_back(fEngine / fPeer);
    }
    PrintMedianRatio("sort / std::stable_sort", sortRatios);
    ForceCase();
    RunSmokeCase();
    benchmark::Shutdown();
    return 0;
}
