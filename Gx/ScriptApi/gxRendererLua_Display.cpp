// The script table gx of the options screens (monitors, display modes, the mode change and its status, hardware information, shader and texture reloads) and the render loop's step that takes over changed render settings.
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Terrain/gxTerrainScene.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Platform/PlatformSystem.h"
#include "Tav/Terminal/tmWindow.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX::DisplayDetail {

struct VideoMode {
    int32_t m_nWidth, m_nHeight, m_nRefresh;
};

// The defaults are also the answer for an unknown monitor: id 0 and an empty description.
struct HardwareIds {
    uint32_t m_uId = 0;
    std::string m_sDescription;
};

struct HardwareInfo {
    HardwareIds m_Ids;
    int32_t m_nVideoMemory = 0;
    PLAT::CpuIdentity m_Cpu;
};

}  // namespace GX::DisplayDetail

namespace ORB {

// The modes as an array of tables with the keys "Width", "Height" and "RefreshRate".
template <>
struct LuaResultTraits<std::vector<GX::DisplayDetail::VideoMode>> {
    // Returns the number of values left on the stack, here the one outer table. No modes give an
    // empty table, not nil.
    static int Push(lua_State* L, const std::vector<GX::DisplayDetail::VideoMode>& modes)
    {
        lua_createtable(L, int(modes.size()), 0);
        for (size_t i = 0; i < modes.size(); ++i) {
            lua_createtable(L, 0, 3);
            lua_pushinteger(L, modes[i].m_nWidth);
            lua_setfield(L, -2, "Width");
            lua_pushinteger(L, modes[i].m_nHeight);
            lua_setfield(L, -2, "Height");
            lua_pushinteger(L, modes[i].m_nRefresh);
            lua_setfield(L, -2, "RefreshRate");
            // This pops the finished inner table and leaves the outer one on top for the next
            // round. Lua arrays start at 1, hence i + 1.
            lua_rawseti(L, -2, int(i + 1));
        }
        return 1;
    }
};

template <>
struct LuaResultTraits<GX::DisplayDetail::HardwareInfo> {
    static int Push(lua_State* L, const GX::DisplayDetail::HardwareInfo& info)
    {
        lua_createtable(L, 0, 5);
        lua_pushstring(L, info.m_Ids.m_sDescription.c_str());
        lua_setfield(L, -2, "gpu");
        // Pushed as a number because the id is unsigned and can exceed the signed 32-bit range:
        // 0x8086 << 16 is 2156265472. The integer push would rely on the width of lua_Integer.
        lua_pushnumber(L, lua_Number(info.m_Ids.m_uId));
        lua_setfield(L, -2, "ID");
        lua_pushinteger(L, info.m_nVideoMemory);
        lua_setfield(L, -2, "videomem");
        lua_pushstring(L, info.m_Cpu.m_sName.c_str());
        lua_setfield(L, -2, "cpuName");
        lua_pushnumber(L, lua_Number(info.m_Cpu.m_uMHz));
        lua_setfield(L, -2, "cpuMhz");
        return 1;
    }
};

}  // namespace ORB

namespace GX {

ORB::LuaStr g_sTextureSet("High", "gx.TextureSet", nullptr);

namespace {

using namespace DisplayDetail;

using ORB::LuaNeutral::Nil;

const char kUnknownAdapter[] = "unknown adapter";

// A negative index is the monitor the window is on.
int32_t MonitorOf(int32_t nAdapter)
{
    // An index of 0 or more is passed through unchecked, so callers test the result with
    // IsKnownMonitor or rely on the terminal call to fail.
    return nAdapter < 0 ? TAV::Terminal::GetCurrentMonitor() : nAdapter;
}

bool IsKnownMonitor(int32_t nMonitor)
{
    return nMonitor >= 0 && nMonitor < TAV::Terminal::GetMonitorCount();
}

// Reports the size of the back buffer, not of the monitor's mode; without a device both numbers
// are 0.
std::tuple<int32_t, int32_t> GetResolution()
{
    int32_t nWidth = 0, nHeight = 0;
    if (g_pRenderDevice)
        g_pRenderDevice->GetRenderTargetSize(g_pRenderDevice->GetBackBuffer(), &nWidth, &nHeight);
    return {nWidth, nHeight};
}

int32_t GetNumAdapters()
{
    return TAV::Terminal::GetMonitorCount();
}

ORB::LuaResult<std::tuple<int32_t, int32_t, int32_t>> GetAdapterMode(int32_t nAdapter)
{
    int32_t nWidth = 0, nHeight = 0, nRefresh = 0;
    // An unknown monitor shows up as a failed query here, so no range check comes first.
    if (!TAV::Terminal::GetCurrentVideoMode(MonitorOf(nAdapter), nWidth, nHeight, nRefresh))
        return ORB::LuaFailure{kUnknownAdapter};
    return std::tuple{nWidth, nHeight, nRefresh};
}

// An unknown monitor is a failure, but a known one with no fitting mode gives an empty list. The
// modes keep the terminal's order.
ORB::LuaResult<std::vector<VideoMode>> GetVideoModes(int32_t nAdapter, int32_t nMinWidth, int32_t nMinHeight)
{
    const int32_t nMonitor = MonitorOf(nAdapter);
    if (!IsKnownMonitor(nMonitor))
        return ORB::LuaFailure{kUnknownAdapter};
    std::vector<VideoMode> modes;
    const int32_t nCount = TAV::Terminal::GetVideoModeCount(nMonitor);
    for (int32_t i = 0; i < nCount; ++i) {
        VideoMode mode{};
        // A mode that cannot be read is skipped like one that is too small. Both sides must reach
        // the minimum: with 1024 x 768 asked for, 1280 x 720 is dropped for its height.
        if (TAV::Terminal::GetVideoModes(nMonitor, i, mode.m_nWidth, mode.m_nHeight, mode.m_nRefresh) &&
            mode.m_nWidth >= nMinWidth && mode.m_nHeight >= nMinHeight)
            modes.push_back(mode);
    }
    return modes;
}

// The change itself waits for the render thread's next device-reset step.
void ChangeVideoMode(int32_t nWidth, int32_t nHeight, int32_t, bool bFullscreen, bool bVSync)
{
    // The script's third number is accepted but not used, and the engine gets 0 in its place.
    // Without an engine the request is lost, and VideoModeChangeStatus answers 0.
    if (g_pEngine)
        g_pEngine->RequestVideoMode(nWidth, nHeight, 0, bFullscreen, bVSync);
}

int32_t VideoModeChangeStatus()
{
    return g_pEngine ? g_pEngine->GetVideoModeState() : 0;
}

// Vendor id << 16 ^ device id of the adapter behind a monitor; 0 and "" for an unknown one.
HardwareIds FindHardwareIds(int32_t nAdapter)
{
    HardwareIds ids;
    const int32_t nMonitor = MonitorOf(nAdapter);
    if (!IsKnownMonitor(nMonitor))
        return ids;
    uint32_t uVendor = 0, uDevice = 0;
    // Vendor 0x1234 and device 0x5678 give 0x12345678. The shift leaves the low 16 bits zero, so
    // the exclusive or merely joins the halves while the device id fits in 16 bits.
    if (TAV::Terminal::GetMonitorDisplayDevice(nMonitor, uVendor, uDevice, ids.m_sDescription))
        ids.m_uId = (uVendor << 16) ^ uDevice;
    return ids;
}

// The optional second argument is accepted and ignored. For an unknown monitor the id, description
// and video memory stay at 0 and "", while the processor fields are still filled in.
HardwareInfo GetHardwareInfo(int32_t nAdapter, std::optional<ORB::LuaSkip>)
{
    HardwareInfo info;
    info.m_Ids = FindHardwareIds(nAdapter);
    const int32_t nMonitor = MonitorOf(nAdapter);
    info.m_nVideoMemory = IsKnownMonitor(nMonitor) ? TAV::Terminal::GetVideoMemory(nMonitor) : 0;
    info.m_Cpu = PLAT::ReadCpuIdentity();
    // A processor that reports no name is shown by its vendor string.
    if (info.m_Cpu.m_sName.empty())
        info.m_Cpu.m_sName = info.m_Cpu.m_sVendor;
    return info;
}

uint32_t GetHardwareDeviceID(int32_t nAdapter)
{
    return FindHardwareIds(nAdapter).m_uId;
}

// Null without a device or when the device has no cache; the reload functions below then do
// nothing.
IShaderCache* ShaderCache()
{
    return g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
}

void ReloadShaders()
{
    if (IShaderCache* pCache = ShaderCache())
        pCache->RequestReloadAll();
}

void ReloadShader(const char* szName)
{
    if (IShaderCache* pCache = ShaderCache())
        pCache->RequestReload(szName);
}

void ReloadTextures()
{
    // No texture is loaded here. The variable is touched without a new value, so the set's name
    // stays and the reload is left to whatever handles its change.
    g_sTextureSet.Touch();
}

using GxLabels = ORB::LuaLabels<"GX::l_">;

const luaL_Reg s_DisplayLib[] = {
    GxLabels::Fn<"GetResolution", GetResolution, Nil>,
    GxLabels::Fn<"GetNumAdapters", GetNumAdapters, Nil>,
    GxLabels::Fn<"GetAdapterMode", GetAdapterMode, Nil>,
    GxLabels::Fn<"GetVideoModes", GetVideoModes, Nil>,
    GxLabels::Fn<"ChangeVideoMode", ChangeVideoMode, Nil>,
    GxLabels::Fn<"VideoModeChangeStatus", VideoModeChangeStatus, Nil>,
    GxLabels::Fn<"GetHardwareInfo", GetHardwareInfo, Nil>,
    GxLabels::Fn<"GetHardwareDeviceID", GetHardwareDeviceID, Nil>,
    GxLabels::Fn<"ReloadShaders", ReloadShaders, Nil>,
    GxLabels::Fn<"ReloadShader", ReloadShader, Nil>,
    GxLabels::Fn<"ReloadTextures", ReloadTextures, Nil>,
    {nullptr, nullptr},
};

}  // namespace

// luaL_register adds to an existing gx table or creates one, and leaves it on the stack; the pop
// restores the caller's stack.
void LuaRegisterDisplay(lua_State* L)
{
    luaL_register(L, "gx", s_DisplayLib);
    lua_pop(L, 1);
}

void ApplyRenderSettings()
{
    TakeOverRenderSwitches();
    ApplyMaxInstanceCap();
    // Read once, so both terrain steps below work on the same scene.
    ITerrainFrame* pScene = g_pEngine ? g_pEngine->m_pTerrainScene : nullptr;
    if (g_nUseBakedTerrain.m_bChanged) {
        if (pScene) {
            // Cleared before the request, so a change made while it runs raises the flag again and
            // is handled on the next pass.
            g_nUseBakedTerrain.m_bChanged = 0;
            pScene->RequestRebake();
        } else {
            // With no scene to rebake, the change is marked again and waits for a pass that has
            // one.
            g_nUseBakedTerrain.Touch();
        }
    }
    // Without a scene the flag is not cleared, so the change waits. A scene that is not a
    // TerrainScene uses up the flag, but no LOD is rebuilt.
    if (pScene && g_nUseTerrainLOD.m_bChanged) {
        g_nUseTerrainLOD.m_bChanged = 0;
        if (auto* pTerrainScene = dynamic_cast<TerrainScene*>(pScene))
            pTerrainScene->RecreateLOD();
    }
    if (g_nWireframe.m_bChanged) {
        g_nWireframe.m_bChanged = 0;
        if (g_pRenderDevice)
            g_pRenderDevice->SetWireframe(g_nWireframe.m_nValue != 0);
    }
}

}  // namespace GX
