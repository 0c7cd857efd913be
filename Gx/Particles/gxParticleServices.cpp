// The particle-system definitions as the world model reaches them through its services record, and the particle renderer's hooks into the render engine.
#include "Gx/Particles/gxParticleServices.h"

#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Shader/gxShaderHooks.h"

namespace GX {

// Connects the particle code to its two users. The world model asks ParticleServices for a
// definition's flags and for the frame clocks, while the render engine creates, drives and
// destroys the particle renderer through the objects that InstallParticleRenderer hands over. The
// flags go out unconverted, so the world model's constants must have the same bits as the ones
// here.
static_assert(kParEternal == ORB::kParticlesEternal && kParVanishing == ORB::kParticlesVanishing &&
              kParGameTimeAnimated == ORB::kParticlesGameTimeAnimated);

bool ParticleServices::FindParticleSystem(TAV::StrID name, uint32_t& uFlags)
{
    // For an unknown name the result is false and uFlags keeps the caller's value.
    const ParticleSystemDef* pDef = FindParticleSystemDef(name);
    if (!pDef)
        return false;
    uFlags = pDef->m_flags;
    return true;
}

int32_t ParticleServices::GetFrameTime(bool bGameClock)
{
    IShaderEngineHooks& hooks = GetShaderEngineHooks();
    return bGameClock ? hooks.GetGameTime() : hooks.GetRenderTime();
}

ORB::IParticleServices& GetParticleServices()
{
    static ParticleServices s_services;
    return s_services;
}

namespace {

RenderObj* CreateParticleRenderObj(ORB::GameObject* pObject) { return ParRenderObj::Create(pObject); }

void CreateParticleRenderer()
{
    // The check keeps a second call from making another renderer. The pointer is not kept here;
    // the other hooks reach the renderer through GetParRenderer().
    if (!GetParRenderer())
        new ParRenderer();
}

// Deleting null does nothing, so shutting down without a renderer is allowed.
void DestroyParticleRenderer() { delete GetParRenderer(); }

int32_t ParticleBeginFrame() { return GetParRenderer() ? GetParRenderer()->BeginFrame() : 0; }

// The frame's particle vertices, uploaded before its scenes are drawn.
class ParticleVerticesPass : public IDrawPass {
public:
    const char* GetName() const override { return "particle vertices"; }
    BeginPhase GetBeginPhase() const override { return BeginPhase::Upload; }
    void BeginFrame(const DrawPassArgs&) override
    {
        // The pass stays registered whether or not a renderer exists, so each frame looks it up
        // again.
        if (ParRenderer* p = GetParRenderer())
            p->UploadVertices();
    }
};

// The particle renderer, as the render engine drives it.
class EngineParticleRenderer final : public IParticleRenderer {
public:
    RenderObj* CreateRenderObj(ORB::GameObject* pObject) override { return CreateParticleRenderObj(pObject); }
    void CreateRenderer() override { CreateParticleRenderer(); }
    void DestroyRenderer() override { DestroyParticleRenderer(); }
    int32_t BeginFrame(int32_t, int32_t) override { return ParticleBeginFrame(); }
};

}  // namespace

void InstallParticleRenderer()
{
    // Both objects are static because only their addresses are handed over; as plain locals they
    // would be gone when this function returns.
    static EngineParticleRenderer s_particles;
    GetRendererServices().SetParticles(&s_particles);
    static ParticleVerticesPass s_pass;
    GetDrawPasses().Register(&s_pass);
}

}  // namespace GX
