// The defaults of the engine's forward links and the one record that holds them.
#include "Orb/World/EngineServices.h"

#include "Orb/World/ObjectSounds.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SessionRealm.h"
#include "Orb/World/ShellServices.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crVecMath.h"

#include <mutex>
#include <type_traits>

namespace ORB {

// Gives the engine's subsystem links harmless answers until real services are installed, so
// callers can use a slot without a null test. The base methods here are those answers, and one
// static object of each default type backs its slot. Setters put in a service or, for null, the
// default again; the Has methods tell the two apart by address. GetEngineServices builds the
// single record on first use and resets it before handing it out, and the free functions at the
// end are other ways into that same record.
GX::IRoadSystem* IRoadServices::CreateRoadSystem(Realm*)
{
    return nullptr;
}
void IRoadServices::DestroyRoadSystem(GX::IRoadSystem*) {}
void IRoadServices::ConstructRoad(GameObject*) {}
void IRoadServices::DestroyRoad(GameObject*) {}
const char* IRoadServices::PersistRoad(TAV::IPersistStream*, GameObject*, ComponentRoad&)
{
    return TAV::FormatError(TAV::g_szErrFailed, "a road block cannot be persisted without the road system");
}
bool IRoadServices::HasSurfaces(GX::IRoadSystem*, GameObject*, uint32_t)
{
    return false;
}
uint32_t IRoadServices::GetSurfacesBBox(GX::IRoadSystem*, GameObject*, TAV::Box& box, uint32_t)
{
    // The box is written even though nothing is found, so the caller reads a defined empty box
    // along with the kind mask 0.
    box = Realm::EmptyBox();
    return 0;
}
void IRoadServices::GetSurfaces(GX::IRoadSystem*, GameObject*, int, SurfaceList&) {}
bool IRoadServices::HaveSurfaces(GX::IRoadSystem*, uint32_t)
{
    return false;
}
void IRoadServices::RebuildFromMap(Realm*) {}

void IWorldRenderer::ForgetObject(GameObject*) {}
void IWorldRenderer::DropPending() {}
void IWorldRenderer::PackUnpackGrass(const TAV::Box&, bool) {}
// Null means success in this error convention, so an asynchronous save or load without a renderer
// finishes with no error text.
const char* IWorldRenderer::SaveGrass(const char*) { return nullptr; }
const char* IWorldRenderer::LoadGrass(const char*) { return nullptr; }
void IWorldRenderer::GetBackBufferSize(int32_t& nWidth, int32_t& nHeight)
{
    // 1 rather than 0 keeps a ratio of the two sizes defined: 1 / 1 = 1.
    nWidth = nHeight = 1;
}
void IWorldRenderer::GetMainTargetSize(int32_t& nWidth, int32_t& nHeight)
{
    nWidth = nHeight = 1;
}
void IWorldRenderer::SetViewport(const TAV::Box&, GX::View&) {}
float IWorldRenderer::GetSurfaceOffset(const TAV::Point&) { return 0.0f; }

GX::ISky* ISceneRenderer::GetSky()
{
    return nullptr;
}
void ISceneRenderer::SetSkyCubemap(const char*) {}
void ISceneRenderer::SetProjectionOffset(float, float) {}
bool ISceneRenderer::FindMaterial(TAV::StrID, std::vector<MaterialInfo>&)
{
    return false;
}
bool ISceneRenderer::GetFrameSunDirection(TAV::Vec3f& out)
{
    // Answers true although no frame is drawn, so a caller goes on with this unit vector instead
    // of taking its failure path.
    out = {0, 0, -1};
    return true;
}

void IEditorServices::Create() {}
void IEditorServices::Destroy() {}
void IEditorServices::Tick() {}
void IEditorServices::RealmInstalled() {}
void IEditorServices::GetSelection(std::vector<int32_t>& handles)
{
    // The list is emptied, not just left alone, so handles from an earlier call cannot pass for a
    // selection.
    handles.clear();
}
bool IEditorServices::IsActive()
{
    return false;
}
uint16_t& IEditorServices::LockedCollection()
{
    // The static outlives the call, which lets the method return a reference that callers may
    // write through. It is shared by all editor services that do not override this method, so a
    // lock set under one is seen under another.
    static uint16_t s_nLocked = 0;
    return s_nLocked;
}

GameObject* IViewPicking::GetCursorObject(const TAV::Point&, uint32_t, TAV::Point*)
{
    return nullptr;
}
bool IViewPicking::GetCursorTerrainPos(const TAV::Point&, bool, TAV::Point&)
{
    return false;
}
int32_t IViewPicking::GetPreciseSelection()
{
    return 0;
}

PathfindConfig* IMovementServices::CreatePathfindConfig(ITerrain*)
{
    // Null is a valid setting here: GetPassMask and DestroyPathfindConfig both accept it and do
    // not look at it.
    return nullptr;
}
void IMovementServices::DestroyPathfindConfig(PathfindConfig*) {}
uint8_t IMovementServices::GetPassMask(const PathfindConfig*, int32_t)
{
    return 0;
}
AStarPathfinder* IMovementServices::CreatePathfinder(Realm*)
{
    return nullptr;
}
// Without movement no path finder is ever made, so there is none to release.
void IMovementServices::DestroyPathfinder(AStarPathfinder*) {}
const char* IMovementServices::PersistPathfinder(TAV::IPersistStream* pStream, AStarPathfinder*& pFinder)
{
    // Starts null, so writing stores an empty reference, while reading may fill it with the object
    // the stream holds. Going through the stream in both cases keeps the data that follows in
    // step.
    TAV::IPersistent* pObject = nullptr;
    const char* szErr = TAV::PersistOwnedObject(pStream, pObject);
    // A path finder that was read has no user here and is dropped at once; after a write, or an
    // empty reference, this deletes null, which does nothing.
    delete pObject;
    // Cleared on failure too, so the caller is not left with a stale pointer whatever the error
    // says.
    pFinder = nullptr;
    return szErr;
}
void IMovementServices::WaitPathTask() {}
void IMovementServices::InvalidatePathsInBox(const TAV::Box&) {}
void IMovementServices::RescaleMovement(GameObject*) {}
void IMovementServices::WaitPathSearch(GameObject*) {}
void IMovementServices::ReleaseDestinationLock(GameObject*) {}
void IMovementServices::TakeDestinationLock(GameObject*) {}
bool IMovementServices::IsPathSearchIdle()
{
    // True, not false: a caller that polls until the search is idle would otherwise never get on.
    return true;
}
void IMovementServices::ClearDestlocks() {}

bool IParticleServices::FindParticleSystem(TAV::StrID, uint32_t&)
{
    return false;
}

int32_t IParticleServices::GetFrameTime(bool)
{
    return 0;
}

void IRenderDevices::ApplyGraphicsApiFile() {}
GX::RenderDevice* IRenderDevices::CreateDevice(const char*)
{
    // The caller must handle null, since this default makes no device for any name.
    return nullptr;
}
GX::IShaderCache* IRenderDevices::CreateShaderCache(int32_t)
{
    return nullptr;
}

void IRenderEngineRequests::RecreateRenderObjects() {}
void IRenderEngineRequests::UpdateTime(uint32_t) {}
void IRenderEngineRequests::InvalidateMinimap() {}
void IRenderEngineRequests::InvalidateExploration() {}
void IRenderEngineRequests::ReloadShadowBias() {}

namespace {

// Object sounds without a sound library: no type or bank is known, nothing plays.
class NoObjectSounds final : public IObjectSounds {
public:
    // A real mutex even though nothing plays, because callers lock it in the same way with or
    // without a sound library. Being recursive, it can be taken again by the thread that holds it.
    std::recursive_mutex& GetLock() override { return m_lock; }
    TAV::SoundType* FindType(const char*) override { return nullptr; }
    TAV::SoundBank* FindBank(const char*) override { return nullptr; }
    const char* PickFile(TAV::SoundBank*, int32_t) override { return nullptr; }
    int32_t GetDuration(const char*) override { return -1; }
    void FadeOut(int32_t, int32_t) override {}
    void StopSoundsOf(void*) override {}
    void StopOwnedSounds() override {}

private:
    std::recursive_mutex m_lock;
};

// These objects have static storage, so a slot may point to one for as long as the process runs
// normally. Their addresses also mark an empty slot, so passing one to a setter is the same as
// passing null.
IRoadServices s_NoRoads;
IWorldRenderer s_NoRenderer;
IEditorServices s_NoEditor;
NoObjectSounds s_NoSounds;
IShellServices s_NoShell;
ISceneRenderer s_NoSceneRenderer;
IViewPicking s_NoPicking;
ITerrainServices s_NoTerrain;
IMovementServices s_NoMovement;
IParticleServices s_NoParticles;
ISessionRealm s_NoSessionRealm;
IRenderDevices s_NoRenderDevices;
IRenderEngineRequests s_NoRenderEngine;

}  // namespace

// A slot holds the service given, or its default for null.
template <class T>
static void FillSlot(T*& pSlot, T* p, std::type_identity_t<T>& none)
{
    // T comes from the slot and p alone; type_identity_t keeps the default out of the deduction.
    // That lets SetObjectSounds pass a NoObjectSounds where T is IObjectSounds. The former service
    // is neither deleted nor told, so its owner still has to release it.
    pSlot = p ? p : &none;
}

// The slots are plain pointers without a lock, so a setter must not run while another thread uses
// the same slot.
void EngineServices::SetRoads(IRoadServices* p) { FillSlot(m_pRoads, p, s_NoRoads); }
void EngineServices::SetWorldRenderer(IWorldRenderer* p) { FillSlot(m_pWorldRenderer, p, s_NoRenderer); }
void EngineServices::SetEditor(IEditorServices* p) { FillSlot(m_pEditor, p, s_NoEditor); }
void EngineServices::SetObjectSounds(IObjectSounds* p) { FillSlot(m_pObjectSounds, p, s_NoSounds); }
void EngineServices::SetShell(IShellServices* p) { FillSlot(m_pShell, p, s_NoShell); }
void EngineServices::SetSceneRenderer(ISceneRenderer* p) { FillSlot(m_pSceneRenderer, p, s_NoSceneRenderer); }
void EngineServices::SetViewPicking(IViewPicking* p) { FillSlot(m_pViewPicking, p, s_NoPicking); }
void EngineServices::SetTerrain(ITerrainServices* p) { FillSlot(m_pTerrain, p, s_NoTerrain); }
void EngineServices::SetMovement(IMovementServices* p) { FillSlot(m_pMovement, p, s_NoMovement); }
void EngineServices::SetParticles(IParticleServices* p) { FillSlot(m_pParticles, p, s_NoParticles); }
void EngineServices::SetSessionRealm(ISessionRealm* p) { FillSlot(m_pSessionRealm, p, s_NoSessionRealm); }
void EngineServices::SetRenderDevices(IRenderDevices* p) { FillSlot(m_pRenderDevices, p, s_NoRenderDevices); }
void EngineServices::SetRenderEngine(IRenderEngineRequests* p) { FillSlot(m_pRenderEngine, p, s_NoRenderEngine); }

// Compares with the default's address and not with null. The answer therefore means something only
// after Reset has filled the slots; a null slot would count as installed.
bool EngineServices::HasRoads() const { return m_pRoads != &s_NoRoads; }
bool EngineServices::HasWorldRenderer() const { return m_pWorldRenderer != &s_NoRenderer; }
bool EngineServices::HasEditor() const { return m_pEditor != &s_NoEditor; }
bool EngineServices::HasObjectSounds() const { return m_pObjectSounds != &s_NoSounds; }
bool EngineServices::HasShell() const { return m_pShell != &s_NoShell; }
bool EngineServices::HasSceneRenderer() const { return m_pSceneRenderer != &s_NoSceneRenderer; }
bool EngineServices::HasViewPicking() const { return m_pViewPicking != &s_NoPicking; }
bool EngineServices::HasTerrain() const { return m_pTerrain != &s_NoTerrain; }
bool EngineServices::HasMovement() const { return m_pMovement != &s_NoMovement; }
bool EngineServices::HasParticles() const { return m_pParticles != &s_NoParticles; }
bool EngineServices::HasSessionRealm() const { return m_pSessionRealm != &s_NoSessionRealm; }
bool EngineServices::HasRenderDevices() const { return m_pRenderDevices != &s_NoRenderDevices; }
bool EngineServices::HasRenderEngine() const { return m_pRenderEngine != &s_NoRenderEngine; }

bool EngineServices::Has(ServiceSlot eSlot) const
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new slot missing here. Count, or a value outside the enumeration, falls through to
    // false.
    switch (eSlot) {
    case ServiceSlot::Roads: return HasRoads();
    case ServiceSlot::WorldRenderer: return HasWorldRenderer();
    case ServiceSlot::Editor: return HasEditor();
    case ServiceSlot::ObjectSounds: return HasObjectSounds();
    case ServiceSlot::Shell: return HasShell();
    case ServiceSlot::SceneRenderer: return HasSceneRenderer();
    case ServiceSlot::ViewPicking: return HasViewPicking();
    case ServiceSlot::Terrain: return HasTerrain();
    case ServiceSlot::Movement: return HasMovement();
    case ServiceSlot::Particles: return HasParticles();
    // This test and the next two come from the ScriptServices base, which keeps those slots; the
    // others compare pointers held in this class.
    case ServiceSlot::WorldQueries: return HasWorldQueries();
    case ServiceSlot::TextureTable: return HasTextureTable();
    case ServiceSlot::Application: return HasApplication();
    case ServiceSlot::SessionRealm: return HasSessionRealm();
    case ServiceSlot::RenderDevices: return HasRenderDevices();
    case ServiceSlot::RenderEngine: return HasRenderEngine();
    case ServiceSlot::Count: break;
    }
    return false;
}

// Returns string literals, so the pointer stays valid and the caller must not free it. Count
// yields an empty string and not null, which keeps the result printable.
const char* EngineServices::GetSlotName(ServiceSlot eSlot)
{
    switch (eSlot) {
    case ServiceSlot::Roads: return "roads";
    case ServiceSlot::WorldRenderer: return "world renderer";
    case ServiceSlot::Editor: return "editor";
    case ServiceSlot::ObjectSounds: return "object sounds";
    case ServiceSlot::Shell: return "shell";
    case ServiceSlot::SceneRenderer: return "scene renderer";
    case ServiceSlot::ViewPicking: return "view picking";
    case ServiceSlot::Terrain: return "terrain";
    case ServiceSlot::Movement: return "movement";
    case ServiceSlot::Particles: return "particles";
    case ServiceSlot::WorldQueries: return "world queries";
    case ServiceSlot::TextureTable: return "texture table";
    case ServiceSlot::Application: return "application";
    case ServiceSlot::SessionRealm: return "session realm";
    case ServiceSlot::RenderDevices: return "render devices";
    case ServiceSlot::RenderEngine: return "render engine";
    case ServiceSlot::Count: break;
    }
    return "";
}

// Also serves as the second half of construction, since the members start as null and the
// accessors dereference them unchecked. A new slot needs a line here as well as in Has and
// GetSlotName.
void EngineServices::Reset()
{
    SetTerrain(nullptr);
    SetMovement(nullptr);
    SetViewPicking(nullptr);
    SetRoads(nullptr);
    SetWorldRenderer(nullptr);
    SetEditor(nullptr);
    SetObjectSounds(nullptr);
    SetShell(nullptr);
    SetSceneRenderer(nullptr);
    SetParticles(nullptr);
    SetSessionRealm(nullptr);
    SetRenderDevices(nullptr);
    SetRenderEngine(nullptr);
    // The base class restores its own slots; without this call they would keep their services
    // after a reset.
    ResetScriptSlots();
    // The one link whose default is null: CollideCamera tests the function pointer itself and then
    // answers false.
    SetCollideCamera(nullptr);
}

EngineServices& GetEngineServices()
{
    // Made on first use, so a static object of another unit may already reach it.
    static EngineServices* s_pServices = [] {
        // The record lives in static storage, and the lambda runs once: the language makes other
        // threads wait until a local static is initialised. Reset finishes before the pointer is
        // set, so a caller does not meet a record with null slots.
        static EngineServices services;
        services.Reset();
        return &services;
    }();
    return *s_pServices;
}

ScriptServices& GetScriptServices()
{
    // The same object seen through its base class, so a slot set through either function shows in
    // both.
    return GetEngineServices();
}

IObjectSounds* GetObjectSounds()
{
    // Not null after the first reset: without a sound library this is the silent default, and
    // callers need no test.
    return &GetEngineServices().ObjectSounds();
}

void SetObjectSounds(IObjectSounds* pSounds)
{
    // Null brings back the silent default. The pointer is stored as it is, so the sounds must
    // outlive their installation.
    GetEngineServices().SetObjectSounds(pSounds);
}

}  // namespace ORB
