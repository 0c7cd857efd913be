// The sound methods of game objects over the object-sounds service.
#include "Orb/ScriptApi/ObjectSound.h"

#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/World/ObjectSounds.h"

#include <mutex>
#include <optional>

namespace ORB {

namespace {

// Changes and stops the sound of a game object for scripts, using a per-object sound state and the
// shared object-sounds service. SetSoundVolume and StopSound read the playing handle from that
// state and pass it to the service under the service's lock, while l_SetSound hands a new sound to
// the object itself. The table at the end binds the three calls.
ObjectSoundState* SoundStateOf(const GameObject* p)
{
    return static_cast<ObjectSoundState*>(p->m_pEx->m_pSoundState);
}

void SetSoundVolume(ObjArg obj, int32_t nVolume, std::optional<int32_t> fade)
{
    ObjectSoundState* pState = SoundStateOf(obj);
    if (!pState)
        return;
    pState->m_nVolume = nVolume;
    // An omitted fade is stored as 0, replacing the earlier one.
    pState->m_nFadeIn = fade.value_or(0);
    if (pState->m_nHandle) {
        IObjectSounds* pSounds = GetObjectSounds();
        std::lock_guard<std::recursive_mutex> lock(pSounds->GetLock());
        pSounds->SetVolume(pState->m_nHandle, nVolume, pState->m_nFadeIn);
    }
}

void StopSound(ObjArg obj, std::optional<int32_t> fade)
{
    IObjectSounds* pSounds = GetObjectSounds();
    std::lock_guard<std::recursive_mutex> lock(pSounds->GetLock());
    // The handle is read with the lock already held, and the fade-out comes before the object's
    // own StopSound, which also runs when no handle exists.
    if (const ObjectSoundState* pState = SoundStateOf(obj); pState && pState->m_nHandle)
        pSounds->FadeOut(pState->m_nHandle, fade.value_or(0));
    obj->StopSound();
}

}  // namespace

int l_SetSound(lua_State* L)
{
    ObjArg obj;
    ClassNameArg sound, kind;
    int32_t nVolume = 1000, nFade = 0;
    bool bLoop = false;
    // lua_type is used because lua_isstring would also accept a number: SetSound(obj, name, 500)
    // must read 500 as the volume, with the kind left empty.
    const bool bWithKind = lua_type(L, 3) == LUA_TSTRING;
    const LuaArgs args =
        bWithKind ? ReadLuaArgsOpt<ObjArg, ClassNameArg, ClassNameArg, int, int, bool>(L, 3, obj, sound, kind, nVolume,
                                                                                        nFade, bLoop)
                  : ReadLuaArgsOpt<ObjArg, ClassNameArg, int, int>(L, 2, obj, sound, nVolume, nFade);
    if (args.m_szError)
        return LuaPushString(L, "bad params");
    obj->SetSound(sound.m_id, kind.m_id, nVolume, nFade, bLoop);
    return 0;
}

const luaL_Reg g_ObjectSoundMethods[] = {
    {"SetSound", l_SetSound},
    LuaFn<"SetSoundVolume", SetSoundVolume, LuaNeutral::Nil>,
    LuaFn<"StopSound", StopSound, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
