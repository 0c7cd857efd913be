// Tests of particle system definitions: loading from the scripts, the registry, render groups and copies.
#include "Gx/Particles/gxParticleSystemDef.h"

#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParticlesLua.h"
#include "support/LuaTestState.h"
#include "ParticleScriptFixture.h"

#include <gtest/gtest.h>

namespace {

using GX::Particles::Behavior;

// An emitter whose render settings come from three parameters; "no_settings" makes one without.
class SettingsEmitter final : public Behavior {
public:
    // Declares itself an emitter by kind, which lets it take part in render grouping without
    // emitting anything.
    SettingsEmitter() : Behavior(GX::Particles::kKindEmitter) {}
    Behavior* Clone() const override
    {
        auto* p = new SettingsEmitter();
        p->CopyFrom(*this);
        return p;
    }
    void CopyFrom(const Behavior& source) override
    {
        // The base part is copied from any behaviour, the settings only if the source is of this
        // type as well.
        CopyBase(source);
        if (auto* p = dynamic_cast<const SettingsEmitter*>(&source)) {
            m_settings = p->m_settings;
            m_bHasSettings = p->m_bHasSettings;
        }
    }
    void ReadParams(TAV::StrID s, int32_t i) override
    {
        Behavior::ReadParams(s, i);
        GX::Particles::ScriptReadInt(s, i, "blend", m_settings.m_blendMode);
        GX::Particles::ScriptReadFloat(s, i, "bloom", m_settings.m_bloomStrength);
        GX::Particles::ScriptReadInt(s, i, "geometry", m_settings.m_geometry);
        GX::Particles::ScriptReadName(s, i, "texture", m_settings.m_texture);
        // Starts as false, so an emitter that does not mention the parameter keeps its settings.
        bool bNone = false;
        GX::Particles::ScriptReadBool(s, i, "no_settings", bNone);
        m_bHasSettings = !bNone;
    }
    const GX::Particles::EmitterRenderSettings* GetRenderSettings() const override
    {
        // Null tells the loader that there is nothing to draw with; such an emitter is dropped
        // from the definition.
        return m_bHasSettings ? &m_settings : nullptr;
    }
    void Initialize() override { ++s_nInitialized; }

    GX::Particles::EmitterRenderSettings m_settings;
    bool m_bHasSettings = true;
    // Shared by all instances, so a test sets it to 0 before the reload it wants to count.
    static inline int s_nInitialized = 0;
};

// Registers the class under its script name during static initialisation, before any test runs.
const GX::Particles::BehaviorRegistration<SettingsEmitter> s_settingsEmitter("TestSettingsEmitter");

// Most tests write a table named systems in Lua, reload the registry from it and look at the
// resulting definitions. The script side logs its calls and the engine's reports are collected, so
// call order and error handling can be checked too.
class ParticleSystemDefTest : public TEST::ParticleScriptFixture {
protected:
    void TearDown() override
    {
        // The registry is global; without this a system would still be found by the next test.
        GX::ClearParticleSystemDefs();
        ParticleScriptFixture::TearDown();
    }
    GX::ParticleSystemDef* Find(const char* sz) { return GX::FindParticleSystemDef(TAV::StrID(sz)); }
};

TEST_F(ParticleSystemDefTest, TopLevelSettings)
{
    struct Case {
        const char* szTop;
        int32_t nSimulFps;
        int32_t nSpeedUp;
        float fStepSeconds;
        float fBias;
        uint32_t uFlags;
    };
    // The step in seconds is speed_up / simul_fps / 1000. For 1000 and 30 that is 1/30, for the
    // defaults 1 and 1 it is 0.001, and for 30 and 30, after raising speed_up from 10, it is 0.001
    // again. The bias is given in thousandths, so 500 becomes 0.5.
    const Case cases[] = {
        // Without speed_up a system runs one tick per simulated second.
        {"{}", 1, 1, 0.001f, 0.0f, GX::kParEmitting},
        {"{simul_fps = 30, speed_up = 1000}", 30, 1000, 1.0f / 30.0f, 0.0f, GX::kParEmitting},
        {"{distance_bias = 500, presim_time = 7}", 1, 1, 0.001f, 0.5f, GX::kParEmitting},
        // Only booleans set flags: the number 1 leaves "vanish" clear.
        {"{vanish = 1}", 1, 1, 0.001f, 0.0f, GX::kParEmitting},
        {"{vanish = true, game_time_animated = true, particles_scale_with_object = true}", 1, 1, 0.001f, 0.0f,
         GX::kParEmitting | GX::kParVanishing | GX::kParGameTimeAnimated | GX::kParScaleWithObject},
        // Rates that could never advance a step are raised: fps at least 1, speed_up at least fps.
        {"{simul_fps = 0, speed_up = 1000}", 1, 1000, 1.0f, 0.0f, GX::kParEmitting},
        {"{simul_fps = 30, speed_up = 10}", 30, 30, 0.001f, 0.0f, GX::kParEmitting},
        {"{simul_fps = -5}", 1, 1, 0.001f, 0.0f, GX::kParEmitting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szTop);
        // The same name is used in all cases, so a reload replaces the definition and the pointer
        // has to be looked up again.
        Run(std::string("systems = {{name = 'smoke', top = ") + c.szTop + ", behaviors = {}}}");
        GX::ReloadParticleSystems(nullptr);
        GX::ParticleSystemDef* p = Find("smoke");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_simulFps, c.nSimulFps);
        EXPECT_EQ(p->m_speedUp, c.nSpeedUp);
        EXPECT_FLOAT_EQ(p->m_stepSeconds, c.fStepSeconds);
        EXPECT_FLOAT_EQ(p->m_distanceBias, c.fBias);
        EXPECT_EQ(p->m_flags, c.uFlags);
    }
}

TEST_F(ParticleSystemDefTest, ClampedRatesAreReportedWithTheSystemName)
{
    Run("systems = {{name = 'stuck', top = {simul_fps = 0}, behaviors = {}}}");
    GX::ReloadParticleSystems(nullptr);
    // Stops here if nothing was reported, because the next line reads the first entry.
    ASSERT_FALSE(Reports().empty());
    EXPECT_NE(Reports()[0].find("stuck"), std::string::npos) << Reports()[0];
}

TEST_F(ParticleSystemDefTest, ReloadAllCallsInOrderAndNotifiesOnce)
{
    Run("systems = {{name = 'a', top = {}, behaviors = {}}, {name = 'b', top = {}, behaviors = {}}}");
    GX::ReloadParticleSystems(nullptr);
    // The expected reads of one system in their exact order, with %1 standing for its name. Adding
    // or moving a top level parameter in the loader means changing this text.
    const std::string sTop = "ReadTopLevelParam %1 simul_fps\nReadTopLevelParam %1 speed_up\n"
                             "ReadTopLevelParam %1 presim_time\nReadTopLevelParam %1 rand_start_time\n"
                             "ReadTopLevelParam %1 distance_bias\nReadTopLevelParam %1 game_time_animated\n"
                             "ReadTopLevelParam %1 particles_scale_with_object\nReadTopLevelParam %1 vanish\n"
                             "GetNumBehaviors %1\n";
    auto forSystem = [&](const char* sz) {
        std::string s = sTop;
        // Replaces until no %1 is left; it ends because the names put in do not contain the mark.
        for (size_t at; (at = s.find("%1")) != std::string::npos;)
            s.replace(at, 2, sz);
        return s;
    };
    // The count is asked once, each name is followed directly by that system's parameters, and
    // Cleanup comes once after the last system.
    EXPECT_EQ(TakeCalls(), "GetCount\nGetName 1\n" + forSystem("a") + "GetName 2\n" + forSystem("b") + "Cleanup\n");
    EXPECT_EQ(GX::GetParticleSystemDefCount(), 2u);
}

TEST_F(ParticleSystemDefTest, FailuresKeepWhatTheyCan)
{
    Run("systems = {{name = 'a', top = {}, behaviors = {}}, {name = 'b', top = {}, behaviors = {}}}");
    GX::ReloadParticleSystems(nullptr);
    ASSERT_EQ(GX::GetParticleSystemDefCount(), 2u);

    // Reloading one system replaces only its entry.
    GX::ParticleSystemDef* pA = Find("a");
    Run("systems[2].top.simul_fps = 20");
    // Throws away the log of the full reload, so the Cleanup found below belongs to the reload of
    // one system.
    TakeCalls();
    GX::ReloadParticleSystems("b");
    EXPECT_EQ(Find("a"), pA);
    ASSERT_NE(Find("b"), nullptr);
    EXPECT_EQ(Find("b")->m_simulFps, 20);
    EXPECT_NE(TakeCalls().find("Cleanup\n"), std::string::npos);

    // A failing behaviour count keeps the top level; a failing name skips only that system.
    Run("failing.GetNumBehaviors = true");
    GX::ReloadParticleSystems(nullptr);
    EXPECT_EQ(GX::GetParticleSystemDefCount(), 2u);
    GX::ParticleSystemDef top;
    // Answers false because the behaviours could not be counted, yet the top level values read
    // before that point stay in the definition.
    EXPECT_FALSE(GX::ReadParticleSystemDef(top, TAV::StrID("b")));
    EXPECT_EQ(top.m_simulFps, 20);
    // Assigning a new table also ends the earlier failure. Now the name fails for both systems, so
    // both are skipped and the full reload leaves nothing.
    Run("failing = {GetName = true}");
    GX::ReloadParticleSystems(nullptr);
    EXPECT_EQ(GX::GetParticleSystemDefCount(), 0u);

    // A failing count empties the registry.
    Run("failing = {}");
    GX::ReloadParticleSystems(nullptr);
    ASSERT_EQ(GX::GetParticleSystemDefCount(), 2u);
    Run("failing = {GetCount = true}");
    // Earlier failures left reports behind; clearing them makes the one counted below that of the
    // failing count.
    Reports().clear();
    GX::ReloadParticleSystems(nullptr);
    EXPECT_EQ(GX::GetParticleSystemDefCount(), 0u);
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Find("a"), nullptr);
    EXPECT_EQ(Find(""), nullptr);
    // After all these failures the Lua stack must be level again, or repeated reloads would let it
    // grow.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ParticleSystemDefTest, BehavioursAreNumberedOverTheKeptOnes)
{
    // Three of the five entries fall away: the unknown class, the emitter without settings and the
    // entry without a class. The two that remain were fourth and fifth in the script.
    Run(R"(systems = {{name = 's', top = {}, behaviors = {
        {class = 'NoSuchBehaviour', bins = 'A'},
        {class = 'TestSettingsEmitter', bins = 'A', no_settings = true},
        {bins = 'A'},
        {class = 'TestSettingsEmitter', bins = 'A', time_stop = -1},
        {class = 'TestSettingsEmitter', bins = 'B', time_stop = -1000},
    }}})");
    SettingsEmitter::s_nInitialized = 0;
    GX::ReloadParticleSystems(nullptr);
    GX::ParticleSystemDef* p = Find("s");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_behaviors.size(), 2u);
    // One call for each kept behaviour; the dropped ones are not initialised.
    EXPECT_EQ(SettingsEmitter::s_nInitialized, 2);
    EXPECT_EQ(p->m_behaviors[0]->m_index, 0);
    EXPECT_EQ(p->m_behaviors[1]->m_index, 1);
    // The index bit is 1 shifted by the index, so index 1 gives 2. Bins are bits by letter: A is
    // 1, B is 2 and C is 4.
    EXPECT_EQ(p->m_behaviors[1]->m_indexBit, 2u);
    EXPECT_EQ(p->m_behaviors[1]->m_bins, 2u);
    // The top table is empty, so this flag can only come from the behaviours.
    EXPECT_TRUE(p->m_flags & GX::kParEternal);
    // The unknown class is reported with the system's name.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("'s'"), std::string::npos);
    EXPECT_NE(Reports()[0].find("NoSuchBehaviour"), std::string::npos);
}

TEST_F(ParticleSystemDefTest, RenderGroups)
{
    struct Case {
        const char* szName;
        const char* szSecond;
        int32_t nGroups;
        int32_t nSecondGroup;
    };
    // Blend mode and texture decide whether two emitters can share a group. Bloom and geometry may
    // differ within one.
    const Case cases[] = {
        {"equal settings share", "{}", 1, 0},
        {"bloom differs", "{bloom = 7}", 1, 0},
        {"ribbon differs", "{geometry = 1}", 1, 0},
        {"blend mode differs", "{blend = 2}", 2, 1},
        {"texture differs", "{texture = 'spark'}", 2, 1},
        {"unused second still joins", "{bins = ''}", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The case's table is the second emitter. The script fills in the class, bins and texture
        // it leaves out, so that apart from the named difference it matches the first.
        Run(std::string("local second = ") + c.szSecond + R"(
            second.class = 'TestSettingsEmitter'; second.bins = second.bins or 'A'
            second.texture = second.texture or 'smoke'
            systems = {{name = 'g', top = {}, behaviors = {
                {class = 'TestSettingsEmitter', bins = 'A', texture = 'smoke'}, second}}})");
        GX::ReloadParticleSystems(nullptr);
        GX::ParticleSystemDef* p = Find("g");
        ASSERT_NE(p, nullptr);
        // Both must be there before groups are compared, since the second is read by index.
        ASSERT_EQ(p->m_behaviors.size(), 2u);
        EXPECT_EQ(p->m_groupCount, c.nGroups);
        EXPECT_EQ(p->GetRenderGroup(0), 0);
        EXPECT_EQ(p->GetRenderGroup(1), c.nSecondGroup);
    }
}

TEST_F(ParticleSystemDefTest, CopyKeepsUsedBehavioursRenumbered)
{
    Run(R"(systems = {{name = 'c', top = {simul_fps = 25, speed_up = 500}, behaviors = {
        {class = 'TestSettingsEmitter', bins = ''},
        {class = 'TestSettingsEmitter', bins = 'C', blend = 3},
    }}})");
    GX::ReloadParticleSystems(nullptr);
    GX::ParticleSystemDef copy;
    copy.CopyFrom(*Find("c"));
    EXPECT_EQ(copy.m_simulFps, 25);
    EXPECT_EQ(copy.m_speedUp, 500);
    // The source's first behaviour belongs to no bin and is left out of the copy. The other moves
    // from index 1 to 0, and its index and render group are given out anew instead of being
    // carried over.
    ASSERT_EQ(copy.m_behaviors.size(), 1u);
    EXPECT_EQ(copy.m_behaviors[0]->m_index, 0);
    EXPECT_EQ(copy.m_behaviors[0]->m_bins, 4u);
    EXPECT_EQ(copy.GetRenderGroup(0), 0);
    // The settings belong to the derived class, so they arrive only if Clone and CopyFrom of the
    // emitter pass them on.
    EXPECT_EQ(copy.m_behaviors[0]->GetRenderSettings()->m_blendMode, 3);
}

TEST_F(ParticleSystemDefTest, ScriptFunctionsReloadAndAsk)
{
    GX::LuaRegisterParticles(L);
    Run("systems = {{name = 'a', top = {}, behaviors = {}}, {name = 'b', top = {}, behaviors = {}}}");
    // The table exists in Lua already, but the question goes to the registry, which is still empty
    // before the reload.
    EXPECT_EQ(EvalToText(L, "IsParticleSystem('a')"), "false");
    EXPECT_EQ(EvalToText(L, "ParticlesReload()"), "");
    EXPECT_EQ(EvalToText(L, "IsParticleSystem('a'), IsParticleSystem('b'), IsParticleSystem('c')"), "true true false");
    Run("systems[3] = {name = 'c', top = {}, behaviors = {}}");
    TakeCalls();
    EXPECT_EQ(EvalToText(L, "ParticlesReload('c')"), "");
    EXPECT_EQ(EvalToText(L, "IsParticleSystem('c')"), "true");
    // A reload by name goes straight to that system and does not walk through the whole list.
    EXPECT_EQ(TakeCalls().find("GetCount"), std::string::npos);
    // Any other call reloads nothing, reports and answers nothing.
    for (const char* szCall : {"ParticlesReload('c', 'b')", "ParticlesReload(5)", "ParticlesReload({})"}) {
        SCOPED_TRACE(szCall);
        Reports().clear();
        // select with '#' counts the returned values, so 0 means that nothing came back, which a
        // plain nil would not satisfy.
        EXPECT_EQ(EvalToText(L, "select('#', " + std::string(szCall) + ")"), "0");
        // The arguments are checked before the script is asked for anything.
        EXPECT_EQ(TakeCalls(), "");
        EXPECT_EQ(Reports(), std::vector<std::string>{"GX::l_ParReload: "});
    }
    // A name that is not a text is reported and answers false.
    Reports().clear();
    // Unlike the reload, this function still returns a value on a bad argument, so a script can
    // use the answer in a condition.
    EXPECT_EQ(EvalToText(L, "IsParticleSystem({})"), "false");
    EXPECT_EQ(Reports(), std::vector<std::string>{"GX::l_IsParticleSystem: "});
}

}  // namespace
