// Loading particle system definitions from the scripts, their operations, and the registry under the definitions lock.
#include "Gx/Particles/gxParticleSystemDef.h"

#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParColorFrames.h"
#include "Gx/Particles/gxParFacing.h"
#include "Gx/Particles/gxParForces.h"
#include "Gx/Particles/gxParGround.h"
#include "Gx/Particles/gxParHeightDisplacers.h"
#include "Gx/Particles/gxParShapeDisplacers.h"
#include "Gx/Particles/gxParSizeSpinFade.h"
#include "Gx/Particles/gxParSpray.h"
#include "Gx/Particles/gxPlainEmitter.h"

#include "Orb/Script/luaError.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/RenderObj.h"
#include "Orb/Script/luaState.h"
#include "lua.h"

#include <map>
#include <mutex>

namespace GX {

namespace {

using Registry = std::map<TAV::StrID, std::unique_ptr<ParticleSystemDef>>;

// Turns script tables into particle system definitions and keeps them in a registry by name. A
// load reads the settings, creates the behaviours through the factory, groups emitters with equal
// textures and links the behaviours, then stores the result. A reload afterwards runs a Lua
// cleanup function and detaches the render objects of particle objects. One lock covers the
// registry, and it is recursive because ReloadParticleSystems holds it while calling functions
// that take it again.
std::recursive_mutex s_defsLock;
Registry s_registry;

bool SameTextures(const Particles::Behavior& a, const Particles::Behavior& b)
{
    // Without render settings on both sides there is no match, so such behaviours never share a
    // group.
    const Particles::EmitterRenderSettings* pA = a.GetRenderSettings();
    const Particles::EmitterRenderSettings* pB = b.GetRenderSettings();
    return pA && pB && pA->Equals(*pB) && pA->m_texture == pB->m_texture && pA->m_normalMap == pB->m_normalMap;
}

}  // namespace

void ParticleSystemDef::AddBehavior(Particles::Behavior* pBehavior)
{
    // Takes ownership at once, so a behaviour refused below is deleted on return and the caller's
    // pointer is then dead.
    std::unique_ptr<Particles::Behavior> pOwned(pBehavior);
    if (!pOwned || (pOwned->IsEmitter() && !pOwned->GetRenderSettings()))
        return;
    // The index is the position the behaviour is about to take, so it has to be set before the
    // push_back.
    pOwned->SetIndex(int32_t(m_behaviors.size()));
    if (pOwned->IsEmitter() && pOwned->MakesEternal())
        m_flags |= kParEternal;
    m_behaviors.push_back(std::move(pOwned));
}

void ParticleSystemDef::AssignRenderGroups()
{
    const size_t n = m_behaviors.size();
    // Marks emitters that already joined an earlier group, so they do not open one of their own.
    // If the first and third of three used emitters match, those two share one group, the second
    // gets the next, and m_groupCount rises by 2.
    std::vector<bool> taken(n, false);
    for (size_t i = 0; i < n; ++i) {
        Particles::Behavior& b = *m_behaviors[i];
        if (!b.IsEmitter() || !b.IsUsed() || taken[i])
            continue;
        b.SetRenderGroup(m_groupCount);
        for (size_t j = i + 1; j < n; ++j) {
            Particles::Behavior& c = *m_behaviors[j];
            // IsUsed is not asked here: an unused emitter cannot open a group but still gets the
            // number of a matching earlier one.
            if (c.IsEmitter() && SameTextures(b, c)) {
                taken[j] = true;
                c.SetRenderGroup(m_groupCount);
            }
        }
        ++m_groupCount;
    }
}

void ParticleSystemDef::CopyFrom(const ParticleSystemDef& source)
{
    m_flags = source.m_flags;
    m_groupCount = source.m_groupCount;
    m_simulFps = source.m_simulFps;
    m_stepSeconds = source.m_stepSeconds;
    m_speedUp = source.m_speedUp;
    m_presimTime = source.m_presimTime;
    m_randStartTime = source.m_randStartTime;
    m_randStartOffset = source.m_randStartOffset;
    m_distanceBias = source.m_distanceBias;
    // The source must be another object, because its behaviours are read after this list has been
    // cleared.
    ClearBehaviors();
    for (const auto& pSource : source.m_behaviors) {
        // Unused behaviours are left out, and AddBehavior numbers the clones anew: of 0, 1 and 2
        // with 1 unused, the last becomes 1. An index from the source therefore may not fit the
        // copy.
        if (pSource->IsUsed())
            AddBehavior(pSource->Clone());
    }
    // A separate loop, since Link receives the whole definition and the list must be complete by
    // then.
    for (const auto& pBehavior : m_behaviors)
        pBehavior->Link(*this);
}

void ParticleSystemDef::ApplyDynamicParams(Particles::DynamicValues values)
{
    for (const auto& pBehavior : m_behaviors)
        pBehavior->ApplyDynamicParams(values);
}

bool ReadParticleSystemDef(ParticleSystemDef& d, TAV::StrID name)
{
    using namespace Particles;
    ScriptReadTopLevelInt(name, "simul_fps", d.m_simulFps);
    float fSpeedUp = 1.0f;
    ScriptReadTopLevelFloat(name, "speed_up", fSpeedUp);
    ScriptReadTopLevelInt(name, "presim_time", d.m_presimTime);
    ScriptReadTopLevelInt(name, "rand_start_time", d.m_randStartTime);
    float fBias = 0.0f;
    if (ScriptReadTopLevelFloat(name, "distance_bias", fBias))
        d.m_distanceBias = fBias * 0.001f;
    static constexpr struct {
        const char* szKey;
        uint32_t uFlag;
    } kFlags[] = {
        {"game_time_animated", kParGameTimeAnimated},
        {"particles_scale_with_object", kParScaleWithObject},
        {"vanish", kParVanishing},
    };
    for (const auto& flag : kFlags) {
        bool b = false;
        // A flag the script does not give keeps its current bit; a false value in the script
        // clears it.
        if (ScriptReadTopLevelBool(name, flag.szKey, b))
            d.m_flags = b ? (d.m_flags | flag.uFlag) : (d.m_flags & ~flag.uFlag);
    }

    // A simulation step must advance at least one tick: fewer than one step per second, or fewer
    // simulated milliseconds per second than steps, would never finish a frame.
    if (d.m_simulFps < 1) {
        Particles::ReportBadDefinition("particle system '%s': simul_fps %d raised to 1", name.c_str(), int(d.m_simulFps));
        d.m_simulFps = 1;
    }
    // The whole number is used for the comparison, but the step length keeps the fraction unless
    // the value is raised.
    d.m_speedUp = int32_t(fSpeedUp);
    if (d.m_speedUp < d.m_simulFps) {
        Particles::ReportBadDefinition("particle system '%s': speed_up %d raised to simul_fps %d", name.c_str(),
                            int(d.m_speedUp), int(d.m_simulFps));
        d.m_speedUp = d.m_simulFps;
        fSpeedUp = float(d.m_speedUp);
    }
    // A speed-up of 1000 at 50 steps gives 1000 × 0.001 / 50 = 0.02 seconds per step. A speed-up
    // of 20 at 50 steps has been raised to 50 by now, which gives 0.001 seconds, one tick.
    d.m_stepSeconds = fSpeedUp * 0.001f / float(d.m_simulFps);

    int32_t nCount = 0;
    // On failure the settings read so far stay in d, but it has no behaviours, groups or links.
    if (!ScriptGetNumBehaviors(name, nCount))
        return false;
    // Script entries count from 1. An entry without a readable or known class is skipped, so its
    // number can differ from the index AddBehavior gives.
    for (int32_t i = 1; i <= nCount; ++i) {
        TAV::StrID className;
        if (!ScriptReadValue(name, i, "class", className))
            continue;
        Behavior* pBehavior = CreateBehavior(className.c_str());
        if (!pBehavior) {
            Particles::ReportBadDefinition("particle system '%s': behaviour %d has the unknown class '%s'", name.c_str(), int(i),
                                className.c_str());
            continue;
        }
        // The parameters come first because AddBehavior asks an emitter for its render settings
        // and whether it makes the system eternal. Step rate and step length are in place before
        // Initialize runs.
        pBehavior->ReadParams(name, i);
        pBehavior->SetSimulationFps(d.m_simulFps);
        pBehavior->SetTimeStep(d.m_stepSeconds);
        const size_t nBefore = d.m_behaviors.size();
        d.AddBehavior(pBehavior);
        // AddBehavior may have deleted the behaviour, so growth of the list shows whether it was
        // kept, and it is reached through the list instead of pBehavior.
        if (d.m_behaviors.size() > nBefore)
            d.m_behaviors.back()->Initialize();
    }
    // Waits for the full list, because each emitter is compared with the ones after it.
    d.AssignRenderGroups();
    for (const auto& p : d.m_behaviors)
        p->Link(d);
    return true;
}

ParticleSystemDef* FindParticleSystemDef(TAV::StrID name)
{
    if (name.IsEmpty())
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(s_defsLock);
    auto it = s_registry.find(name);
    // The registry keeps ownership: the pointer ends when this name is loaded again or the
    // registry is cleared.
    return it == s_registry.end() ? nullptr : it->second.get();
}

void LoadParticleSystemDef(const char* szName, bool bNotify)
{
    std::lock_guard<std::recursive_mutex> lock(s_defsLock);
    const TAV::StrID name(szName);
    // The old definition goes before the new one is read, but the lock is held throughout, so a
    // lookup on another thread waits and does not see the gap.
    s_registry.erase(name);
    auto pDef = std::make_unique<ParticleSystemDef>();
    // The result is not used: a system whose behaviours could not be counted is still stored, with
    // its top-level settings alone.
    ReadParticleSystemDef(*pDef, name);
    s_registry[name] = std::move(pDef);
    if (bNotify)
        NotifyParticleSystemsReloaded();
}

void ReloadParticleSystems(const char* szName)
{
    // Keeps the behaviour units linked in: their registrations fill the factory.
    static const void* const s_anchors[] = {Particles::EmitterBehaviorsAnchor()};
    (void)s_anchors;
    static const void* const s_looksAnchors[] = {Particles::FacingBehaviorsAnchor(),
                                                 Particles::SizeSpinFadeBehaviorsAnchor(),
                                                 Particles::ColorFramesBehaviorsAnchor()};
    (void)s_looksAnchors;
    static const void* const s_motionAnchors[] = {Particles::ForceBehaviorsAnchor(), Particles::SprayBehaviorsAnchor(),
                                                  Particles::ShapeDisplacersAnchor(), Particles::HeightDisplacersAnchor(),
                                                  Particles::GroundBehaviorsAnchor()};
    (void)s_motionAnchors;
    std::lock_guard<std::recursive_mutex> lock(s_defsLock);
    // With a name, only that system is replaced and the notification follows at once. With null,
    // the registry is emptied and filled again, and the loads stay silent so that one notification
    // serves them all.
    if (szName) {
        LoadParticleSystemDef(szName, true);
        return;
    }
    ClearParticleSystemDefs();
    int32_t nCount = 0;
    // A failed count is taken as no systems, which leaves the registry empty but still notifies.
    if (!Particles::ScriptGetCount(nCount))
        nCount = 0;
    for (int32_t i = 1; i <= nCount; ++i) {
        TAV::StrID name;
        if (Particles::ScriptGetName(i, name))
            LoadParticleSystemDef(name.c_str(), false);
    }
    NotifyParticleSystemsReloaded();
}

void ClearParticleSystemDefs()
{
    std::lock_guard<std::recursive_mutex> lock(s_defsLock);
    s_registry.clear();
}

void NotifyParticleSystemsReloaded()
{
    std::lock_guard<std::recursive_mutex> lock(s_defsLock);
    if (lua_State* L = ORB::g_pLuaState) {
        // The stack height is restored after the call, so whatever the call leaves on the Lua
        // stack does not pile up over reloads.
        const int nTop = lua_gettop(L);
        ORB::LuaPrepareCall(nullptr, L, "ParticleSystemCleanup");
        ORB::LuaCall(0, L, "ParticleSystemCleanup", 1);
        lua_settop(L, nTop);
    }
    // Every particle object loses its render object; the render engine makes a new one from the
    // new definition. Only the caller whose exchange took the render object detaches it.
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    // With no session, realm or map there are no objects to visit; the Lua cleanup has already run
    // by then.
    if (!ORB::g_pGameSession || !pRealm || !pRealm->m_pMap)
        return;
    pRealm->m_pMap->ForEach(
        [](ORB::GameObject* pObject) {
            if (pObject->m_classFlags & ORB::cfParticles) {
                if (RenderObj* pRender = pObject->TakeRenderObject())
                    pRender->Detach();
            }
            return ORB::esContinue;
        },
        0, ~0u);
}

size_t GetParticleSystemDefCount()
{
    std::lock_guard<std::recursive_mutex> lock(s_defsLock);
    return s_registry.size();
}

}  // namespace GX
