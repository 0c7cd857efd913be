// The image, cache, debug, interpolation-stack and renderer-registration functions of the script table "UIL".
#include <algorithm>
#include <mutex>
#include <vector>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUILCenterRect.h"
#include "Gx/UI/gxUILExecutor.h"
#include "Gx/UI/gxUILLua.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Connects script calls about images, the palette, debugging, interpolations and renderers to the
// GX interface layer. Plain C++ functions are wrapped by templates in the table at the end, while
// functions that read the Lua stack themselves are entered by hand. The two readiness queries walk
// the layer's shared list of requested images and ask the texture manager for load states. An
// interpolation is read field by field from a script table and pushed only after its checks have
// passed.
const char g_szPushLabel[] = "UIL.InterpolationPush";
const char g_szInvalidTable[] = "Invalid parameter table";

// Whether a requested image's read is still in progress; names never requested are ready.
bool IsWaiting(const std::pair<std::string, GX::TextureId>& request)
{
    // Any state but kLoadReading counts as finished, so "ready" means that no read is in progress,
    // not that one succeeded. Without a texture manager nothing is waiting.
    return GX::g_pTextureManager && GX::g_pTextureManager->GetLoadState(request.second) == GX::kLoadReading;
}

// A name could stand in the list more than once; the image is ready only when no entry of that
// name is still being read.
bool IsImageReady(const char* szName)
{
    // Both queries take the interface lock first and the texture lock second. Code that needs both
    // must keep this order, or two threads could each wait for the other.
    std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
    std::lock_guard<std::recursive_mutex> texLock(GX::g_TextureManagerLock);
    const auto& list = GX::GetUILState().m_RequestedImages;
    return std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.first == szName && IsWaiting(r); });
}

bool HasWaitingItems()
{
    std::lock_guard<std::recursive_mutex> lock(GX::UILLock());
    std::lock_guard<std::recursive_mutex> texLock(GX::g_TextureManagerLock);
    const auto& list = GX::GetUILState().m_RequestedImages;
    // False for an empty list; one entry still being read is enough for true.
    return std::any_of(list.begin(), list.end(), IsWaiting);
}

void RequestImage(const char* szName)
{
    GX::UILRequestImage(szName);
}
void UnloadImage(const char* szName)
{
    GX::UILUnloadImage(szName);
}
bool RefetchImage(const char* szName, const char* szNewName)
{
    return GX::UILRefetchImage(szName, szNewName);
}
std::tuple<int32_t, int32_t> MeasureImage(const char* szName)
{
    // The empty name is answered here and never reaches the measuring call.
    if (!*szName)
        return {0, 0};
    const TAV::Point size = GX::UILMeasureImage(szName);
    return {size.x, size.y};
}
TAV::Box GetCenterRectangle(const char* szName)
{
    return GX::UILGetCenterRectangle(szName);
}

int l_uilSetPalette(lua_State* L, const char* szLabel)
{
    std::vector<int32_t> colors;
    // Exactly one argument is accepted: an extra one fails in the same way as a value that is no
    // table.
    if (lua_gettop(L) != 1 || !lua_istable(L, 1) || !LuaReadIntArray(L, 1, colors))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    // The same 32 bits are passed on as unsigned, so -1 arrives as 0xFFFFFFFF. The pointer leads
    // into a local vector and is good only until this function returns.
    GX::UILSetPalette(reinterpret_cast<const uint32_t*>(colors.data()), int32_t(colors.size()));
    return 0;
}

int32_t GetImageCacheUsage()
{
    return GX::UILImageCacheUsage();
}
int32_t GetTextCacheUsage()
{
    return 0;
}

void SetDebugTextures(int nOn)
{
    if (GX::g_pDynamicTextureManager)
        GX::g_pDynamicTextureManager->SetWhiteTextures(nOn != 0);
}

void DrawSlots(TAV::Box* pBox, int nSize)
{
    std::lock_guard<std::recursive_mutex> lock(GX::g_TextureManagerLock);
    // Without both managers, or with IsDtmEnabled false, nothing is drawn and the script hears of
    // no error. The lock spans the tests and the drawing.
    if (GX::g_pDynamicTextureManager && GX::g_pTextureManager && GX::g_pTextureManager->IsDtmEnabled())
        GX::g_pDynamicTextureManager->DrawSlots(*pBox, uint32_t(nSize));
}

void DebugDraw(int, TAV::Box*) {}
void DebugLoad(int, const char*) {}
void DebugSlotDesc(int) {}
void DebugNothing() {}

// A number, or a string that converts to one.
bool ReadNumber(lua_State* L, int nTable, const char* szKey, int32_t& nOut, bool& bPresent)
{
    lua_getfield(L, nTable, szKey);
    // Tells a missing key from one of the wrong type, which the return value alone cannot do. nOut
    // is written only for a number, so the caller's default survives otherwise.
    bPresent = !lua_isnil(L, -1);
    const bool bNumber = lua_isnumber(L, -1) != 0;
    if (bNumber)
        nOut = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return bNumber;
}

// A field of the table read with a value getter.
template <class T>
bool ReadField(lua_State* L, int nTable, const char* szKey, const char* (*pfn)(int, lua_State*, T&), T& out)
{
    lua_getfield(L, nTable, szKey);
    // The getter returns null on success; its error text is dropped, as the caller reports one
    // message for the whole table. The field is read into a value, since after the pop the stack
    // no longer holds it.
    const bool bRead = pfn(-1, L, out) == nullptr;
    lua_pop(L, 1);
    return bRead;
}

// Stops at the first bad field and leaves the record half filled, so the caller must drop it on
// false. "type", "start" and "duration" are required; "easing" and "flags" may be missing and then
// keep the record's defaults, but fail when present and not numeric.
bool ReadInterpolation(lua_State* L, GX::UILInterpolation& rec)
{
    if (lua_gettop(L) < 1 || !lua_istable(L, 1))
        return false;
    bool bPresent = false;
    // One unsigned comparison admits types 1 to 5: for 0 the subtraction wraps to 4294967295,
    // which is above 4, and negative types end up huge as well.
    if (!ReadNumber(L, 1, "type", rec.type, bPresent) || uint32_t(rec.type) - 1u > 4u)
        return false;
    if (!ReadNumber(L, 1, "easing", rec.easing, bPresent) && bPresent)
        return false;
    // Admits 0 to 20; a negative easing turns into a large unsigned number and fails.
    if (uint32_t(rec.easing) > 20u)
        return false;
    if (!ReadNumber(L, 1, "flags", rec.flags, bPresent) && bPresent)
        return false;
    if (!ReadNumber(L, 1, "start", rec.startTime, bPresent))
        return false;
    if (!ReadNumber(L, 1, "duration", rec.duration, bPresent) || rec.duration < 0)
        return false;
    // A "freeze" that is missing or not numeric is ignored. Any number, 0 included, adds the
    // frozen bit to the flags read above.
    if (ReadNumber(L, 1, "freeze", rec.freeze, bPresent))
        rec.flags |= GX::kIntfFrozen;
    switch (rec.type) {
    case GX::kIntRect: {
        TAV::Box start, end;
        if (!ReadField(L, 1, "startRect", LuaGetBoxValue, start) || !ReadField(L, 1, "endRect", LuaGetBoxValue, end))
            return false;
        // Only the start box needs a positive width and height; the end box may shrink to nothing.
        if (start.max.x - start.min.x <= 0 || start.max.y - start.min.y <= 0)
            return false;
        const TAV::Box* apBox[2] = {&start, &end};
        int32_t* apOut[2] = {rec.start, rec.end};
        for (int i = 0; i < 2; ++i) {
            // Stored as corner and size, each times 256: a box from (10, 20) to (110, 70) becomes
            // 2560, 5120, 25600, 12800.
            apOut[i][0] = apBox[i]->min.x * 256;
            apOut[i][1] = apBox[i]->min.y * 256;
            apOut[i][2] = (apBox[i]->max.x - apBox[i]->min.x) * 256;
            apOut[i][3] = (apBox[i]->max.y - apBox[i]->min.y) * 256;
        }
        return true;
    }
    case GX::kIntRotate: {
        TAV::Point center;
        int32_t nStart = 0, nEnd = 0;
        if (!ReadField(L, 1, "center", LuaGetPointValue, center) || !ReadField(L, 1, "startAngle", LuaGetInt, nStart) ||
            !ReadField(L, 1, "endAngle", LuaGetInt, nEnd))
            return false;
        // The centre is the same at both ends, so only slot 2 changes: angles 0 and 90 are stored
        // as 0 and 23040.
        rec.start[0] = rec.end[0] = center.x * 256;
        rec.start[1] = rec.end[1] = center.y * 256;
        rec.start[2] = nStart * 256;
        rec.end[2] = nEnd * 256;
        return true;
    }
    case GX::kIntColor: {
        uint32_t uStart = 0, uEnd = 0;
        if (!ReadField(L, 1, "startValue", LuaGetUInt, uStart) || !ReadField(L, 1, "endValue", LuaGetUInt, uEnd))
            return false;
        const uint32_t au[2] = {uStart, uEnd};
        int32_t* apOut[2] = {rec.start, rec.end};
        for (int i = 0; i < 2; ++i) {
            // The top byte goes into the last slot: 0x80FF4000 is stored as 65280, 16384, 0,
            // 32768.
            apOut[i][0] = int32_t((au[i] >> 16) & 0xFF) * 256;
            apOut[i][1] = int32_t((au[i] >> 8) & 0xFF) * 256;
            apOut[i][2] = int32_t(au[i] & 0xFF) * 256;
            apOut[i][3] = int32_t(au[i] >> 24) * 256;
        }
        return true;
    }
    default: {
        int32_t nStart = 0, nEnd = 0;
        if (!ReadField(L, 1, "startValue", LuaGetInt, nStart) || !ReadField(L, 1, "endValue", LuaGetInt, nEnd))
            return false;
        // The remaining types carry a single number in slot 0; the other slots stay as the record
        // was made.
        rec.start[0] = nStart * 256;
        rec.end[0] = nEnd * 256;
        return true;
    }
    }
}

int l_uilInterpolationPush(lua_State* L)
{
    GX::UILInterpolation rec;
    if (!ReadInterpolation(L, rec))
        return LuaFail(L, g_szPushLabel, g_szInvalidTable, LuaNeutral::Nothing);
    return LuaPushInt(L, GX::UILPushInterpolation(rec));
}

int32_t InterpolationGetTop()
{
    return GX::UILGetInterpolationTop();
}

void InterpolationSetTop(int nIndex)
{
    GX::UILResetInterpolationTop(nIndex);
}

// Silent: a first argument that is not a string registers nothing and reports nothing.
int l_uilRegister(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    int32_t nLayer = -1;
    // The layer must be a true number, since a numeric string is ignored. Lower values are raised
    // to -1, the same as giving no layer, so -5 registers as -1.
    if (lua_gettop(L) >= 2 && lua_type(L, 2) == LUA_TNUMBER)
        nLayer = std::max(-1, int32_t(lua_tointeger(L, 2)));
    // The new renderer is handed over; no pointer to it is kept here.
    GX::UILRegisterRenderer(new CUilLuaRenderer(L, lua_tostring(L, 1)), nLayer);
    return 0;
}

// The debug functions' script names begin with "l_" themselves.
using DbgLabels = LuaLabels<"ORB::">;

}  // namespace

// The two bare entries take only the Lua state, whereas a Hand function also receives its label.
// The pair of nulls ends the list, so new entries must go above it.
const luaL_Reg g_UilImageFuncs[] = {
    DbgLabels::Fn<"l_dbgDraw", DebugDraw, LuaNeutral::Nil>,
    DbgLabels::Fn<"l_dbgLoad", DebugLoad, LuaNeutral::Nil>,
    DbgLabels::Fn<"l_dbgSlotDesc", DebugSlotDesc, LuaNeutral::Nil>,
    DbgLabels::Fn<"l_dbgSlotCount", DebugNothing, LuaNeutral::Nil>,
    DbgLabels::Fn<"l_dbgListUsedSlots", DebugNothing, LuaNeutral::Nil>,
    DbgLabels::Fn<"l_dbgSetDebugTextures", SetDebugTextures, LuaNeutral::Nil>,
    DbgLabels::Fn<"l_dbgDrawSlots", DrawSlots, LuaNeutral::Nil>,
    {"InterpolationPush", l_uilInterpolationPush},
    UilLabels::Fn<"InterpolationGetTop", InterpolationGetTop, LuaNeutral::Nil>,
    UilLabels::Fn<"InterpolationSetTop", InterpolationSetTop, LuaNeutral::Nil>,
    {"Register", l_uilRegister},
    UilLabels::Fn<"MeasureImage", MeasureImage, LuaNeutral::Nil>,
    UilLabels::Fn<"RefetchImage", RefetchImage, LuaNeutral::Nil>,
    UilLabels::Fn<"GetCenterRectangle", GetCenterRectangle, LuaNeutral::Nil>,
    UilLabels::Fn<"HasWaitingItems", HasWaitingItems, LuaNeutral::Nil>,
    UilLabels::Fn<"RequestImage", RequestImage, LuaNeutral::Nil>,
    UilLabels::Fn<"IsImageReady", IsImageReady, LuaNeutral::Nil>,
    UilLabels::Fn<"UnloadImage", UnloadImage, LuaNeutral::Nil>,
    UilLabels::Hand<"SetPalette", l_uilSetPalette>,
    UilLabels::Fn<"GetImageCacheUsage", GetImageCacheUsage, LuaNeutral::Nil>,
    UilLabels::Fn<"GetTextCacheUsage", GetTextCacheUsage, LuaNeutral::Nil>,
    {nullptr, nullptr},
};

}  // namespace ORB
