// The sound script functions, their loaders of sound types, banks and durations, and the clock globals.
#include "Orb/Sound/luaSound.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Sound/SoundListener.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crTime.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/Sound/sndSoundLib.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ORB {

namespace {

using TAV::g_pSoundLib;
using TAV::Sound;
using TAV::SoundBank;
using TAV::SoundType;

// The volume scale of the script functions: const.MaxVolume.
constexpr int32_t kFullVolume = 1000;

// A handle argument: a number or a numeric string; 0 (finds nothing) otherwise.
int32_t HandleArg(lua_State* L, int i)
{
    return lua_isnumber(L, i) ? int32_t(lua_tointeger(L, i)) : 0;
}

// A missing, nil or non-numeric argument reads as 0, so an omitted time in SetSoundVolume is
// passed on as 0.
int32_t IntArg(lua_State* L, int i)
{
    return lua_isnumber(L, i) ? int32_t(lua_tointeger(L, i)) : 0;
}

// An absent field and an explicit 0 give the same result. The stack is left as it was, so calls
// can follow one another on the same table index.
int32_t IntField(lua_State* L, int nTable, const char* szKey)
{
    lua_getfield(L, nTable, szKey);
    int32_t n = lua_isnumber(L, -1) ? int32_t(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return n;
}

// This is Lua's truth: nil, an absent field and false give false, while 0 and the empty string
// give true.
bool BoolField(lua_State* L, int nTable, const char* szKey)
{
    lua_getfield(L, nTable, szKey);
    bool b = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return b;
}

// A string field, empty when absent or not a string.
std::string StringField(lua_State* L, int nTable, const char* szKey)
{
    lua_getfield(L, nTable, szKey);
    // The text is copied before the pop, since Lua may collect the string once it is off the
    // stack. The strict type test also keeps numbers out, which lua_tostring would convert.
    std::string s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return s;
}

// (value × 0.01)² m² of a "mindistance" in world units, -1 when not above 0.
float MinDistanceField(lua_State* L, int nTable)
{
    // For example 1500 units are 15 m and give 225. No square is negative, so -1 can mean "not
    // set", which l_PlaySound tests for before it falls back on the bank's distance.
    int32_t n = IntField(L, nTable, "mindistance");
    return n > 0 ? float(n) * 0.01f * (float(n) * 0.01f) : -1.0f;
}

// The game object the sound state of which an argument names, or null.
GameObject* ObjectArg(lua_State* L, int i)
{
    GameObject* pObject = nullptr;
    // LuaGetObject returns non-zero on failure. The table test comes first, so other types are
    // turned away without calling it.
    if (lua_type(L, i) != LUA_TTABLE || LuaGetObject(i, L, pObject))
        return nullptr;
    return pObject;
}

ObjectSoundState* SoundStateOf(GameObject* pObject)
{
    return pObject && g_pSoundWorld ? g_pSoundWorld->GetSoundState(pObject) : nullptr;
}

// The script passes a sample, an optional type name, then volume, fade-in, looping, a place and a
// minimum distance. The result is a handle or false; a sound that merely cannot play is not
// reported as an error.
int l_PlaySound(lua_State* L, const char* szLabel)
{
    if (!lua_isstring(L, 1))
        return LuaFail(L, szLabel, "pSample", LuaNeutral::False);
    std::string sSample = lua_tostring(L, 1);
    if (!g_pSoundLib) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Bank names come first: if the sample names a bank, its type, file choice and defaults apply,
    // and a type name given by the script is skipped over but not used.
    SoundBank* pBank = g_pSoundLib->FindBank(sSample.c_str());
    int i = 2;
    std::string sType;
    // The test is for a real string because lua_isstring also accepts numbers, and a number here
    // is the volume. With ("a", 500) the volume is argument 2; with ("a", "b", 500) everything
    // after the type moves up by one.
    if (lua_type(L, 2) == LUA_TSTRING) {
        sType = lua_tostring(L, 2);
        i = 3;
    }
    SoundType* pType = pBank ? pBank->m_pType : g_pSoundLib->FindType(sType.c_str());
    if (!pType) {
        lua_pushboolean(L, 0);
        return 1;
    }
    std::string sFile = sSample;
    if (pBank) {
        int32_t r = TAV::g_pRandom ? TAV::g_pRandom->Random() : 0;
        // The random number is raised to at least 0 before it reaches PickFile. A null pick means
        // that nothing plays this time, and the script gets false.
        const char* szFile = pBank->PickFile(r < 0 ? 0 : r);
        if (!szFile) {
            lua_pushboolean(L, 0);
            return 1;
        }
        sFile = szFile;
    }
    int32_t nVolume = lua_isnumber(L, i) ? int32_t(lua_tointeger(L, i)) : kFullVolume;
    // The script's volume scales the bank's: 800 in the bank and 500 from the script give 800 *
    // 500 / 1000 = 400. The product is taken in 64 bits so that large arguments do not overflow
    // before the division.
    if (pBank)
        nVolume = int32_t(int64_t(pBank->m_nVolume) * nVolume / kFullVolume);
    // A number from the script wins over the bank's fade-in, even when it is 0.
    int32_t nFadeIn = lua_isnumber(L, i + 1) ? int32_t(lua_tointeger(L, i + 1)) : pBank ? pBank->m_nFadeIn : 0;
    int32_t nFlags = pBank ? pBank->m_nFlags : 0;
    // The argument can only add looping; passing false does not stop a looping bank from looping.
    if (lua_toboolean(L, i + 2))
        nFlags |= TAV::sfLooping;
    GameObject* pObject = nullptr;
    TAV::Point* pPoint = nullptr;
    TAV::Point ptAt;
    if (!lua_isnoneornil(L, i + 3)) {
        // Both readers return non-zero on failure, so the point is tried only when the argument is
        // no object, and the error is raised only when it is neither. With nil or no argument the
        // sound has no place.
        if (LuaGetObject(i + 3, L, pObject) && LuaGetPoint(i + 3, L, pPoint))
            return LuaFail(L, szLabel, "!err", LuaNeutral::False);
        if (pPoint)
            ptAt = *pPoint;
    }
    float fMinDistSq = -1.0f;
    if (lua_isnumber(L, i + 4)) {
        // The argument is squared as given, without the 0.01 of MinDistanceField: 5 here equals a
        // "mindistance" of 500, both 25. A square is never negative, so the bank's distance serves
        // only when no number is passed.
        float f = float(lua_tonumber(L, i + 4));
        fMinDistSq = f * f;
    }
    if (fMinDistSq < 0.0f && pBank)
        fMinDistSq = pBank->m_fMinDistanceSq;
    int32_t nHandle = PlaySoundAt(pPoint ? &ptAt : nullptr, pType, g_pSoundListener, sFile.c_str(), nVolume, nFlags,
                                  nFadeIn, pObject, fMinDistSq);
    // Handle 0 is turned into false because 0 counts as true in a Lua condition.
    if (nHandle)
        lua_pushinteger(L, nHandle);
    else
        lua_pushboolean(L, 0);
    return 1;
}

// Runs fn on the sound a handle argument names, under the library lock.
template <class Fn>
void WithSound(lua_State* L, int i, Fn fn)
{
    if (!g_pSoundLib)
        return;
    // The lock is held through fn, so the sound cannot be removed by another thread that takes it
    // while fn works on it. fn must not keep the pointer. When no sound matches, fn does not run,
    // so callers set their default result beforehand.
    std::lock_guard<std::recursive_mutex> lock(g_pSoundLib->GetLock());
    if (Sound* pSound = g_pSoundLib->FindSound(HandleArg(L, i)))
        fn(pSound);
}

int l_StopSound(lua_State* L)
{
    WithSound(L, 1, [](Sound* p) { p->Stop(); });
    return 0;
}

int l_PauseSound(lua_State* L)
{
    // A missing second argument reads as false, so the call then resumes the sound with Play.
    bool bPause = lua_toboolean(L, 2);
    WithSound(L, 1, [bPause](Sound* p) { bPause ? p->Pause() : p->Play(); });
    return 0;
}

int l_IsSoundPlaying(lua_State* L)
{
    bool b = false;
    // Any state but stopped counts, so a paused sound still reports as playing. A handle that
    // finds no sound gives false.
    WithSound(L, 1, [&b](Sound* p) { b = p->m_nState != TAV::ssStopped; });
    lua_pushboolean(L, b);
    return 1;
}

// The argument's type decides what is asked: a number is a sound handle, a string a bank name, a
// table a game object. A numeric string is therefore taken as a bank here, although HandleArg
// would accept it as a handle.
int l_IsSoundLooping(lua_State* L, const char* szLabel)
{
    bool b = false;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        WithSound(L, 1, [&b](Sound* p) { b = p->m_nFlags & TAV::sfLooping; });
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        SoundBank* pBank = g_pSoundLib ? g_pSoundLib->FindBank(lua_tostring(L, 1)) : nullptr;
        // The report pushes nothing, so the push at the end still supplies the one result, false.
        if (!pBank)
            LuaFail(L, szLabel, "pBank", LuaNeutral::Nothing);
        else
            b = pBank->m_nFlags & TAV::sfLooping;
    } else if (ObjectSoundState* pState = SoundStateOf(ObjectArg(L, 1))) {
        b = pState->m_nFlags & osfLooping;
    }
    lua_pushboolean(L, b);
    return 1;
}

// Each kind of argument is first reduced to a file name, which is then looked up. When no duration
// can be found the function returns no value, which a script sees as nil.
int l_GetSoundDuration(lua_State* L)
{
    if (!g_pSoundLib)
        return 0;
    std::string sName;
    if (lua_type(L, 1) == LUA_TSTRING) {
        sName = lua_tostring(L, 1);
        // The first file stands for the whole bank, whichever file would be picked for playing. A
        // string that names no bank is taken as a file name itself.
        SoundBank* pBank = g_pSoundLib->FindBank(sName.c_str());
        if (pBank && !pBank->m_files.empty())
            sName = pBank->m_files[0];
    } else if (lua_type(L, 1) == LUA_TNUMBER) {
        bool bFound = false;
        // The name is copied while WithSound holds the lock, since the sound may be gone once it
        // returns.
        WithSound(L, 1, [&](Sound* p) {
            sName = p->m_strName;
            bFound = true;
        });
        if (!bFound)
            return 0;
    } else {
        ObjectSoundState* pState = SoundStateOf(ObjectArg(L, 1));
        if (!pState)
            return 0;
        sName = pState->m_strFile;
        int32_t nDuration = -1;
        {
            // For an object, the length reported by its open sound is preferred. If the sound is
            // gone or its file is not open, -1 stays and the lookup by the stored file name
            // follows.
            std::lock_guard<std::recursive_mutex> lock(g_pSoundLib->GetLock());
            Sound* pSound = g_pSoundLib->FindSound(pState->m_nHandle);
            if (pSound && pSound->IsFileOpen())
                nDuration = pSound->GetDuration();
        }
        if (nDuration >= 0) {
            lua_pushinteger(L, nDuration);
            return 1;
        }
    }
    // The durations held by the library are asked first, and the file itself only when they have
    // no entry.
    int32_t nDuration = g_pSoundLib->GetDuration(sName.c_str());
    if (nDuration == -1)
        nDuration = g_pSoundLib->GetFileDuration(sName.c_str());
    if (nDuration == -1)
        return 0;
    lua_pushinteger(L, nDuration);
    return 1;
}

int l_SetSoundVolume(lua_State* L)
{
    if (!g_pSoundLib)
        return 0;
    int32_t nVolume = IntArg(L, 2), nTime = IntArg(L, 3);
    // One lock spans the lookup and the change, for the single sound as well as for the named
    // ones.
    std::lock_guard<std::recursive_mutex> lock(g_pSoundLib->GetLock());
    if (lua_type(L, 1) == LUA_TNUMBER) {
        if (Sound* pSound = g_pSoundLib->FindSound(HandleArg(L, 1)))
            pSound->SetVolume(nVolume, nTime);
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        const char* szName = lua_tostring(L, 1);
        // The name is passed on in two forms, as the type it names (null if there is none) and as
        // an id.
        SoundType* pType = g_pSoundLib->FindType(szName);
        g_pSoundLib->SetVolumeOf(pType, TAV::StrID(szName), nVolume, nTime);
    }
    return 0;
}

int l_GetSoundVolume(lua_State* L)
{
    bool bFound = false;
    int32_t nVolume = 0;
    WithSound(L, 1, [&](Sound* p) {
        bFound = true;
        // The fade delta is included: a sound with volume 1000 and a delta of -300 reads as 700.
        nVolume = p->m_nVolume + p->m_nFadeDelta;
    });
    if (!bFound)
        return 0;
    lua_pushinteger(L, nVolume);
    return 1;
}

int l_SetMute(lua_State* L)
{
    if (g_pSoundLib)
        g_pSoundLib->SetMute(lua_toboolean(L, 1));
    return 0;
}

void SetMasterVolume(int32_t nVolume)
{
    if (g_pSoundLib)
        g_pSoundLib->SetMasterVolume(nVolume);
}

int l_GetMasterVolume(lua_State* L)
{
    // Without a library the answer is full volume and not nil, so a script can still calculate
    // with it.
    lua_pushinteger(L, g_pSoundLib ? g_pSoundLib->GetMasterVolume() : kFullVolume);
    return 1;
}

void SetGroupVolume(const char* szGroup, int32_t nVolume, std::optional<int32_t> nTime)
{
    // An omitted time is passed on as 0.
    if (g_pSoundLib)
        g_pSoundLib->SetGroupVolume(TAV::StrID(szGroup), nVolume, nTime.value_or(0));
}

int32_t GetGroupVolume(const char* szGroup)
{
    return g_pSoundLib ? g_pSoundLib->GetGroupVolume(TAV::StrID(szGroup)) : kFullVolume;
}

void SetTypeVolume(const char* szType, int32_t nVolume)
{
    if (!g_pSoundLib)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_pSoundLib->GetLock());
    // Only an existing type is changed; an unknown name is ignored and creates nothing.
    if (SoundType* pType = g_pSoundLib->FindType(szType))
        pType->m_nVolume = nVolume;
}

int32_t GetTypeVolume(const char* szType)
{
    if (!g_pSoundLib)
        return kFullVolume;
    std::lock_guard<std::recursive_mutex> lock(g_pSoundLib->GetLock());
    SoundType* pType = g_pSoundLib->FindType(szType);
    // An unknown type also reads as full volume, so the result does not tell whether the type
    // exists.
    return pType ? pType->m_nVolume : kFullVolume;
}

// A type's volume is full when its name cannot be read.
int PushFullVolume(lua_State* L)
{
    return LuaPushInt(L, kFullVolume);
}

int l_PauseSounds(lua_State* L)
{
    if (g_pSoundLib)
        g_pSoundLib->PauseSounds(uint32_t(IntArg(L, 1)), lua_toboolean(L, 2));
    return 0;
}

int l_ResumeSounds(lua_State* L)
{
    if (g_pSoundLib)
        g_pSoundLib->ResumeSounds(uint32_t(IntArg(L, 1)));
    return 0;
}

int l_StopSounds(lua_State*)
{
    if (g_pSoundLib)
        g_pSoundLib->StopAll();
    return 0;
}

// A description's failures report under its single loader's label, also when a list holds it.
constexpr const char* kSoundTypeLabel = LuaLabels<"ORB::l_">::Label<"LoadSoundType">.m_sz;
constexpr const char* kSoundBankLabel = LuaLabels<"ORB::l_">::Label<"LoadSoundBank">.m_sz;

// The description at the top of the stack; true on error (reported).
bool LoadSoundType(lua_State* L)
{
    if (!lua_istable(L, -1)) {
        LuaFail(L, kSoundTypeLabel, "lua_istable(L, -1)", LuaNeutral::Nothing);
        return true;
    }
    // The index is made absolute because each field read pushes a value, after which -1 would name
    // that value and not the description. The table is at 1 for a single load and at 2 for a list.
    int t = lua_gettop(L);
    lua_getfield(L, t, "name");
    std::string sName = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    bool bNamed = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    if (!bNamed) {
        LuaFail(L, kSoundTypeLabel, "pName", LuaNeutral::Nothing);
        return true;
    }
    if (!g_pSoundLib) {
        // Not an error of the script's description, but the type is lost: the log says which.
        TAV::g_LogSystem.Printf("Sound type \"%s\" not loaded: the sound library is not running yet (sound types "
                                "load from the game's first tick on)", sName.c_str());
        return false;
    }
    // Descriptions give volumes in percent, scaled here to kFullVolume: 80 becomes 800. A missing
    // volume gives 0.
    int32_t nChannels = IntField(L, t, "channels"), nVolume = IntField(L, t, "volume") * 10;
    TAV::StrID group(StringField(L, t, "group").c_str());
    float fMinDistSq = MinDistanceField(L, t);
    int32_t nFlags = TAV::stfRecompute;
    // The sense is inverted: a description must set "enable", and one that leaves it out loads a
    // disabled type.
    if (!BoolField(L, t, "enable"))
        nFlags |= TAV::stfDisabled;
    if (BoolField(L, t, "replace"))
        nFlags |= TAV::stfReplace;
    if (BoolField(L, t, "positional"))
        nFlags |= TAV::stfPositional;
    if (BoolField(L, t, "reverb"))
        nFlags |= TAV::stfReverb;
    if (BoolField(L, t, "pause"))
        nFlags |= TAV::stfPausable;
    // Under the library lock: the periodic update reads these fields.
    std::lock_guard<std::recursive_mutex> lock(g_pSoundLib->GetLock());
    bool bCreated;
    // Every field set below is overwritten, so loading a name again replaces the earlier settings.
    // The values were read from Lua before the lock was taken, which keeps the time under it
    // short.
    SoundType* pType = g_pSoundLib->GetType(sName.c_str(), bCreated);
    pType->m_nFlags = nFlags;
    pType->m_nChannels = nChannels;
    pType->m_nVolume = nVolume;
    pType->m_group = group;
    pType->m_fMinDistanceSq = fMinDistSq;
    return false;
}

bool LoadSoundBank(lua_State* L)
{
    if (!lua_istable(L, -1)) {
        LuaFail(L, kSoundBankLabel, "lua_istable(L, -1)", LuaNeutral::Nothing);
        return true;
    }
    int t = lua_gettop(L);
    lua_getfield(L, t, "name");
    bool bNamed = lua_type(L, -1) == LUA_TSTRING;
    std::string sName = bNamed ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    if (!bNamed) {
        LuaFail(L, kSoundBankLabel, "pName", LuaNeutral::Nothing);
        return true;
    }
    if (!g_pSoundLib)
        return false;
    std::lock_guard<std::recursive_mutex> lock(g_pSoundLib->GetLock());
    bool bCreated;
    SoundBank* pBank = g_pSoundLib->GetBank(sName.c_str(), bCreated);
    pBank->m_nFlags = 0;
    // The lists are emptied so that loading a bank again replaces its files and does not add to
    // them. The total and the last pick belonged to the old lists and are reset with them.
    pBank->m_files.clear();
    pBank->m_weights.clear();
    pBank->m_nTotal = -1;
    pBank->m_nLastPick = -1;
    // The type is looked up now and kept as a pointer, so types must be loaded before the banks
    // that use them. A bank whose type was not found keeps null, and PlaySound returns false for
    // it.
    pBank->m_pType = g_pSoundLib->FindType(StringField(L, t, "type").c_str());
    if (BoolField(L, t, "looping"))
        pBank->m_nFlags |= TAV::sfLooping;
    pBank->m_nVolume = IntField(L, t, "volume") * 10;
    pBank->m_fMinDistanceSq = MinDistanceField(L, t);
    pBank->m_nSilenceWeight = IntField(L, t, "silence_frequency");
    pBank->m_nOffset = IntField(L, t, "offset");
    // The same table holds the named fields and, at 1 to n, the file entries. lua_objlen counts
    // only the latter.
    int n = int(lua_objlen(L, t));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, t, i);
        if (!lua_istable(L, -1)) {
            LuaFail(L, kSoundBankLabel, "lua_istable(L, -1)", LuaNeutral::Nothing);
            // The pop takes the bad entry off the stack again. Entries read before it stay in the
            // bank.
            lua_pop(L, 1);
            return true;
        }
        int e = lua_gettop(L);
        std::string sFile = StringField(L, e, "file");
        lua_getfield(L, e, "frequency");
        int32_t nWeight = lua_isnumber(L, -1) ? int32_t(lua_tointeger(L, -1)) : 0;
        // Two values go: the frequency and the entry table itself. StringField has already removed
        // its own.
        lua_pop(L, 2);
        // A file and its weight are added together or not at all, so the same index in both lists
        // means the same entry.
        if (sFile.empty() || nWeight == 0)
            continue;
        pBank->m_files.push_back(sFile);
        pBank->m_weights.push_back(nWeight);
    }
    return false;
}

// The sense is the reverse of most calls: true means an error, and success returns no value at
// all.
int ReturnLoadResult(lua_State* L, bool bError)
{
    if (!bError)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int l_LoadSoundType(lua_State* L)
{
    // This leaves exactly one value, so the loader finds the description at the top even when
    // extra arguments were passed. With no argument it finds nil and reports it.
    lua_settop(L, 1);
    return ReturnLoadResult(L, LoadSoundType(L));
}

int l_LoadSoundBank(lua_State* L)
{
    lua_settop(L, 1);
    return ReturnLoadResult(L, LoadSoundBank(L));
}

int LoadList(lua_State* L, bool (*fnLoad)(lua_State*), const char* szBinding)
{
    if (!lua_istable(L, 1)) {
        LuaFail(L, szBinding, "lua_istable(L, 1)", LuaNeutral::Nothing);
        return ReturnLoadResult(L, true);
    }
    lua_settop(L, 1);
    int n = int(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 1, i);
        bool bError = fnLoad(L);
        // Cutting the stack back to the list removes the entry, whether or not its load failed.
        // The first failure ends the loop, and the descriptions loaded before it stay.
        lua_settop(L, 1);
        if (bError)
            return ReturnLoadResult(L, true);
    }
    return 0;
}

int l_LoadSoundTypes(lua_State* L, const char* szLabel)
{
    return LoadList(L, LoadSoundType, szLabel);
}

int l_LoadSoundBanks(lua_State* L, const char* szLabel)
{
    return LoadList(L, LoadSoundBank, szLabel);
}

int l_LoadSoundDurations(lua_State* L, const char* szLabel)
{
    if (!lua_isstring(L, 1)) {
        LuaFail(L, szLabel, "lua_tostring(L, 1)", LuaNeutral::Nothing);
        lua_pushstring(L, "no file");
        return 1;
    }
    std::string sFile = lua_tostring(L, 1);
    TAV::RefPtr<TAV::IBlock> pBlock;
    // Open returns non-zero on failure. A file that cannot be opened is not reported and returns
    // nothing. The library is tested here because the callback below uses it without a test of its
    // own.
    if (TAV::FS::Open(pBlock, sFile.c_str(), TAV::FS::omRead | TAV::FS::omShareRead) || !pBlock || !g_pSoundLib)
        return 0;
    std::vector<uint8_t> data(pBlock->GetSize());
    // An empty file skips the read, and the walk over zero bytes then sets nothing.
    if (!data.empty() && pBlock->Read(0, data.data(), uint32_t(data.size())))
        return 0;
    const char* szLanguage = TAV::GetLanguage();
    // An unset language counts as English, so the walk below has a prefix to look for.
    if (!szLanguage || !*szLanguage)
        szLanguage = "English";
    WalkSoundDurations(data.data(), uint32_t(data.size()), szLanguage,
                       [](const char* szName, int32_t nMs) { g_pSoundLib->SetDuration(szName, nMs); });
    return 0;
}

int l_GetPreciseTicks(lua_State* L, const char* szLabel)
{
    uint32_t uUnits = 1000;
    // The unit is read only when exactly one argument is passed; otherwise the default of 1000
    // stands.
    if (lua_gettop(L) == 1) {
        LuaArgs args = ReadLuaArgs<unsigned>(L, uUnits);
        if (args.m_szError) {
            LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
            // A bad argument is reported, but the ticks are still returned, in the default unit.
            // The assignment makes this independent of what the reader left in uUnits.
            uUnits = 1000;
        }
    }
    lua_pushinteger(L, lua_Integer(TAV::GetTime(uUnits)));
    return 1;
}

int l_IsShuttingDown(lua_State* L)
{
    const Realm* pRealm = GameSession::GetRealm();
    // Without a session or a realm the answer is false.
    lua_pushboolean(L, g_pGameSession && pRealm && pRealm->m_bClosing);
    return 1;
}

// Functions that report errors take their label through LuaHand; the plain entries take only the
// Lua state. The null pair ends the table and must stay last.
const luaL_Reg s_SoundLib[] = {
    LuaHand<"PlaySound", l_PlaySound>,
    {"StopSound", l_StopSound},
    {"PauseSound", l_PauseSound},
    {"IsSoundPlaying", l_IsSoundPlaying},
    LuaHand<"IsSoundLooping", l_IsSoundLooping>,
    {"GetSoundDuration", l_GetSoundDuration},
    {"SetSoundVolume", l_SetSoundVolume},
    {"GetSoundVolume", l_GetSoundVolume},
    {"SetMute", l_SetMute},
    LuaFn<"SetMasterVolume", SetMasterVolume, LuaNeutral::Nil>,
    {"GetMasterVolume", l_GetMasterVolume},
    LuaFn<"SetGroupVolume", SetGroupVolume, LuaNeutral::Nil>,
    LuaFn<"GetGroupVolume", GetGroupVolume, LuaNeutral::Nil>,
    LuaFn<"SetTypeVolume", SetTypeVolume, LuaNeutral::Nil>,
    LuaFn<"GetTypeVolume", GetTypeVolume, PushFullVolume>,
    {"PauseSounds", l_PauseSounds},
    {"ResumeSounds", l_ResumeSounds},
    {"StopSounds", l_StopSounds},
    {"LoadSoundType", l_LoadSoundType},
    LuaHand<"LoadSoundTypes", l_LoadSoundTypes>,
    {"LoadSoundBank", l_LoadSoundBank},
    LuaHand<"LoadSoundBanks", l_LoadSoundBanks>,
    LuaHand<"LoadSoundDurations", l_LoadSoundDurations>,
    {nullptr, nullptr}};

// The clock functions have a table of their own so that LuaRegisterClock can install them without
// the sound functions.
const luaL_Reg s_ClockLib[] = {
    LuaHand<"GetPreciseTicks", l_GetPreciseTicks>,
    {"IsShuttingDown", l_IsShuttingDown},
    {nullptr, nullptr}};

}  // namespace

// The data is a run of records without padding: a zero-terminated name, then its duration as 4
// little-endian bytes. Names that start with the given language are passed to fn under a neutral
// prefix; the rest go through unchanged.
void WalkSoundDurations(const uint8_t* pData, uint32_t uSize, const char* szLanguage,
                        const std::function<void(const char* szName, int32_t nMs)>& fn)
{
    size_t uLanguage = strlen(szLanguage);
    uint32_t uPos = 0;
    while (uPos < uSize) {
        const void* pEnd = memchr(pData + uPos, 0, uSize - uPos);
        // A name without its zero byte, or a duration without its 4 bytes, ends the walk.
        if (!pEnd)
            return;
        uint32_t uNameEnd = uint32_t(static_cast<const uint8_t*>(pEnd) - pData);
        // uNameEnd is below uSize, so this subtraction cannot wrap around, whereas adding 5 to the
        // position near the top of the range could.
        if (uSize - uNameEnd - 1 < 4)
            return;
        const char* szName = reinterpret_cast<const char*>(pData + uPos);
        size_t uLength = uNameEnd - uPos;
        int32_t nMs = int32_t(TAV::LoadLE32(pData + uNameEnd + 1));
        // The prefix is compared without regard to ASCII case. With "English", the name
        // "english/a" becomes "CurrentLanguage/a", so a lookup need not know which language is
        // active.
        if (uLength >= uLanguage && TAV::EqualNoCaseAscii(szName, uLanguage, szLanguage, uLanguage))
            fn(("CurrentLanguage" + std::string(szName + uLanguage)).c_str(), nMs);
        else
            fn(szName, nMs);
        // The step passes the zero byte and the 4 duration bytes. A name of 2 letters at 0 has its
        // zero at 2 and its duration at 3 to 6, so the next record starts at 7.
        uPos = uNameEnd + 5;
    }
}

void LuaRegisterSound(lua_State* L)
{
    LuaRegisterGlobals(L, s_SoundLib);
    lua_getglobal(L, "const");
    // An existing "const" table is kept and only gains a field, so constants set elsewhere
    // survive.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops what it stores, so a second reference is pushed to keep the table on
        // the stack for the field set below.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "const");
    }
    lua_pushinteger(L, kFullVolume);
    lua_setfield(L, -2, "MaxVolume");
    lua_pop(L, 1);
}

void LuaRegisterClock(lua_State* L)
{
    LuaRegisterGlobals(L, s_ClockLib);
}

}  // namespace ORB
