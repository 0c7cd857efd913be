// Tests of the script profiler: start and stop, time charging over recursion and coroutines, and the report bytes.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "Orb/ScriptLib/luaProfiler.h"
#include "support/ScriptFileState.h"

namespace {

class luaProfiler : public TEST::ScriptFileState {
protected:
    // The report with every time value replaced by "T" and every percentage by "P".
    std::string MaskedReport()
    {
        std::string s = m_folder.ReadFile("profile.html");
        s = std::regex_replace(s, std::regex("[0-9]+\\.[0-9]{3}(s|ms|us|ns)"), "T");
        return std::regex_replace(s, std::regex("\t\t\t[ 0-9]{2,3}%\n"), "\t\t\tP%\n");
    }
    // The masked row of a function in the table nTable (0 local, 1 total), from its name cell on.
    std::string Row(int nTable, const std::string& sName)
    {
        std::string s = MaskedReport();
        size_t uPos = 0;
        for (int i = 0; i <= nTable; ++i)
            uPos = s.find("<table", uPos + 1);
        size_t uEnd = s.find("</table>", uPos);
        size_t uRow = s.find("\n" + sName, uPos);
        if (uRow == std::string::npos || uRow > uEnd)
            return "";
        return s.substr(uRow + 1, s.find("</tr>", uRow) - uRow - 1);
    }
    // The profiled script: a leaf called twice, a recursion of depth 3 and a suspended coroutine.
    void RunProfiled()
    {
        m_folder.WriteFile("prof.lua",
            "function leaf() end\n"
            "function mid() leaf() leaf() end\n"
            "function rec(n) if n > 1 then rec(n - 1) end end\n"
            "profiler.start()\n"
            "mid()\n"
            "rec(3)\n"
            "local co = coroutine.create(function() coroutine.yield() end)\n"
            "coroutine.resume(co)\n"
            "profiler.stop()\n");
        Run("dofile('prof.lua')");
    }
};

TEST(luaProfilerTime, TextUnits)
{
    struct {
        int64_t nTicks;
        const char* szText;
    } cases[] = {{2500000000, "2.500s"}, {1000000000, "1.000s"}, {999999999, "1000.000ms"}, {1000000, "1.000ms"},
        {1500, "1.500us"}, {999, "999.000ns"}, {0, "0.000ns"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nTicks);
        EXPECT_EQ(ORB::ProfilerTimeText(c.nTicks, 1000000000), c.szText);
    }
}

TEST_F(luaProfiler, StartAndStop)
{
    Check({
        {"profiler._NAME, profiler._VERSION, type(profiler._COPYRIGHT)", "LuaProfiler 2.0 string"},
        {"profiler.stop()", "nil the profiler is stopped already"},
        {"profiler.start()", "true"},
        {"select('#', profiler.stop())", "0"},
        {"profiler.stop()", "nil the profiler is stopped already"},
    });
    EXPECT_TRUE(m_folder.Exists("profile.html"));
}

TEST_F(luaProfiler, ReportOfAFixedScript)
{
    RunProfiled();
    const std::string sMasked = MaskedReport();
    const std::string sHead =
        "\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; background-color: "
        "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
        "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ font-size: 11 "
        "pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; }</style>\n\t</head>\n"
        "<a href = \"#C\" >C functions  </a> <br/> <a href = \"#lua_local\" >lua script:local time  </a> <br/> <a "
        "href = \"#lua_total\" >lua script:total time</a><br/><a name = \"lua_local\"></a><br/>Total profiled time :"
        "\t\t\t<td align = \"right\">\n\t\t\tT\n\t\t\t</td>\n<br/>"
        "\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n\t\t<tr>\n"
        "\t\t\t<th style=\"width:35%\" class=\"alleft\" rowspan=\"2\">Script Function Name\n\t\t\t</th>\n"
        "<th style=\"width:10%\" rowspan=\"2\">Percent\n\t\t\t</th>\n"
        "<th style=\"width:10%\" rowspan=\"2\">Function calls\n\t\t\t</th>\n"
        "<th colspan=\"4\">Local time\n\t\t\t</th>\n\t\t<tr>\n"
        "\t\t\t<th style=\"width:15%\">Max\n\t\t\t</th>\n\t\t\t<th style=\"width:15%\">Avg\n\t\t\t</th>\n"
        "\t\t\t<th style=\"width:15%\">Total\n\t\t\t</th>\n\t\t</tr>\n";
    EXPECT_EQ(sMasked.substr(0, sHead.size()), sHead);
    const std::string sCell = "\t\t\t<td align = \"right\">\n\t\t\tT\n\t\t\t</td>\n";
    EXPECT_EQ(Row(0, "leaf - "), "leaf - @prof.lua(1)\n\t\t\t</td>\n\t\t\t<td align =\"right\">\n\t\t\tP%\n\t\t\t</td>\n"
                              "\t\t\t<td align = \"right\">\n2\t\t\t</td>\n" + sCell + sCell + sCell + "\t\t");
    EXPECT_NE(Row(0, "rec - ").find("<td align = \"right\">\n3\t\t\t</td>"), std::string::npos);
    // Native functions: their name and "C/C++ export" in place of the source.
    EXPECT_NE(Row(1, "start - ").find("start - C/C++ export\n"), std::string::npos);
    EXPECT_NE(Row(1, "resume - ").find("resume - C/C++ export\n"), std::string::npos);
    // The main chunk was only rebuilt onto the stack at start: no calls, no average.
    EXPECT_NE(Row(1, "unknown name - @prof.lua(0)").find("\n0\t\t\t</td>\n" + sCell +
                                         "\t\t\t<td align = \"right\">\n\t\t\tNA\n\t\t\t</td>\n"),
        std::string::npos);
    EXPECT_TRUE(sMasked.ends_with("\t\t<pr/>\n\t</table>\n<br/><hr/><br/>\n"));
}

TEST_F(luaProfiler, RecursionTotalsOnlyTheOutermostCall)
{
    RunProfiled();
    // In the total table the sum of all calls equals the longest single call: only the outermost
    // of the three activations was added.
    const std::string s = m_folder.ReadFile("profile.html");
    size_t uTotal = s.find("<table", s.find("<table") + 1);
    size_t uRow = s.find("\nrec - @prof.lua(3)", uTotal);
    ASSERT_NE(uRow, std::string::npos);
    std::smatch m;
    std::string sRow = s.substr(uRow, s.find("</tr>", uRow) - uRow);
    ASSERT_TRUE(std::regex_search(sRow, m, std::regex("\t\t\t([0-9.]+[a-z]+)\n[^]*\t\t\t([0-9.]+[a-z]+)\n[^]*\t\t\t([0-9.]+[a-z]+)\n")));
    EXPECT_EQ(m[1].str(), m[3].str());
}

TEST_F(luaProfiler, ASecondRunAppends)
{
    RunProfiled();
    const size_t uFirst = m_folder.ReadFile("profile.html").size();
    RunProfiled();
    const std::string s = m_folder.ReadFile("profile.html");
    EXPECT_EQ(s.substr(uFirst, 20), "<br/><a href = \"#C\" ");
    EXPECT_EQ(s.find("<head>", 10), std::string::npos);
}

TEST_F(luaProfiler, SecondStartAndCollectedCoroutines)
{
    // A second start clears the stacks with the records; coroutines collected while profiled
    // leave nothing that stop would touch.
    Run("profiler.start()\n"
        "profiler.start()\n"
        "for i = 1, 50 do local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) end\n"
        "collectgarbage() collectgarbage()\n"
        "for i = 1, 50 do local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) end\n"
        "profiler.stop()\n");
    Check({{"coroutine.wrap(function() return 5 end)(), profiler.stop()", "5 nil the profiler is stopped already"}});
    EXPECT_NE(Row(0, "start - ").find("<td align = \"right\">\n1\t\t\t</td>"), std::string::npos);
}

}  // namespace
