// The sky, sky sprite, cube-map, scene-parameter, reverb and camera-offset script functions.
#include "Orb/ScriptApi/SceneFunctions.h"

#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Sky.h"
#include "Orb/World/ViewsLayout.h"
#include "lua.h"

#include <iterator>
#include <optional>
#include <string>

namespace ORB {

namespace {

// Reported by the cubemap and scene parameter bindings when a script names a view other than 1 or
// 2.
const char g_szSceneViewCheck[] = "nView == 1 || nView == 2";

// The script's reverb keys and the scene parameters behind them. AirAbsorptionHF is the table's
// own "AirAbsorptionHF" (the parameter the listener reads): under a "Reverb" prefix like the
// others it would name no parameter, and the key would always read 0 and never set.
const struct {
    const char* m_szKey;
    const char* m_szParam;
} s_ReverbKeys[] = {
    {"DryLevel", "ReverbDryLevel"},
    {"Room", "ReverbRoom"},
    {"RoomHF", "ReverbRoomHF"},
    {"RoomRolloffFactor", "ReverbRoomRolloffFactor"},
    {"DecayTime", "ReverbDecayTime"},
    {"DecayHFRatio", "ReverbDecayHFRatio"},
    {"ReflectionsLevel", "ReverbReflectionsLevel"},
    {"ReflectionsDelay", "ReverbReflectionsDelay"},
    {"ReverbLevel", "ReverbReverbLevel"},
    {"ReverbDelay", "ReverbReverbDelay"},
    {"Diffusion", "ReverbDiffusion"},
    {"Density", "ReverbDensity"},
    {"HFReference", "ReverbHFReference"},
    {"RoomLF", "ReverbRoomLF"},
    {"LFReference", "ReverbLFReference"},
    {"AirAbsorptionHF", "AirAbsorptionHF"},
};

// May return null, so each caller checks the pointer and falls back to a neutral answer or does
// nothing.
GX::ISky* CurrentSky()
{
    return GetEngineServices().SceneRenderer().GetSky();
}

// A script's view (1 or 2) as the layout's index; null when it is neither.
std::optional<int> LayoutView(int32_t nView)
{
    if (nView != 1 && nView != 2)
        return std::nullopt;
    // Script view 1 becomes index 0 and view 2 becomes index 1. Bindings called without a view use
    // -1 instead of a converted value.
    return nView - 1;
}

void SetSkybox(const char* szName, std::optional<int32_t> rotation, std::optional<int32_t> blend)
{
    // A busy sky refuses the set; the scripts are not told, as they never were.
    if (GX::ISky* pSky = CurrentSky())
        pSky->Set(szName, float(rotation.value_or(0)), blend.value_or(0));
    // Runs whether or not a sky exists or accepted the name, so the scene's cubemap can change
    // while the sky does not.
    GetEngineServices().SceneRenderer().SetSkyCubemap(szName);
}

std::string GetSkybox()
{
    GX::ISky* pSky = CurrentSky();
    return pSky ? pSky->GetName() : std::string();
}

void SkyboxPrefetchStart(const char* szName)
{
    if (GX::ISky* pSky = CurrentSky())
        pSky->Prefetch(szName);
}

bool SkyboxPrefetchDone()
{
    GX::ISky* pSky = CurrentSky();
    // Without a sky there is nothing to wait for, so the answer is true; a script polling for the
    // end of the prefetch would otherwise never go on.
    return !pSky || pSky->IsPrefetchDone();
}

std::string SkyboxPrefetchedName()
{
    GX::ISky* pSky = CurrentSky();
    return pSky ? pSky->GetPrefetchedName() : std::string();
}

void SkyboxReset()
{
    if (GX::ISky* pSky = CurrentSky())
        pSky->Reset();
}

// Fills a sprite record and adds it to the shared list; the number from Add goes back to the
// script, and RemoveSkySprite takes an id of this kind.
int32_t AddSkySprite(const char* szTexture, TAV::Box start, TAV::Box end, int32_t nStartTime, int32_t nEndTime,
                     int32_t nStartColor, int32_t nEndColor, int32_t nBlend)
{
    GX::SkySprite sprite;
    sprite.m_strTexture = szTexture;
    sprite.m_nTexture = GetEngineServices().TextureTable().GetTextureId(szTexture);
    sprite.m_Start = start;
    sprite.m_End = end;
    sprite.m_nStartTime = nStartTime;
    sprite.m_nEndTime = nEndTime;
    // Lua hands colours over as signed integers, and the cast keeps their bits: -1 becomes
    // 0xFFFFFFFF.
    sprite.m_uStartColor = uint32_t(nStartColor);
    sprite.m_uEndColor = uint32_t(nEndColor);
    sprite.m_nBlend = nBlend;
    return GX::g_SkySprites.Add(std::move(sprite));
}

void RemoveSkySprite(int32_t nId)
{
    GX::g_SkySprites.Remove(nId);
}

void ClearSkySprites()
{
    GX::g_SkySprites.Clear();
}

// nView is a layout index, or -1 when the script named no view. Setting the name already in place
// returns early and leaves the stored switch time untouched, so repeated calls do not restart the
// change.
void SetCubemapOf(int nView, const char* szName, int32_t nSwitchTime)
{
    LockedSceneParams params = ViewsLayout::LockView(nView);
    if (!params || params->m_strCubemap == szName)
        return;
    params->m_strCubemap = szName;
    params->m_nCubemapTime = nSwitchTime;
}

// The view of a view form: when the first argument reads as a number (numeric texts too), it
// is the view and nFirst moves past it. False for a view other than 1 or 2.
bool ReadLeadingView(lua_State* L, int& nView, int& nFirst)
{
    // The defaults describe a call without a view and are set before the test. A call starting
    // with 2 gives nView 1 and nFirst 2, so the remaining arguments are read from the second slot.
    nView = -1;
    nFirst = 1;
    if (!lua_isnumber(L, 1))
        return true;
    const std::optional<int> view = LayoutView(int32_t(lua_tointeger(L, 1)));
    if (!view)
        return false;
    nView = *view;
    nFirst = 2;
    return true;
}

}  // namespace

int l_SetCubemap(lua_State* L, const char* szLabel)
{
    const char* szName = nullptr;
    int32_t nTime = 0, nView = -1;
    // Starts as a mismatch, so an argument count that none of the cases handles ends in the
    // failure below.
    LuaArgs args{g_szLuaArgMismatch, L};
    switch (lua_gettop(L)) {
    case 1:
        args = ReadLuaArgs<const char*>(L, szName);
        break;
    case 2:
        args = ReadLuaArgs<const char*, int>(L, szName, nTime);
        break;
    case 3:
        // Only this form carries a view, and it puts the view in front of the name; the shorter
        // forms leave the index at -1.
        args = ReadLuaArgs<int, const char*, int>(L, nView, szName, nTime);
        break;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    int nIndex = -1;
    if (lua_gettop(L) == 3) {
        const std::optional<int> view = LayoutView(nView);
        if (!view)
            return LuaFail(L, szLabel, g_szSceneViewCheck, LuaNeutral::Nil);
        nIndex = *view;
    }
    // The stored time is the current game time plus half the given duration: 1000 at game time
    // 5000 gives 5500. With the name alone it is 0.
    SetCubemapOf(nIndex, szName, lua_gettop(L) == 1 ? 0 : nTime / 2 + SessionGameTime());
    return 0;
}

int l_GetCubemap(lua_State* L, const char* szLabel)
{
    int nIndex = -1;
    // Any argument at all is read as the view; with none, index -1 is used.
    if (lua_gettop(L) != 0) {
        int32_t nView = 0;
        if (LuaArgs args = ReadLuaArgs<int>(L, nView); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::EmptyString);
        const std::optional<int> view = LayoutView(nView);
        if (!view)
            return LuaFail(L, szLabel, g_szSceneViewCheck, LuaNeutral::EmptyString);
        nIndex = *view;
    }
    LockedSceneParams params = ViewsLayout::LockView(nIndex);
    // The name is read while params is still held. If the view cannot be locked, the script gets
    // an empty string, the same answer as on a bad argument.
    return LuaPushStdString(L, params ? params->m_strCubemap : std::string());
}

// Takes an optional view, a name, an optional index, a value and a time. A call of (2, name, 1,
// 50, 200) sets index 1 of the second view to 50 with a time of 200; (name, 50, 200) uses index 0
// and no named view.
int l_SetSceneParam(lua_State* L, const char* szLabel)
{
    int nView = -1, nFirst = 1;
    if (!ReadLeadingView(L, nView, nFirst))
        return LuaFail(L, szLabel, g_szSceneViewCheck, LuaNeutral::Nil);
    // Counts the arguments after the optional view: five on the stack with nFirst at 2 leave four.
    // This count alone decides whether an index is present.
    const int nRest = lua_gettop(L) - nFirst + 1;
    TAV::StrID name;
    int32_t nIndex = 0, nValue = 0, nTime = 0;
    // Preset to the mismatch text so that a wrong argument count fails without a branch of its
    // own. Each read below runs only while no error is set, so the first error is the one
    // reported.
    const char* szErr = g_szLuaArgMismatch;
    if (nRest == 3 || nRest == 4) {
        int i = nFirst;
        szErr = LuaGetInternedString(i++, L, name);
        if (!szErr && nRest == 4)
            szErr = LuaGetInt(i++, L, nIndex);
        if (!szErr)
            szErr = LuaGetInt(i++, L, nValue);
        if (!szErr)
            szErr = LuaGetInt(i, L, nTime);
    }
    if (szErr)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    // If the view cannot be locked, the call does nothing and reports nothing.
    if (LockedSceneParams params = ViewsLayout::LockView(nView))
        params->SetParam(name, nIndex, nValue, SessionGameTime(), nTime);
    return 0;
}

// Mirrors l_SetSceneParam: optional view, name and optional index. Zero is returned for bad
// arguments and for a view that cannot be locked, so it does not prove that the parameter is zero.
int l_GetSceneParam(lua_State* L, const char* szLabel)
{
    int nView = -1, nFirst = 1;
    if (!ReadLeadingView(L, nView, nFirst))
        return LuaFail(L, szLabel, g_szSceneViewCheck, LuaNeutral::Zero);
    const int nRest = lua_gettop(L) - nFirst + 1;
    TAV::StrID name;
    int32_t nIndex = 0;
    const char* szErr = g_szLuaArgMismatch;
    if (nRest == 1 || nRest == 2) {
        szErr = LuaGetInternedString(nFirst, L, name);
        if (!szErr && nRest == 2)
            szErr = LuaGetInt(nFirst + 1, L, nIndex);
    }
    if (szErr)
        return LuaFail(L, szLabel, szErr, LuaNeutral::Zero);
    LockedSceneParams params = ViewsLayout::LockView(nView);
    return LuaPushInt(L, params ? params->GetParam(name, nIndex, SessionGameTime()) : 0);
}

int l_GetReverbParameters(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 0)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nothing);
    LockedSceneParams params = ViewsLayout::LockView(-1);
    if (!params)
        return 0;
    // Read once, so that all keys are sampled at the same moment even if a parameter is changing.
    const int32_t nTime = SessionGameTime();
    lua_createtable(L, 0, int(std::size(s_ReverbKeys)));
    for (const auto& key : s_ReverbKeys) {
        lua_pushinteger(L, params->GetParam(TAV::InternString(key.m_szParam), 0, nTime));
        // lua_setfield pops the value just pushed, so the table is back on top for the next key
        // and is the single result at the end.
        lua_setfield(L, -2, key.m_szKey);
    }
    return 1;
}

// Reads the same keys that l_GetReverbParameters writes, so a table from there can be changed and
// passed back. Keys without a number are skipped and their parameters keep their values, which
// allows partial tables.
int l_SetReverbParameters(lua_State* L, const char* szLabel)
{
    LuaStackRef table;
    int32_t nTime = 0;
    if (LuaArgs args = ReadLuaArgs<LuaTableArg, int>(L, table, nTime); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    LockedSceneParams params = ViewsLayout::LockView(-1);
    if (!params)
        return 0;
    // One start time is shared by all keys, so their changes begin together.
    const int32_t nNow = SessionGameTime();
    for (const auto& key : s_ReverbKeys) {
        lua_getfield(L, 1, key.m_szKey);
        // Accepts real numbers only; a numeric text is skipped like a missing key.
        if (lua_type(L, -1) == LUA_TNUMBER)
            params->SetParam(TAV::InternString(key.m_szParam), 0, int32_t(lua_tointeger(L, -1)), nNow, nTime);
        // lua_getfield pushes a value even for a missing key, so the pop stands outside the test;
        // otherwise the stack would grow with each skipped key.
        lua_pop(L, 1);
    }
    return 0;
}

namespace {

// Turns the script's offset into a share of the back buffer, in units of 1/512 pixel. At a width
// of 1920, nX = 983040 gives 1.0 and nX = 512 gives 1/1920.
void SetCameraOffset(int32_t nX, int32_t nY)
{
    int32_t nWidth = 0, nHeight = 0;
    GetEngineServices().WorldRenderer().GetBackBufferSize(nWidth, nHeight);
    // Without a valid back buffer size the divisions below would divide by zero, so the previous
    // offset stays.
    if (nWidth <= 0 || nHeight <= 0)
        return;
    GetEngineServices().SceneRenderer().SetProjectionOffset(float(nX) / (512.0f * float(nWidth)),
                                                            float(nY) / (512.0f * float(nHeight)));
}

}  // namespace

// The null pair ends the list and has to stay last, since a luaL_Reg array carries no length.
const luaL_Reg g_SceneFunctionsExports[] = {
    LuaFn<"AddSkySprite", AddSkySprite, LuaNeutral::Nil>,
    LuaFn<"ClearSkySprites", ClearSkySprites, LuaNeutral::Nil>,
    LuaFn<"RemoveSkySprite", RemoveSkySprite, LuaNeutral::Nil>,
    {nullptr, nullptr}};

// LuaFn entries wrap functions with plain C++ parameters. The LuaHand ones read the Lua stack
// themselves, because their argument forms vary or they work on tables.
const luaL_Reg g_SceneFunctionsEntityExports[] = {
    LuaFn<"SetCameraOffset", SetCameraOffset, LuaNeutral::Nil>,
    LuaHand<"SetSceneParam", l_SetSceneParam>,
    LuaHand<"GetSceneParam", l_GetSceneParam>,
    LuaFn<"SetSkybox", SetSkybox, LuaNeutral::Nil>,
    LuaFn<"GetSkybox", GetSkybox, LuaNeutral::Nil>,
    LuaBind<"SkyboxPrefetchStart", SkyboxPrefetchStart, "ORB::l_SkyboxPrefetch", LuaNeutral::Nil>,
    LuaFn<"SkyboxPrefetchDone", SkyboxPrefetchDone, LuaNeutral::Nil>,
    LuaFn<"SkyboxPrefetchedName", SkyboxPrefetchedName, LuaNeutral::Nil>,
    LuaFn<"SkyboxReset", SkyboxReset, LuaNeutral::Nil>,
    LuaHand<"SetCubemap", l_SetCubemap>,
    LuaHand<"GetCubemap", l_GetCubemap>,
    LuaHand<"SetReverbParameters", l_SetReverbParameters>,
    LuaHand<"GetReverbParameters", l_GetReverbParameters>,
    {nullptr, nullptr}};

}  // namespace ORB
