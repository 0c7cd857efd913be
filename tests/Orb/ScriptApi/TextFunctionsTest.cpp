// Tests of the text, number and colour functions: UTF-8 walks, fixed-point conversions with their unsafe formats, number-list encoding, gamma and slider curves, and the protected call.
#include "Orb/ScriptApi/TextFunctions.h"

#include "support/EngineExportsFixture.h"

#include <clocale>
#include <string>

namespace {

using Fixture = TEST::EngineExportsFixture;

// Lua expressions are evaluated through the fixture, which returns their results as text joined by
// blanks, or a text with "error: " when the call raises. Bad arguments mostly don't raise: the
// function gives a fallback value and files a report, which TakeReport returns and clears. Tests
// therefore check the value first and the report after it, and a report left over would show up in
// the next check. The format check at the end needs no script and is called directly.
TEST_F(Fixture, Utf8WalksByCodePoints)
{
    // These are globals so that the later Eval calls can see them. t3 holds three two-byte
    // characters, 6 bytes in all; ae is one byte followed by a two-byte character; ad is plain
    // ASCII.
    Run("t3 = '\\195\\169\\195\\169\\195\\169' ae = 'a\\195\\169' ad = 'a1'");
    // Advance takes a byte offset and a number of characters: two steps from 0 in t3 end at byte
    // 4, nine stop at the end, 6, and a start at the end or below 0 gives 0. GetCharPos returns
    // the byte range of a character, 1 to 3 for the second one in ae. IsAlpha and rfind_char count
    // from 1 instead. A zero byte ends the text for len, and a lone lead byte such as '\195'
    // matches no character.
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"Utf8.len(t3)", "3"},
        {"Utf8.len('')", "0"},
        {"Utf8.len('ab\\0cd')", "2"},
        {"Utf8.Advance(t3, 0, 0)", "0"},
        {"Utf8.Advance(t3, 0, 2)", "4"},
        {"Utf8.Advance(t3, 0, 9)", "6"},
        {"Utf8.Advance(t3, 6, 1)", "0"},
        {"Utf8.Advance(t3, -3, 1)", "0"},
        {"Utf8.GetCharPos(ae, 1)", "1 3"},
        {"Utf8.GetCharPos(ae, 0)", "0 1"},
        {"Utf8.IsAlpha(ae, 2)", "true"},
        {"Utf8.IsAlpha(ad, 2)", "false"},
        {"Utf8.IsAlpha(ad, 0)", "false"},
        {"Utf8.IsAlpha(ad, 3)", "false"},
        {"Utf8.rfind_char('a/b/c', '/')", "4"},
        {"Utf8.rfind_char('abc', '/')", "false"},
        {"Utf8.rfind_char(t3, '\\195')", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    EXPECT_EQ(TakeReport(), "");
    // Numbers aren't converted to text here, unlike in Lua's own string functions: 5 is reported
    // and counts as length 0.
    EXPECT_EQ(Eval("Utf8.len(5)"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_Len: ");
}

TEST_F(Fixture, EncodeNumbersToString)
{
    // The result starts with the number of entries, then holds one 32-bit value per entry, both
    // with the low byte first. {1, -1} thus becomes 2, 1 and FF FF FF FF, 12 bytes in all, and an
    // empty table still has its 4 count bytes.
    EXPECT_EQ(Eval("hex(EncodeNumbersToString({}))"), "00 00 00 00 ");
    EXPECT_EQ(Eval("hex(EncodeNumbersToString({1, -1}))"), "02 00 00 00 01 00 00 00 FF FF FF FF ");
    // Numeric texts count; anything else is stored as 0.
    EXPECT_EQ(Eval("hex(EncodeNumbersToString({'7', true}))"), "02 00 00 00 07 00 00 00 00 00 00 00 ");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("EncodeNumbersToString(5)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_EncodeNumbersToString: ");
}

TEST_F(Fixture, NumbersAndTextWithAScale)
{
    // Reading multiplies by the scale and writing divides by it: '1.25' at 1000 is 1250 and back
    // again. Reading stops at the first foreign character, and a text beyond the range is held at
    // 2147483647, while 65536 * 65536 as integers wraps to 0. '%.1f' of 1.25 gives "1.2", because
    // 1.25 is exact in binary and a tie rounds to the even digit. A zero scale or a format that
    // isn't one plain float conversion gives "0" and a report.
    const struct {
        const char* szExpr;
        const char* szExpected;
        const char* szReport;
    } cases[] = {
        {"StringToNumber('1.25', 1000)", "1250", ""},
        {"StringToNumber('12abc')", "12", ""},
        {"StringToNumber('  -0.5', 10)", "-5", ""},
        {"StringToNumber('nothing', 10)", "0", ""},
        {"StringToNumber(7, 3)", "21", ""},
        // Integer inputs multiply in 32 bits, as the scripts' numbers do.
        {"StringToNumber(65536, 65536)", "0", ""},
        {"StringToNumber('1e30', 1)", "2147483647", ""},
        {"StringToNumber({}, 1)", "0", "ORB::l_StringToNumber: "},
        {"NumberToString(1250, 1000)", "1.250000", ""},
        {"NumberToString('1250', 1000, '%.1f')", "1.2", ""},
        {"NumberToString(5)", "5.000000", ""},
        {"NumberToString(5, 2, 'x=%g%%')", "x=2.5%", ""},
        {"NumberToString(5, 0)", "0", "ORB::l_NumberToString: scale > 0"},
        {"NumberToString(5, 1, '%s')", "0", "ORB::l_NumberToString: format"},
        {"NumberToString(5, 1, '%n')", "0", "ORB::l_NumberToString: format"},
        {"NumberToString(5, 1, '%d')", "0", "ORB::l_NumberToString: format"},
        {"NumberToString(5, 1, '%f %f')", "0", "ORB::l_NumberToString: format"},
        {"NumberToString(5, 1, '%*f')", "0", "ORB::l_NumberToString: format"},
        {"NumberToString(5, 1, '%lf')", "0", "ORB::l_NumberToString: format"},
        {"NumberToString(5, 1, '%')", "0", "ORB::l_NumberToString: format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
        // Taking the report in each row also empties it, so a failing call can't pass its report
        // on to the next row.
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

// setlocale with a null pointer only asks for the current name. It is copied into a string because
// later calls may overwrite the buffer it points to.
TEST_F(Fixture, NumberTextsIgnoreTheProcessLocale)
{
    // A locale with a decimal comma must change neither reading nor writing.
    const std::string sOld = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    // With a decimal comma in force, strtod would stop at the dot, read 1 and give 10 instead of
    // 15; printf would write "1,5" below.
    EXPECT_EQ(Eval("StringToNumber('1.5', 10)"), "15");
    EXPECT_EQ(Eval("NumberToString(15, 10, '%.1f')"), "1.5");
    // The locale belongs to the whole process, so it has to be put back for the tests that follow.
    // The checks above are EXPECTs, so a failure still gets here.
    std::setlocale(LC_ALL, sOld.c_str());
}

TEST_F(Fixture, ColoursAndTheBrightnessSlider)
{
    // Alpha passes through unchanged, as 0x80 in the second row shows. Channels are whole numbers,
    // so a round trip loses a little: 0x80 becomes 0x37, and 0x37 comes back as 0x7E. On the
    // slider, 1000 steps up from the middle halve the brightness of 1000 and 1000 steps down
    // double it, while the way back from 500 or 2000 lands one step short, at 999 or -999.
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"ColorSRGB2Lin(0xFF808080) == 0xFF373737", "true"},
        {"ColorLin2SRGB(0x80373737) == 0x807E7E7E", "true"},
        {"ColorSRGB2Lin(0x00FF0000, 255, 2) == 0x00FF0000", "true"},
        // A channel above the maximum is cut to its low 8 bits: 128/100 gives 172.
        {"ColorSRGB2Lin(0x00800000, 100) == 0x00AC0000", "true"},
        {"ColorSRGB2Lin()", "0"},
        {"CalcSliderPosFromBrightness(1000)", "0"},
        {"CalcSliderPosFromBrightness(500)", "999"},
        {"CalcSliderPosFromBrightness(2000)", "-999"},
        {"CalcBrightnessFromSliderPos(0)", "1000"},
        {"CalcBrightnessFromSliderPos(1000)", "500"},
        {"CalcBrightnessFromSliderPos(-1000)", "2000"},
        {"CalcBrightnessFromSliderPos(CalcSliderPosFromBrightness(1000))", "1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("ColorSRGB2Lin('x')"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::ConvertColor: ");
    EXPECT_EQ(Eval("CalcSliderPosFromBrightness(0)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_CalcSliderPosFromBrightness: brightness > 0");
    // A surplus argument is refused as well, not ignored.
    EXPECT_EQ(Eval("CalcBrightnessFromSliderPos(1, 2)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_CalcBrightnessFromSliderPos: ");
}

TEST_F(Fixture, ProcallReportsOnceAndReturnsTheMessage)
{
    // Success puts true in front of all the function's results, however many there are.
    EXPECT_EQ(Eval("procall(function(a, b) return a + b, 'x' end, 1, 2)"), "true 3 x");
    EXPECT_EQ(Eval("procall(function() return 1, 2 end)"), "true 1 2");
    EXPECT_EQ(TakeReport(), "");
    // The engine's error() only reports; a failing operation raises.
    EXPECT_EQ(Eval("(function() local ok, msg = procall(function() local boom; return boom.x end) "
                   "return ok, msg:find(\"local 'boom'\") ~= nil end)()"),
              "false true");
    // An ASSERT, since the next line reads the first report. That line only searches the text, so
    // the list is then cleared by hand.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("local 'boom'"), std::string::npos);
    Reports().clear();
    // Without a function to call, procall raises an error itself instead of returning false.
    EXPECT_NE(Eval("procall()").find("error: "), std::string::npos);
    // The call's own stack is left as it found it: procall nests.
    EXPECT_EQ(Eval("procall(procall, function() return 4 end)"), "true true 4");
}

TEST_F(Fixture, DebugPrints)
{
    EXPECT_EQ(Eval("DebugPrint()"), "");
    EXPECT_EQ(Eval("DebugPrint('')"), "");
    EXPECT_EQ(Eval("DebugPrint('text')"), "");
    EXPECT_EQ(TakeReport(), "");
    // The two printers treat a table differently: DebugPrint reports it and returns nil, while
    // LogOnlyPrint raises an error.
    EXPECT_EQ(Eval("DebugPrint({})"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_DebugPrint: ");
    EXPECT_EQ(Eval("LogOnlyPrint(5)"), "");
    EXPECT_NE(Eval("LogOnlyPrint({})").find("error: "), std::string::npos);
}

// One double is passed to such a format, so at most one conversion may take an argument, and it
// must take a double. "plain" and "%%" take none and pass. "%.*f" would want an extra int, "%Lf" a
// long double, "%5" ends before its conversion, and "%%%x" is a literal percent sign followed by
// an integer conversion.
TEST(TextFunctions, SingleFloatFormats)
{
    const struct {
        const char* szFormat;
        bool bSafe;
    } cases[] = {
        {"%f", true},      {"%-+ #012.3e", true}, {"%G and 100%%", true}, {"plain", true},
        {"%s", false},     {"%n", false},         {"%p", false},          {"%f%f", false},
        {"%.*f", false},   {"%Lf", false},        {"%5", false},          {"%%%x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFormat);
        EXPECT_EQ(ORB::IsSingleFloatFormat(c.szFormat), c.bSafe);
    }
}

}  // namespace
