// Tests of the registration hub: its step order, the start-up file's run and failure, and the debug-switch variables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Shell/appScriptHub.h"
#include "Shell/appStorage.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crDebug.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/TempFolder.h"

namespace {

// Step numbers in the order the openers ran. RecordStep has no parameter for a result list, so its
// instantiations share this one. It outlives each test, so the fixture clears it in SetUp.
std::vector<int> s_Opened;

// Records its step number and leaves it as the global "lastStep" for the start-up file to see.
template <int N>
void RecordStep(lua_State* L)
{
    s_Opened.push_back(N);
    lua_pushinteger(L, N);
    // Pops the pushed number, so the opener leaves the Lua stack at its former height, which the
    // stack check after the hub's run depends on.
    lua_setglobal(L, "lastStep");
}

// The pack expansion makes one step per number, each with its own RecordStep instantiation: a
// sequence of 6 gives RecordStep<0> to RecordStep<5>. The count must therefore be a compile-time
// constant.
template <int... Ns>
std::vector<ORB::ScriptHubStep> RecordingSteps(std::integer_sequence<int, Ns...>)
{
    return {ORB::ScriptHubStep{"stub", RecordStep<Ns>}...};
}

class appScriptHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_Opened.clear();
        const char* szErr = nullptr;
        L = ORB::StartStorageAndScripts(m_dir.Root().c_str(), &szErr);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(L, nullptr) << szErr;
    }
    void TearDown() override { ORB::StopScriptsAndStorage(); }

    void WriteAutorun(const std::string& sCode) { m_dir.WriteFile(ORB::g_szAutorunFile, sCode); }
    // Evaluates any Lua expression, not just a global's name, and returns its tostring text, so an
    // undefined global reads as "nil". If the chunk fails, the expectation is recorded and the
    // error message is returned instead.
    std::string GlobalText(const char* szExpr)
    {
        std::string sCode = "return tostring(" + std::string(szExpr) + ")";
        EXPECT_EQ(luaL_dostring(L, sCode.c_str()), 0);
        // Copied before the pop, because Lua guarantees the pointer only while the value is on the
        // stack.
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return s;
    }

    TEST::TempFolder m_dir;
    lua_State* L = nullptr;
};

TEST_F(appScriptHub, OpensEveryStepInOrderThenRunsTheStartupFile)
{
    auto steps = RecordingSteps(std::make_integer_sequence<int, ORB::kScriptHubStepCount>());
    // Copies lastStep at the moment the file runs. Were the file run before the last opener, the
    // copy would hold a smaller number or nil.
    WriteAutorun("seenLastStep = lastStep\n");
    int nTop = lua_gettop(L);
    ORB::RunScriptHub(steps.data(), int(steps.size()));
    std::vector<int> expected;
    for (int i = 0; i < ORB::kScriptHubStepCount; ++i)
        expected.push_back(i);
    EXPECT_EQ(s_Opened, expected);
    EXPECT_EQ(GlobalText("seenLastStep"), std::to_string(ORB::kScriptHubStepCount - 1));
    EXPECT_EQ(lua_gettop(L), nTop);
    // The steps were all stubs, so the Platform table can't have come from an opener.
    EXPECT_EQ(GlobalText("type(Platform)"), "table");
}

TEST_F(appScriptHub, SkipsStepsWithoutOpener)
{
    auto steps = RecordingSteps(std::make_integer_sequence<int, 6>());
    // Empties steps 1, 3 and 5, so only 0, 2 and 4 can record themselves.
    for (size_t i = 1; i < steps.size(); i += 2)
        steps[i].m_pOpen = nullptr;
    ORB::RunScriptHub(steps.data(), int(steps.size()));
    EXPECT_EQ(s_Opened, (std::vector<int>{0, 2, 4}));
}

TEST_F(appScriptHub, EngineTableLeavesBacktraceDisableAndTheEngineFunctions)
{
    WriteAutorun("");
    ORB::RunScriptHub();
    EXPECT_EQ(GlobalText("const.BacktraceDisable"), "1");
    for (const char* szGlobal : {"SetVar", "SetupDirectories", "async", "AsyncOpsProcess"})
        EXPECT_NE(GlobalText(szGlobal), "nil") << szGlobal;
}

TEST_F(appScriptHub, CamerasStepRegistersTheFiveCameraTables)
{
    WriteAutorun("");
    ORB::RunScriptHub();
    // Either function is enough for a table to pass. A missing table makes the index itself fail,
    // which GlobalText reports as a failed chunk.
    for (const char* szTable : {"camera", "cameraRTS", "camera3p", "cameraMax", "cameraFly"})
        EXPECT_EQ(GlobalText((std::string("type(") + szTable + ".Activate or " + szTable + ".Lock)").c_str()), "function")
            << szTable;
}

TEST_F(appScriptHub, RendererStepRegistersTheParticleSystemFunctions)
{
    WriteAutorun("");
    ORB::RunScriptHub();
    for (const char* szGlobal : {"ParticlesReload", "IsParticleSystem"})
        EXPECT_EQ(GlobalText((std::string("type(") + szGlobal + ")").c_str()), "function") << szGlobal;
}

TEST_F(appScriptHub, FailingStartupFileIsReportedAndStartupGoesOn)
{
    // Kept as a copy, because the start-up file changes the crash folder and the test puts the old
    // one back at its end.
    std::string sOldFolder = TAV::Debug::GetCrashFolder();
    // The engine's error() reports and goes on; indexing nil stops the file.
    WriteAutorun("SetVar('config.', 'CrashFolder', 'crash-here/')\nlocal broke = nil\nbroke.autorun = 1\n");
    // Compared after the run to show that the failed file leaves no error message on the stack.
    int nTop = lua_gettop(L);
    testing::internal::CaptureStderr();
    ORB::RunScriptHub();
    std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(sErr.find("[LUA ERROR] CommonLua/Core/autorun.lua"), std::string::npos) << sErr;
    EXPECT_NE(sErr.find("attempt to index local 'broke'"), std::string::npos) << sErr;
    // The steps after the file still ran.
    EXPECT_STREQ(TAV::Debug::GetCrashFolder(), "crash-here/");
    EXPECT_EQ(lua_gettop(L), nTop);
    TAV::Debug::SetCrashFolder(sOldFolder.c_str());
    static_cast<ORB::LuaStr*>(ORB::FindLuaVar("config.CrashFolder"))->Set("");
}

TEST_F(appScriptHub, MissingStartupFileIsReported)
{
    testing::internal::CaptureStderr();
    // With no steps at all, the captured output concerns only the start-up file, which this test
    // never writes.
    ORB::RunScriptHub(nullptr, 0);
    std::string sErr = testing::internal::GetCapturedStderr();
    // One line that names the file and the root it was looked for in; no script error.
    EXPECT_NE(sErr.find("The start-up file \"CommonLua/Core/autorun.lua\" is not in the game root /"), std::string::npos)
        << sErr;
    EXPECT_EQ(sErr.find("[LUA ERROR]"), std::string::npos) << sErr;
}

TEST_F(appScriptHub, DebugSwitchVariablesSetTheirSwitches)
{
    // Pairs each script variable with the getter and setter of the switch it drives, so one loop
    // covers them all.
    struct Case {
        const char* szVar;
        bool (*pGet)();
        void (*pSet)(bool);
    } cases[] = {
        {"config.OutputDebugString", TAV::Debug::GetDebuggerOutput, TAV::Debug::SetDebuggerOutput},
        {"config.AssertMessage", TAV::Debug::GetErrorDialogEnabled, TAV::Debug::SetErrorDialogEnabled},
        {"config.LuaErrorMessage", TAV::Debug::GetScriptErrorsReported, TAV::Debug::SetScriptErrorsReported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szVar);
        auto* pVar = static_cast<ORB::LuaBool*>(ORB::FindLuaVar(c.szVar));
        // Stops before anything is changed, so an early exit leaves the switches as they were.
        ASSERT_NE(pVar, nullptr);
        bool bWas = c.pGet();
        EXPECT_EQ(pVar->m_bValue, bWas);
        // Sets the opposite of the current value, so the check proves a change whichever way the
        // switch started: from true it must read false.
        pVar->Set(!bWas);
        EXPECT_EQ(c.pGet(), !bWas);
        pVar->Set(bWas);
        // Restores the switch directly as well, so later tests find it unchanged even if the
        // variable failed to reach it.
        c.pSet(bWas);
    }
}

}  // namespace
