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

// SetDep replaces one member of a group and passes the whole group back, so the three values have
// to be read together before any of them is written.
struct Fade {
    int32_t nStart, nEnd, nCurve;
};
struct Alpha {
    int32_t nStart, nEnd;
};
struct Noise {
    int32_t nScale, nStart, nEnd, nCurve;
};

// Gives SetDep and the three fade getters one common view of the group, with each member in the
// order GetDepositionFade fills it.
Fade ReadFade(GameObject* p)
{
    // Zeroed first, so the result is defined even for an output the call might leave unwritten.
    Fade f{};
    p->GetDepositionFade(f.nStart, f.nEnd, f.nCurve);
    return f;
}

// The scripts' alpha start is the byte the world model calls its end (bits 16-23, default 40),
// their alpha end the one it calls its start (bits 24-31, default 60).
Alpha ReadAlpha(GameObject* p)
{
    Alpha a{};
    // The arguments are swapped on purpose, and SetDep swaps them the same way when it writes.
    // Both calls must keep the same order, or setting one alpha value would exchange the pair.
    p->GetDepositionAlpha(a.nEnd, a.nStart);
    return a;
}

Noise ReadNoise(GameObject* p)
{
    Noise n{};
    p->GetDepositionNoise(n.nScale, n.nStart, n.nEnd, n.nCurve);
    return n;
}

// D is fixed at compile time, so each instantiation answers one parameter and has the plain
// signature LuaFn binds. There is no custom-data test here as in SetDep: without the block the
// answer is whatever the object's own getter gives.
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

// The value is handed on as it came, with no range check here. For a grouped parameter this is a
// read, a change of one member and a write of the whole group, since the object offers no setter
// for a single member.
template <Dep D>
void SetDep(ObjArg obj, int32_t v)
{
    GameObject* p = obj;
    // Without the block there is nowhere to keep the value, so the call ends before the group is
    // read.
    if (!p->GetComponentCustomData())
        return;
    if constexpr (D == Dep::Scale) {
        p->SetDepositionScale(v);
    } else if constexpr (D == Dep::FadeStart || D == Dep::FadeEnd || D == Dep::FadeCurve) {
        // With a fade of 10, 50, 0, setting FadeEnd to 80 reads {10, 50, 0}, changes it to {10,
        // 80, 0} and writes all three.
        Fade f = ReadFade(p);
        (D == Dep::FadeStart ? f.nStart : D == Dep::FadeEnd ? f.nEnd : f.nCurve) = v;
        p->SetDepositionFade(f.nStart, f.nEnd, f.nCurve);
    } else if constexpr (D == Dep::AlphaStart || D == Dep::AlphaEnd) {
        Alpha a = ReadAlpha(p);
        (D == Dep::AlphaStart ? a.nStart : a.nEnd) = v;
        // From the defaults, start 40 and end 60, setting AlphaStart to 30 ends in
        // SetDepositionAlpha(60, 30): the scripts' end goes first.
        p->SetDepositionAlpha(a.nEnd, a.nStart);
    } else {
        // This branch takes every parameter not named above, and the last choice below is the
        // curve. A new Dep value without its own branch would therefore overwrite the noise curve.
        Noise n = ReadNoise(p);
        (D == Dep::NoiseScale ? n.nScale : D == Dep::NoiseStart ? n.nStart : D == Dep::NoiseEnd ? n.nEnd : n.nCurve) = v;
        p->SetDepositionNoise(n.nScale, n.nStart, n.nEnd, n.nCurve);
    }
}

void SetDepositionType(ObjArg obj, const char* szName)
{
    obj->SetDepositionType(szName);
}

// The name is filled into a local string and returned by value, so the binding holds its own copy
// of the text.
std::string GetDepositionType(ObjArg obj)
{
    std::string name;
    obj->GetDepositionType(name);
    return name;
}

// The axis is one value of three coordinates, so it is stored in a single call, without the read
// and write-back SetDep needs.
void SetDepositionAxis(ObjArg obj, TAV::Point axis)
{
    obj->SetDepositionAxis(axis);
}

TAV::Point GetDepositionAxis(ObjArg obj)
{
    return obj->GetDepositionAxis();
}

}  // namespace

// Each row ties a script name to one instantiation, and nothing checks that the name and the Dep
// value agree. The null row ends the table and has to stay last.
const luaL_Reg g_ObjectDepositionMethods[] = {
    LuaFn<"SetDepositionType", SetDepositionType, LuaNeutral::Nil>,
    LuaFn<"SetDepositionScale", SetDep<Dep::Scale>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionAxis", SetDepositionAxis, LuaNeutral::Nil>,
    LuaFn<"SetDepositionFadeStart", SetDep<Dep::FadeStart>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionFadeEnd", SetDep<Dep::FadeEnd>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionFadeCurve", SetDep<Dep::FadeCurve>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionAlphaStart", SetDep<Dep::AlphaStart>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionAlphaEnd", SetDep<Dep::AlphaEnd>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionNoiseScale", SetDep<Dep::NoiseScale>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionNoiseStart", SetDep<Dep::NoiseStart>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionNoiseEnd", SetDep<Dep::NoiseEnd>, LuaNeutral::Nil>,
    LuaFn<"SetDepositionNoiseCurve", SetDep<Dep::NoiseCurve>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionType", GetDepositionType, LuaNeutral::Nil>,
    LuaFn<"GetDepositionScale", GetDep<Dep::Scale>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionAxis", GetDepositionAxis, LuaNeutral::Nil>,
    LuaFn<"GetDepositionFadeStart", GetDep<Dep::FadeStart>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionFadeEnd", GetDep<Dep::FadeEnd>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionFadeCurve", GetDep<Dep::FadeCurve>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionAlphaStart", GetDep<Dep::AlphaStart>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionAlphaEnd", GetDep<Dep::AlphaEnd>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionNoiseScale", GetDep<Dep::NoiseScale>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionNoiseStart", GetDep<Dep::NoiseStart>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionNoiseEnd", GetDep<Dep::NoiseEnd>, LuaNeutral::Nil>,
    LuaFn<"GetDepositionNoiseCurve", GetDep<Dep::NoiseCurve>, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
