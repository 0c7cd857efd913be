// A render object around one recording emitter and one behaviour under test, and particle records of chosen ages for driving that behaviour's passes.
#pragma once

#include "ParticleObjectFixture.h"

#include "Gx/Particles/gxParScript.h"

#include <memory>

namespace TEST {

class ParticleLooksFixture : public ParticleObjectFixture {
protected:
    void SetUp() override
    {
        ParticleObjectFixture::SetUp();
        GX::Particles::SeedRandom(5);
    }
    // Emitter 0 (bins 1, origin at 0) and the behaviour as 1, configured as the loader does, in a
    // system of 30 steps a second; the render object's clone of it is m_pBehavior.
    template <class T>
    T* Build(T* pBehavior, uint32_t uBins = 1)
    {
        SetTiming(m_def, 30);
        m_pEmitter = AddEmitter(m_def);
        pBehavior->m_bins = uBins;
        m_def.AddBehavior(pBehavior);
        pBehavior->Initialize();
        m_pObject = Make(m_def);
        auto* pClone = dynamic_cast<T*>(m_pObject->m_behaviors.at(1).get());
        m_pBehavior = pClone;
        return pClone;
    }
    // A live particle of emitter 0 that every behaviour selects.
    static GX::Particle Fresh(int32_t nAge, int32_t nLife, int32_t nSeed = 0)
    {
        GX::Particle p{};
        p.bins = 1;
        p.behaviorMask = ~0u;
        p.age = nAge;
        p.lifeTime = nLife;
        p.seed = nSeed;
        p.sizeX = p.sizeY = 1.0f;
        p.color = 0x80FFFFFFu;
        p.facing = {0.0f, 0.0f, 1.0f};
        return p;
    }
    // The texture atlas of the render object's emitter.
    void SetAtlas(int32_t nColumns, int32_t nRows)
    {
        auto* pEmitter = dynamic_cast<RecordingBehavior*>(m_pObject->m_behaviors.at(0).get());
        pEmitter->m_settings.m_frameColumns = nColumns;
        pEmitter->m_settings.m_frameRows = nRows;
    }
    void Birth(GX::Particle& p) { m_pBehavior->BirthRun(&p, 1, 0, m_pObject.get()); }
    void Update(GX::Particle& p) { m_pBehavior->UpdateRun(&p, 1, 0, m_pObject.get()); }

    GX::ParticleSystemDef m_def;
    RecordingBehavior* m_pEmitter = nullptr;
    std::unique_ptr<GX::ParRenderObj> m_pObject;
    GX::Particles::Behavior* m_pBehavior = nullptr;
};

}  // namespace TEST
