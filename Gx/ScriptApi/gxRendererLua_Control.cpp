// The renderer's script functions for render control (cancel, skip, resume, running unfocused), the device's answers and statistics, and the render objects' release.
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"

#include <optional>
#include <tuple>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Orb/Script/luaBind.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/RenderObj.h"
#include "Orb/World/ShellServices.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

namespace {

using ORB::LuaNeutral::Nil;

// An omitted duration and an unreadable one both reach the engine as 0, since LenientInt never
// fails. Without an engine the call is dropped, not kept for later; the skip and resume calls
// below follow the same two rules.
void CancelRendering(std::optional<LenientInt> nMs)
{
    if (g_pEngine)
        g_pEngine->CancelRendering(nMs ? nMs->m_n : 0);
}

void CancelRenderingSkipFrames(std::optional<LenientInt> nCount)
{
    if (g_pEngine)
        g_pEngine->CancelRenderingSkipFrames(nCount ? nCount->m_n : 0);
}

void ResumeRendering(std::optional<LenientInt> nCount)
{
    if (g_pEngine)
        g_pEngine->ResumeRendering(nCount ? nCount->m_n : 0);
}

// Calling it with no argument or with nil turns the setting off. ForceRunUnfocused(0) turns it on,
// because 0 counts as true in Lua.
void ForceRunUnfocused(std::optional<ScriptTruth> flag)
{
    ORB::GetEngineServices().Shell().SetRunUnfocused(flag && flag->m_b);
}

void DestroyAllRenderObjs()
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    // A missing engine, session, realm or map ends the call before any object is touched.
    if (!g_pEngine || !ORB::g_pGameSession || !pRealm || !pRealm->m_pMap)
        return;
    pRealm->m_pMap->ForEach(
        [](ORB::GameObject* pObject) {
            // When the exchange fails, compare_exchange_weak stores the pointer it found in pHeld,
            // so the loop retries with the fresh value and ends once that is null or the swap
            // succeeds. The weak form may also fail for no reason, which the same loop absorbs.
            RenderObj* pHeld = pObject->m_pRenderObj.load();
            // Only the winner of the exchange detaches: the render thread may release it meanwhile.
            while (pHeld && !pObject->m_pRenderObj.compare_exchange_weak(pHeld, nullptr)) {
            }
            // Null here means the object had no render object or another thread took it first.
            // When Detach runs, the object no longer points at it, so a reader that starts from
            // the object finds null.
            if (pHeld)
                pHeld->Detach();
            return ORB::esContinue;
        },
        0, 0);
}

// Without a device the result is empty, not false, so a script can tell "no device" from "no
// failure".
std::optional<bool> DoResourceFailed()
{
    if (!g_pRenderDevice)
        return std::nullopt;
    return g_pRenderDevice->ResourceFailed();
}

void ClearResourceFailureStatus()
{
    if (g_pRenderDevice)
        g_pRenderDevice->ClearResourceFailureStatus();
}

std::optional<int32_t> DepthTextureType()
{
    if (!g_pRenderDevice)
        return std::nullopt;
    return g_pRenderDevice->DepthTextureType();
}

std::optional<bool> DepthTexturePermitsAA()
{
    if (!g_pRenderDevice)
        return std::nullopt;
    // The comparison turns the device's number into a boolean; a plain 0 handed to Lua would count
    // as true.
    return g_pRenderDevice->DepthTexturePermitsAA() != 0;
}

// Fixed at one and independent of the device, in step with IsAntialiasingModeSupported, which
// accepts mode 1 alone.
int32_t GetNumAntialiasingModes()
{
    return 1;
}

// SoleModeOne has already done the test while reading the arguments: (1) gives true, while (2),
// (1, 0) and an empty call give false.
bool IsAntialiasingModeSupported(std::optional<SoleModeOne> mode)
{
    return mode && mode->m_b;
}

std::optional<std::tuple<int32_t, int32_t, int32_t>> GetRenderStatistics()
{
    if (!g_pRenderDevice)
        return std::nullopt;
    int32_t nDraws = 0, nKiloTris = 0, nSaved = 0;
    g_pRenderDevice->GetAverageFrameStats(&nDraws, &nKiloTris, &nSaved);
    return std::tuple{nDraws, nKiloTris, nSaved};
}

std::optional<const char*> GetGpuDescription()
{
    if (!g_pRenderDevice)
        return std::nullopt;
    const char* sz = g_pRenderDevice->GetAdapterName();
    // A device without a name gives "", which keeps that case apart from the empty result for no
    // device.
    return sz ? sz : "";
}

void DumpUsedShaders(const char* szFile)
{
    if (g_pRenderDevice)
        if (IShaderCache* pCache = g_pRenderDevice->GetShaderCache())
            pCache->DumpUsedShaders(szFile);
}

// Does nothing, yet stays registered, so a script that calls it finds a function and not nil. The
// two profiler functions below work the same way.
void PrintFpsOffenders(std::optional<ORB::LuaSkip>) {}

void ProfilerEvent(const char*) {}

void ProfilerAssignColor(const char*, int32_t) {}

}  // namespace

using GxLabels = ORB::LuaLabels<"GX::l_">;

// The closing pair of nulls is what ends the registration loop, so new entries go above it.
// ProfilerHUD_BeginEvent and ProfilerHUD_EndEvent share one empty function.
const luaL_Reg g_RendererControlLib[] = {
    GxLabels::Fn<"PrintFpsOffenders", PrintFpsOffenders, Nil>,
    GxLabels::Fn<"GetNumAntialiasingModes", GetNumAntialiasingModes, Nil>,
    GxLabels::Fn<"IsAntialiasingModeSupported", IsAntialiasingModeSupported, Nil>,
    GxLabels::Fn<"DepthTextureType", DepthTextureType, Nil>,
    GxLabels::Fn<"DepthTexturePermitsAA", DepthTexturePermitsAA, Nil>,
    GxLabels::Fn<"DoResourceFailed", DoResourceFailed, Nil>,
    GxLabels::Fn<"ClearResourceFailureStatus", ClearResourceFailureStatus, Nil>,
    GxLabels::Fn<"GetRenderStatistics", GetRenderStatistics, Nil>,
    GxLabels::Fn<"GetGpuDescription", GetGpuDescription, Nil>,
    GxLabels::Fn<"CancelRendering", CancelRendering, Nil>,
    GxLabels::Fn<"CancelRenderingSkipFrames", CancelRenderingSkipFrames, Nil>,
    GxLabels::Fn<"ResumeRendering", ResumeRendering, Nil>,
    GxLabels::Fn<"ForceRunUnfocused", ForceRunUnfocused, Nil>,
    GxLabels::Fn<"DestroyAllRenderObjs", DestroyAllRenderObjs, Nil>,
    GxLabels::Fn<"DumpUsedShaders", DumpUsedShaders, Nil>,
    GxLabels::Fn<"ProfilerHUD_BeginEvent", ProfilerEvent, Nil>,
    GxLabels::Fn<"ProfilerHUD_EndEvent", ProfilerEvent, Nil>,
    GxLabels::Fn<"ProfilerHUD_AssignColor", ProfilerAssignColor, Nil>,
    {nullptr, nullptr},
};

}  // namespace GX
