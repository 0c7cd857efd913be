// The four tables of console-platform stubs and their registration.
#include "Shell/appConsoleStubs.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Gives scripts a set of global functions that answer with constants. Four tables pair the script
// names with a few shared C functions, whose return value tells Lua how many of the pushed values
// are results. OpenConsoleStubLibs hands the tables to LuaRegisterGlobals one after the other.
// Nothing is remembered between calls, so a setter never changes what a getter answers: after
// XPlayerSetPlayWithoutStorage, XPlayerPlayWithoutStorage still gives false.
int l_Nothing(lua_State*)
{
    return 0;
}

// Pushes a real false, which a script can tell from the missing value of l_Nothing: a comparison
// with false holds here, while a stored l_Nothing result is nil. Both fail a plain condition.
int l_False(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int l_True(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

// Lua treats the number 0 as true in a condition, so a script has to compare this answer with a
// number instead of testing it directly.
int l_Zero(lua_State* L)
{
    lua_pushinteger(L, 0);
    return 1;
}

int l_XSessionState(lua_State* L)
{
    lua_pushliteral(L, "Deleted");
    return 1;
}

int l_XPlayerDebugDeviceName(lua_State* L)
{
    lua_pushliteral(L, "pc HDD");
    return 1;
}

// Gives two results in the order they are pushed, true and then false. The returned count must
// match the pushes: with 1, Lua would hand over only the top value, false.
int l_XPlayerIsContentDeleted(lua_State* L)
{
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    return 2;
}

// The extra szLabel parameter keeps this from being a plain lua_CFunction, which is why its table
// entry goes through LuaHand and not a name and function pair.
int l_Xbox360ShowSaveDeviceUI(lua_State* L, const char* szLabel)
{
    int32_t nPlayer = 0, nBytes = 0;
    bool bForce = false;
    // The arguments are read only to check them; the values are dropped. Good arguments give no
    // result, bad ones give whatever LuaFail returns.
    LuaArgs args = ReadLuaArgs<int, int, bool>(L, nPlayer, nBytes, bForce);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    return 0;
}

// XPlayerIsContentMounted and XPlayerIsContentUnmounted both answer true, so a script that waits
// for either state goes on at once. Entries that share a function share its answer, so changing
// l_True or l_False changes every name listed with it; a different answer for one name needs a
// function of its own.
const luaL_Reg s_PlayerStubLib[] = {
    {"XPlayerDebugDeviceName", l_XPlayerDebugDeviceName},
    {"XPlayerGetActive", l_Zero},
    {"XPlayerIsActive", l_True},
    {"XPlayerIsSigned", l_True},
    {"XPlayerHasLive", l_True},
    {"XPlayerHasStorage", l_True},
    {"XPlayerHasMultiplayer", l_True},
    {"XPlayerMultiplayerIsForbidden", l_False},
    {"XPlayerPlayWithoutStorage", l_False},
    {"XPlayerContentMount", l_False},
    {"XPlayerContentDelete", l_False},
    {"XPlayerIsContentMounted", l_True},
    {"XPlayerIsContentUnmounted", l_True},
    {"XPlayerIsContentDeleted", l_XPlayerIsContentDeleted},
    {"XPlayerQueryAchievements", l_False},
    {"XPlayerGetAchievements", l_False},
    {"XPlayerGetUnlockAchievementsError", l_False},
    {"XPlayerIsAchievementUnlockFinished", l_True},
    {"ResetActiveXPlayers", l_Nothing},
    {"XPlayerSetActive", l_Nothing},
    {"_XPlayerSetSigninState", l_Nothing},
    {"XPlayerSetPlayWithoutStorage", l_Nothing},
    {"XPlayerGetXuid", l_Nothing},
    {"XPlayerGetGamertag", l_Nothing},
    {"XPlayerContentUnmount", l_Nothing},
    {"XPlayerStartEnumSavegames", l_Nothing},
    {"XPlayerGetEnumSavegames", l_Nothing},
    {"XPlayerUnlockAchievement", l_Nothing},
    {"XPlayerSetPresence", l_Nothing},
    {"XPlayerSetContext", l_Nothing},
    {"XPlayerSetProperty32", l_Nothing},
    {"XPlayerSetProperty64", l_Nothing},
    {"XPlayerShowInviteUI", l_Nothing},
    {"XPlayerShowFriendsUI", l_Nothing},
    {"XPlayerShowPartyUI", l_Nothing},
    {"XPlayerShowCommunitySessionsUI", l_Nothing},
    {"XPlayerShowGamerCard", l_Nothing},
    {"XPlayerReadProfileSettings", l_Nothing},
    {"XPlayerGetYAxisInvert", l_Nothing},
    {"XPlayerGetCountry", l_Nothing},
    {"XPlayerQueryFriends", l_Nothing},
    {"XPlayerGetFriends", l_Nothing},
    {"XPlayerQueryLeaderboardPage", l_Nothing},
    {"XPlayerGetLeaderboardPage", l_Nothing},
    {"XPlayerStartTmsDownload", l_Nothing},
    {"XPlayerCancelTmsDownload", l_Nothing},
    {"XPlayerTmsDownloadState", l_Nothing},
    {"XPlayerMountTmsFile", l_Nothing},
    {"XPlayerUnmountTmsFile", l_Nothing},
    {"XPlayerGetTmsFile", l_Nothing},
    {nullptr, nullptr}};

// XSessionNew returns no value, so a script that stores its result holds nil. XSessionState
// ignores its argument and answers "Deleted" for that nil as well.
const luaL_Reg s_SessionStubLib[] = {
    {"XSessionState", l_XSessionState},
    {"XSessionGetError", l_False},
    {"XSessionNew", l_Nothing},
    {"XSessionCreateHost", l_Nothing},
    {"XSessionCreateInvite", l_Nothing},
    {"XSessionCreateFromSearch", l_Nothing},
    {"XSessionRemoteIp", l_Nothing},
    {"XSessionStart", l_Nothing},
    {"XSessionEnd", l_Nothing},
    {"XSessionHasPresence", l_Nothing},
    {"XSessionAddRemotePlayerInfo", l_Nothing},
    {"XSessionJoinLocal", l_Nothing},
    {"XSessionJoinRemote", l_Nothing},
    {"XSessionRemoteState", l_Nothing},
    {"XSessionLeaveLocal", l_Nothing},
    {"XSessionLeaveRemote", l_Nothing},
    {"XSessionModify", l_Nothing},
    {"XSessionGetNumRemotePlayers", l_Nothing},
    {"XSessionSetCustomGameData", l_Nothing},
    {"XSessionSubmitStats", l_Nothing},
    {"_PrintSessions", l_Nothing},
    {nullptr, nullptr}};

// Even XSearchNumResults and XSearchGetResults return no value, so a script that stores the answer
// holds nil, not 0 or an empty table.
const luaL_Reg s_SearchStubLib[] = {
    {"XSearchNew", l_Nothing},
    {"XSearchState", l_Nothing},
    {"XSearchSetContext", l_Nothing},
    {"XSearchSetProperty", l_Nothing},
    {"XSearchStart", l_Nothing},
    {"XSearchNumResults", l_Nothing},
    {"XSearchGetResults", l_Nothing},
    {"XSearchDelete", l_Nothing},
    {"XSearchShowGamercard", l_Nothing},
    {nullptr, nullptr}};

const luaL_Reg s_DialogStubLib[] = {
    {"Xbox360IsUIOpen", l_False},
    {"XPartyNumUsers", l_Zero},
    {"XMountContentPackage", l_False},
    {"Xbox360MountTuFolders", l_Zero},
    LuaHand<"Xbox360ShowSaveDeviceUI", l_Xbox360ShowSaveDeviceUI>,
    {"Xbox360ShowSignInUI", l_Nothing},
    {"Xbox360RequestTextInput", l_Nothing},
    {"Xbox360IsTextInputComplete", l_Nothing},
    {"Xbox360ClearLiveError", l_Nothing},
    {"Xbox360LastLiveError", l_Nothing},
    {"Xbox360GetCurrentDialog", l_Nothing},
    {"Xbox360SetCurrentDialog", l_Nothing},
    {"XEnumContentPackages", l_Nothing},
    {"XGetContentPackages", l_Nothing},
    {"Xbox360RestartTitle", l_Nothing},
    {"XContentCalculateSize", l_Nothing},
    {"Xbox360OverrideBackgroundMusic", l_Nothing},
    {"Xbox360RestoreBackgroundMusic", l_Nothing},
    {"TitleUpdate11", l_Nothing},
    {nullptr, nullptr}};

// The counts include the closing null pair: 50 player names and the terminator make 51. Adding or
// removing an entry stops the build until the number here is changed too; new entries belong
// before the null pair, which marks the end of a luaL_Reg list.
static_assert(sizeof(s_PlayerStubLib) / sizeof(luaL_Reg) == 51);
static_assert(sizeof(s_SessionStubLib) / sizeof(luaL_Reg) == 22);
static_assert(sizeof(s_SearchStubLib) / sizeof(luaL_Reg) == 10);
static_assert(sizeof(s_DialogStubLib) / sizeof(luaL_Reg) == 20);

}  // namespace

// No name occurs in two tables, so the order of the calls does not decide which function a name
// ends up with.
void OpenConsoleStubLibs(lua_State* L)
{
    LuaRegisterGlobals(L, s_PlayerStubLib);
    LuaRegisterGlobals(L, s_SessionStubLib);
    LuaRegisterGlobals(L, s_SearchStubLib);
    LuaRegisterGlobals(L, s_DialogStubLib);
}

}  // namespace ORB
