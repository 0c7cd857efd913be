// Tests of the configuration variables, their registry and the script functions SetVar, GetVar, Touch and EnumVars.
#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <cstdio>
#include <string>
#include <atomic>
#include <thread>

#include "support/EngineScriptTest.h"
#include "Orb/External/Lua/luaEngineVM.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crTasks.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Shared by the test variables, so the count says how often a callback ran, not for which one. A
// test that sets a variable just to prepare must clear this afterwards, because that Set may
// already have run the callback.
int s_nCallbacks = 0;
void CountChange(ORB::LuaVar&)
{
    ++s_nCallbacks;
}

ORB::LuaInt g_nTestInt("test.Int", CountChange, 7, false);
ORB::LuaFloat g_fTestFloat("test.Float", CountChange, 0.5f, false);
ORB::LuaBool g_bTestBool("test.Bool", CountChange, false, false);
ORB::LuaStr g_strTestStr("abc", "test.Str", CountChange);
ORB::LuaInt g_nTestLocked("test.Locked", CountChange, 3, true);

class luaConfigVars : public TEST::EngineScriptTest {
protected:
    luaConfigVars() : EngineScriptTest(kPlainState) {}
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ORB::OpenLuaVarLib(L);
        s_nCallbacks = 0;
    }

    // Runs the chunk and returns its results joined by ",", and what was reported meanwhile.
    std::string Run(const char* szChunk, std::string* pReported = nullptr)
    {
        TEST::CaptureStderr();
        int nTop = lua_gettop(L);
        std::string strOut;
        if (luaL_dostring(L, szChunk) != 0) {
            strOut = std::string("error: ") + lua_tostring(L, -1);
        } else {
            for (int i = nTop + 1; i <= lua_gettop(L); ++i) {
                if (i > nTop + 1)
                    strOut += ",";
                // Nil and booleans are spelt out because lua_tostring returns null for them. A
                // chunk that returns true and 31 gives "true,31"; one that returns nothing gives
                // "", which differs from the "nil" of a returned nil.
                strOut += lua_isnil(L, i) ? "nil" : lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false") : lua_tostring(L, i);
            }
        }
        // The results are dropped after strOut has copied them, since the VM may collect their
        // strings once they are off the stack. The error path comes through here too, and its
        // message goes the same way.
        lua_settop(L, nTop);
        std::string strErr = TEST::GetCapturedStderr();
        if (pReported)
            *pReported = strErr;
        return strOut;
    }
};

// In a return list SetVar runs before GetVar, so the second value shows what the first call left
// behind. A call that is not last in the list yields exactly one value, so "nil,9" does not tell a
// returned nil from no result. The rows with a lone SetVar expect "", which is no result at all.
TEST_F(luaConfigVars, SetVarConvertsPerType)
{
    struct Case {
        const char* szChunk;
        const char* szResult;
        const char* szReported;  // a part of the report, "" for none
    } cases[] = {
        {"return SetVar('test.', 'Bool', '0'), GetVar('test.', 'Bool')", "true,true", ""},
        {"return SetVar('test.', 'Bool', 0), GetVar('test.', 'Bool')", "true,false", ""},
        {"return SetVar('test.', 'Bool', nil), GetVar('test.', 'Bool')", "true,false", ""},
        {"return SetVar('test.', 'Bool', {}), GetVar('test.', 'Bool')", "true,true", ""},
        {"return SetVar('test.', 'Int', '0x1F'), GetVar('test.', 'Int')", "true,31", ""},
        {"return SetVar('test.', 'Int', '12abc'), GetVar('test.', 'Int')", "true,12", ""},
        {"return SetVar('test.', 'Int', true), GetVar('test.', 'Int')", "true,1", ""},
        {"return SetVar('test.', 'Int', -4), GetVar('test.', 'Int')", "true,-4", ""},
        {"SetVar('test.', 'Int', 9) return SetVar('test.', 'Int', 'abc'), GetVar('test.', 'Int')", "nil,9",
            "SetVar(VarID, Value): Invalid Value for VarID test.Int"},
        {"return SetVar('test.', 'Float', '2.25'), GetVar('test.', 'Float')", "true,2.25000", ""},
        {"return SetVar('test.', 'Float', 3), GetVar('test.', 'Float')", "true,3.00000", ""},
        {"return SetVar('test.', 'Str', 'xyz'), GetVar('test.', 'Str')", "true,xyz", ""},
        {"SetVar('test.', 'Str', 'q') return SetVar('test.', 'Str', 5), GetVar('test.', 'Str')", "nil,q",
            "SetVar(VarID, Value): Invalid Value for VarID test.Str"},
        {"return SetVar('test.', 'Locked', 5), GetVar('test.', 'Locked')", "nil,3",
            "SetVar(VarID, Value): Trying to Change a Read Only Value for VarID test.Locked"},
        {"return SetVar('test.', 'Nope', 5)", "", "SetVar(VarID, Value): Invalid VarID test.Nope"},
        {"return SetVar('test.', 'Int')", "", "SetVar(string VarPrefix, string VarID, Value): Invalid parameters"},
        {"return SetVar('test.', 1, 2)", "", "SetVar(string VarPrefix, string VarID, Value): Invalid parameters"},
        {"return SetVar(string.rep('x', 300), 'Int', 2)", "", "SetVar(VarID, Value): VarID too long"},
        {"return GetVar('test.')", "nil", "ORB::l_GetVar: "},
        {"return GetVar('test.', 'Nope')", "", "GetVar(VarID): Invalid VarID"},
        {"return GetVar(string.rep('x', 300), 'Int')", "", "GetVar(VarID): Invalid VarID"},
        {"return Touch('test.Int', 1)", "", "Touch(VarID): Invalid number of arguments (1 expected)"},
        {"return Touch('test.Nope')", "", "Touch(VarID): Invalid VarID"},
        {"return EnumVars(1)", "nil", "ORB::l_EnumVars: "},
    };
    // Rows share the variables, so a row about a refused value stores a known one first: Int gets
    // 9, 'abc' is refused, and 9 must remain. Text for Int is read up to the first character that
    // does not fit, so '12abc' gives 12. A boolean variable takes 0 as false but the string '0' as
    // true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szChunk);
        std::string strReported;
        EXPECT_EQ(Run(c.szChunk, &strReported), c.szResult);
        if (*c.szReported)
            EXPECT_NE(strReported.find(c.szReported), std::string::npos) << strReported;
        else
            EXPECT_EQ(strReported, "");
    }
}

// Strings are judged by their numeric value here, unlike in SetVar on a boolean variable: '0' and
// '0x0' are false, while 'yes', which is no number, is true.
TEST_F(luaConfigVars, ParseBoolReadsScriptTruthAndLeavesNilAlone)
{
    struct Case {
        const char* szValue;  // a script expression
        bool bResult;
        bool bOut;  // the out value, which starts as true
    } cases[] = {
        {"nil", false, true},   {"false", false, false}, {"true", true, true},  {"0", false, false},
        {"-3", true, true},     {"'0'", false, false},   {"'0x0'", false, false}, {"'12'", true, true},
        {"'yes'", true, true},  {"{}", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szValue);
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.szValue).c_str()), 0);
        // Starting from true separates nil, which returns false but leaves the true in place, from
        // 0, which returns false and also writes false.
        bool bOut = true;
        EXPECT_EQ(ORB::LuaParseBool(L, -1, bOut), c.bResult);
        EXPECT_EQ(bOut, c.bOut);
        lua_settop(L, 0);
    }
}

TEST_F(luaConfigVars, CallbackOnlyOnChangeOrTouch)
{
    g_fTestFloat.Set(0.5f);
    g_fTestFloat.m_bChanged = 0;
    s_nCallbacks = 0;
    EXPECT_EQ(Run("return GetVar('test.', 'Float')"), "0.50000");
    // The text '0.5' converts to the value already held, so SetVar succeeds without a callback and
    // without raising m_bChanged.
    EXPECT_EQ(Run("return SetVar('test.', 'Float', '0.5')"), "true");
    EXPECT_EQ(s_nCallbacks, 0);
    EXPECT_EQ(g_fTestFloat.m_bChanged, 0);
    // Touch takes the full name as one string and runs the callback although the value stays 0.5.
    EXPECT_EQ(Run("return Touch('test.Float')"), "true");
    EXPECT_EQ(s_nCallbacks, 1);
    EXPECT_EQ(g_fTestFloat.m_bChanged, 1);
    EXPECT_EQ(Run("return SetVar('test.', 'Float', 0)"), "true");
    EXPECT_EQ(s_nCallbacks, 2);
    EXPECT_EQ(g_fTestFloat.m_fValue, 0.0f);
}

TEST_F(luaConfigVars, EnumVarsByPrefixInNameOrder)
{
    g_nTestInt.Set(7);
    g_fTestFloat.Set(0.5f);
    g_bTestBool.Set(false);
    // Keys come back without the prefix. pairs has no fixed order, so the chunk reads a fixed list
    // of keys and then counts the entries; the final 5 fails if another variable under "test." is
    // still registered. Float arrives as text, since a Lua number would print as 0.5.
    EXPECT_EQ(Run("local t = EnumVars('test.') local s = '' "
                  "for _, k in ipairs({'Bool', 'Float', 'Int', 'Locked', 'Str'}) do s = s .. k .. '=' .. tostring(t[k]) .. ' ' end "
                  "local n = 0 for _ in pairs(t) do n = n + 1 end return s .. n"),
        "Bool=false Float=0.50000 Int=7 Locked=3 Str=" + g_strTestStr.m_strValue + " 5");
    // The engine's own variables are expected at these values, so a test that changes one of them
    // has to put it back, as the worker count test does.
    EXPECT_EQ(Run("local t = EnumVars('config.') return t.LuaDebugger, t.CPUTaskThreads, t.WriteToRegistry, t.LuaDebuggerPath"),
        "false,0,1,CommonLua/../Tools/Quillon/bin/Quillon.exe");
    EXPECT_EQ(Run("local t = EnumVars('') return t['test.Int'], t['Platform.developer']"), "7,false");
}

TEST_F(luaConfigVars, RegistryFindsAndOrdersNames)
{
    EXPECT_EQ(ORB::FindLuaVar("test.Int"), &g_nTestInt);
    EXPECT_EQ(ORB::FindLuaVar("test.int"), nullptr);
    EXPECT_EQ(ORB::FindLuaVar(nullptr), nullptr);
    ORB::LuaInt first("test.Shadow", nullptr, 1, false);
    {
        // A later variable of the same name replaces the first; its end leaves neither
        // registered, since only the entry that is the dying variable is removed.
        ORB::LuaInt second("test.Shadow", nullptr, 2, false);
        EXPECT_EQ(ORB::FindLuaVar("test.Shadow"), &second);
    }
    EXPECT_EQ(ORB::FindLuaVar("test.Shadow"), nullptr);
}

// A variable that notes the order in which the registry visits it.
class OrderProbe : public ORB::LuaVar {
public:
    explicit OrderProbe(const char* szName) : ORB::LuaVar(szName, nullptr, false) {}
    bool Set(lua_State*, int) override { return false; }
    // EnumVars calls this for the variables that match and stores the one value pushed. The visit
    // is logged here because the resulting Lua table keeps no order. Being const, the method
    // writes to a static string and not to a plain member.
    void Push(lua_State* L) const override
    {
        s_strVisits += std::string(m_szName) + "|";
        lua_pushboolean(L, 1);
    }
    const char* TypeName() const override { return "probe"; }
    static inline std::string s_strVisits;
};

TEST_F(luaConfigVars, EnumVarsVisitsNamesInByteOrder)
{
    // Registered out of order; byte order puts upper case before '_' before lower case, and bytes
    // from 0x80 up after all of ASCII.
    OrderProbe lowerB("ord.b.x"), upperB("ord.B.x"), high("ord.\xC3\xA9"), lowerA("ord.a.x"), under("ord._x"), upperZ("ord.Z");
    OrderProbe::s_strVisits.clear();
    EXPECT_EQ(Run("local n = 0 for _ in pairs(EnumVars('ord.')) do n = n + 1 end return n"), "6");
    // The bytes after "ord." are B 0x42, Z 0x5A, _ 0x5F, a 0x61, b 0x62 and 0xC3. A comparison by
    // signed char would read 0xC3 as -61 and put that name first.
    EXPECT_EQ(OrderProbe::s_strVisits, "ord.B.x|ord.Z|ord._x|ord.a.x|ord.b.x|ord.\xC3\xA9|");
}

TEST_F(luaConfigVars, DebugInfoVariableDrivesTheVmSwitch)
{
    ORB::g_bLuaDebugInfo = false;
    EXPECT_EQ(Run("return SetVar('config.', 'LuaDebugInfo', true)"), "true");
    EXPECT_TRUE(ORB::g_bLuaDebugInfo);
    EXPECT_EQ(Run("return SetVar('config.', 'LuaDebugInfo', false)"), "true");
    EXPECT_FALSE(ORB::g_bLuaDebugInfo);
}

TEST_F(luaConfigVars, DeveloperVariableDrivesTheFlag)
{
    EXPECT_EQ(Run("return SetVar('Platform.', 'developer', 1)"), "true");
    EXPECT_TRUE(ORB::g_bDeveloperMode);
    EXPECT_EQ(Run("return SetVar('Platform.', 'developer', false)"), "true");
    EXPECT_FALSE(ORB::g_bDeveloperMode);
}

// Records the thread that ran it.
class ThreadTask : public TAV::Task {
public:
    void Run() override { m_thread = std::this_thread::get_id(); }
    std::thread::id m_thread;
};

TEST_F(luaConfigVars, WorkerCountVariablesRestartTheirQueues)
{
    const struct {
        const char* szName;
        ORB::LuaInt& var;
        TAV::TaskQueue& queue;
    } cases[] = {
        {"CPUTaskThreads", ORB::g_nCPUTaskThreads, TAV::g_CPUTaskQueue},
        {"IOTaskThreads", ORB::g_nIOTaskThreads, TAV::g_IOTaskQueue},
        {"AudioTaskThreads", ORB::g_nAudioTaskThreads, TAV::g_AudioTaskQueue},
    };
    const struct {
        const char* szChunk;  // %s: the variable's name
        int nWorkers;
    } steps[] = {
        {"return SetVar('config.', '%s', 2)", 2},
        {"return SetVar('config.', '%s', '3')", 3},
        {"return Touch('config.%s')", 3},
        {"return SetVar('config.', '%s', 0)", 0},
        {"return SetVar('config.', '%s', 1)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        int32_t nOldValue = c.var.m_nValue;
        int nOldWorkers = c.queue.GetWorkerCount();
        // The field is written directly, past Set and its callback, so that the first step is a
        // real change even if the old value was 2. The steps then go 0, 2, 3, Touch at 3, 0, 1:
        // each SetVar changes the value, and Touch has to keep the count at 3.
        c.var.m_nValue = 0;
        for (const auto& step : steps) {
            char szChunk[128];
            std::snprintf(szChunk, sizeof(szChunk), step.szChunk, c.szName);
            SCOPED_TRACE(szChunk);
            EXPECT_EQ(Run(szChunk), "true");
            EXPECT_EQ(c.queue.GetWorkerCount(), step.nWorkers);
        }
        // The last step left one fresh worker: a task pushed now runs on it.
        ThreadTask task;
        c.queue.Push(&task);
        // The task lives in this scope, so the wait must end before it is destroyed. It also makes
        // sure that m_thread has been written before it is read.
        TAV::WaitForTask(&task, true);
        EXPECT_NE(task.m_thread, std::thread::id());
        EXPECT_NE(task.m_thread, std::this_thread::get_id());
        c.var.m_nValue = nOldValue;
        // The worker count is restored on its own, because the direct write to m_nValue does not
        // reach the queue.
        c.queue.StartThreads(nOldWorkers);
    }
}

}  // namespace

namespace {

TEST_F(luaConfigVars, ASecondDeclarationOfANameIsCounted)
{
    EXPECT_EQ(ORB::GetLuaVarReplacements("test.Int"), 0u);
    // With a null name the count covers all names. Other tests may have replaced variables before
    // this one, so the total is checked by its difference.
    const uint32_t nBefore = ORB::GetLuaVarReplacements(nullptr);
    {
        ORB::LuaInt first("test.Twice", nullptr, 1, false);
        ORB::LuaInt second("test.Twice", nullptr, 2, false);
        EXPECT_EQ(ORB::GetLuaVarReplacements("test.Twice"), 1u);
        EXPECT_EQ(ORB::GetLuaVarReplacements(nullptr), nBefore + 1);
        EXPECT_EQ(ORB::FindLuaVar("test.Twice"), &second);
    }
    EXPECT_EQ(ORB::FindLuaVar("test.Twice"), nullptr);
}

// A reader on another thread copies the text out whole while the script thread replaces it.
TEST_F(luaConfigVars, StringCopiesStayWholeWhileAScriptReplacesThem)
{
    const std::string strShort = "short", strLong(4096, 'x');
    std::atomic<bool> bStop{false};
    std::atomic<int> nTorn{0};
    // Earlier cases leave other texts behind; the reader may run before the loop's first store.
    g_strTestStr.Set(strShort.c_str());
    std::thread reader([&] {
        while (!bStop.load()) {
            const std::string s = g_strTestStr.Get();
            if (s != strShort && s != strLong && s != "abc")
                ++nTorn;
        }
    });
    for (int i = 0; i < 20000; ++i)
        g_strTestStr.Set(i % 2 ? strShort.c_str() : strLong.c_str());
    // The order matters: the flag ends the reader's loop, join waits for its last check, and after
    // that nTorn is final. The reader uses this function's locals by reference, so it must be
    // joined before they go.
    bStop = true;
    reader.join();
    EXPECT_EQ(nTorn.load(), 0);
    g_strTestStr.Set("abc");
}

}  // namespace
