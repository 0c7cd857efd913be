// The defaults of the render engine's links to the renderers above it and the one record that holds them.
#include "Gx/Render/gxRendererServices.h"

#include <algorithm>

#include "Gx/Video/gxVideoPlayer.h"

namespace GX {

// Supplies the behaviour a renderer interface has when no renderer is installed, and keeps the
// record through which the engine reaches whichever object is installed. Most defaults do nothing
// or answer null, -1, false or 0, so the engine can call a slot without testing it, though it must
// still test what comes back. Two do real work: the particle thinning and the interface layer's
// Record. Each setter swaps null for the interface's default object, and Has and Reset build on
// that. GetRendererServices hands out the one shared record, which does no locking of its own.
void ISkyRenderer::CreateSky() {}
void ISkyRenderer::DestroySky() {}
ISky* ISkyRenderer::GetSky()
{
    // Callers have to test for null here, as an installed slot is no promise of a sky.
    return nullptr;
}
void ISkyRenderer::UpdateSky() {}
void ISkyRenderer::RenderSky(const FrameConstants&) {}
void ISkyRenderer::InitBillboards() {}
void ISkyRenderer::ReleaseBillboards() {}
void ISkyRenderer::UpdateBillboards() {}
void ISkyRenderer::RenderBillboards(TSceneDescr&, int32_t) {}
bool ISkyRenderer::HasBillboardsInPatches(const TSceneDescr&)
{
    return false;
}

RenderObj* ILightingRenderer::CreateLightRenderObj(ORB::GameObject*)
{
    // Null tells the render-object factory that no object was made for this light.
    return nullptr;
}
void ILightingRenderer::Boot() {}
void ILightingRenderer::Shutdown() {}
void ILightingRenderer::RealmChanged() {}
void ILightingRenderer::BeginShadowFrameBuild(int32_t) {}
void ILightingRenderer::BuildCascadeScenes(TFrameDescr&) {}
void ILightingRenderer::CollectLightShadowViews(TFrameDescr&) {}
void ILightingRenderer::UpdateDeferredTargets() {}
void ILightingRenderer::UpdateShadowMapTargets(int32_t) {}
void ILightingRenderer::ResetShaderCaches() {}
int32_t ILightingRenderer::GetEngineTexture(EngineTexture)
{
    // The answer is -1 whichever texture is asked for, so no lighting texture can be bound from
    // here.
    return -1;
}

void IPostProcessRenderer::Boot() {}
void IPostProcessRenderer::Shutdown() {}
void IPostProcessRenderer::PrepareFrame() {}
void IPostProcessRenderer::UpdateColorLUT(const float*) {}
int32_t IPostProcessRenderer::GetAmbientOcclusionTarget()
{
    return -1;
}
void IPostProcessRenderer::RenderFirstPhase() {}
int32_t IPostProcessRenderer::GetRainBumpTarget()
{
    // With -1 the rain lights are not drawn.
    return -1;
}
void IPostProcessRenderer::CheckRebuildVariables(lua_State*) {}

void IDebugAidRenderer::FillScreenRect(const TAV::Box&, uint32_t) {}
void IDebugAidRenderer::FrameScreenRect(const TAV::Box&, uint32_t) {}
void IDebugAidRenderer::DrawSphere(const TAV::Spheref&, uint32_t, int32_t) {}
void IDebugAidRenderer::DrawCircle(const TAV::Vec3f&, float, uint32_t) {}
void IDebugAidRenderer::DrawShapes(const TFrameDescr&) {}
void IDebugAidRenderer::DrawGraphs() {}
void IDebugAidRenderer::DrawCounters() {}
void IDebugAidRenderer::ClearGraphs() {}
void IDebugAidRenderer::DeleteGraphs() {}
void IDebugAidRenderer::ReleaseCounters() {}

RenderObj* IParticleRenderer::CreateRenderObj(ORB::GameObject*)
{
    return nullptr;
}
void IParticleRenderer::CreateRenderer() {}
void IParticleRenderer::DestroyRenderer() {}
// Needs no renderer state: the divisor comes from the two arguments alone, and at or below the
// limit it is 0, for no thinning.
int32_t IParticleRenderer::BeginFrame(int32_t nViewParticles, int32_t nLimit)
{
    const int32_t n = nViewParticles;
    // With a limit of 1000, 1200 particles give 1200 / 200 = 6. The further over the limit, the
    // smaller the divisor: 3000 give 3000 / 2000 = 1 in whole numbers, which is raised to 2, the
    // lowest divisor used once the limit is passed.
    return (n > nLimit && n - nLimit > 0) ? std::max(n / (n - nLimit), 2) : 0;
}

RenderObj* IRoadRenderer::CreateRoadRenderObj(ORB::GameObject*)
{
    return nullptr;
}
RenderObj* IRoadRenderer::CreateTrailRenderObj(ORB::GameObject*)
{
    return nullptr;
}
void IRoadRenderer::Init() {}
void IRoadRenderer::Shutdown() {}

void IInterfaceLayerRenderer::Init() {}
void IInterfaceLayerRenderer::Shutdown() {}
void IInterfaceLayerRenderer::ResetClip() {}
void IInterfaceLayerRenderer::DrawLightStatsText(const char*, const TAV::Vec3f&) {}
// Without the layer the video player's pending purge is still served.
void IInterfaceLayerRenderer::Record()
{
    ServeVideoPurge();
}

void IGrassRenderer::RenderDeferred(TSceneDescr&) {}
void IGrassRenderer::ReleaseForRealmChange() {}
void IGrassRenderer::ReleaseBuffers() {}

bool IMinimapRenderer::TakeDirtyBox(TAV::Box&)
{
    // The box is left as the caller passed it, so it may be read only after a true answer.
    return false;
}
void IMinimapRenderer::CollectObjects(const TAV::Box&) {}
void IMinimapRenderer::SetView(const TAV::Box&, const TAV::Box&, int32_t, float) {}
void IMinimapRenderer::DrawTerrain() {}
void IMinimapRenderer::Draw() {}

void IGrassStorage::PackUnpack(const TAV::Box&, int32_t) {}
const char* IGrassStorage::SaveFile(const char*)
{
    // Null means success, so a caller sees a save that went well although no file was written.
    return nullptr;
}
const char* IGrassStorage::LoadFile(const char*)
{
    // Success again, with no grass read.
    return nullptr;
}

bool ISelectionEditor::IsEditing()
{
    return false;
}
uint16_t ISelectionEditor::GetGroupCollection(std::vector<uint16_t>&)
{
    // 0 means no filter, and the caller's vector is left as it was, not cleared.
    return 0;
}

void ICursorPicking::UpdateCursor(ORB::ViewsLayout&, const View&) {}
void ICursorPicking::RealmChanged() {}

ITerrainFrame* ITerrainRenderer::CreateFrame(ORB::Terrain*, ORB::IMap*)
{
    // A realm without a terrain scene is a normal case, so whoever asks for the frame must accept
    // null.
    return nullptr;
}
void ITerrainRenderer::RenderShadowDepth(TSceneDescr&, int32_t) {}

void IUnitLog::Release(ORB::GameObject*) {}

int32_t IWaterMaps::GetWaveMap(int32_t, bool)
{
    return -1;
}
int32_t IWaterMaps::GetSky()
{
    return -1;
}
int32_t IWaterMaps::GetCurrent()
{
    return -1;
}

// Comparing pointers is enough, because there is one default object per interface and the setters
// never store null. An installed object counts even if it overrides nothing.
bool RendererServices::Has(RendererSlot eSlot) const
{
    switch (eSlot) {
    case RendererSlot::Sky: return m_pSky != Default<ISkyRenderer>();
    case RendererSlot::Lighting: return m_pLighting != Default<ILightingRenderer>();
    case RendererSlot::PostProcess: return m_pPostProcess != Default<IPostProcessRenderer>();
    case RendererSlot::DebugAids: return m_pDebugAids != Default<IDebugAidRenderer>();
    case RendererSlot::Particles: return m_pParticles != Default<IParticleRenderer>();
    case RendererSlot::Roads: return m_pRoads != Default<IRoadRenderer>();
    case RendererSlot::InterfaceLayer: return m_pInterfaceLayer != Default<IInterfaceLayerRenderer>();
    case RendererSlot::Grass: return m_pGrass != Default<IGrassRenderer>();
    case RendererSlot::Minimap: return m_pMinimap != Default<IMinimapRenderer>();
    case RendererSlot::GrassStorage: return m_pGrassStorage != Default<IGrassStorage>();
    case RendererSlot::SelectionEditor: return m_pSelectionEditor != Default<ISelectionEditor>();
    case RendererSlot::CursorPicking: return m_pCursorPicking != Default<ICursorPicking>();
    case RendererSlot::Terrain: return m_pTerrain != Default<ITerrainRenderer>();
    case RendererSlot::UnitLog: return m_pUnitLog != Default<IUnitLog>();
    case RendererSlot::ObjectCollection: return m_pObjectCollection != Default<IObjectCollection>();
    case RendererSlot::WaterMaps: return m_pWaterMaps != Default<IWaterMaps>();
    // Count is the number of slots and not a slot itself, so it falls out of the switch to false.
    case RendererSlot::Count: break;
    }
    return false;
}

// The names are string literals, so callers may keep the pointer and must not free it. A new slot
// needs its case both here and in Has.
const char* RendererServices::GetSlotName(RendererSlot eSlot)
{
    switch (eSlot) {
    case RendererSlot::Sky: return "sky";
    case RendererSlot::Lighting: return "lighting";
    case RendererSlot::PostProcess: return "post-processing";
    case RendererSlot::DebugAids: return "debug aids";
    case RendererSlot::Particles: return "particle renderer";
    case RendererSlot::Roads: return "road renderer";
    case RendererSlot::InterfaceLayer: return "interface layer";
    case RendererSlot::Grass: return "grass";
    case RendererSlot::Minimap: return "minimap";
    case RendererSlot::GrassStorage: return "grass storage";
    case RendererSlot::SelectionEditor: return "selection editor";
    case RendererSlot::CursorPicking: return "cursor picking";
    case RendererSlot::Terrain: return "terrain scene";
    case RendererSlot::UnitLog: return "unit log";
    case RendererSlot::ObjectCollection: return "object collection";
    case RendererSlot::WaterMaps: return "water maps";
    case RendererSlot::Count: break;
    }
    return "";
}

// Goes through the setters, so each slot ends on its default object and Has answers false for all
// of them. The renderers themselves are not destroyed, as the record does not own them. A slot
// added to the record needs its line here, or it would keep pointing at its renderer after a
// reset.
void RendererServices::Reset()
{
    SetSky(nullptr);
    SetLighting(nullptr);
    SetPostProcess(nullptr);
    SetDebugAids(nullptr);
    SetParticles(nullptr);
    SetRoads(nullptr);
    SetInterfaceLayer(nullptr);
    SetGrass(nullptr);
    SetMinimap(nullptr);
    SetGrassStorage(nullptr);
    SetSelectionEditor(nullptr);
    SetCursorPicking(nullptr);
    SetTerrain(nullptr);
    SetUnitLog(nullptr);
    SetObjectCollection(nullptr);
    SetWaterMaps(nullptr);
}

RendererServices& GetRendererServices()
{
    // Made on first use, so a static object of another unit may already reach it.
    static RendererServices s_services;
    // The record's member initialisers create the default objects, so every slot is filled before
    // the first caller gets the reference.
    return s_services;
}

}  // namespace GX
