// The deposition methods of game objects over the world model's packed deposition settings.
#include "Orb/ScriptApi/ObjectDeposition.h"

#include "Orb/ScriptApi/ObjectFunctions_Local.h"

#include <string>

namespace ORB {

namespace {

// The numeric parameters. The world model packs them in groups (fade, alpha, noise); a setter of
// one parameter writes its group back with the others as they read, so a byte still at 0 (the
// default) is written as the default + 1: the same value to every reader.
enum class Dep { Scale, FadeStart, FadeEnd, FadeCurve, AlphaStart, AlphaEnd, NoiseScale, NoiseStart, NoiseEnd, NoiseCurve };

struct Fade {
    int32_t nStart, nEnd, nCurve;
};
struct Alpha {
    int32_t nStart, nEnd;
};
struct Noise {
    int32_t nScale, nStart, nEnd, nCurve;
};

Fade ReadFade(GameObject* p)
{
    Fade f{};
    p->GetDepositionFade(f.nStart, f.nEnd, f.nCurve);
    return f;
}

// The scripts' alpha start is the byte the world model calls its end (bits 16-23, default 40),
// their alpha end the one it calls its start (bits 24-31, default 60).
Alpha ReadAlpha(GameObject* p)
{
    Alpha a{};
    p->GetDepositionAlpha(a.nEnd, a.nStart);
    return a;
}

Noise ReadNoise(GameObject* p)
{
    Noise n{};
    p->GetDepositionNoise(n.nScale, n.nStart, n.nEnd, n.nCurve);
    return n;
}

template <Dep D>
int32_t GetDep(ObjArg obj)
{
    GameObject* p = obj;
    switch (D) {
    case Dep::Scale: return p->GetDepositionScale();
    case Dep::FadeStart: return ReadFade(p).nStart;
    case Dep::FadeEnd: return ReadFade(p).nEnd;
    case Dep::FadeCurve: return ReadFade(p).nCurve;
    case Dep::AlphaStart: return ReadAlpha(p).nStart;
    case Dep::AlphaEnd: return ReadAlpha(p).nEnd;
    case Dep::NoiseScale: return ReadNoise(p).nScale;
    case Dep::NoiseStart: return ReadNoise(p).nStart;
    case Dep::NoiseEnd: return ReadNoise(p).nEnd;
    case Dep::NoiseCurve: return ReadNoise(p).nCurve;
    }
    return 0;
}

template <Dep D>
void SetDep(ObjArg obj, int32_t v)
{
    GameObject* p = obj;
    if (!p->GetComponentCustomData())
        return;
    if constexpr (D == Dep::Scale) {
        p->SetDepositionScale(v);
    } else if constexpr (D == Dep::FadeStart || D == Dep::FadeEnd || D == Dep::FadeCurve) {
        Fade f = ReadFade(p);
        (D == Dep::FadeStart ? f.nStart : D == Dep::FadeEnd ? f.nEnd : f.nCurve) = v;
        p->SetDepositionFade(f.nStart, f.nEnd, f.nCurve);
    } else if constexpr (D == Dep::AlphaStart || D == Dep::AlphaEnd) {
        Alpha a = ReadAlpha(p);
        (D == Dep::AlphaStart ? a.nStart : a.nEnd) = v;
        p->SetDepositionAlpha(a.nEnd, a.nStart);
    } else {
        Noise n = ReadNoise(p);
        (D == Dep::NoiseScale ? n.nScale : D == Dep::NoiseStart ? n.nStart : D == Dep::NoiseEnd ? n.nEnd : n.nCurve) = v;
        p->SetDepositionNoise(n.nScale, n.nStart, n.nEnd, n.nCurve);
    }
}

void SetDepositionType(ObjArg obj, const char* szName)
{
    obj->SetDepositionType(szName);
}

std::string GetDepositionType(ObjArg obj)
{
    std::string name;
    obj->GetDepositionType(name);
    return name;
}

void SetDepositionAxis(ObjArg obj, TAV::Point axis)
{
    obj->SetDepositionAxis(axis);
}

TAV::Point GetDepositionAxis(ObjArg obj)
{
    return obj->GetDepositionAxis();
}

}  // namespace

int l_SetDepositionType(lua_State* L)
{
    return LuaBinding<SetDepositionType, "ORB::l_SetDepositionType", LuaNeutral::Nil>(L);
}

int l_SetDepositionScale(lua_State* L)
{
    return LuaBinding<SetDep<Dep::Scale>, "ORB::l_SetDepositionScale", LuaNeutral::Nil>(L);
}

int l_SetDepositionAxis(lua_State* L)
{
    return LuaBinding<SetDepositionAxis, "ORB::l_SetDepositionAxis", LuaNeutral::Nil>(L);
}

int l_SetDepositionFadeStart(lua_State* L)
{
    return LuaBinding<SetDep<Dep::FadeStart>, "ORB::l_SetDepositionFadeStart", LuaNeutral::Nil>(L);
}

int l_SetDepositionFadeEnd(lua_State* L)
{
    return LuaBinding<SetDep<Dep::FadeEnd>, "ORB::l_SetDepositionFadeEnd", LuaNeutral::Nil>(L);
}

int l_SetDepositionFadeCurve(lua_State* L)
{
    return LuaBinding<SetDep<Dep::FadeCurve>, "ORB::l_SetDepositionFadeCurve", LuaNeutral::Nil>(L);
}

int l_SetDepositionAlphaStart(lua_State* L)
{
    return LuaBinding<SetDep<Dep::AlphaStart>, "ORB::l_SetDepositionAlphaStart", LuaNeutral::Nil>(L);
}

int l_SetDepositionAlphaEnd(lua_State* L)
{
    return LuaBinding<SetDep<Dep::AlphaEnd>, "ORB::l_SetDepositionAlphaEnd", LuaNeutral::Nil>(L);
}

int l_SetDepositionNoiseScale(lua_State* L)
{
    return LuaBinding<SetDep<Dep::NoiseScale>, "ORB::l_SetDepositionNoiseScale", LuaNeutral::Nil>(L);
}

int l_SetDepositionNoiseStart(lua_State* L)
{
    return LuaBinding<SetDep<Dep::NoiseStart>, "ORB::l_SetDepositionNoiseStart", LuaNeutral::Nil>(L);
}

int l_SetDepositionNoiseEnd(lua_State* L)
{
    return LuaBinding<SetDep<Dep::NoiseEnd>, "ORB::l_SetDepositionNoiseEnd", LuaNeutral::Nil>(L);
}

int l_SetDepositionNoiseCurve(lua_State* L)
{
    return LuaBinding<SetDep<Dep::NoiseCurve>, "ORB::l_SetDepositionNoiseCurve", LuaNeutral::Nil>(L);
}

int l_GetDepositionType(lua_State* L)
{
    return LuaBinding<GetDepositionType, "ORB::l_GetDepositionType", LuaNeutral::Nil>(L);
}

int l_GetDepositionScale(lua_State* L)
{
    return LuaBinding<GetDep<Dep::Scale>, "ORB::l_GetDepositionScale", LuaNeutral::Nil>(L);
}

int l_GetDepositionAxis(lua_State* L)
{
    return LuaBinding<GetDepositionAxis, "ORB::l_GetDepositionAxis", LuaNeutral::Nil>(L);
}

int l_GetDepositionFadeStart(lua_State* L)
{
    return LuaBinding<GetDep<Dep::FadeStart>, "ORB::l_GetDepositionFadeStart", LuaNeutral::Nil>(L);
}

int l_GetDepositionFadeEnd(lua_State* L)
{
    return LuaBinding<GetDep<Dep::FadeEnd>, "ORB::l_GetDepositionFadeEnd", LuaNeutral::Nil>(L);
}

int l_GetDepositionFadeCurve(lua_State* L)
{
    return LuaBinding<GetDep<Dep::FadeCurve>, "ORB::l_GetDepositionFadeCurve", LuaNeutral::Nil>(L);
}

int l_GetDepositionAlphaStart(lua_State* L)
{
    return LuaBinding<GetDep<Dep::AlphaStart>, "ORB::l_GetDepositionAlphaStart", LuaNeutral::Nil>(L);
}

int l_GetDepositionAlphaEnd(lua_State* L)
{
    return LuaBinding<GetDep<Dep::AlphaEnd>, "ORB::l_GetDepositionAlphaEnd", LuaNeutral::Nil>(L);
}

int l_GetDepositionNoiseScale(lua_State* L)
{
    return LuaBinding<GetDep<Dep::NoiseScale>, "ORB::l_GetDepositionNoiseScale", LuaNeutral::Nil>(L);
}

int l_GetDepositionNoiseStart(lua_State* L)
{
    return LuaBinding<GetDep<Dep::NoiseStart>, "ORB::l_GetDepositionNoiseStart", LuaNeutral::Nil>(L);
}

int l_GetDepositionNoiseEnd(lua_State* L)
{
    return LuaBinding<GetDep<Dep::NoiseEnd>, "ORB::l_GetDepositionNoiseEnd", LuaNeutral::Nil>(L);
}

int l_GetDepositionNoiseCurve(lua_State* L)
{
    return LuaBinding<GetDep<Dep::NoiseCurve>, "ORB::l_GetDepositionNoiseCurve", LuaNeutral::Nil>(L);
}

}  // namespace ORB
