// Tests of the binding template: arguments read from the signature, reports under the label, neutral and pushed results.
#include "Orb/Script/luaBind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "support/EngineScriptTest.h"

namespace {

// An argument kind of the test's own, as libraries add theirs: an even number, with its own reason.
struct Even {
    int32_t m_n = 0;
};
// A context no argument fills, present while g_pScene is set.
struct Scene {
    int32_t m_nId = 0;
};
// SetUp clears this before each test, since CallsReportsAndResults points it at a local variable.
Scene* g_pScene = nullptr;

}  // namespace

namespace ORB {
// The specialization lives in the namespace of the primary template and must be seen before
// TestLib instantiates a binding that takes an Even.
template <>
struct LuaArgTraits<Even> {
    using Dest = Even;
    // A null return means the value was read; any other text is the reason put after the label.
    // Half(5) passes LuaGetInt, then 5 % 2 is 1, so "T::l_Half: nEven" is reported.
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        if (const char* szErr = LuaGetInt(i, L, d.m_n))
            return szErr;
        return d.m_n % 2 ? "nEven" : nullptr;
    }
};
template <>
struct LuaContextTraits<Scene> {
    // The pointer is handed out by reference, and a null one is turned into the reason "pScene",
    // so a bound function such as SceneId is not entered without a scene.
    static const char* Get(Scene*& pOut)
    {
        pOut = g_pScene;
        return pOut ? nullptr : "pScene";
    }
};
}  // namespace ORB

namespace {

using ORB::LuaBind;
using ORB::LuaFailure;
using ORB::LuaResult;
namespace LuaNeutral = ORB::LuaNeutral;

// Filled by the observer installed in SetUp and cleared before each checked call, so a comparison
// covers the reports of that call alone.
std::vector<std::string> g_reports;

// The last argument is shown by its size to prove that a std::string keeps embedded zeros: 'b\0c'
// gives 3.
std::string Kinds(int32_t n, uint32_t u, float f, bool b, const char* sz, const std::string& str)
{
    return std::to_string(n) + " " + std::to_string(u) + " " + std::to_string(f) + " " + (b ? "true" : "false") + " " +
           sz + " " + std::to_string(str.size());
}
// One point is taken by value and one by pointer, the box and the list by reference. For {P(0, 0),
// 1, P(1, 1)} the size is 2, as the element that is no point is left out.
std::string Geometry(TAV::Point pt, TAV::Point* pPoint, const TAV::Box& box, const std::vector<TAV::Point>& points)
{
    return std::to_string(pt.x) + " " + std::to_string(pPoint->y) + " " + std::to_string(box.max.x) + " " +
           std::to_string(points.size());
}
TAV::Point MakePoint(int32_t x, int32_t y)
{
    return TAV::Point(x, y);
}
int32_t Half(Even e)
{
    return e.m_n / 2;
}
// Each tuple member becomes a result of its own, in order: Several(2) returns 2, true, "s".
std::tuple<int32_t, bool, std::string> Several(int32_t n)
{
    return {n, n > 0, "s"};
}
// An empty optional returns no value at all, which show prints as "0:" and not as "1:nil". That is
// a normal outcome, so nothing is reported.
std::optional<int32_t> Positive(int32_t n)
{
    return n > 0 ? std::optional<int32_t>(n) : std::nullopt;
}
// The function can refuse after its arguments were read. The reason is reported under the label,
// and the caller gets the neutral result of the binding, here the 7 of PushSeven.
LuaResult<int32_t> Divide(int32_t n, int32_t d)
{
    if (d == 0)
        return LuaFailure{"d != 0"};
    return n / d;
}
// Written by both Store and Nothing. These return nothing to the script, so this variable is how
// the test sees that they ran.
int32_t g_nStored = 0;
// With an empty result list success returns no values, while a failure still gives the neutral
// nil: "0:" against "1:nil".
LuaResult<> Store(int32_t n)
{
    if (n < 0)
        return LuaFailure{"n >= 0"};
    g_nStored = n;
    return {};
}
void Nothing(int32_t n)
{
    g_nStored = n;
}
// The distinct defaults 10 and 100 show which arguments were absent: Sum(1) is 1 + 10 + 100 = 111
// and Sum(1, 2) is 1 + 2 + 100 = 103.
int32_t Sum(int32_t a, std::optional<int32_t> b, std::optional<int32_t> c)
{
    return a + b.value_or(10) + c.value_or(100);
}
// The scene is supplied by LuaContextTraits and takes no place in the script call, so the script
// passes n alone.
int32_t SceneId(const Scene& scene, int32_t n)
{
    return scene.m_nId + n;
}
// A neutral result can be any function that pushes values and returns their count; 7 differs from
// what the LuaNeutral functions push.
int PushSeven(lua_State* L)
{
    return ORB::LuaPushInt(L, 7);
}
// The shape of a binding written by hand: it receives its label as a parameter, so the function
// itself need not know the prefix it is registered under.
int FailByHand(lua_State* L, const char* szLabel)
{
    return ORB::LuaFail(L, szLabel, "by hand", LuaNeutral::Nil);
}
// Having no parameters, it makes one surplus argument a wrong count: Zero() returns 0, Zero(1) the
// neutral result.
int32_t Zero()
{
    return 0;
}

// Each line gives the script name, the C++ function, the label for reports and the neutral result
// for failures. The neutrals are varied so that the table of calls can tell them apart; the null
// pair ends the list.
const luaL_Reg TestLib[] = {
    LuaBind<"Kinds", Kinds, "T::l_Kinds", LuaNeutral::Nil>,
    LuaBind<"Geometry", Geometry, "T::l_Geometry", LuaNeutral::EmptyString>,
    LuaBind<"MakePoint", MakePoint, "T::l_MakePoint", LuaNeutral::Nothing>,
    LuaBind<"Half", Half, "T::l_Half", LuaNeutral::Zero>,
    LuaBind<"Several", Several, "T::l_Several", LuaNeutral::False>,
    LuaBind<"Positive", Positive, "T::l_Positive", LuaNeutral::Nil>,
    LuaBind<"Divide", Divide, "T::l_Divide", PushSeven>,
    LuaBind<"Store", Store, "T::l_Store", LuaNeutral::Nil>,
    LuaBind<"Nothing", Nothing, "T::l_Nothing", LuaNeutral::Nil>,
    LuaBind<"Sum", Sum, "T::l_Sum", LuaNeutral::Zero>,
    LuaBind<"SceneId", SceneId, "T::l_SceneId", LuaNeutral::False>,
    LuaBind<"Zero", Zero, "T::l_Zero", LuaNeutral::Nil>,
    {nullptr, nullptr}};

class luaBind : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // A stand-in point type and box type: any metatable in their slots makes userdata values.
        lua_newtable(L);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefPoint);
        lua_newtable(L);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefBox);
        ORB::LuaRegisterGlobals(L, TestLib);
        lua_register(L, "P", [](lua_State* L) {
            return ORB::LuaReturnPoint(L, TAV::Point(int32_t(lua_tointeger(L, 1)), int32_t(lua_tointeger(L, 2))));
        });
        lua_register(L, "B", [](lua_State* L) {
            // The lower corner and the 9 are fixed, because Geometry shows max.x alone.
            return ORB::LuaReturnBox(L, TAV::Box(TAV::Point(0, 0), TAV::Point(int32_t(lua_tointeger(L, 1)), 9)));
        });
        // The count in front separates no result, "0:", from one empty string, "1:", which would
        // otherwise look alike.
        Run("function show(...)"
            "  local t = {}"
            "  for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end"
            "  return select('#', ...) .. ':' .. table.concat(t, ',')"
            " end");
        m_sEvalWith = "show";
        g_reports.clear();
        g_pScene = nullptr;
        // The lambda captures nothing and therefore writes to the global g_reports. The previous
        // observer is kept for TearDown to put back.
        m_pOldObserver = ORB::SetLuaReportObserver([](const char* sz) { g_reports.emplace_back(sz); });
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pOldObserver);
        EngineScriptTest::TearDown();
    }
    ORB::LuaReportObserver m_pOldObserver = nullptr;
};

TEST_F(luaBind, CallsReportsAndResults)
{
    // Reports are compared whole. An entry ending in ": " thus states that a wrong type or count
    // is reported with an empty reason, while a reader or the function itself adds its own text
    // after the label.
    struct Case {
        const char* szCall;
        const char* szResult;
        const char* szReport;  // null: nothing reported
    } cases[] = {
        // Each argument kind, read in order into the parameters.
        {"Kinds(-3, 4, 2, true, 'a', 'b\\0c')", "1:-3 4 2.000000 true a 3", nullptr},
        {"Geometry(P(1, 2), P(3, 4), B(5), {P(0, 0), 1, P(1, 1)})", "1:1 4 5 2", nullptr},
        {"Half(6)", "1:3", nullptr},
        // A wrong type, a wrong count and a reader's own reason, each under the label with the
        // neutral result of the binding.
        {"Kinds(-3, 4, 2, 1, 'a', 'b')", "1:nil", "T::l_Kinds: "},
        {"Kinds(-3, 4, 2, true, 'a')", "1:nil", "T::l_Kinds: "},
        {"Geometry(P(1, 2), P(3, 4), B(5), {}, 1)", "1:", "T::l_Geometry: "},
        {"Geometry(1, P(3, 4), B(5), {})", "1:", "T::l_Geometry: "},
        {"MakePoint(1)", "0:", "T::l_MakePoint: "},
        {"Half(5)", "1:0", "T::l_Half: nEven"},
        {"Several('x')", "1:false", "T::l_Several: "},
        {"Divide(1)", "1:7", "T::l_Divide: "},
        // Several results, an empty optional result, a failure of the work itself.
        {"Several(2)", "3:2,true,s", nullptr},
        {"Positive(2)", "1:2", nullptr},
        {"Positive(-2)", "0:", nullptr},
        {"Divide(7, 2)", "1:3", nullptr},
        {"Divide(7, 0)", "1:7", "T::l_Divide: d != 0"},
        {"Store(3)", "0:", nullptr},
        {"Store(-3)", "1:nil", "T::l_Store: n >= 0"},
        {"Nothing(1)", "0:", nullptr},
        {"Zero()", "1:0", nullptr},
        {"Zero(1)", "1:nil", "T::l_Zero: "},
        // Trailing optional arguments: absent ones take the function's default, a present nil
        // fails, arguments past the last are ignored.
        {"Sum(1)", "1:111", nullptr},
        {"Sum(1, 2)", "1:103", nullptr},
        {"Sum(1, 2, 3, 'extra')", "1:6", nullptr},
        {"Sum(1, nil, 3)", "1:0", "T::l_Sum: "},
        {"Sum()", "1:0", "T::l_Sum: "},
        // A context reported only after the arguments read.
        {"SceneId(1)", "1:false", "T::l_SceneId: pScene"},
        {"SceneId('x')", "1:false", "T::l_SceneId: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCall);
        g_reports.clear();
        EXPECT_EQ(Eval(c.szCall), c.szResult);
        EXPECT_EQ(g_reports, c.szReport ? std::vector<std::string>{c.szReport} : std::vector<std::string>{});
    }
    // Store(3) wrote 3, Store(-3) returned before its assignment, and Nothing(1) came last and
    // left 1.
    EXPECT_EQ(g_nStored, 1);

    g_reports.clear();
    // With a scene present the call that failed in the table now works: 40 + 2 = 42.
    Scene scene{40};
    g_pScene = &scene;
    EXPECT_EQ(Eval("SceneId(2)"), "1:42");
    // Points returned by a binding can be passed straight on to another one, both by value and by
    // pointer.
    EXPECT_EQ(Eval("Geometry(MakePoint(8, 9), MakePoint(8, 9), B(0), {})"), "1:8 9 0 0");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(luaBind, FailHelperAndNeutrals)
{
    struct Case {
        ORB::LuaNeutralFn pfnNeutral;
        const char* szResult;
    } cases[] = {
        {LuaNeutral::Nothing, "0:"}, {LuaNeutral::Nil, "1:nil"},   {LuaNeutral::False, "1:false"},
        {LuaNeutral::Zero, "1:0"},   {LuaNeutral::EmptyString, "1:"}, {PushSeven, "1:7"},
    };
    // The lambda cannot capture if it is to be a Lua function, but it can use a static variable.
    // The loop changes that variable, so one registered function serves all the cases.
    static ORB::LuaNeutralFn s_pfnNeutral = nullptr;
    lua_register(L, "Fail", [](lua_State* L) { return ORB::LuaFail(L, "T::l_Fail", "why", s_pfnNeutral); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szResult);
        g_reports.clear();
        s_pfnNeutral = c.pfnNeutral;
        EXPECT_EQ(Eval("Fail()"), c.szResult);
        EXPECT_EQ(g_reports, std::vector<std::string>{"T::l_Fail: why"});
    }
    // The empty string is a string, not nil or false; the origin is a point.
    s_pfnNeutral = LuaNeutral::EmptyString;
    EXPECT_EQ(Eval("type(Fail())"), "1:string");
    s_pfnNeutral = LuaNeutral::Origin;
    // Fail is called twice here, once for each point parameter. Both accept the returned origin,
    // so x of the first and y of the second are 0.
    EXPECT_EQ(Eval("Geometry(Fail(), Fail(), B(0), {})"), "1:0 0 0 0");
}

// Each namespace's prefix joined to a script name gives the labels its bindings have always been
// reported under, whether the line is a thin binding or one written by hand.
TEST_F(luaBind, DerivedLabels)
{
    using Gx = ORB::LuaLabels<"GX::l_">;
    using Edit = ORB::LuaLabels<"EDIT::l_">;
    using Uil = ORB::LuaLabels<"ORB::l_uil">;
    // Prefix and name are joined with nothing in between, so any separator belongs to the prefix:
    // "GX::l_" needs its underscore, while "GX::LuaCamera" runs straight into "Lock". An empty
    // name leaves the bare prefix.
    struct Case {
        const char* szDerived;
        const char* szTyped;
    } labels[] = {
        {Gx::Label<"GetResolution">.m_sz, "GX::l_GetResolution"},
        {Gx::Label<"BS3_BBox">.m_sz, "GX::l_BS3_BBox"},
        {Gx::Label<"videoNew">.m_sz, "GX::l_videoNew"},
        {ORB::LuaLabels<"GX::LuaCamera">::Label<"Lock">.m_sz, "GX::LuaCameraLock"},
        {ORB::LuaLabels<"GX::LuaRTSCamera">::Label<"Rotate">.m_sz, "GX::LuaRTSCameraRotate"},
        {ORB::LuaLabels<"GX::lua_dtm">::Label<"Uncache">.m_sz, "GX::lua_dtmUncache"},
        {Edit::Label<"GetDirtyFlag">.m_sz, "EDIT::l_GetDirtyFlag"},
        {Uil::Label<"DrawImage">.m_sz, "ORB::l_uilDrawImage"},
        {ORB::LuaLabels<"GX::l_DSG_">::Label<"Create">.m_sz, "GX::l_DSG_Create"},
        {ORB::LuaLabels<"ORB::">::Label<"l_dbgDraw">.m_sz, "ORB::l_dbgDraw"},
        {ORB::LuaLabels<"ORB::l_">::Label<"">.m_sz, "ORB::l_"},
    };
    for (const Case& c : labels)
        EXPECT_STREQ(c.szDerived, c.szTyped);

    // Fn wraps a plain function and Hand one that takes its label, each building the label from
    // prefix and script name. LuaHandAs is given the whole label instead, so the script calls
    // Named while the report says EDIT::l_Otherwise.
    static const luaL_Reg lines[] = {
        Gx::Fn<"GxZero", Zero, LuaNeutral::Nil>,
        Gx::Hand<"GxHand", FailByHand>,
        Edit::Fn<"EditZero", Zero, LuaNeutral::Nil>,
        Edit::Hand<"EditHand", FailByHand>,
        ORB::LuaFn<"OrbZero", Zero, LuaNeutral::Nil>,
        ORB::LuaHand<"OrbHand", FailByHand>,
        ORB::LuaHandAs<"Named", FailByHand, "EDIT::l_Otherwise">,
        {nullptr, nullptr}};
    ORB::LuaRegisterGlobals(L, lines);
    struct Call {
        const char* szCall;
        const char* szReport;
    } calls[] = {
        {"GxZero(1)", "GX::l_GxZero: "},        {"GxHand()", "GX::l_GxHand: by hand"},
        {"EditZero(1)", "EDIT::l_EditZero: "},  {"EditHand()", "EDIT::l_EditHand: by hand"},
        {"OrbZero(1)", "ORB::l_OrbZero: "},     {"OrbHand()", "ORB::l_OrbHand: by hand"},
        {"Named()", "EDIT::l_Otherwise: by hand"},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.szCall);
        g_reports.clear();
        // Each call fails, whichever kind of line it is: Zero gets a surplus argument and
        // FailByHand does nothing but fail. Both return nil, so the label and reason are what
        // tells the calls apart.
        EXPECT_EQ(Eval(c.szCall), "1:nil");
        EXPECT_EQ(g_reports, std::vector<std::string>{c.szReport});
    }
}

}  // namespace
