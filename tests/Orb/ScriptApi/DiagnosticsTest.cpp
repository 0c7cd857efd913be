// Tests of the developer functions: performance markers, table sizes, object order, the assertion test, the refused garbage flush and the statistics that need no renderer.
#include "Orb/ScriptApi/Diagnostics.h"

#include "Orb/ScriptApi/EngineExports.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"
#include "Platform/PlatformDialog.h"
#include "Tav/Core/crDebug.h"
#include "support/ObjectScriptFixture.h"

#include <string>

namespace {

// A shell in a render mode the test sets.
class ModeShell : public ORB::IShellServices {
public:
    // The name is read from m_szMode on every call, so a test can switch modes between checks
    // without installing the shell again.
    const char* GetRenderModeName() override { return m_szMode; }
    const char* m_szMode = "ui";
};

class Diagnostics : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        // The base class goes first because the registrations below need its Lua state L.
        ObjectScriptFixture::SetUp();
        ORB::LuaRegisterEngineExports(L);
        ORB::LuaRegisterEntityExports(L);
        ORB::GetEngineServices().SetShell(&m_shell);
        // Drops whatever setup reported, so that the first case of a test is compared with its own
        // report alone.
        TakeReport();
    }
    void TearDown() override
    {
        // The services outlive the test while m_shell is destroyed with the fixture, so the
        // pointer must be cleared here.
        ORB::GetEngineServices().SetShell(nullptr);
        ObjectScriptFixture::TearDown();
    }
    struct Case {
        const char* szExprs;
        const char* szValues;
        // A case that leaves this out demands that its expressions report nothing.
        const char* szReport = "";
    };
    // Cases run in order in one Lua state, so a later case sees what an earlier one did. The
    // report is taken after each evaluation, which ties it to the case that caused it.
    template <size_t N>
    void Check(const Case (&cases)[N])
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szExprs);
            EXPECT_EQ(Eval(c.szExprs), c.szValues);
            EXPECT_EQ(TakeReport(), c.szReport);
        }
    }
    ModeShell m_shell;
};

TEST_F(Diagnostics, PerformanceMarkers)
{
    // Markers 1 and 128 pass, while 0 fails i >= 0 and 129 fails i < MAX_PERF_MARKERS, which fits
    // a checked i one below the script's number. The last case sets marker 1, whose elapsed time
    // is read afterwards, so it must stay before that read.
    Check({
        {"PerformanceMarker(129)", "false", "ORB::l_PerformanceMarker: i < MAX_PERF_MARKERS"},
        {"PerformanceMarker(0)", "false", "ORB::l_PerformanceMarker: i >= 0"},
        {"PerformanceMarker()", "false", "ORB::l_PerformanceMarker: "},
        {"GetPerformanceMarkerElapsedTime(129)", "false", "ORB::l_PerformanceMarkerElapsedTime: i < MAX_PERF_MARKERS"},
        {"GetPerformanceMarkerElapsedTime(-1)", "false", "ORB::l_PerformanceMarkerElapsedTime: i >= 0"},
        {"PerformanceMarker(128)", ""},
        {"PerformanceMarker(1)", ""},
    });
    // Tenths of milliseconds since the marker: small right after it, and never before it.
    const int nElapsed = std::stoi(Eval("GetPerformanceMarkerElapsedTime(1)"));
    EXPECT_GE(nElapsed, 0);
    // The bound is ten minutes in tenths of a millisecond, 6000000, wide enough for a slow
    // machine.
    EXPECT_LT(nElapsed, 10 * 60 * 1000 * 10);
}

TEST_F(Diagnostics, ScriptValueChecks)
{
    // The sizes fit 8 bytes per array slot plus 20 per hash node: four array items give 4*8 + 1*20
    // = 52, and three named keys take four nodes, 4*20 = 80. In the lists of calls Lua cuts or
    // pads every call but the last to one value, so five calls without results print four nils.
    Check({
        {"gettablesizes({})", "20 0 1"},
        {"gettablesizes({1, 2, 3, 4})", "52 4 1"},
        {"gettablesizes({a = 1, b = 2, c = 3})", "80 0 4"},
        {"gettablesizes(5)", "nil", "ORB::l_gettablesizes: "},
        {"IsCFunction(type), IsCFunction(function() end), IsCFunction(5)", "true false false"},
        {"IsCFunction()", "nil", "ORB::l_IsCFunction: "},
        {"IsErrorRaised(), GetGameObjectStats()", "false 0"},
        {"select('#', ExeChecksumAndTimestamp())", "2"},
        {"type(GetMemoryInfo().total), GetMemoryInfo().used <= 100", "number true"},
        {"select('#', GetChunkStats()), GetMaxStrIDMemoryStats() > 1", "5 true"},
        {"DumpStrIDs(), AllocALot(), DumpMemStats(), TexLLDump(), MemCheckpoint()", "nil nil nil nil"},
        {"dbgMemoryAllocationTest(), InitShaderPhysicalPool(), OverloadFile(), ResetMemStats()", "nil nil nil"},
    });
}

TEST_F(Diagnostics, CompTablesIsATotalOrder)
{
    ORB::ClassRecord* pCrate = Class("Crate");
    Obj("a", pCrate, TAV::Point(1000, 1000));
    Obj("b", pCrate, TAV::Point(2000, 1000));
    // The check for a nonzero result is needed because a tie would also satisfy the negation
    // check, 0 being equal to -0.
    Check({
        {"CompTables(a, a), CompTables(a, b) == -CompTables(b, a), CompTables(a, b) ~= 0", "0 true true"},
        {"CompTables(a, {})", "nil", "ORB::l_CompTables: "},
        {"CompTables(a)", "nil", "ORB::l_CompTables: "},
    });
}

TEST_F(Diagnostics, MapGarbageIsFlushedOnlyInTheInterfaceModes)
{
    m_shell.m_szMode = "scene";
    Check({{"MapCollectGC()", "nil", "ORB::l_MapCollectGC: ORB::IsUIRenderMode()"}});
    for (const char* szMode : {"ui", "st ui"}) {
        SCOPED_TRACE(szMode);
        m_shell.m_szMode = szMode;
        Check({{"MapCollectGC()", ""}});
    }
}

TEST_F(Diagnostics, AssertionTestNamesItsOldPlace)
{
    // The hook lambda captures nothing, so the text has to reach the test through a static.
    static std::string s_sDialog;
    TAV::Debug::DialogHook pOld = TAV::Debug::SetDialogHook([](const char* szText) {
        s_sDialog = szText;
        return PLAT::kDialogIgnore;
    });
    Check({{"__InternalLuaAssertTest()", ""}});
    // The former hook returns before the text is checked, so later assertions do not land in this
    // lambda.
    TAV::Debug::SetDialogHook(pOld);
    EXPECT_NE(s_sDialog.find("Orb/luaExports(147): ASSERT(false) failed"), std::string::npos) << s_sDialog;
}

TEST_F(Diagnostics, ObjectMemoryReport)
{
    ORB::ClassRecord* pCrate = Class("Crate");
    Obj("a", pCrate, TAV::Point(1000, 1000));
    Obj("b", pCrate, TAV::Point(2000, 1000));
    testing::internal::CaptureStderr();
    Check({{"dbgReportObjectMemory()", ""}});
    const std::string sLog = testing::internal::GetCapturedStderr();
    EXPECT_NE(sLog.find("On the map there are 2 objects, 0 of which have Ex parts"), std::string::npos) << sLog;
    // Two objects at 72 bytes make 144. The percentage is the saving over the size without it: 308
    // / (144 + 308) is about 68%.
    EXPECT_NE(sLog.find("Total memory used is 144 (144 for objects and 0 for Ex) -- 308 bytes saved (68%)"),
              std::string::npos)
        << sLog;
}

}  // namespace
