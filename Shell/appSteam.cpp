// The Steam services: start, stop and callback pump, SteamInterface's callbacks, and the Steam script globals over the Steam layer.
#include "Shell/appSteam.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Shell/appSteamInput.h"
#include "Shell/appTerminal.h"
#include "Shell/appXInput.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crTime.h"
#include "lauxlib.h"

namespace ORB {

// Brings the Steam layer up in stages and gives scripts access to it through Lua globals.
// StartSteam sets s_bApiStarted, then s_bUtils, and creates g_pSteamInterface last, so the script
// functions test whichever stage they depend on and return nothing or false when it was not
// reached. Requests that finish later go out through g_pSteamApi, and their answers come back
// while PumpSteamCallbacks runs. SteamInterface keeps those answers until a script polls for them,
// and the two stats callbacks also post a terminal event. StopSteam undoes the stages and clears
// the flags last.
SteamInterface* g_pSteamInterface = nullptr;

namespace {

// The status texts are static arrays, so m_szUnlockStatus can point at one without owning it, and
// switching status is a plain pointer assignment.
const char s_szStatusNone[] = "";
const char s_szStatusPending[] = "pending";
const char s_szStatusSuccess[] = "success";
const char s_szStatusFail[] = "fail";

// SteamAPI_Init succeeded: the interface accessors answer only then.
bool s_bApiStarted = false;
// The utilities interface kept at start.
bool s_bUtils = false;

constexpr int32_t kResultOK = 1;
constexpr int32_t kFriendFlags = 12;  // immediate friends and clan members
constexpr uint32_t kOverlayGraceMs = 500;
constexpr size_t kLanguageSize = 128;

// The text goes through "%s", so a percent sign in it is not taken as a format.
void LogSteam(const char* szLine)
{
    if (TAV::g_LogSystem.m_bEnabled)
        TAV::g_LogSystem.Printf("%s", szLine);
}

// Takes the HasX query as a member pointer and asks it only after Init has succeeded; before the
// start and after the stop the answer is false without touching the layer.
bool Has(bool (ISteamApi::*pfnHas)())
{
    return s_bApiStarted && (g_pSteamApi->*pfnHas)();
}

// Compares the full 64-bit game id with the app id, so an id with any upper bits set does not
// match. Without the utilities there is no app id to compare, and stats callbacks are ignored.
bool IsOurGame(uint64_t uGameId)
{
    return s_bUtils && uGameId == uint64_t(g_pSteamApi->GetAppID());
}

// The stats calls need both the stats and the user interface, and their results are kept in
// SteamInterface, so all three must exist.
bool CanUseStats()
{
    return g_pSteamInterface && Has(&ISteamApi::HasUserStats) && Has(&ISteamApi::HasUser);
}

int PushStringArray(lua_State* L, const std::vector<std::string>& names)
{
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        // lua_rawseti pops the string and leaves the table on top for the next round; Lua arrays
        // start at 1, hence i + 1.
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int l_IsSteamAvailable(lua_State* L)
{
    lua_pushboolean(L, g_pSteamInterface != nullptr);
    return 1;
}

int l_IsSteamLoggedIn(lua_State* L)
{
    // Answers a plain false when an interface is absent, unlike the getters below, which return no
    // value.
    lua_pushboolean(L, Has(&ISteamApi::HasUserStats) && Has(&ISteamApi::HasUser) && g_pSteamApi->BLoggedOn());
    return 1;
}

int l_SteamGetPersonaName(lua_State* L)
{
    if (!Has(&ISteamApi::HasFriends))
        return 0;
    lua_pushstring(L, g_pSteamApi->GetPersonaName());
    return 1;
}

int l_SteamGetAppId(lua_State* L)
{
    if (!s_bUtils)
        return 0;
    lua_pushinteger(L, lua_Integer(int32_t(g_pSteamApi->GetAppID())));
    return 1;
}

int l_SteamGetUserId(lua_State* L)
{
    if (!g_pSteamInterface || !Has(&ISteamApi::HasUser))
        return 0;
    // Keeps the low 32 bits of the Steam id, the account number, and pushes them as signed: an
    // account number above 2147483647 comes out negative.
    lua_pushinteger(L, lua_Integer(int32_t(uint32_t(g_pSteamApi->GetSteamID()))));
    return 1;
}

int l_SteamGetUserId64(lua_State* L)
{
    if (!g_pSteamInterface || !Has(&ISteamApi::HasUser))
        return 0;
    // The full id is given as text because a double holds only 53 bits exactly and would round it.
    // The largest 64-bit value has 20 digits, so 32 bytes are enough.
    char szId[32];
    std::snprintf(szId, sizeof(szId), "%" PRIu64, g_pSteamApi->GetSteamID());
    lua_pushstring(L, szId);
    return 1;
}

int l_SteamGetFriends(lua_State* L)
{
    if (!g_pSteamInterface || !Has(&ISteamApi::HasFriends))
        return 0;
    const int32_t nCount = g_pSteamApi->GetFriendCount(kFriendFlags);
    // The count is only a size hint; a negative one is raised to 0 here and also makes the loop
    // below run zero times.
    lua_createtable(L, 0, nCount > 0 ? nCount : 0);
    for (int32_t i = 0; i < nCount; ++i) {
        const uint64_t uId = g_pSteamApi->GetFriendByIndex(i, kFriendFlags);
        const uint32_t uHigh = uint32_t(uId >> 32);
        char szKey[48];
        // The key is universe, account type and account number, cut from the id's top 8 bits, the
        // next 4 and the low 32. Id 0x0110000100000001 has the high half 0x01100001 and gives
        // "1-1-1". The instance bits are left out, and the account number prints as signed.
        std::snprintf(szKey, sizeof(szKey), "%d-%d-%d", int(uHigh >> 24), int((uHigh >> 20) & 15), int(uint32_t(uId)));
        lua_pushstring(L, g_pSteamApi->GetFriendPersonaName(uId));
        lua_setfield(L, -2, szKey);
    }
    return 1;
}

int l_SteamQueryAchievements(lua_State* L, const char* szLabel)
{
    std::vector<std::string> names;
    LuaArgs args = ReadLuaArgs<std::vector<std::string>>(L, names);
    if (args.m_szError) {
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    }
    if (!CanUseStats() || !g_pSteamApi->BLoggedOn())
        return 0;
    // The names are kept because the stats arrive later: OnUserStatsReceived checks exactly this
    // list. Clearing the flag makes SteamGetAchievements return nothing until then, so an older
    // result is not mistaken for the new one.
    g_pSteamInterface->m_requested = std::move(names);
    g_pSteamInterface->m_bAchievementsReceived = false;
    lua_pushboolean(L, g_pSteamApi->RequestCurrentStats());
    return 1;
}

int l_SteamGetAchievements(lua_State* L)
{
    if (!g_pSteamInterface || !g_pSteamInterface->m_bAchievementsReceived)
        return 0;
    return PushStringArray(L, g_pSteamInterface->m_unlocked);
}

int l_SteamUnlockAchievements(lua_State* L, const char* szLabel)
{
    std::vector<std::string> names;
    LuaArgs args = ReadLuaArgs<std::vector<std::string>>(L, names);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // An empty list answers false and leaves the previous unlock status as it was.
    if (!CanUseStats() || names.empty()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    SteamInterface& steam = *g_pSteamInterface;
    // Set before any Steam call, so a status left by an earlier unlock cannot be read as the
    // result of this one.
    steam.m_szUnlockStatus = s_szStatusPending;
    for (const std::string& sName : names) {
        // The first refused name ends the call with "fail". Names before it have been set, but
        // this call does not go on to store them.
        if (!g_pSteamApi->SetAchievement(sName.c_str())) {
            steam.m_szUnlockStatus = s_szStatusFail;
            lua_pushboolean(L, 0);
            return 1;
        }
    }
    // "pending" stays until the stored callback tells how the store went.
    const bool bStored = g_pSteamApi->StoreStats();
    if (!bStored)
        steam.m_szUnlockStatus = s_szStatusFail;
    lua_pushboolean(L, bStored);
    return 1;
}

int l_SteamGetUnlockStatus(lua_State* L)
{
    if (!g_pSteamInterface)
        return 0;
    lua_pushstring(L, g_pSteamInterface->m_szUnlockStatus);
    return 1;
}

int l_SteamListFiles(lua_State* L)
{
    if (!Has(&ISteamApi::HasRemoteStorage))
        return 0;
    const int32_t nCount = g_pSteamApi->GetFileCount();
    lua_createtable(L, nCount > 0 ? nCount : 0, 0);
    for (int32_t i = 0; i < nCount; ++i) {
        int32_t nSize = 0;
        lua_pushstring(L, g_pSteamApi->GetFileNameAndSize(i, nSize));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int l_SteamReadFile(lua_State* L)
{
    const char* szName = nullptr;
    // The tests run in this order on purpose: szName is usable only once the arguments were read,
    // and FileExists may be asked only when remote storage is present.
    if (ReadLuaArgs<const char*>(L, szName).m_szError || !Has(&ISteamApi::HasRemoteStorage) ||
        !g_pSteamApi->FileExists(szName))
        return 0;
    const int32_t nSize = g_pSteamApi->GetFileSize(szName);
    std::string sData(size_t(nSize > 0 ? nSize : 0), '\0');
    int32_t nRead = g_pSteamApi->FileRead(szName, sData.data(), int32_t(sData.size()));
    // Holds the reported count between 0 and the buffer size, so the push below cannot read past
    // sData. With a size of 100 and 60 bytes read, the script gets nil and the 60 bytes; an empty
    // file gives an empty string.
    nRead = std::max<int32_t>(0, std::min<int32_t>(nRead, int32_t(sData.size())));
    if (nRead < nSize) {
        // A short read comes after a nil, so callers can tell it from a complete one.
        lua_pushnil(L);
        lua_pushlstring(L, sData.data(), size_t(nRead));
        return 2;
    }
    lua_pushlstring(L, sData.data(), sData.size());
    return 1;
}

int l_SteamWriteFile(lua_State* L)
{
    // lua_isstring also accepts numbers, which lua_tostring then turns into text on the stack.
    if (lua_gettop(L) < 2 || !lua_isstring(L, 1) || !lua_isstring(L, 2))
        return 0;
    size_t uSize = 0;
    const char* szName = lua_tostring(L, 1);
    // The length comes from Lua rather than from a terminator, so data with zero bytes in it is
    // written whole. Empty data is not written, and the script gets no value.
    const char* pData = lua_tolstring(L, 2, &uSize);
    if (uSize == 0 || !Has(&ISteamApi::HasRemoteStorage))
        return 0;
    lua_pushboolean(L, g_pSteamApi->FileWrite(szName, pData, int32_t(uSize)));
    return 1;
}

int l_SteamFileExists(lua_State* L)
{
    const char* szName = nullptr;
    if (ReadLuaArgs<const char*>(L, szName).m_szError || !Has(&ISteamApi::HasRemoteStorage))
        return 0;
    lua_pushboolean(L, g_pSteamApi->FileExists(szName));
    return 1;
}

int l_SteamShowGamepadTextInput(lua_State* L, const char* szLabel)
{
    const char* szExisting = nullptr;
    const char* szText = nullptr;
    const char* szDescription = nullptr;
    int32_t nMaxChars = 0;
    bool bOption = false, bPassword = false;
    LuaArgs args = ReadLuaArgsOpt<const char*, const char*, const char*, int, bool, bool>(
        L, 4, szExisting, szText, szDescription, nMaxChars, bOption, bPassword);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (!s_bUtils) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The Steam call wants the arguments in another order than the script gives them: password
    // flag, description, length limit, then the existing text.
    lua_pushboolean(L, g_pSteamApi->ShowGamepadTextInput(bPassword, szDescription, uint32_t(nMaxChars), szExisting));
    return 1;
}

int l_SteamCheckGamepadTextInput(lua_State* L)
{
    // A script polls this after showing the input. It gets false while nothing was dismissed, true
    // and true for a cancelled entry, or true, false and the text for a submitted one.
    if (!g_pSteamInterface || !g_pSteamInterface->m_bTextInputDismissed) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Cleared on reading, so one dismissal is reported once.
    g_pSteamInterface->m_bTextInputDismissed = false;
    lua_pushboolean(L, 1);
    if (g_pSteamInterface->m_bTextInputCancelled) {
        lua_pushboolean(L, 1);
        return 2;
    }
    lua_pushboolean(L, 0);
    std::string sText;
    if (s_bUtils) {
        const uint32_t uLength = g_pSteamApi->GetEnteredGamepadTextLength();
        // One byte more than the length, filled with zeros: the text stays terminated, and a call
        // that writes nothing yields an empty string.
        std::vector<char> buffer(size_t(uLength) + 1, '\0');
        g_pSteamApi->GetEnteredGamepadTextInput(buffer.data(), uLength + 1);
        buffer[uLength] = '\0';
        sText = buffer.data();
    }
    lua_pushstring(L, sText.c_str());
    return 3;
}

int l_SteamActivateGameOverlayToStore(lua_State* L)
{
    int32_t nAppId = 0;
    const char* szMode = nullptr;
    if (ReadLuaArgsOpt<int, const char*>(L, 1, nAppId, szMode).m_szError || !Has(&ISteamApi::HasFriends))
        return 0;
    // The flag values are Steam's own: 0 only opens the store page, 1 adds to the cart, 2 adds and
    // shows the cart. A missing or unknown mode falls back to 0.
    int32_t nFlag = 0;
    if (szMode && std::strcmp(szMode, "add to cart and show") == 0)
        nFlag = 2;
    else if (szMode && std::strcmp(szMode, "add to cart") == 0)
        nFlag = 1;
    g_pSteamApi->ActivateGameOverlayToStore(uint32_t(nAppId), nFlag);
    return 0;
}

// The functions with a label parameter do not have the lua_CFunction signature a luaL_Reg entry
// needs, so they enter through LuaHand. The null pair ends the list.
const luaL_Reg s_SteamLib[] = {
    {"IsSteamAvailable", l_IsSteamAvailable},
    {"IsSteamLoggedIn", l_IsSteamLoggedIn},
    {"SteamGetPersonaName", l_SteamGetPersonaName},
    {"SteamGetAppId", l_SteamGetAppId},
    {"SteamGetUserId", l_SteamGetUserId},
    {"SteamGetUserId64", l_SteamGetUserId64},
    {"SteamGetFriends", l_SteamGetFriends},
    LuaHand<"SteamQueryAchievements", l_SteamQueryAchievements>,
    {"SteamGetAchievements", l_SteamGetAchievements},
    LuaHand<"SteamUnlockAchievements", l_SteamUnlockAchievements>,
    {"SteamGetUnlockStatus", l_SteamGetUnlockStatus},
    {"SteamListFiles", l_SteamListFiles},
    {"SteamReadFile", l_SteamReadFile},
    {"SteamWriteFile", l_SteamWriteFile},
    {"SteamFileExists", l_SteamFileExists},
    LuaHand<"SteamShowGamepadTextInput", l_SteamShowGamepadTextInput>,
    {"SteamCheckGamepadTextInput", l_SteamCheckGamepadTextInput},
    {"SteamActivateGameOverlayToStore", l_SteamActivateGameOverlayToStore},
    {nullptr, nullptr},
};

}  // namespace

// Registers with the layer in use at this moment. g_pSteamApi must stay the same until the
// destructor, which unregisters from whatever it then points at.
SteamInterface::SteamInterface() : m_szUnlockStatus(s_szStatusNone)
{
    g_pSteamApi->RegisterCallbacks(this);
}

SteamInterface::~SteamInterface()
{
    g_pSteamApi->UnregisterCallbacks(this);
}

void SteamInterface::OnUserStatsReceived(uint64_t uGameId, int32_t nResult)
{
    // A result for another game or a failed one leaves m_bAchievementsReceived false and posts no
    // event, so scripts waiting on either see no change.
    if (!IsOurGame(uGameId) || nResult != kResultOK)
        return;
    m_unlocked.clear();
    for (const std::string& sName : m_requested) {
        bool bAchieved = false;
        // Names the layer does not know are skipped just like locked ones; the unlocked names keep
        // the order of the request.
        if (g_pSteamApi->GetAchievement(sName.c_str(), bAchieved) && bAchieved)
            m_unlocked.push_back(sName);
    }
    m_bAchievementsReceived = true;
    PostTerminalEvent("OnSteamAchievementsReceived");
}

void SteamInterface::OnUserStatsStored(uint64_t uGameId, int32_t nResult)
{
    if (!IsOurGame(uGameId))
        return;
    // Written before the event is posted so a handler can read it. The event is posted for a
    // failed store too, which makes the status the only way to tell the two apart.
    m_szUnlockStatus = nResult == kResultOK ? s_szStatusSuccess : s_szStatusFail;
    PostTerminalEvent("OnSteamAchievementUnlocked");
}

void SteamInterface::OnOverlayActivated(bool bActive)
{
    // There may be no XInput object; the overlay flag is kept up to date either way. If the
    // overlay closes at 12000 ms, the pads come back from 12500 ms.
    if (TAV::CXInput* pXInput = g_pXInput.Get()) {
        if (bActive)
            pXInput->EnableAll(false);
        else
            pXInput->EnableAllFrom(TAV::GetMsSinceStart() + kOverlayGraceMs);
    }
    m_bOverlayActive = bActive;
}

void SteamInterface::OnGamepadTextInputDismissed(bool bSubmitted)
{
    // Both flags stay until SteamCheckGamepadTextInput reads them; a second dismissal before that
    // replaces the first.
    m_bTextInputDismissed = true;
    m_bTextInputCancelled = !bSubmitted;
}

void StartSteam()
{
    if (!g_pSteamApi->Init()) {
        LogSteam("Steam failed to initialize!");
        return;
    }
    // Set as soon as Init succeeds, so functions that test only Has can work even if a later step
    // returns early and no SteamInterface is created.
    s_bApiStarted = true;
    if (!g_pSteamApi->HasUtils()) {
        LogSteam("SteamUtils failed to initialize!");
        return;
    }
    s_bUtils = true;
    if (!g_pSteamApi->HasApps()) {
        LogSteam("SteamApps failed to initialize!");
        return;
    }
    const std::string sConfig = std::string(TAV::GetExecDir()) + "controller.vdf";
    // Unlike the steps above, a controller failure is only logged and the start goes on.
    if (!g_pSteamApi->HasController() || !g_pSteamApi->ControllerInit(sConfig.c_str()))
        LogSteam("SteamController failed to initialize!");
    char szLanguage[kLanguageSize] = {};
    if (const char* sz = g_pSteamApi->GetCurrentGameLanguage())
        std::snprintf(szLanguage, sizeof(szLanguage), "%s", sz);
    if (szLanguage[0]) {
        // Steam gives language names in lower case, so "english" becomes "English". The cast is
        // needed because toupper is undefined for negative char values. With no name the language
        // is left as it was.
        szLanguage[0] = char(std::toupper(static_cast<unsigned char>(szLanguage[0])));
        TAV::SetLanguage(szLanguage);
    }
    if (IsSteamInputConfigured())
        CreateSteamInput();
    // Created last: a non-null pointer means the utilities and apps checks passed. It is also what
    // lets PumpSteamCallbacks run.
    g_pSteamInterface = new SteamInterface;
}

void StopSteam()
{
    if (IsSteamInputConfigured()) {
        // The input object goes before the controller interface is shut down. This must come
        // before s_bApiStarted is cleared, since Has would then answer false and skip the
        // shutdown.
        ReleaseSteamInput();
        if (Has(&ISteamApi::HasController))
            g_pSteamApi->ControllerShutdown();
    }
    // The destructor unregisters the callbacks; after a failed start the pointer is null and the
    // delete does nothing.
    delete g_pSteamInterface;
    g_pSteamInterface = nullptr;
    s_bApiStarted = false;
    s_bUtils = false;
}

void PumpSteamCallbacks()
{
    if (g_pSteamInterface)
        g_pSteamApi->RunCallbacks();
}

void LuaRegisterSteam(lua_State* L)
{
    LuaRegisterGlobals(L, s_SteamLib);
    LuaRegisterSteamInput(L);
}

}  // namespace ORB
