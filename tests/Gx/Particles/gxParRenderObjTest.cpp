// Tests of the particle render object's simulation: fixed steps and the catch-up limit, lifetimes, emission into free records, behaviour probabilities, the records a mix of behaviours leaves over many frames, budget thinning and the two sort orders.
#include "Gx/Particles/gxParRenderObj.h"

#include "Gx/Particles/gxParColorFrames.h"
#include "Gx/Particles/gxParForces.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Particles/gxParScript.h"
#include "Gx/Particles/gxParSizeSpinFade.h"
#include "ParticleObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using GX::ParticleSortKey;
using TEST::RecordingBehavior;

// Drives the particle object by hand through its steps, emission, ageing and vertex building, and
// checks counters, records and the log. Most tests fill a definition with timing, an emitter and
// further behaviours, make an object from it and then call Simulate, or Emit and Integrate
// directly. The definition has to be complete before the object is made. Recording behaviours
// append to the shared m_log, which shows which calls came and in what order. The budget and sort
// tests at the end call free functions and need no object.
class ParRenderObjTest : public TEST::ParticleObjectFixture {
protected:
    std::string Joined() const
    {
        // Entries are joined by single spaces, so a whole sequence of calls can be compared with
        // one string, and an empty log gives an empty string.
        std::string s;
        for (const std::string& e : m_log)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

TEST_F(ParRenderObjTest, StepsFollowTheClockWithTheLastStepListLast)
{
    // speed_up 1000, 20 steps a second: a step is 50 ticks (ms). An every-step behaviour logs
    // "s", a last-step behaviour "l".
    GX::ParticleSystemDef def;
    SetTiming(def, 20);
    AddEmitter(def)->m_fnCount = [](int32_t) { return 1; };
    def.AddBehavior(new RecordingBehavior(GX::Particles::kKindEveryStep, 's', &m_log));
    def.AddBehavior(new RecordingBehavior(GX::Particles::kKindLastStep, 'l', &m_log));
    auto o = Make(def);
    // With no presimulation the first call sets the clock and takes no step, so the cases below
    // count from time 0.
    o->Simulate(0, 1);
    EXPECT_EQ(o->m_lastStep, 0);
    struct Case {
        int64_t nTime;
        const char* szLog;
        int32_t nLastStep;
    };
    // The cases run on one object and build on each other. At 120 the steps 50 and 100 are due and
    // 20 ticks are left over; 149 is 49 past the last step, one short; 150 completes it. The
    // last-step behaviour runs once, after the final step of the update.
    const Case cases[] = {
        {120, "s50 s100 l100", 100},
        {149, "", 100},
        {150, "s150 l150", 150},
    };
    for (const Case& c : cases) {
        m_log.clear();
        o->Simulate(c.nTime, 0);
        EXPECT_EQ(Joined(), c.szLog) << c.nTime;
        EXPECT_EQ(o->m_lastStep, c.nLastStep) << c.nTime;
    }
}

TEST_F(ParRenderObjTest, PresimulationAndTheCatchUpLimit)
{
    struct Case {
        int32_t nPresim;
        int64_t nPause;      // ms after the first update
        int32_t nFirstSteps; // steps of the first update
        int32_t nPauseSteps; // steps after the pause
    };
    // A step is 50 ticks, so 3000 ticks make 60 steps. A pause longer than the history is not
    // caught up in full, or one long stall would cost hundreds of steps in a single frame: 10000
    // ticks would be 200.
    const Case cases[] = {
        {3000, 0, 60, 0},       // 3000 ticks of history before the first frame
        {0, 10000, 0, 0},       // a long pause skips ahead without steps
        {3000, 10000, 60, 60},  // with presimulation the pause simulates its last 3000 ticks
    };
    for (const Case& c : cases) {
        GX::ParticleSystemDef def;
        SetTiming(def, 20, c.nPresim);
        AddEmitter(def);
        auto o = Make(def);
        o->Simulate(0, 1);
        EXPECT_EQ(o->m_nSteps, c.nFirstSteps) << c.nPresim;
        if (c.nPause) {
            o->Simulate(c.nPause, 0);
            // The step counter runs on over the object's life, so the steps of the first update
            // are taken off.
            EXPECT_EQ(o->m_nSteps - c.nFirstSteps, c.nPauseSteps) << c.nPresim;
            // The object's clock runs ahead of the caller's by the presimulated time: after a
            // pause of 10000 with 3000 of history the last step is at 13000. It lands there
            // whether or not the steps in between were simulated.
            EXPECT_EQ(o->m_lastStep, c.nPause + c.nPresim) << c.nPresim;
        }
    }
}

TEST_F(ParRenderObjTest, TicksAreTakenInSixtyFourBits)
{
    // 3,000,000 ms × speed_up 1000 passes 2^31 before the division.
    GX::ParticleSystemDef def;
    SetTiming(def, 20);
    AddEmitter(def);
    auto o = Make(def);
    o->Simulate(0, 1);
    // The product is 3,000,000,000, above the 2,147,483,647 that a signed 32-bit value can hold;
    // wrapped, it would turn negative and the clock would run backwards.
    o->Simulate(3000000, 0);
    EXPECT_EQ(o->m_lastStep, 3000000);
    EXPECT_EQ(o->m_nSteps, 0);
    // One more step of 50 ticks shows that the clock goes on normally after the jump.
    o->Simulate(3000050, 0);
    EXPECT_EQ(o->m_nSteps, 1);
    EXPECT_EQ(o->m_lastStep, 3000050);
}

TEST_F(ParRenderObjTest, AParticleLivesItsLifetimeAndItsEmitterIsTold)
{
    GX::ParticleSystemDef def;
    // At 1000 steps a second a step is one tick, so the times passed to Emit and Integrate can be
    // read as plain ticks.
    SetTiming(def, 1000);
    RecordingBehavior* e = AddEmitter(def);
    e->m_fnCount = [](int32_t t) { return t == 50 ? 1 : 0; };
    e->m_fnInit = [](GX::Particle& p, int32_t) { p.lifeTime = 100; };
    auto o = Make(def);
    EXPECT_EQ(o->Emit(50), 1u);
    ASSERT_EQ(o->m_particles.size(), 1u);
    // Born at 50 with a lifetime of 100, the particle has age 99 at time 149 and still counts as
    // live. At 150 its age reaches the lifetime and it dies, so the end is exclusive. Integrate
    // returns the number still alive.
    EXPECT_EQ(o->Integrate(149, 0.0f), 1u);
    EXPECT_EQ(o->m_particles[0].age, 99);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(o->Integrate(150, 0.0f), 0u);
    // A dead particle stays in the array as a free record, marked by bins 0, until an emission
    // reuses it or cuts it off.
    EXPECT_EQ(o->m_particles[0].bins, 0u);
    EXPECT_EQ(Joined(), "died");
}

TEST_F(ParRenderObjTest, EmissionReusesFreeRecordsAndCutsTheTail)
{
    GX::ParticleSystemDef def;
    SetTiming(def, 1000);
    RecordingBehavior* e = AddEmitter(def);
    int32_t nAsk = 3;
    // nAsk is captured by reference, so the test can change the size of the next batch after the
    // object has been made.
    e->m_fnCount = [&nAsk](int32_t) { return nAsk; };
    e->m_fnInit = [](GX::Particle& p, int32_t k) { p.offset = float(k); };
    auto o = Make(def);
    // A full (empty) array grows by the whole batch.
    o->Emit(1);
    ASSERT_EQ(o->m_particles.size(), 3u);
    // Records 1 and 2 free: one new particle takes record 1 and the free tail is cut.
    o->m_particles[1].bins = 0;
    o->m_particles[2].bins = 0;
    nAsk = 1;
    o->Emit(2);
    ASSERT_EQ(o->m_particles.size(), 2u);
    // The birth time 2 proves that record 1 holds the new particle and not the old one from time
    // 1.
    EXPECT_EQ(o->m_particles[1].birthTime, 2);
    // Stopped emitters emit nothing.
    o->StopEmitting();
    EXPECT_EQ(o->Emit(3), 0u);
    // Stopping leaves the particles already alive in place.
    EXPECT_EQ(o->m_particles.size(), 2u);
}

TEST_F(ParRenderObjTest, ProbabilityZeroNeverAppliesAndHundredAlways)
{
    // The two ends of the range are tried because an off-by-one in a percentage draw would show
    // there: over 10,000 particles it would wrongly pass or drop about 100.
    for (const int32_t nProbability : {0, 100}) {
        GX::ParticleSystemDef def;
        SetTiming(def, 1000);
        AddEmitter(def)->m_fnCount = [](int32_t) { return 10000; };
        auto* b = new RecordingBehavior(GX::Particles::kKindEveryStep, 's', nullptr);
        b->m_probability = nProbability;
        def.AddBehavior(b);
        auto o = Make(def);
        // A fixed seed repeats the same draws on each run, so a failure can be reproduced.
        GX::Particles::SeedRandom(7);
        o->Emit(1);
        ASSERT_EQ(o->m_particles.size(), 10000u);
        int32_t nWith = 0;
        for (const GX::Particle& p : o->m_particles) {
            EXPECT_TRUE(p.behaviorMask & 0x80000001u);
            // A behaviour's bit follows its place in the definition: the emitter comes first, so
            // the behaviour added after it has bit 1, the value 2.
            nWith += (p.behaviorMask & 2u) ? 1 : 0;
        }
        EXPECT_EQ(nWith, nProbability == 0 ? 0 : 10000) << nProbability;
    }
}

TEST_F(ParRenderObjTest, RebuildMakesTwoOpsPerGroupAndTheSortFlags)
{
    struct Case {
        int32_t nBlend;
        uint32_t uFlags;
        int32_t nGeometry;
        uint32_t uExpected;
    };
    using namespace GX::Particles;
    // Sorting takes both the render flag and a blend mode whose result depends on drawing order.
    // Pure additive blending gives the same sum in any order, so the flag has no effect there.
    // Geometry 1 sets the ribbon flag without any sort flag.
    const Case cases[] = {
        {kBlendBlend, kRenderSort, 0, GX::kParSorted},
        {kBlendBlendAndAdd, kRenderSort, 0, GX::kParSorted},
        {kBlendAdd, kRenderSort, 0, 0},
        {kBlendBlend, 0, 0, 0},
        {kBlendAdd, 0, 1, GX::kParRibbons},
    };
    for (const Case& c : cases) {
        GX::ParticleSystemDef def;
        SetTiming(def, 20);
        RecordingBehavior* e = AddEmitter(def);
        e->m_settings.m_blendMode = c.nBlend;
        e->m_settings.m_flags = c.uFlags;
        e->m_settings.m_geometry = c.nGeometry;
        auto o = Make(def);
        EXPECT_EQ(o->m_flags & (GX::kParSorted | GX::kParRibbons), c.uExpected) << c.nBlend;
        // One emitter makes one group, so two ops are expected, the second being variant 1.
        EXPECT_EQ(o->m_nOps, 2);
        EXPECT_EQ(o->m_ops[1].m_nVariant, 1);
        EXPECT_EQ(o->GetKind(), GX::kRenderObjParticles);
    }
}

TEST_F(ParRenderObjTest, ParticleBoxesKeepObjectAndWorldSpaceApart)
{
    GX::ParticleSystemDef def;
    SetTiming(def, 20);
    RecordingBehavior* e = AddEmitter(def);
    e->m_fnCount = [](int32_t) { return 3; };
    e->m_fnInit = [](GX::Particle& p, int32_t k) {
        const float positions[3][3] = {{1, 2, 3}, {-1, 0, 5}, {10, 10, 10}};
        p.pos = {positions[k][0], positions[k][1], positions[k][2]};
        // The third particle is in world space and far from the others. If the two spaces were
        // mixed, the local maximum would be 10 instead of 1.
        p.worldSpace = k == 2 ? 1 : 0;
        p.sizeX = k == 0 ? 0.5f : 2.0f;
        p.sizeY = 0.25f;
    };
    auto o = Make(def);
    o->Simulate(0, 1);
    o->Simulate(50, 0);
    // Minimum x, y, z, then maximum x, y, z, over the positions (1, 2, 3) and (−1, 0, 5). The box
    // covers the centres alone; the largest size, 2, is kept apart as the radius and not added to
    // the box.
    const float local[6] = {-1, 0, 3, 1, 2, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(o->m_localBox[i], local[i]) << i;
    EXPECT_FLOAT_EQ(o->m_localRadius, 2.0f);
    EXPECT_FLOAT_EQ(o->m_worldBox[0], 10.0f);
    EXPECT_FLOAT_EQ(o->m_worldRadius, 2.0f);
}

// The records and boxes a mix of motion and look behaviours leaves after 120 frames, as one
// FNV-1a hash of their bits: a change in any value, or in the order of any float operation,
// shows. Two bins take the variants: by age or through a mid value, square or not.
TEST_F(ParRenderObjTest, AMixOfBehavioursLeavesTheSameRecordsFrameAfterFrame)
{
    using namespace GX::Particles;
    // The generator has to be seeded before the simulation draws from it, or the hash at the end
    // would depend on which tests ran earlier.
    SeedRandom(11);
    GX::ParticleSystemDef def;
    SetTiming(def, 30);
    RecordingBehavior* e = AddEmitter(def);
    e->m_settings.m_frameColumns = 3;
    e->m_settings.m_frameRows = 2;
    e->m_fnCount = [](int32_t) { return 3; };
    // Counts births over the whole run, so particles differ from one another yet come out the same
    // on each run.
    int32_t nBorn = 0;
    e->m_fnInit = [&nBorn](GX::Particle& p, int32_t k) {
        ++nBorn;
        p.bins = k == 1 ? 2 : 1;
        p.seed = (nBorn * 7919) & 0x7FFFFFFF;
        // Two of each three particles live 600 to 2499 ticks, so many die and free their records
        // within the 3960 ticks simulated. The third practically never dies, which keeps the array
        // growing. The first birth, for example, gets 600 + 37 = 637.
        p.lifeTime = k == 2 ? 1000000000 : 600 + (nBorn * 37) % 1900;
        p.pos = {0.1f * float(nBorn % 7), -0.05f * float(nBorn % 5), 0.0f};
        p.vel = {0.3f * float(k) - 0.3f, 0.01f * float(nBorn % 11), 0.5f};
        p.color = 0xC0FFFFFFu;
    };
    auto* g = new Gravity();
    g->m_direction.m_value = {0.0f, 0.0f, 1.0f};
    g->m_acceleration.m_value = 0.7f;
    g->m_maxVel.m_value = 1.3f;
    auto* byAge = new Resize();
    byAge->m_axes[0].m_startMin.m_value = 0.4f;
    byAge->m_axes[0].m_startMax.m_value = 0.9f;
    byAge->m_axes[0].m_end.m_value = 2.7f;
    // The negative mid point selects the change by age without a mid value. With m_nonSquare left
    // unset, filling axis 0 is enough here, while the non-square one below fills each axis.
    byAge->m_axes[0].m_midPoint = -1.0f;
    auto* throughMid = new Resize();
    throughMid->m_bins = 2;
    throughMid->m_nonSquare = true;
    for (Resize::Axis& a : throughMid->m_axes) {
        a.m_startMin.m_value = 0.2f;
        a.m_startMax.m_value = 0.6f;
        a.m_mid.m_value = 1.9f;
        a.m_end.m_value = 0.3f;
        a.m_midPoint = 0.35f;
    }
    auto* fade = new FadeInOut();
    std::tie(fade->m_fadeInTime.m_value, fade->m_fadeOutTime.m_value) = std::pair{250, 700};
    std::tie(fade->m_fadeInAlpha.m_value, fade->m_fadeOutAlpha.m_value) = std::pair{180, 90};
    // Start range, mid and end colours.
    const auto colorize = [](ColorizeType type, uint32_t uMin, uint32_t uMax, uint32_t uMid, uint32_t uEnd) {
        auto* c = new Colorize();
        c->m_type = type;
        std::tie(c->m_startMin.m_value, c->m_startMax.m_value, c->m_mid.m_value, c->m_end.m_value) =
            std::tuple{uMin, uMax, uMid, uEnd};
        return c;
    };
    Colorize* toEnd = colorize(ColorizeType::ToEnd, 0xFF102030u, 0xFFF0E0D0u, 0, 0xFF5A5A5Au);
    Colorize* viaMid = colorize(ColorizeType::ThroughMid, 0xFF000000u, 0xFFFFFFFFu, 0xFF20C040u, 0xFFFF0000u);
    viaMid->m_bins = 2;
    viaMid->m_middlePos = 0.6f;
    auto* dissolve = new Dissolve();
    dissolve->m_type = ColorizeType::ThroughMid;
    dissolve->m_startMax.m_value = 40;
    dissolve->m_mid.m_value = 200;
    dissolve->m_end.m_value = 255;
    dissolve->m_middlePos = 0.3f;
    auto* cycle = new TextureAnimate();
    cycle->m_animType = AnimType::Cycle;
    cycle->m_fps = 7;
    auto* pingPong = new TextureAnimate();
    pingPong->m_bins = 2;
    pingPong->m_animType = AnimType::PingPong;
    pingPong->m_fps = 11;
    // The list order is the order of the behaviours in the definition, and the hash depends on it.
    // Bins still at 0 are filled in: gravity and fade take both bins (3), the others bin 1, and
    // those already set to 2 keep it. Initialize is called by hand, since no script loader
    // prepares these objects.
    for (Behavior* b : std::initializer_list<Behavior*>{g, byAge, throughMid, fade, toEnd, viaMid, dissolve, cycle,
                                                        pingPong}) {
        if (!b->m_bins)
            b->m_bins = b == g || b == fade ? 3 : 1;
        b->Initialize();
        def.AddBehavior(b);
    }
    auto o = Make(def);
    o->Simulate(0, 1);
    // The 64-bit FNV offset basis; each byte is combined by XOR first and then multiplied by the
    // FNV prime, both modulo 2^64.
    uint64_t uHash = 14695981039346656037ull;
    const auto mix = [&uHash](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            uHash = (uHash ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    for (int32_t f = 1; f <= 120; ++f) {
        o->Simulate(int64_t(f) * 33, 0);
        // Fields are hashed one by one, since the raw bytes of a whole record could include
        // padding. Free records are included too, so what a dead particle leaves behind also
        // counts.
        for (const GX::Particle& p : o->m_particles) {
            mix(&p.pos, sizeof(p.pos));
            mix(&p.vel, sizeof(p.vel));
            // Two floats are read from sizeX on, which relies on sizeY following it directly;
            // frameX below is likewise read together with the byte after it.
            mix(&p.sizeX, sizeof(float) * 2);
            mix(&p.color, sizeof(p.color));
            mix(&p.param, sizeof(p.param));
            mix(&p.frameX, 2);
            mix(&p.bins, sizeof(p.bins));
        }
        mix(o->m_localBox, sizeof(o->m_localBox));
        mix(&o->m_localRadius, sizeof(float));
    }
    // Guards against a run in which hardly anything was emitted and the hash would say little
    // about the behaviours.
    EXPECT_GT(o->m_particles.size(), 20u);
    // This pins exact bits, so an intended change to the motion, the random draws or the order of
    // behaviours changes the number as well.
    EXPECT_EQ(uHash, 13953217498481524597ull);
}

TEST(ParticleBudgetTest, TheDivisorThinsToTheBudget)
{
    struct Case {
        int32_t nLast;
        int32_t nDivisor;
    };
    // gx.MaxParticles 6000, gx.ParticleGuardBand 1000: a budget of 5000.
    const Case cases[] = {{7000, 3}, {5500, 11}, {20000, 2}, {5000, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GX::ParticleThinningDivisor(c.nLast, 6000, 1000), c.nDivisor) << c.nLast;
}

TEST_F(ParRenderObjTest, BeginFrameReadsTheLastFrameOfItsSlotAndStartsItAgain)
{
    MakeRenderer(6000);
    // Both slots get different counts, so reading or clearing the wrong one would show: 100 lies
    // within the budget and would give 0.
    GX::g_RenderFrame.m_nPrepareSlot = 1;
    m_pRenderer->m_anStatParticles[1] = 7000;
    m_pRenderer->m_anStatParticles[0] = 100;
    m_pRenderer->m_nFrameCounter = 5;
    EXPECT_EQ(m_pRenderer->BeginFrame(), 3);
    EXPECT_EQ(m_pRenderer->m_anStatParticles[1].load(), 0);
    EXPECT_EQ(m_pRenderer->m_anStatParticles[0].load(), 100);
    EXPECT_EQ(m_pRenderer->m_nFrameCounter.load(), 0);
    // The slot was cleared by the call before, so a second call finds no particles and switches
    // thinning off.
    EXPECT_EQ(m_pRenderer->BeginFrame(), 0);
}

TEST_F(ParRenderObjTest, ThinningKillsEveryDthParticleForGood)
{
    MakeRenderer(6000);
    GX::ParticleSystemDef def;
    SetTiming(def, 20);
    AddEmitter(def)->m_fnCount = [](int32_t) { return 9; };
    auto o = Make(def);
    o->Simulate(0, 1);
    o->Simulate(50, 0);
    ASSERT_EQ(o->m_liveCount, 9);
    m_log.clear();
    // The divisor is set directly here, which spares the test a frame that is over budget.
    m_pRenderer->m_nThinning = 3;
    // Building happens once after an update, so the object has to be marked as updated for the
    // first call to do any work.
    MarkUpdated(*o);
    o->BuildVertices();
    int32_t nLive = 0;
    for (const GX::Particle& p : o->m_particles)
        nLive += p.bins ? 1 : 0;
    // Of 9 particles every third goes: 3 die and 6 remain. The emitter is told of each death, the
    // statistics take the 6 survivors, and the frame counter takes all 9 that were looked at.
    EXPECT_EQ(nLive, 6);
    EXPECT_EQ(m_log, std::vector<std::string>(3, "died"));
    EXPECT_EQ(m_pRenderer->m_anStatParticles[0].load(), 6);
    EXPECT_EQ(m_pRenderer->m_nFrameCounter.load(), 9);
    // Built once per update: a second push builds nothing more.
    o->BuildVertices();
    EXPECT_EQ(m_pRenderer->m_anStatParticles[0].load(), 6);
}

TEST(ParticleSortTest, DepthOrderDrawsBackToFrontAfterTheRibbonsByAge)
{
    // depth, distance², order, index
    std::vector<ParticleSortKey> keys = {
        {1.0f, 0.0f, INT_MAX, 0}, {5.0f, 0.0f, INT_MAX, 1}, {3.0f, 0.0f, 20, 2},
        {9.0f, 0.0f, 10, 3},      {2.0f, 4.0f, 10, 4},      {2.0f, 1.0f, 10, 5},
    };
    // The sort works in a buffer supplied by the caller with room for as many keys; its contents
    // do not matter, so both sorts share it.
    std::vector<ParticleSortKey> scratch(keys.size());
    std::vector<ParticleSortKey> depth = keys;
    GX::SortParticleKeys(depth.data(), depth.size(), scratch.data(), true);
    std::vector<int32_t> order;
    for (const ParticleSortKey& k : depth)
        order.push_back(k.index);
    // Ribbon particles first: age 10 by distance from the emitter, then age 20; then the others
    // from the far depth 5 to the near depth 1.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 5, 4, 2, 1, 0}));

    std::vector<ParticleSortKey> ribbon = keys;
    GX::SortParticleKeys(ribbon.data(), ribbon.size(), scratch.data(), false);
    order.clear();
    for (const ParticleSortKey& k : ribbon)
        order.push_back(k.index);
    // In ribbon order depth plays no part. Keys 0 and 1 tie on order and distance and so keep
    // their input order, the reverse of their places in the depth sort.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 5, 4, 2, 0, 1}));
}

TEST(ParticleSortTest, TheMergeSortOrdersAsStdStableSort)
{
    // Sizes around the insertion runs and merges; few distinct keys, so equal ones abound.
    for (const size_t n : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(37), size_t(200)}) {
        for (const bool bDepth : {true, false}) {
            std::vector<ParticleSortKey> keys;
            // A fixed start value gives the same keys on each run. The unsigned arithmetic wraps
            // at 2^32 by definition, and the shifts take separate parts of the number for the
            // separate fields.
            uint32_t s = 99;
            for (size_t i = 0; i < n; ++i) {
                s = s * 1664525u + 1013904223u;
                // The top four bits are below 4 in 4 of 16 cases, so about a quarter of the keys
                // belong to ribbons.
                const bool bRibbon = (s >> 28) < 4;
                keys.push_back({float((s >> 8) % 5), float((s >> 16) % 3), bRibbon ? int32_t((s >> 20) % 4) : INT_MAX,
                                int32_t(i)});
            }
            std::vector<ParticleSortKey> expected = keys, scratch(n);
            std::stable_sort(expected.begin(), expected.end(), bDepth ? GX::ParticleDepthBefore : GX::ParticleRibbonBefore);
            GX::SortParticleKeys(keys.data(), n, scratch.data(), bDepth);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(keys[i].index, expected[i].index) << n << (bDepth ? " depth" : " ribbon") << " at " << i;
        }
    }
}

}  // namespace
