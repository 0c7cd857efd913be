// Tests of the particle services the world model asks: definition flags by name and the frame clocks.
#include "Gx/Particles/gxParticleServices.h"

#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "ParticleScriptFixture.h"
#include "support/DrawPassesScope.h"

#include <gtest/gtest.h>

namespace {

// The frame in build at game time 4000 ms and real time 9000 ms.
struct FrameClockHooks : GX::IShaderEngineHooks {
    // The two clocks give different values, so a mix-up between them would show.
    int32_t GetRenderTime() override { return 9000; }
    int32_t GetGameTime() override { return 4000; }
};

// Loads definitions from script tables and stands in for the engine's clocks, then asks through
// the services interface as an outside caller would.
class ParticleServicesTest : public TEST::ParticleScriptFixture {
protected:
    void SetUp() override
    {
        ParticleScriptFixture::SetUp();
        GX::SetShaderEngineHooks(&m_Hooks);
    }
    void TearDown() override
    {
        // The hooks point to a member of this fixture, so they are withdrawn before it is
        // destroyed. The definitions are global and are cleared as well.
        GX::SetShaderEngineHooks(nullptr);
        GX::ClearParticleSystemDefs();
        ParticleScriptFixture::TearDown();
    }
    FrameClockHooks m_Hooks;
};

TEST_F(ParticleServicesTest, FlagsOfLoadedSystemsAndFrameClocks)
{
    // The three systems cover a flag from the top table, one derived from an emitter with
    // time_stop = -1000, and a vanish given as the number 1, which does not count as a boolean and
    // sets nothing.
    Run(R"lua(systems = {
        {name = 'smoke', top = {vanish = true}, behaviors = {}},
        {name = 'torch', top = {game_time_animated = true},
         behaviors = {{class = 'ParticleEmitter', time_stop = -1000, parts_per_sec = 2, lifetime_min = 100,
                       lifetime_max = 200, texture = 'fire.dds'}}},
        {name = 'plain', top = {vanish = 1}, behaviors = {}},
    })lua");
    GX::ReloadParticleSystems(nullptr);
    ORB::IParticleServices& services = GX::GetParticleServices();
    const struct {
        const char* szName;
        bool bFound;
        uint32_t uFlags;
    } cases[] = {
        {"smoke", true, ORB::kParticlesVanishing},
        {"torch", true, ORB::kParticlesEternal | ORB::kParticlesGameTimeAnimated},
        {"plain", true, 0},
        {"fog", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // An arbitrary start value: a failed search must leave it as it was, while a successful
        // one must overwrite it.
        uint32_t uFlags = 0x5A;
        EXPECT_EQ(services.FindParticleSystem(TAV::StrID(c.szName), uFlags), c.bFound);
        // The emitting bit is the render object's business; the others are the definition's.
        if (c.bFound)
            EXPECT_EQ(uFlags & ~uint32_t(GX::kParEmitting), c.uFlags);
        else
            EXPECT_EQ(uFlags, 0x5Au);
    }
    // True selects game time and false real time.
    EXPECT_EQ(services.GetFrameTime(true), 4000);
    EXPECT_EQ(services.GetFrameTime(false), 9000);
}

}  // namespace

TEST(gxParticleServicesInstall, InstallingRegistersTheVertexUploadPass)
{
    const TEST::DrawPassesScope passes;
    // Installing replaces the global renderer services, so they are put back when the test ends;
    // the passes have a scope of their own.
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    GX::InstallParticleRenderer();
    EXPECT_EQ(passes.Names(), std::vector<std::string>{"particle vertices"});
}
