// Tests of the script table "DTM": tuning, inspection, argument reports and the memory-lending answers.
#include "Gx/Assets/gxDtmLua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "support/LuaTestState.h"
#include "support/TerminalEventShell.h"
#include "support/TextureFixture.h"

namespace {

// Evaluates Lua expressions on the "DTM" table and compares the returned values and the argument
// reports with expected text. SetUp starts the texture manager, registers the table in a fresh Lua
// state and installs a report observer; its lambda captures nothing, so the reports go into this
// file-wide vector. Check empties the vector before each case, so that one case's reports cannot
// reach the next. Script calls change globals, which TearDown puts back.
std::vector<std::string> s_Reports;

class gxDtmLua : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        // Halving 512 down to 1 gives ten levels, so the file holds a full chain.
        AddDds("Textures/wide.dds", 512, 512, 10, TEST::kDdsDXT1);
        Start(true);
        L = NewTestLuaState();
        GX::LuaRegisterDtm(L);
        s_Reports.clear();
        m_pfnSaved = ORB::SetLuaReportObserver([](const char* sz) { s_Reports.emplace_back(sz); });
        m_Shell.Install();
    }
    void TearDown() override
    {
        TEST::TerminalEventShell::Uninstall();
        // The boost and the restart flag outlive the fixture; left as they are, they would carry
        // over into later tests.
        GX::g_fDtmPriorityBoost = 1.0f;
        GX::g_bDtmRestartRequested = false;
        ORB::SetLuaReportObserver(m_pfnSaved);
        lua_close(L);
        TEST::TextureFixture::TearDown();
    }
    // A case that leaves out szReport expects no report at all.
    struct Case {
        const char* szExprs;
        const char* szValues;
        const char* szReport = "";
    };
    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szExprs);
            s_Reports.clear();
            // Several results come back as one text separated by spaces, as in "2 2".
            EXPECT_EQ(EvalToText(L, c.szExprs), c.szValues);
            std::string sReports;
            // Reports are joined with "|", so an unexpected second report fails the case too.
            for (const std::string& s : s_Reports)
                sReports += (sReports.empty() ? "" : "|") + s;
            EXPECT_EQ(sReports, c.szReport);
        }
    }
    lua_State* L = nullptr;
    ORB::LuaReportObserver m_pfnSaved = nullptr;
    TEST::TerminalEventShell m_Shell;
};

TEST_F(gxDtmLua, TuningAndInspection)
{
    const GX::TextureId nWide = Manager().GetTexture("Textures/wide.dds", GX::kResidencyDynamic);
    const std::string sId = std::to_string(nWide);
    // Cases run in order and share state: the boost still reads 150 after the rejected call. A
    // rejected call returns nil and reports the function's name. The c_str() pointers stay valid
    // because their temporary strings live until the whole Check call ends.
    Check({
        {"GetSlotLevels == nil", "true"},
        {"DTM.GetSlotLevels()", "4"},
        {"DTM.SetPriorityBoost(150)", ""},
        {"DTM.GetPriorityBoost()", "150"},
        {"DTM.SetPriorityBoost()", "nil", "GX::lua_dtmSetPriorityBoost: "},
        {"DTM.GetPriorityBoost()", "150"},
        {("DTM.TexName(" + sId + ")").c_str(), "Textures/wide.dds Textures/wide.dds"},
        {"DTM.TexName('x')", "nil", "GX::lua_dtmTexName: "},
        {"DTM.Enable()", "nil", "GX::lua_dtmEnable: "},
        {"DTM.Uncache(1, 2)", "nil", "GX::lua_dtmUncache: "},
        {"DTM.DebugDumpTexture(1, 'a')", "nil", "GX::lua_dtmDebugDumpTexture: "},
        {"DTM.DebugDumpTexture(1, 'a', 'b')", ""},
        {"DTM.TestMemoryAlloc(1, 2, 3)", ""},
        {("DTM.GetTextureDebugInfo(" + sId + ")").c_str(), "-1 0 0 0 0 0 0"},
        {"DTM.MemoryYielded()", "false"},
        // Unchecked functions ignore what they are given.
        {"DTM.GetSlotLevels('anything')", "4"},
    });
    // The accepted three-argument call leaves a pending dump request behind.
    EXPECT_TRUE(GX::g_DtmDumpRequest.m_bPending);
    // Scripts give the boost in percent, so 150 is held as 1.5.
    EXPECT_FLOAT_EQ(GX::g_fDtmPriorityBoost, 1.5f);
    Check({{"DTM.SetDebugTextures('size')", ""}});
    EXPECT_TRUE(Manager().Dtm()->IsWhiteTextures());
    Check({{"DTM.SetDebugTextures('off')", ""}});
    EXPECT_FALSE(Manager().Dtm()->IsWhiteTextures());
    Check({{"DTM.Reset()", ""}});
    // After Reset the restart is still only a request, held in this flag.
    EXPECT_TRUE(GX::g_bDtmRestartRequested);
}

TEST_F(gxDtmLua, SlotUsageAndSwitchingOff)
{
    ORB::LuaInt* pMemory = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("DTM.VideoMemory"));
    ASSERT_NE(pMemory, nullptr);
    const int32_t nSaved = pMemory->m_nValue;
    // The budget is read when the manager starts, so the old value can be put back right after
    // Start and the slots keep the split made for 20.
    pMemory->Set(20);
    Manager().Dtm()->Start();
    pMemory->Set(nSaved);
    // With this budget the split gives two DXT1 and two DXT5 slots of 2048, two DXT1 slots of 1024
    // and one DXT5 slot of 256. There are no slots of 128, so that entry is nil.
    Check({
        {"DTM.GetSlotUsage()[2048].TotalDxt1, DTM.GetSlotUsage()[2048].TotalDxt5", "2 2"},
        {"DTM.GetSlotUsage()[1024].TotalDxt1, DTM.GetSlotUsage()[256].TotalDxt5", "2 1"},
        {"DTM.GetSlotUsage()[256].UsedDxt1, DTM.GetSlotUsage()[512].NeededDxt1", "0 0"},
        {"DTM.GetSlotUsage()[128]", "nil"},
        {"DTM.RequestMemoryYield(0)", ""},
        {"DTM.RequestMemoryReclaim()", ""},
        {"DTM.Flush()", ""},
        {"DTM.CancelAllReads()", ""},
        {"DTM.Enable(false)", ""},
    });
    // No lending region is set, so both requests are answered during the calls, in call order.
    EXPECT_EQ(m_Shell.m_Events, (std::vector<std::string>{"OnDtmYield", "OnDtmReclaim"}));
    EXPECT_FALSE(Manager().IsDtmEnabled());
    // Dynamic textures registered now are read asynchronously.
    const GX::TextureId nId = Manager().GetTexture("Textures/later.dds", GX::kResidencyDynamic);
    // The file was never added, yet the texture gets a record, and the dynamic mode asked for is
    // replaced in it.
    EXPECT_EQ(Table().Record(nId).m_uMode, GX::kResidencyAsync);
}

}  // namespace
