// Behaviours loaded from a one-system script and stepped by hand: a render object that only supplies the step's seconds, and selected particles.
#pragma once

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Particles/gxParBehavior.h"
#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParticleSystemDef.h"
#include "ParticleScriptFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace TEST {

class ParticleMotionFixture : public ParticleScriptFixture {
protected:
    void SetUp() override
    {
        ParticleScriptFixture::SetUp();
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = nullptr;
        GX::Particles::SeedRandom(20261215);
    }
    void TearDown() override
    {
        GX::ClearParticleSystemDefs();
        GX::g_pRenderDevice = m_pOldDevice;
        ParticleScriptFixture::TearDown();
    }
    // The only behaviour of system "fx" (10 steps a second) read from a Lua table's fields, e.g.
    // "class = 'ParticleBehaviorFriction', bins = 'A', friction = 900"; null when it did not load
    // or is of another class.
    template <class T>
    T* Load(const std::string& sFields)
    {
        Run("systems = {{name = 'fx', top = {simul_fps = 10, speed_up = 1000}, behaviors = {{" + sFields + "}}}}");
        GX::ReloadParticleSystems(nullptr);
        GX::ParticleSystemDef* p = GX::FindParticleSystemDef(TAV::StrID("fx"));
        if (!p || p->m_behaviors.empty())
            return nullptr;
        return dynamic_cast<T*>(p->m_behaviors[0].get());
    }
    // A render object whose system steps fSeconds at a time (it has no behaviours of its own).
    static std::unique_ptr<GX::ParRenderObj> StepObject(float fSeconds)
    {
        GX::ParticleSystemDef def;
        def.m_stepSeconds = fSeconds;
        return std::make_unique<GX::ParRenderObj>(nullptr, def);
    }
    // A live particle every behaviour of bins "A" selects.
    static GX::Particle Selected(TAV::Vec3f pos = {0.0f, 0.0f, 0.0f}, TAV::Vec3f vel = {0.0f, 0.0f, 0.0f})
    {
        GX::Particle p{};
        p.pos = pos;
        p.vel = vel;
        p.bins = 1;
        p.behaviorMask = ~0u;
        p.lifeTime = INT32_MAX;
        p.sizeX = p.sizeY = 1.0f;
        p.color = 0xFF808080u;
        return p;
    }

    GX::RenderDevice* m_pOldDevice = nullptr;
};

}  // namespace TEST
