// The particle render object: its private copy of a system, the fixed-step simulation, the particle boxes and bounds, the two particle sort orders and the render ops that draw its groups.
#pragma once

#include "Gx/Particles/gxParticle.h"
#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Render/gxRenderOp.h"

#include "Orb/World/RenderObj.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crVecMath.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace GX {

namespace Particles {
struct EmitterRenderSettings;
}

// One particle's place in the renderer's shared sort buffer.
struct ParticleSortKey {
    float depth;      // along the frame's view vector
    float distance2;  // squared distance from its emitter's origin
    int32_t order;    // age for ribbon particles, INT32_MAX for the others
    int32_t index;    // of the record
};
static_assert(sizeof(ParticleSortKey) == 16);

// Depth order: other particles back to front along the view vector, ribbon particles ahead of
// them by age, then by distance from their emitter. Ribbon order: the other particles keep their
// record order instead.
bool ParticleDepthBefore(const ParticleSortKey& a, const ParticleSortKey& b);
bool ParticleRibbonBefore(const ParticleSortKey& a, const ParticleSortKey& b);
// A stable merge sort of n keys under one of the orders; pScratch holds n keys.
void SortParticleKeys(ParticleSortKey* pKeys, size_t n, ParticleSortKey* pScratch, bool bDepthOrder);

// Serialises sorting and vertex building of every particle render object: they share the
// renderer's sort buffer, staging vertices and used-quad count.
std::mutex& ParticleVertexBuildLock();

class ParRenderObj : public RenderObj, public ParticleSystemDef {
public:
    // Draws one render group: variant 0 camera-facing quads and ribbons, variant 1 quads oriented
    // by the particle's facing normal.
    class ParRenderOp : public IRenderOp {
    public:
        ParRenderOp() = default;
        ~ParRenderOp() override = default;

        // The textures, blend factors, state word and shader key of group g from its emitters'
        // render settings.
        void Init(ParRenderObj* pObject, int32_t nGroup, int32_t nVariant);
        // The decode matrix and the particle parameters through the shader's particle binder, then
        // blend, depth and sampler state.
        void BindObject(Shader* pShader, float fFade) override;
        void GetDrawDesc(DrawDesc& out) override;
        // Only the forward pass draws particles; off the render thread a shader still being
        // compiled is asked again there.
        void SelectShader(int32_t nPass) override;
        void SetFlags(uint32_t uOrder, bool /*bForce*/) override { m_uOrder = uOrder; }
        void EnsureShader();
        // The blend mode for modes 2 and 8, else 1.
        uint32_t GetMaterialKey() const override;
        void GetDebugName(char* pOut, size_t uSize) override;
        // Writes the op's particles into the renderer's staging vertices for the prepare slot;
        // pKeys (n of them) gives the drawing order, null the record order.
        void BuildVertices(const TAV::Matrix44& objectMatrix, const ParticleSortKey* pKeys, int32_t nKeys);

        ParRenderObj* m_pObject = nullptr;
        int32_t m_anFirstQuad[2] = {-1, -1};
        float m_afBoxCentre[2][3] = {};
        float m_afBoxHalf[2][3] = {};
        int32_t m_anQuads[2] = {0, 0};
        float m_afMaxSize[2] = {0.0f, 0.0f};  // by the renderer's size slot
        int32_t m_nGroup = 0;
        int32_t m_nVariant = 0;
        std::vector<int32_t> m_Textures;  // per behaviour: the group's diffuse texture, else -1
        int32_t m_nDiffuse = -1;
        int32_t m_nNormalMap = -1;
        int32_t m_nSourceBlend = 6;
        int32_t m_nDestBlend = 7;
        float m_fDepthOffset = 0.0f;
        int32_t m_nAlphaRef = 10;
        float m_afConstDir[3] = {0.0f, 0.0f, 0.0f};
        float m_fSoftness = 0.25f;
        const Particles::EmitterRenderSettings* m_pSettings = nullptr;
        uint32_t m_uOpFlags = 0;
        TAV::StrID m_shaderKey;
        uint32_t m_uRenderState = 0;
        std::atomic<bool> m_bRequested{false};  // a selection waits for the render thread
    };

    // Op-flag bits beyond the settings' render flags.
    static constexpr uint32_t kOpFaceNormal = 0x80;
    static constexpr uint32_t kOpSoft = 0x100;
    static constexpr uint32_t kOpNormalMap = 0x200;
    static constexpr uint32_t kOpSpecular = 0x400;

    // The render object of a particle object (class flag 0x2000) whose system is defined; null
    // otherwise.
    static ParRenderObj* Create(ORB::GameObject* pOwner);
    ParRenderObj(ORB::GameObject* pOwner, const ParticleSystemDef& def);
    ~ParRenderObj() override;
    ParRenderObj(const ParRenderObj&) = delete;
    ParRenderObj& operator=(const ParRenderObj&) = delete;

    // The ops (two per render group), the sort flags and the behaviour lists; once, by the
    // constructor.
    virtual void Rebuild();
    // Placement, dynamic parameters, simulation to nTime (ms on the owner's clock) and bounds;
    // bit 0 of uFlags marks the first update. Always false: a particle object is never remade.
    bool Update(int64_t nTime, uint32_t uFlags) override;
    // Builds the vertices (once per update) and pushes every op that has some; false with
    // "gx.RenderParticles" 0 or without ops.
    bool PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade) override;
    // Object space: centre and radius; minimum then maximum corner.
    bool GetBoundingSphere(float out[4]) const;
    bool GetBoundingBox(float out[6]) const;
    int32_t GetKind() const override { return kRenderObjParticles; }
    int32_t GetParticleSystemCount() const override { return 1; }
    // Emission stops; live particles finish their lifetimes.
    void StopEmitting() override { m_flags &= ~kParEmitting; }

    // Simulation to nTime ms: fixed steps from the last simulated tick, with the catch-up limit.
    void Simulate(int64_t nTime, uint32_t uFlags);
    void BeginUpdate();
    // One step's parts; each answers the bins it touched.
    uint32_t Integrate(int32_t nTick, float fSeconds);
    uint32_t Emit(int32_t nTick);
    void UpdateRuns(int32_t nTick, const std::vector<Particles::Behavior*>& list, uint32_t uMask);
    // Thinning against the budget, sorting and the ops' vertices; once per update.
    void BuildVertices();
    // The object's frame-slot matrix (its scale only when particles scale with the object).
    TAV::Matrix44 GetObjectMatrix(int32_t nSlot) const;
    float GetObjectScale(int32_t nSlot) const;

    std::vector<Particles::Behavior*> m_emitters;
    std::vector<Particles::Behavior*> m_birthBehaviors;
    std::vector<Particles::Behavior*> m_stepBehaviors;
    std::vector<Particles::Behavior*> m_lastStepBehaviors;
    int32_t m_liveCount = 0;
    float m_bsphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_bbox[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<Particle> m_particles;
    int32_t m_startTime = 0;
    int32_t m_lastStep = 0;
    float m_sortVector[4];
    float m_localBox[6] = {};
    float m_worldBox[6] = {};
    float m_localRadius = 0.0f;
    float m_worldRadius = 0.0f;
    std::unique_ptr<ParRenderOp[]> m_ops;
    int32_t m_nSteps = 0;  // simulation steps run so far, for diagnostics
    int32_t m_updateSteps = 0;  // steps the update in progress runs (known before BeginUpdate)

private:
    void RunStep(int32_t nTick, const std::vector<Particles::Behavior*>& list);
    void ComputeParticleBoxes();
    void ComputeBounds();
};

}  // namespace GX
