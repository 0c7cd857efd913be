// Script bindings written once: the binding template driven by the C++ signature of the bound function, the neutral results, and the failure helper of the bindings written by hand.
#pragma once
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Orb/Script/luaArgs.h"
#include "lauxlib.h"

namespace ORB {

// Pushes what a binding answers after a reported failure; returns the number of values pushed.
using LuaNeutralFn = int (*)(lua_State* L);

// The neutral results the libraries share. A library whose functions answer something else
// passes its own pusher of that signature.
namespace LuaNeutral {
int Nothing(lua_State* L);  // no value at all
int Nil(lua_State* L);
int False(lua_State* L);
int Zero(lua_State* L);
int EmptyString(lua_State* L);
int True(lua_State* L);
int Origin(lua_State* L);  // the 2-D point (0, 0)
}  // namespace LuaNeutral

// The one failure path of a binding: reports "<label>: <reason>" without unwinding and pushes
// the neutral result. Returns the number of values pushed, so a binding ends with
//     return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
int LuaFail(lua_State* L, const char* szLabel, const char* szReason, LuaNeutralFn pfnNeutral);

// A bound function whose work can fail returns LuaResult<T> (LuaResult<> when it returns
// nothing): the value, or a LuaFailure whose reason the binding reports under its label before
// it pushes its neutral result. A null reason counts as success.
struct LuaFailure {
    const char* m_szReason;
};

template <class T = void>
struct LuaResult {
    LuaResult(T value) : m_value(std::move(value)) {}
    LuaResult(LuaFailure failure) : m_szReason(failure.m_szReason) {}
    const char* m_szReason = nullptr;
    T m_value{};
};

template <>
struct LuaResult<void> {
    LuaResult() = default;
    LuaResult(LuaFailure failure) : m_szReason(failure.m_szReason) {}
    const char* m_szReason = nullptr;
};

// LuaResultTraits<T>::Push(L, value) pushes a bound function's result and returns the number of
// values pushed. Other libraries specialise it for their own result types (grids).
template <class T>
struct LuaResultTraits;

template <class T>
int LuaPushResult(lua_State* L, const T& value)
{
    return LuaResultTraits<T>::Push(L, value);
}

template <>
struct LuaResultTraits<bool> {
    static int Push(lua_State* L, bool b) { return LuaPushBool(L, b); }
};
template <>
struct LuaResultTraits<int32_t> {
    static int Push(lua_State* L, int32_t n) { return LuaPushInt(L, n); }
};
template <>
struct LuaResultTraits<uint32_t> {
    static int Push(lua_State* L, uint32_t u) { return LuaPushUInt(L, u); }
};
template <>
struct LuaResultTraits<float> {
    static int Push(lua_State* L, float f) { return LuaPushFloat(L, f); }
};
template <>
struct LuaResultTraits<const char*> {
    static int Push(lua_State* L, const char* sz) { return LuaPushString(L, sz); }
};
template <>
struct LuaResultTraits<std::string> {
    static int Push(lua_State* L, const std::string& str) { return LuaPushStdString(L, str); }
};
template <>
struct LuaResultTraits<TAV::Point> {
    static int Push(lua_State* L, const TAV::Point& pt) { return LuaReturnPoint(L, pt); }
};
template <>
struct LuaResultTraits<TAV::Box> {
    static int Push(lua_State* L, const TAV::Box& box) { return LuaReturnBox(L, box); }
};
template <>
struct LuaResultTraits<std::vector<TAV::Point>> {
    static int Push(lua_State* L, const std::vector<TAV::Point>& points) { return LuaPushPointVector(L, points); }
};
template <>
struct LuaResultTraits<std::vector<int32_t>> {
    static int Push(lua_State* L, const std::vector<int32_t>& values) { return LuaPushIntVector(L, values); }
};
// Several results, in order.
template <class... Ts>
struct LuaResultTraits<std::tuple<Ts...>> {
    static int Push(lua_State* L, const std::tuple<Ts...>& values)
    {
        int nPushed = 0;
        std::apply([&](const Ts&... v) { ((nPushed += LuaPushResult(L, v)), ...); }, values);
        return nPushed;
    }
};
// No value at all when empty.
template <class T>
struct LuaResultTraits<std::optional<T>> {
    static int Push(lua_State* L, const std::optional<T>& value) { return value ? LuaPushResult(L, *value) : 0; }
};

// LuaContextTraits<T>: a parameter T& (or const T&) that no script argument fills. Once the
// arguments are read, Get(pOut) finds the object (the current terrain, say) and returns null,
// or returns the reason that the binding reports under its label. The specialisation lives in
// the library's shared header, seen by every file that binds such a function.
template <class T>
struct LuaContextTraits;

// A text as a template argument: the script name and the report label of a binding.
template <size_t N>
struct LuaText {
    constexpr LuaText(const char (&sz)[N])
    {
        for (size_t i = 0; i < N; ++i)
            m_sz[i] = sz[i];
    }
    char m_sz[N];
};

namespace LuaBindDetail {

template <class P>
concept ContextParam = std::is_reference_v<P> && requires(std::remove_cvref_t<P>* p) {
    { LuaContextTraits<std::remove_cvref_t<P>>::Get(p) } -> std::same_as<const char*>;
};

// How a parameter is filled: the reader key of a script argument (optional when std::optional),
// or a context; Slot is what the binding holds for it while it runs.
template <class P>
struct Param {
    using Key = std::remove_cvref_t<P>;
    using Slot = typename LuaArgTraits<Key>::Dest;
    static constexpr bool bContext = false, bOptional = false;
};
template <class P>
    requires ContextParam<P>
struct Param<P> {
    using Key = std::remove_cvref_t<P>;
    using Slot = Key*;
    static constexpr bool bContext = true, bOptional = false;
};
template <class T>
struct Param<std::optional<T>> {
    using Key = T;
    using Slot = typename LuaArgTraits<Key>::Dest;
    static constexpr bool bContext = false, bOptional = true;
};
template <class T>
struct Param<const std::optional<T>&> : Param<std::optional<T>> {};

template <class P>
using Slot = typename Param<P>::Slot;

// The positions of the parameters that script arguments fill, in order.
template <class... Ps>
constexpr auto ArgPositions()
{
    constexpr bool aIsArg[] = {!Param<Ps>::bContext..., false};
    std::array<size_t, (size_t(!Param<Ps>::bContext) + ... + 0)> a{};
    size_t n = 0;
    for (size_t i = 0; i < sizeof...(Ps); ++i)
        if (aIsArg[i])
            a[n++] = i;
    return a;
}

// The script argument index of each parameter (1-based; 0 for a context).
template <class... Ps>
constexpr auto ArgIndices()
{
    constexpr bool aIsArg[] = {!Param<Ps>::bContext..., false};
    std::array<int, sizeof...(Ps)> a{};
    int n = 0;
    for (size_t i = 0; i < sizeof...(Ps); ++i)
        a[i] = aIsArg[i] ? ++n : 0;
    return a;
}

// The number of leading arguments that must be present; an optional argument may only be
// followed by optional ones.
template <class... Ps>
constexpr int RequiredArgs()
{
    constexpr bool aOptional[] = {Param<Ps>::bOptional..., false};
    constexpr bool aContext[] = {Param<Ps>::bContext..., false};
    int nRequired = 0;
    bool bOptionalSeen = false;
    for (size_t i = 0; i < sizeof...(Ps); ++i) {
        if (aContext[i])
            continue;
        if (aOptional[i])
            bOptionalSeen = true;
        else if (bOptionalSeen)
            return -1;
        else
            ++nRequired;
    }
    return nRequired;
}

template <class P>
const char* FindContext(Slot<P>& slot)
{
    if constexpr (Param<P>::bContext)
        return LuaContextTraits<typename Param<P>::Key>::Get(slot);
    else
        return nullptr;
}

// The parameter's value; an optional argument is present when the script passed at least nIndex.
template <class P, int nIndex>
decltype(auto) Pass(Slot<P>& slot, [[maybe_unused]] int nTop)
{
    if constexpr (Param<P>::bContext)
        return *slot;
    else if constexpr (Param<P>::bOptional)
        return nIndex <= nTop ? std::optional<typename Param<P>::Key>(slot) : std::nullopt;
    else
        return (slot);
}

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<LuaResult<T>> : std::true_type {};

template <auto pfn, class R, class... Ps>
int Call(lua_State* L, const char* szLabel, LuaNeutralFn pfnNeutral, R (*)(Ps...))
{
    static constexpr auto aArgs = ArgPositions<Ps...>();
    constexpr int nRequired = RequiredArgs<Ps...>();
    static_assert(nRequired >= 0, "an optional argument is followed by a required one");
    using Params = std::tuple<Ps...>;
    std::tuple<Slot<Ps>...> slots;
    LuaArgs args = [&]<size_t... Is>(std::index_sequence<Is...>) {
        if constexpr (nRequired == int(aArgs.size()))
            return ReadLuaArgs<typename Param<std::tuple_element_t<aArgs[Is], Params>>::Key...>(
                L, std::get<aArgs[Is]>(slots)...);
        else
            return ReadLuaArgsOpt<typename Param<std::tuple_element_t<aArgs[Is], Params>>::Key...>(
                L, nRequired, std::get<aArgs[Is]>(slots)...);
    }(std::make_index_sequence<aArgs.size()>{});
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, pfnNeutral);

    const char* szReason = nullptr;
    [&]<size_t... Is>(std::index_sequence<Is...>) {
        (void)(((szReason = FindContext<Ps>(std::get<Is>(slots))) == nullptr) && ...);
    }(std::index_sequence_for<Ps...>{});
    if (szReason)
        return LuaFail(L, szLabel, szReason, pfnNeutral);

    const int nTop = lua_gettop(L);
    auto invoke = [&]<size_t... Is>(std::index_sequence<Is...>) -> R {
        return pfn(Pass<Ps, ArgIndices<Ps...>()[Is]>(std::get<Is>(slots), nTop)...);
    };
    if constexpr (std::is_void_v<R>) {
        invoke(std::index_sequence_for<Ps...>{});
        return 0;
    } else if constexpr (IsResult<R>::value) {
        R result = invoke(std::index_sequence_for<Ps...>{});
        if (result.m_szReason)
            return LuaFail(L, szLabel, result.m_szReason, pfnNeutral);
        if constexpr (requires { result.m_value; })
            return LuaPushResult(L, result.m_value);
        else
            return 0;
    } else {
        return LuaPushResult(L, invoke(std::index_sequence_for<Ps...>{}));
    }
}

}  // namespace LuaBindDetail

// The script function of a thin binding. Reads exactly the arguments that the parameters of
// pfn name (trailing std::optional parameters may be absent, and then more arguments than
// parameters are ignored, as ReadLuaArgsOpt does), with LuaArgTraits of each parameter type;
// a failed read reports "<label>: <reason>" and answers the neutral result. Context parameters
// (LuaContextTraits) are found after the arguments and fail the same way. Then pfn runs and
// its result is pushed through LuaResultTraits (nothing for void).
template <auto pfn, LuaText Label, LuaNeutralFn pfnNeutral>
int LuaBinding(lua_State* L)
{
    return LuaBindDetail::Call<pfn>(L, Label.m_sz, pfnNeutral, pfn);
}

// A binding written by hand: it reads its own arguments and reports its failures under the label
// its table line gives it.
using LuaHandFn = int (*)(lua_State* L, const char* szLabel);

namespace LuaBindDetail {

// "<prefix><script name>": the label derived from a binding's script name.
template <LuaText Prefix, LuaText Name>
constexpr LuaText<sizeof(Prefix.m_sz) + sizeof(Name.m_sz) - 1> JoinLabel()
{
    char sz[sizeof(Prefix.m_sz) + sizeof(Name.m_sz) - 1]{};
    for (size_t i = 0; i + 1 < sizeof(Prefix.m_sz); ++i)
        sz[i] = Prefix.m_sz[i];
    for (size_t i = 0; i < sizeof(Name.m_sz); ++i)
        sz[sizeof(Prefix.m_sz) - 1 + i] = Name.m_sz[i];
    return LuaText(sz);
}

// "ORB::l_<script name>", the label a binding reports under unless its line names another.
template <LuaText Name>
constexpr auto OwnLabel()
{
    return JoinLabel<"ORB::l_", Name>();
}

template <LuaText Label, LuaHandFn pfn>
int Hand(lua_State* L)
{
    return pfn(L, Label.m_sz);
}

}  // namespace LuaBindDetail

// The table lines of a library whose bindings report as "<Prefix><script name>" ("GX::l_",
// "EDIT::l_"; "ORB::l_" for LuaFn and LuaHand below). A library names its prefix once:
//     using GxLabels = ORB::LuaLabels<"GX::l_">;
//     GxLabels::Fn<"SetFogRange", SetFogRange, ORB::LuaNeutral::Nil>,  // a thin binding
//     GxLabels::Hand<"DrawText", l_DrawText>,                          // one written by hand
// and a hand-written binding reached otherwise reports under GxLabels::Label<"DrawText">.
template <LuaText Prefix>
struct LuaLabels {
    template <LuaText Name>
    static constexpr auto Label = LuaBindDetail::JoinLabel<Prefix, Name>();
    template <LuaText Name, auto pfn, LuaNeutralFn pfnNeutral>
    static constexpr luaL_Reg Fn{Name.m_sz, &LuaBinding<pfn, Label<Name>, pfnNeutral>};
    template <LuaText Name, LuaHandFn pfn>
    static constexpr luaL_Reg Hand{Name.m_sz, &LuaBindDetail::Hand<Label<Name>, pfn>};
};

// The table line of a thin binding, which reports as "ORB::l_<script name>":
//     LuaFn<"SetColor1", SetColor<1>, LuaNeutral::Nil>,
template <LuaText Name, auto pfn, LuaNeutralFn pfnNeutral>
constexpr luaL_Reg LuaFn = LuaLabels<"ORB::l_">::Fn<Name, pfn, pfnNeutral>;

// The table line of a binding written by hand, which reports as "ORB::l_<script name>":
//     LuaHand<"ClampPoint", l_ClampPoint>,
template <LuaText Name, LuaHandFn pfn>
constexpr luaL_Reg LuaHand = LuaLabels<"ORB::l_">::Hand<Name, pfn>;

// The table line of a thin binding whose reports have always named it otherwise:
//     LuaBind<"SetFogRange", SetFogRange, "GX::l_FogRange", LuaNeutral::Nil>,
template <LuaText Name, auto pfn, LuaText Label, LuaNeutralFn pfnNeutral>
constexpr luaL_Reg LuaBind{Name.m_sz, &LuaBinding<pfn, Label, pfnNeutral>};

// The table line of a binding written by hand whose reports have always named it otherwise:
//     LuaHandAs<"AddToSel", l_AddToSel, "EDIT::l_AddToEditSel">,
template <LuaText Name, LuaHandFn pfn, LuaText Label>
constexpr luaL_Reg LuaHandAs{Name.m_sz, &LuaBindDetail::Hand<Label, pfn>};

// A registration table put together from the tables of the files that define its functions, in
// the order of its names: the order the scripts have always seen the functions registered in
// stays in one list while each table line stays beside its function. Converts to the table,
// ending with the empty entry, made on first use; every name is in exactly one part.
class LuaTableInOrder {
public:
    template <size_t N, size_t M>
    constexpr LuaTableInOrder(const char* const (&aszOrder)[N], const luaL_Reg* const (&aParts)[M])
        : m_pszOrder(aszOrder), m_nOrder(N), m_pParts(aParts), m_nParts(M)
    {
    }
    operator const luaL_Reg*() const;

private:
    const char* const* m_pszOrder;
    size_t m_nOrder;
    const luaL_Reg* const* m_pParts;
    size_t m_nParts;
    mutable std::once_flag m_made;
    mutable std::vector<luaL_Reg> m_table;
};

}  // namespace ORB
