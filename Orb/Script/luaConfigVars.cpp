// Typed configuration variables, their process-wide registry by name, and the script functions SetVar, GetVar, Touch and EnumVars.
#include "Orb/Script/luaConfigVars.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Orb/External/Lua/luaEngineVM.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crTasks.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Keeps named settings that engine code reads as static objects and scripts reach by name. Each
// LuaVar constructor enters itself into one map that is ordered by name text and guarded by one
// mutex, both created on first use. The script functions look a variable up there and then work on
// it through its virtual Set and Push, after the registry lock is released. A Set that changes the
// value stores it, raises the changed flag and runs the callback, in that order. The callbacks at
// the end copy values into engine flags or restart the task queues' workers.
struct NameLess {
    // Unsigned byte order, as strcmp gives it.
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
using VarMap = std::map<const char*, LuaVar*, NameLess, TAV::StdAlloc<std::pair<const char* const, LuaVar*>>>;

// Plain pointers, zero before any constructor runs: registrations from static initialisers of
// other files may come first, and the variables' own destructors run after DoneLuaVarRegistry.
std::mutex* s_pLock = nullptr;
VarMap* s_pVars = nullptr;

// Names built from a prefix and an id live in a buffer of this size; longer ones are refused.
constexpr size_t kNameBufferSize = 256;

// No separator is added, so the prefix brings its own dot: "config." and "LuaDebugger" give
// "config.LuaDebugger".
bool BuildName(char (&szName)[kNameBufferSize], const char* szPrefix, const char* szId)
{
    int n = std::snprintf(szName, sizeof(szName), "%s%s", szPrefix, szId);
    // snprintf returns the length the whole text needs, without the terminator, even when it had
    // to cut it. A name of 255 characters therefore passes, and one of 256 is refused rather than
    // looked up in its cut form.
    return n >= 0 && size_t(n) < sizeof(szName);
}

// Names whose declaration replaced an earlier variable, with the count; made on first use and
// never freed, so declarations and destructors in any order find it.
std::unordered_map<std::string, uint32_t>& Replacements()
{
    // Both callers, Register and GetLuaVarReplacements, hold the registry lock while they use this
    // map.
    static auto* s_pReplacements = new std::unordered_map<std::string, uint32_t>();
    return *s_pReplacements;
}

void Register(LuaVar* pVar)
{
    InitLuaVarRegistry();
    // The map is created only once the lock exists, so a non-null s_pVars also means that s_pLock
    // may be locked.
    if (!s_pVars)
        return;
    std::lock_guard<std::mutex> lock(*s_pLock);
    // A new name gives a null entry here. A repeated name finds the earlier variable and keeps the
    // earlier key pointer, which is one reason why names must be literals. Three declarations of
    // one name count as two replacements.
    LuaVar*& pEntry = (*s_pVars)[pVar->m_szName];
    if (pEntry && pEntry != pVar)
        ++Replacements()[pVar->m_szName];
    pEntry = pVar;
}

// szFormat must hold exactly one %s, which takes szName.
void ReportSetVar(lua_State* L, const char* szFormat, const char* szName)
{
    char szText[1024];
    std::snprintf(szText, sizeof(szText), szFormat, szName);
    LuaReportError(1, L, szText);
}

}  // namespace

// The prefix test looks at the first two characters only. "0x10" gives 16 and "12abc" gives 12,
// but "-0x10" goes to "%d", which stops at the x and gives 0.
bool ScanIntText(const char* sz, int32_t& nOut)
{
    if (sz[0] == '0' && (sz[1] == 'x' || sz[1] == 'X')) {
        unsigned int u = 0;
        if (std::sscanf(sz, "%x", &u) != 1)
            return false;
        // Hexadecimal text covers all 32 bits, so "0xFFFFFFFF" becomes -1.
        nOut = int32_t(u);
        return true;
    }
    int n = 0;
    if (std::sscanf(sz, "%d", &n) != 1)
        return false;
    nOut = n;
    return true;
}

namespace {

template <class T>
void StoreIfChanged(LuaVar& var, T& current, const T& value)
{
    if (current == value)
        return;
    // Value and flag are stored before the callback runs, because callbacks such as
    // OnDeveloperChanged read the new value from the variable itself.
    current = value;
    var.m_bChanged = 1;
    if (var.m_fnOnChange)
        var.m_fnOnChange(var);
}

}  // namespace

void InitLuaVarRegistry()
{
    if (s_pLock)
        return;
    s_pLock = TAV::New<std::mutex>();
    if (s_pLock)
        s_pVars = TAV::New<VarMap>();
}

void DoneLuaVarRegistry()
{
    // Call this only when no other thread can still use the registry, since the lock itself goes
    // away. Both pointers return to null, which is what ~LuaVar tests.
    TAV::Delete(s_pLock);
    s_pLock = nullptr;
    if (s_pVars)
        s_pVars->clear();
    TAV::Delete(s_pVars);
    s_pVars = nullptr;
}

uint32_t GetLuaVarReplacements(const char* szName)
{
    InitLuaVarRegistry();
    if (!s_pLock)
        return 0;
    std::lock_guard<std::mutex> lock(*s_pLock);
    // A name gives its own count, and null gives the sum over all names.
    if (szName) {
        auto it = Replacements().find(szName);
        return it == Replacements().end() ? 0 : it->second;
    }
    uint32_t nTotal = 0;
    for (const auto& entry : Replacements())
        nTotal += entry.second;
    return nTotal;
}

LuaVar* FindLuaVar(const char* szName)
{
    InitLuaVarRegistry();
    if (!s_pVars || !szName)
        return nullptr;
    // The lock covers the search only. The caller gets a plain pointer, which stays good as long
    // as the variable itself lives.
    std::lock_guard<std::mutex> lock(*s_pLock);
    auto it = s_pVars->find(szName);
    return it == s_pVars->end() ? nullptr : it->second;
}

LuaVar::LuaVar(const char* szName, OnChange fnOnChange, bool bReadOnly)
    : m_szName(szName), m_fnOnChange(fnOnChange), m_bReadOnly(bReadOnly ? 1 : 0)
{
    // The derived part is not constructed yet, so Register may store the pointer and read m_szName
    // but must not call a virtual method.
    Register(this);
}

LuaVar::~LuaVar()
{
    // Unlike the other registry users, the destructor does not call InitLuaVarRegistry, which
    // would build a new registry during shut-down.
    if (!s_pLock || !s_pVars)
        return;
    std::lock_guard<std::mutex> lock(*s_pLock);
    auto it = s_pVars->find(m_szName);
    // A variable that was replaced by a later one of the same name must leave that one's entry in
    // place.
    if (it != s_pVars->end() && it->second == this)
        s_pVars->erase(it);
}

void LuaVar::Touch()
{
    m_bChanged = 1;
    if (m_fnOnChange)
        m_fnOnChange(*this);
}

// The starting value is stored directly, so it neither raises the changed flag nor runs the
// callback. The same holds for the other variable types.
LuaInt::LuaInt(const char* szName, OnChange fnOnChange, int32_t nValue, bool bReadOnly)
    : LuaVar(szName, fnOnChange, bReadOnly), m_nValue(nValue)
{
}

bool LuaParseInt(lua_State* L, int nIndex, int32_t& nOut)
{
    switch (lua_type(L, nIndex)) {
    case LUA_TNUMBER:
        nOut = int32_t(lua_tointeger(L, nIndex));
        return true;
    case LUA_TSTRING:
        return ScanIntText(lua_tostring(L, nIndex), nOut);
    case LUA_TBOOLEAN:
        nOut = lua_toboolean(L, nIndex) ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool LuaParseBool(lua_State* L, int nIndex, bool& bOut)
{
    bool bValue = true;
    int32_t n = 0;
    switch (lua_type(L, nIndex)) {
    case LUA_TNIL:
        return false;
    case LUA_TBOOLEAN:
        bValue = lua_toboolean(L, nIndex) != 0;
        break;
    case LUA_TNUMBER:
        bValue = lua_tointeger(L, nIndex) != 0;
        break;
    case LUA_TSTRING:
        // Text that does not begin with a number keeps the starting value true: "0" and "0x0" give
        // false, while "off" and even "false" give true. LuaBool::Set differs, as it does not read
        // strings at all.
        if (ScanIntText(lua_tostring(L, nIndex), n))
            bValue = n != 0;
        break;
    default:
        break;
    }
    bOut = bValue;
    return bValue;
}

bool LuaInt::Set(lua_State* L, int nIndex)
{
    // Parsing goes into a local, so a refused value leaves m_nValue alone.
    int32_t nValue = 0;
    if (!LuaParseInt(L, nIndex, nValue))
        return false;
    Set(nValue);
    return true;
}

void LuaInt::Push(lua_State* L) const
{
    lua_pushinteger(L, m_nValue);
}

void LuaInt::Set(int32_t nValue)
{
    StoreIfChanged(*this, m_nValue, nValue);
}

LuaFloat::LuaFloat(const char* szName, OnChange fnOnChange, float fValue, bool bReadOnly)
    : LuaVar(szName, fnOnChange, bReadOnly), m_fValue(fValue)
{
}

bool LuaFloat::Set(lua_State* L, int nIndex)
{
    float fValue = 0.0f;
    switch (lua_type(L, nIndex)) {
    case LUA_TNUMBER:
        fValue = float(lua_tonumber(L, nIndex));
        break;
    case LUA_TSTRING:
        // Characters after the number are ignored, so "1.5abc" gives 1.5. Booleans are refused
        // here, although LuaInt takes them.
        if (std::sscanf(lua_tostring(L, nIndex), "%f", &fValue) != 1)
            return false;
        break;
    default:
        return false;
    }
    Set(fValue);
    return true;
}

void LuaFloat::Push(lua_State* L) const
{
    char szText[64];
    // Scripts receive text with five decimals, not a number: 0.5 arrives as "0.50000". The longest
    // finite float needs 46 characters, so the buffer is large enough.
    std::snprintf(szText, sizeof(szText), "%.5f", double(m_fValue));
    lua_pushstring(L, szText);
}

void LuaFloat::Set(float fValue)
{
    StoreIfChanged(*this, m_fValue, fValue);
}

LuaBool::LuaBool(const char* szName, OnChange fnOnChange, bool bValue, bool bReadOnly)
    : LuaVar(szName, fnOnChange, bReadOnly), m_bValue(bValue)
{
}

bool LuaBool::Set(lua_State* L, int nIndex)
{
    bool bValue = true;
    switch (lua_type(L, nIndex)) {
    case LUA_TNUMBER:
        bValue = lua_tointeger(L, nIndex) != 0;
        break;
    case LUA_TBOOLEAN:
        bValue = lua_toboolean(L, nIndex) != 0;
        break;
    case LUA_TNIL:
        bValue = false;
        break;
    default:
        break;
    }
    Set(bValue);
    // No value is refused, so l_SetVar never reports an invalid value for a LuaBool.
    return true;
}

void LuaBool::Push(lua_State* L) const
{
    lua_pushboolean(L, m_bValue);
}

void LuaBool::Set(bool bValue)
{
    StoreIfChanged(*this, m_bValue, bValue);
}

LuaStr::LuaStr(const char* szDefault, const char* szName, OnChange fnOnChange)
    : LuaVar(szName, fnOnChange, false), m_strValue(szDefault ? szDefault : "")
{
}

bool LuaStr::Set(lua_State* L, int nIndex)
{
    // The type is tested instead of relying on Lua's conversion, so a number is refused.
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return false;
    Set(lua_tostring(L, nIndex));
    return true;
}

void LuaStr::Push(lua_State* L) const
{
    lua_pushstring(L, m_strValue.c_str());
}

void LuaStr::Set(const char* szValue)
{
    // The copy is made before locking, which keeps the allocation out of the locked part. A null
    // text counts as empty.
    std::string strValue(szValue ? szValue : "");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_strValue == strValue)
            return;
        // The old text is freed after the lock is left, out of a copying reader's way.
        m_strValue.swap(strValue);
    }
    // The flag and callback come after the lock is released, because the mutex is not recursive
    // and a callback that calls Get would otherwise block on itself. This is why StoreIfChanged is
    // not used here.
    m_bChanged = 1;
    if (m_fnOnChange)
        m_fnOnChange(*this);
}

std::string LuaStr::Get() const
{
    // The returned copy is complete before the guard unlocks.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_strValue;
}

int l_SetVar(lua_State* L)
{
    // Exactly three arguments are needed, but an explicit nil counts as one, so it can set a
    // LuaBool to false. Success returns true; every failure reports an error and returns no value.
    if (lua_gettop(L) != 3 || lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING) {
        LuaReportError(1, L, "SetVar(string VarPrefix, string VarID, Value): Invalid parameters");
        return 0;
    }
    char szName[kNameBufferSize];
    if (!BuildName(szName, lua_tostring(L, 1), lua_tostring(L, 2))) {
        LuaReportError(1, L, "SetVar(VarID, Value): VarID too long");
        return 0;
    }
    LuaVar* pVar = FindLuaVar(szName);
    if (!pVar) {
        ReportSetVar(L, "SetVar(VarID, Value): Invalid VarID %s", szName);
        return 0;
    }
    // Only this script path honours the read-only flag; the typed engine setters and Touch do not
    // check it.
    if (pVar->m_bReadOnly) {
        ReportSetVar(L, "SetVar(VarID, Value): Trying to Change a Read Only Value for VarID %s", pVar->m_szName);
        return 0;
    }
    // The registry lock is no longer held, so a callback run by Set may itself look up variables.
    if (!pVar->Set(L, 3)) {
        ReportSetVar(L, "SetVar(VarID, Value): Invalid Value for VarID %s", pVar->m_szName);
        return 0;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int l_GetVar(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 2 || lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING)
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    char szName[kNameBufferSize];
    // A name that is too long is treated like an unknown one and gives the same error.
    LuaVar* pVar = BuildName(szName, lua_tostring(L, 1), lua_tostring(L, 2)) ? FindLuaVar(szName) : nullptr;
    if (!pVar) {
        LuaReportError(1, L, "GetVar(VarID): Invalid VarID");
        return 0;
    }
    pVar->Push(L);
    return 1;
}

int l_Touch(lua_State* L)
{
    if (lua_gettop(L) != 1) {
        LuaReportError(1, L, "Touch(VarID): Invalid number of arguments (1 expected)");
        return 0;
    }
    // Touch takes the full name as one string, not the prefix and id pair of SetVar and GetVar.
    LuaVar* pVar = lua_type(L, 1) == LUA_TSTRING ? FindLuaVar(lua_tostring(L, 1)) : nullptr;
    if (!pVar) {
        LuaReportError(1, L, "Touch(VarID): Invalid VarID");
        return 0;
    }
    pVar->Touch();
    lua_pushboolean(L, 1);
    return 1;
}

int l_EnumVars(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING)
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    size_t uPrefix = 0;
    // The prefix string stays on the stack at index 1, which keeps szPrefix valid throughout the
    // loop.
    const char* szPrefix = lua_tolstring(L, 1, &uPrefix);
    lua_newtable(L);
    InitLuaVarRegistry();
    if (!s_pVars)
        return 1;
    // No lock: the map changes only during static initialisation and at shut-down.
    for (const auto& [szName, pVar] : *s_pVars) {
        if (std::strncmp(szName, szPrefix, uPrefix) != 0)
            continue;
        pVar->Push(L);
        // Keys are the names without the prefix: for "config." the variable "config.InDebugger"
        // appears as "InDebugger". The pushed value is on top, so the table is at -2, and
        // lua_setfield pops the value again.
        lua_setfield(L, -2, szName + uPrefix);
    }
    return 1;
}

namespace {

// GetVar and EnumVars take an additional label argument, so they cannot be listed as plain Lua
// functions and go through LuaHand.
const luaL_Reg s_VarLib[] = {
    {"SetVar", l_SetVar},
    LuaHand<"GetVar", l_GetVar>,
    {"Touch", l_Touch},
    LuaHand<"EnumVars", l_EnumVars>,
    {nullptr, nullptr}};

void OnDeveloperChanged(LuaVar& var)
{
    // The cast is unchecked, so this callback may be attached to a LuaBool only. The task thread
    // callbacks need a LuaInt in the same way.
    g_bDeveloperMode = static_cast<LuaBool&>(var).m_bValue;
}

// The VM library cannot see this registry; it reads its own flag, kept equal to the variable.
void OnLuaDebugInfoChanged(LuaVar& var)
{
    g_bLuaDebugInfo = static_cast<LuaBool&>(var).m_bValue;
}

// The only starters of the task queues' workers: every change (and Touch) restarts that queue's
// pool with the new count; the old workers end by themselves after their current task.
void OnCPUTaskThreadsChanged(LuaVar& var)
{
    TAV::g_CPUTaskQueue.StartThreads(static_cast<LuaInt&>(var).m_nValue);
}

void OnIOTaskThreadsChanged(LuaVar& var)
{
    TAV::g_IOTaskQueue.StartThreads(static_cast<LuaInt&>(var).m_nValue);
}

void OnAudioTaskThreadsChanged(LuaVar& var)
{
    TAV::g_AudioTaskQueue.StartThreads(static_cast<LuaInt&>(var).m_nValue);
}

}  // namespace

void OpenLuaVarLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_VarLib);
}

static LuaInt g_nReportLuaAlloc("config.ReportLuaAlloc", nullptr, 0, false);
LuaBool g_bLuaDebugger("config.LuaDebugger", nullptr, false, false);
// LuaStr takes the default text first and the name second, the reverse of the other types.
static LuaStr g_strLuaDebuggerPath("CommonLua/../Tools/Quillon/bin/Quillon.exe", "config.LuaDebuggerPath", nullptr);
LuaBool g_bInDebugger("config.InDebugger", nullptr, false, false);
LuaBool g_bORBUpdateHash("config.ORBUpdateHash", nullptr, false, false);
// The callback does not run for the starting value, so g_bDeveloperMode is first written when the
// variable changes or is touched.
LuaBool g_bPlatformDeveloper("Platform.developer", OnDeveloperChanged, false, false);
LuaBool g_bRunUnpacked("config.RunUnpacked", nullptr, false, false);
LuaBool g_bLuaDebugInfoVar("config.LuaDebugInfo", OnLuaDebugInfoChanged, false, false);
// Setting 0 while the value is still 0 is no change and starts nothing. The first different count,
// or a Touch, calls StartThreads.
LuaInt g_nCPUTaskThreads("config.CPUTaskThreads", OnCPUTaskThreadsChanged, 0, false);
LuaInt g_nIOTaskThreads("config.IOTaskThreads", OnIOTaskThreadsChanged, 0, false);
LuaInt g_nAudioTaskThreads("config.AudioTaskThreads", OnAudioTaskThreadsChanged, 0, false);
LuaInt g_nWriteToRegistry("config.WriteToRegistry", nullptr, 1, false);

}  // namespace ORB
