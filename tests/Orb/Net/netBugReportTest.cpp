// Tests of ReportBugData's checks and attachments and of IntegerToIPAddress.
#include "Orb/Net/netBugReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orb/Script/luaError.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"

namespace {

// Calls the script functions ReportBugData and IntegerToIPAddress through Eval and compares their
// results, flattened to text, with the expected strings. Refusals are seen through a report
// observer that fills s_bugReports, which SetUp empties and the tests clear again before each case
// whose reports they count. The files offered as attachments are looked up in a temporary folder
// mounted for each test.
std::vector<std::string> s_bugReports;

class netBugReport : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        MountFolder(m_root);
        TEST::EngineScriptTest::SetUp();
        ORB::LuaRegisterWeb(L);
        // Join makes one string of any number of results. select('#') counts nils too, so a
        // returned nil shows as 'nil', while no result at all gives an empty string.
        Run("function Join(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
            "return table.concat(t, ' ') end");
        m_sEvalWith = "Join";
        s_bugReports.clear();
        // The lambda captures nothing so that it can serve as a plain function pointer, and a null
        // message is stored as an empty string.
        m_pOld = ORB::SetLuaReportObserver([](const char* sz) { s_bugReports.emplace_back(sz ? sz : ""); });
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pOld);
        TEST::EngineScriptTest::TearDown();
    }
    TEST::TempFolder m_root;
    ORB::LuaReportObserver m_pOld = nullptr;
};

}  // namespace

TEST_F(netBugReport, ChecksInOrder)
{
    const std::string all = "summary = 's', category = 'c', project = 'p', description = 'd'";
    // The checks run in the order argument count, table, summary, category, project, description,
    // and the first failure ends the call with false. So a table lacking both category and
    // description reports only the category. An empty string counts as missing, and a description
    // given as a table is ignored and therefore fails as empty. An accepted report yields an empty
    // result, not true.
    struct Case {
        std::string call;
        const char* szResult;
        const char* szReport;  // null: none
    } cases[] = {
        {"ReportBugData()", "false", "ORB::ReportBugBegin: lua_gettop(L) > 0"},
        {"ReportBugData('x')", "false", "ORB::ReportBugBegin: lua_type(L, 1) == LUA_TTABLE"},
        {"ReportBugData({})", "false", "ORB::ReportBugBegin: *pchSummary"},
        {"ReportBugData({category = 'c'})", "false", "ORB::ReportBugBegin: *pchSummary"},
        {"ReportBugData({summary = 's', project = 'p'})", "false", "ORB::ReportBugBegin: *pchCategory"},
        {"ReportBugData({summary = 's', category = 'c', description = 'd'})", "false", "ORB::ReportBugBegin: *pchProject"},
        {"ReportBugData({summary = 's', category = 'c', project = 'p', description = ''})", "false",
            "ORB::ReportBugBegin: *pchDescription"},
        // Numbers are text; other values are ignored; numeric keys do not upset the traversal.
        {"ReportBugData({summary = 1, category = 2, project = 3, description = {}})", "false",
            "ORB::ReportBugBegin: *pchDescription"},
        {"ReportBugData({" + all + ", 'a', 'b', [7] = 8, [true] = 'x'})", "", nullptr},
        {"ReportBugData({" + all + ", handler = 'h', priority = 2, reporter = 'r'})", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        s_bugReports.clear();
        EXPECT_EQ(Eval(c.call), c.szResult);
        if (c.szReport) {
            ASSERT_EQ(s_bugReports.size(), 1u);
            EXPECT_NE(s_bugReports[0].find(c.szReport), std::string::npos) << s_bugReports[0];
        } else {
            EXPECT_TRUE(s_bugReports.empty());
        }
    }
}

TEST_F(netBugReport, AttachmentsOnlyFromTheGameFolders)
{
    m_root.WriteFile("logs/game.log", "log text");
    const std::string all = "summary = 's', category = 'c', project = 'p', description = 'd'";
    // A file inside the tree is attached (the report is still not sent); a missing one only
    // loses its attachment.
    EXPECT_EQ(Eval("ReportBugData({" + all + ", log = 'logs/game.log', image = 'missing.png'})"), "");
    EXPECT_TRUE(s_bugReports.empty());
    // An absolute path, one that climbs out at once and one that enters logs before climbing out:
    // each is refused with a single report. The call still gives the same empty result as an
    // accepted one, so only the observer shows the refusal.
    for (const char* szPath : {"/etc/passwd", "../secret.txt", "logs/../../x"}) {
        SCOPED_TRACE(szPath);
        s_bugReports.clear();
        EXPECT_EQ(Eval("ReportBugData({" + all + ", save = '" + szPath + "'})"), "");
        ASSERT_EQ(s_bugReports.size(), 1u);
        EXPECT_NE(s_bugReports[0].find("IsConfinedPath"), std::string::npos);
    }
}

TEST(netBugReportSubmission, SendsNothing)
{
    ORB::BugReport report;
    // Submission answers false even with a summary filled in.
    report.m_summary = "s";
    EXPECT_FALSE(ORB::SubmitBugReport(report));
}

TEST_F(netBugReport, IntegerToIPAddress)
{
    struct Case {
        const char* szArg;
        const char* szResult;
    } cases[] = {
        {"'16909060'", "1.2.3.4"},
        {"16909060", "1.2.3.4"},
        {"'3232235777'", "192.168.1.1"},
        // 192.168.0.1 as a script number is negative; its parts are the address's.
        {"-1062731775", "192.168.0.1"},
        {"'-1062731775'", "192.168.0.1"},
        {"'  4294967295'", "255.255.255.255"},
        {"'4294967296'", "0.0.0.0"},
        {"0", "0.0.0.0"},
        {"'abc'", "0.0.0.0"},
        {"''", ""},
        {"'   '", ""},
        {"nil", ""},
        {"{}", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(std::string("IntegerToIPAddress(") + c.szArg + ")"), c.szResult) << c.szArg;
}
