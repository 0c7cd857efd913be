// Particle systems built in code for render-object tests: a recording behaviour that emits and logs its steps, a system around it and a renderer without a device.
#pragma once

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParBehavior.h"
#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TEST {

// Logs "<tag><tick>" for every run it takes part in and "died" for each death; as an emitter it
// emits what m_fnCount asks at a tick, each particle set up by m_fnInit.
class RecordingBehavior final : public GX::Particles::Behavior {
public:
    using Log = std::vector<std::string>;
    RecordingBehavior(uint32_t uKind, char cTag, Log* pLog) : Behavior(uKind), m_cTag(cTag), m_pLog(pLog)
    {
        m_bins = 1;
    }
    Behavior* Clone() const override
    {
        auto* p = new RecordingBehavior(m_kind, m_cTag, m_pLog);
        p->CopyFrom(*this);
        return p;
    }
    void CopyFrom(const Behavior& source) override
    {
        CopyBase(source);
        if (const auto* p = dynamic_cast<const RecordingBehavior*>(&source)) {
            m_cTag = p->m_cTag;
            m_pLog = p->m_pLog;
            m_settings = p->m_settings;
            m_fnCount = p->m_fnCount;
            m_fnInit = p->m_fnInit;
            m_origin = p->m_origin;
        }
    }
    int32_t GetEmitCount(int32_t nTime) override { return m_fnCount ? m_fnCount(nTime) : 0; }
    void EmitParticle(GX::Particle& p, int32_t nTime, float fIndex) override
    {
        p = GX::Particle{};
        p.bins = m_bins;
        p.birthTime = nTime;
        p.lifeTime = INT32_MAX;
        p.emitter = uint8_t(m_index);
        p.group = uint8_t(m_renderGroup);
        p.sizeX = p.sizeY = 1.0f;
        p.color = 0xFFFFFFFFu;
        if (m_fnInit)
            m_fnInit(p, int32_t(fIndex));
    }
    void OnParticleDied() override
    {
        if (m_pLog)
            m_pLog->push_back("died");
    }
    void UpdateRun(GX::Particle*, int32_t, int32_t nTime, GX::ParRenderObj*) override
    {
        if (m_pLog)
            m_pLog->push_back(m_cTag + std::to_string(nTime));
    }
    const GX::Particles::EmitterRenderSettings* GetRenderSettings() const override
    {
        return IsEmitter() ? &m_settings : nullptr;
    }
    void GetEmitterPosition(TAV::Vec3f& vOut) const override { vOut = m_origin; }
    void GetLastEmitPosition(TAV::Vec3f& vOut) const override { vOut = m_origin; }

    char m_cTag;
    Log* m_pLog;
    GX::Particles::EmitterRenderSettings m_settings;
    std::function<int32_t(int32_t)> m_fnCount;
    std::function<void(GX::Particle&, int32_t)> m_fnInit;
    TAV::Vec3f m_origin{0.0f, 0.0f, 0.0f};
};

// A system of speed_up 1000 at nFps with one emitting recorder in render group 0, and a renderer
// whose memory parts serve the vertex builds.
class ParticleObjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_nOldMax = GX::g_nMaxParticles.m_nValue;
        // Without a device unless a test installs one.
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = nullptr;
        GX::g_RenderFrame.m_nPrepareSlot = 0;
        GX::g_RenderFrame.m_nDrawSlot = 1;
    }
    void TearDown() override
    {
        m_pRenderer.reset();
        GX::g_nMaxParticles.m_nValue = m_nOldMax;
        GX::g_pRenderDevice = m_pOldDevice;
    }
    void MakeRenderer(int32_t nCapacity = 6000)
    {
        GX::g_nMaxParticles.m_nValue = nCapacity;
        m_pRenderer = std::make_unique<GX::ParRenderer>();
    }
    RecordingBehavior* AddEmitter(GX::ParticleSystemDef& def, char cTag = 'e')
    {
        auto* p = new RecordingBehavior(GX::Particles::kKindEmitter, cTag, &m_log);
        p->SetRenderGroup(0);
        def.AddBehavior(p);
        def.m_groupCount = std::max(def.m_groupCount, 1);
        return p;
    }
    static void SetTiming(GX::ParticleSystemDef& def, int32_t nFps, int32_t nPresim = 0)
    {
        def.m_speedUp = 1000;
        def.m_simulFps = nFps;
        def.m_stepSeconds = 1.0f / float(nFps);
        def.m_presimTime = nPresim;
    }
    // The render object of def, without an owner: its clock is the time it is given.
    std::unique_ptr<GX::ParRenderObj> Make(const GX::ParticleSystemDef& def)
    {
        return std::make_unique<GX::ParRenderObj>(nullptr, def);
    }
    // What an update leaves for the vertex build: the frame's view vector.
    static void MarkUpdated(GX::ParRenderObj& o, float x = 0.0f, float y = 1.0f, float z = 0.0f)
    {
        o.m_sortVector[0] = x;
        o.m_sortVector[1] = y;
        o.m_sortVector[2] = z;
    }

    RecordingBehavior::Log m_log;
    std::unique_ptr<GX::ParRenderer> m_pRenderer;
    int32_t m_nOldMax = 6000;
    GX::RenderDevice* m_pOldDevice = nullptr;
};

}  // namespace TEST
