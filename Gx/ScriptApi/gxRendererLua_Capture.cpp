// The renderer's script functions for accumulated screenshots and for what the terrain shows of the game: the exploration mask, the fog-of-war and influence overlays, forced full-resolution textures and grass packing.
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxScreenshot.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Grass/gxGrassPack.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxInfluence.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crGeomTypes.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

namespace {

using ORB::LuaNeutral::Nil;

// Most functions here take plain C++ arguments and are turned into Lua functions by the binding
// templates in the table at the end; the grass pair reads the Lua stack itself. A screenshot
// starts with BeginUpsampledScreenshot, files a request for each sample through
// AddUpsampledScreenshotSample, and ends either in EndAAMotionBlurScreenshot, which writes the
// file, or in EndUpsampledScreenshot, which drops the samples. The terrain functions pass a
// script's grid on to the exploration mask, the engine or the influence request. Those that need
// the engine, its terrain scene or the texture manager do nothing while it is absent.
const char kNameTooLong[] = "name longer than 63 characters";

void BeginUpsampledScreenshot(int32_t)
{
    BeginScreenshotAccumulation();
}

// Only files a request and returns; no image is taken in this call. There is a single request
// slot, so another call before the last one was picked up overwrites its offsets.
void AddUpsampledScreenshotSample(float fX, float fY)
{
    ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;
    std::lock_guard<std::mutex> lock(request.m_Lock);
    request.m_fOffsetX = fX;
    request.m_fOffsetY = fY;
    // Numbers the requests 1, 2, 3 and so on; if the sum wraps to 0, 1 is stored instead.
    request.m_uSample = request.m_uSample + 1 ? request.m_uSample + 1 : 1;
    request.m_nKind = 1;
    request.m_bWithInterface = ORB::g_nInterfaceInScreenshot.m_nValue != 0;
    // Set last and with release order, so a thread that reads true with acquire order also sees
    // the fields written above.
    request.m_bPending.store(true, std::memory_order_release);
}

// Neither argument is read, and no file results from this call.
void EndUpsampledScreenshot(const char*, std::optional<ORB::LuaSkip>)
{
    DiscardScreenshotAccumulation();
}

// True when the file was written; an absent buffer or a count of 0 writes nothing and says why.
bool EndAAMotionBlurScreenshot(const char* szFile, int32_t nSamples, std::optional<ORB::LuaSkip>)
{
    if (!IsAccumulatingScreenshot()) {
        g_LogGX.Printf("EndAAMotionBlurScreenshot: no accumulation under way for %s\n", szFile);
        return false;
    }
    // The buffer is dropped here too, so a bad count still ends the accumulation. The test also
    // protects the cast below, where -1 would turn into 4294967295.
    if (nSamples <= 0) {
        DiscardScreenshotAccumulation();
        g_LogGX.Printf("EndAAMotionBlurScreenshot: %d samples for %s, nothing written\n", nSamples, szFile);
        return false;
    }
    return WriteAccumulatedScreenshot(szFile, uint32_t(nSamples));
}

void BeginAAMotionBlurMovie(std::optional<int32_t>, std::optional<int32_t>) {}

void EndAAMotionBlurMovie() {}

void UpdateExploration(ORB::BaseGrid* pGrid, std::optional<TAV::Box> box)
{
    if (!g_pEngine || !g_pEngine->m_pTerrainScene)
        return;
    ExplorationMask& mask = GetExplorationMask();
    // Only the x extent decides whether the box counts: 10 to 50 limits the build to the box,
    // while 10 to 10 is treated like no box and builds from the whole grid.
    if (box && box->max.x > box->min.x) {
        const ExplorationMask::Box cells{box->min.x, box->min.y, box->max.x, box->max.y};
        mask.Build(*pGrid, &cells);
    } else {
        mask.Build(*pGrid);
    }
}

void UpdateFogOfWarVisualization(ORB::BaseGrid* pGrid, int32_t nValue)
{
    if (!g_pEngine)
        return;
    // The grid is taken as square with GetSize as its side, so a size of 128 gives 16384 cells,
    // read by one running index.
    const int32_t n = int32_t(pGrid->GetSize());
    std::vector<uint8_t> cells(size_t(n) * size_t(n));
    // Values are clamped before narrowing: 300 becomes 255 and -5 becomes 0, where a bare cast
    // would give 44 and 251.
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = uint8_t(std::clamp(pGrid->GetInt(uint32_t(i)), 0, 255));
    g_pEngine->UpdateFogOfWarVisualization(cells.data(), n, n, nValue);
}

ORB::LuaResult<> UpdateInfluenceGrid(ORB::BaseGrid* pGrid, const char* szName, int32_t nMin, int32_t nMax,
                                     std::optional<bool> bFlag1, std::optional<bool> bFlag2,
                                     std::optional<bool> bColourBlind, std::optional<int32_t> nValue)
{
    // The 63 in the message is fixed text and does not follow kInfluenceRampNameMax, so the two
    // have to be changed together. A name of exactly the maximum length passes.
    if (std::strlen(szName) > size_t(kInfluenceRampNameMax))
        return ORB::LuaFailure{kNameTooLong};
    // A null return means the request was accepted; otherwise it is the reason, passed on as the
    // failure. Omitted flags count as false and an omitted last value as 0.
    if (const char* szReason = SetInfluenceRequest(pGrid, szName, nMin, nMax, bFlag1.value_or(false),
                                                   bFlag2.value_or(false), bColourBlind.value_or(false),
                                                   nValue.value_or(0)))
        return ORB::LuaFailure{szReason};
    return {};
}

// The manager is given the object's handle, not its pointer. A call made before the manager exists
// is not remembered for later.
void ForceHiResTextures(ORB::GameObject* pObject, bool bOn)
{
    if (!g_pDynamicTextureManager)
        return;
    if (bOn)
        g_pDynamicTextureManager->AddForcedHiRes(uint32_t(pObject->m_handle));
    else
        g_pDynamicTextureManager->RemoveForcedHiRes(uint32_t(pObject->m_handle));
}

// Exactly one box argument limits the work to the cells inside it; anything else is the whole map.
int PackOrUnpack(lua_State* L, int32_t nMode)
{
    TAV::Box box;
    // LuaGetBoxValue returns a false value on success, hence the negation. A single argument that
    // is no box therefore raises no error here but selects the whole map.
    const bool bBox = lua_gettop(L) == 1 && !ORB::LuaGetBoxValue(1, L, box);
    Grass::PackUnpack(bBox ? &box : nullptr, nMode);
    return 0;
}

int l_Grass_Pack(lua_State* L)
{
    return PackOrUnpack(L, 0);
}

int l_Grass_Unpack(lua_State* L)
{
    return PackOrUnpack(L, 1);
}

}  // namespace

using GxLabels = ORB::LuaLabels<"GX::l_">;

// FindLine searches this array by name, so a new line takes effect only if g_RendererGlobals lists
// the same name. The null line at the end stops that search and has to stay last.
const luaL_Reg g_RendererCaptureLib[] = {
    GxLabels::Fn<"BeginUpsampledScreenshot", BeginUpsampledScreenshot, Nil>,
    GxLabels::Fn<"AddUpsampledScreenshotSample", AddUpsampledScreenshotSample, Nil>,
    GxLabels::Fn<"EndUpsampledScreenshot", EndUpsampledScreenshot, Nil>,
    GxLabels::Fn<"EndAAMotionBlurScreenshot", EndAAMotionBlurScreenshot, Nil>,
    GxLabels::Fn<"BeginAAMotionBlurMovie", BeginAAMotionBlurMovie, Nil>,
    GxLabels::Fn<"EndAAMotionBlurMovie", EndAAMotionBlurMovie, Nil>,
    GxLabels::Fn<"UpdateInfluenceGrid", UpdateInfluenceGrid, Nil>,
    GxLabels::Fn<"UpdateExploration", UpdateExploration, Nil>,
    GxLabels::Fn<"UpdateFogOfWarVisualization", UpdateFogOfWarVisualization, Nil>,
    GxLabels::Fn<"ForceHiResTextures", ForceHiResTextures, Nil>,
    {"Grass_Pack", l_Grass_Pack},
    {"Grass_Unpack", l_Grass_Unpack},
    {nullptr, nullptr},
};

}  // namespace GX
