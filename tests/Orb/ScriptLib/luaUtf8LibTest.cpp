// Tests of the script utf8 table: counts, substrings, codes, reverse search, cursor moves and classes.
#include <gtest/gtest.h>

#include "support/ScriptValueState.h"

namespace {

class luaUtf8Lib : public TEST::ScriptValueState {};

TEST_F(luaUtf8Lib, CharacterFunctions)
{
    // The doubled backslashes leave the decimal escapes to the Lua parser, which turns them into
    // bytes. Continuation bytes on their own count as no character. Codes keep 16 bits: U+1F600
    // gives 0xF600, which is 62976. An rfind answer counts characters (4 for the last 'a' after
    // two two-byte letters), but Advance and Retreat work in byte positions, so one step over a
    // two-byte letter goes from 1 to 3. Advancing past the end answers 1, and Retreat stops at 1.
    Check({
        {"utf8.len('hello'), utf8.len('\\226\\130\\172'), utf8.len('\\128\\129\\191'), utf8.len('')", "5 1 0 0"},
        {"utf8.sub('hello', -3), utf8.sub('hello', 4, 2), utf8.sub('hello', 6), utf8.sub('hello', 2, 3)", "llo   el"},
        {"utf8.sub('h\\195\\169llo', 2, 2), utf8.sub('h\\195\\169llo', 0, 100)", "\xC3\xA9 h\xC3\xA9llo"},
        // No character at all: the end character was looked up in an empty text (a null pointer).
        {"'<' .. utf8.sub('', 0, 1) .. utf8.sub('', 1) .. utf8.sub('\\169\\169', 0, 5) .. utf8.sub('\\128', -1) .. '>'",
            "<>"},
        {"utf8.byte('\\195\\169', 1), utf8.byte('a', 1), utf8.byte('a', 2), utf8.byte('a', 0)", "233 97 false false"},
        {"utf8.byte('\\240\\159\\152\\128', 1)", "62976"},
        {"utf8.rfind('banana', 'a'), utf8.rfind('banana', 'x'), utf8.rfind('banana', ''), utf8.rfind('ab', 'abc')",
            "6 false false false"},
        {"utf8.rfind('\\195\\169a\\195\\169a', 'a')", "4"},
        {"utf8.Advance('abcde', 1, 2), utf8.Advance('abcde', 4, 1), utf8.Advance('abcde', 5, 1), "
         "utf8.Advance('abcde', 1, 0), utf8.Advance('abcde', 0, 1)",
            "3 5 1 1 1"},
        {"utf8.Advance('\\195\\169bcd', 1, 1), utf8.Retreat('\\195\\169bcd', 3, 1)", "3 1"},
        {"utf8.Retreat('abcde', 4, 2), utf8.Retreat('abcde', 4, 4), utf8.Retreat('abcde', 1, 1)", "2 1 1"},
        {"utf8.IsAlpha('a1', 1), utf8.IsAlpha('a1', 2), utf8.IsAlpha('\\195\\169', 1), utf8.IsAlpha('a', 3)",
            "true false true false"},
        {"utf8.IsSeparator('a b', 2), utf8.IsSeparator('a b', 1), utf8.IsSeparator('a', 2), "
         "utf8.IsSeparator('\\195\\169', 1), utf8.IsSeparator('\\226\\130\\172', 1)",
            "1 0 false 0 1"},
    });
}

TEST_F(luaUtf8Lib, BadArgumentsReportAndAnswerZero)
{
    // Argument count and types are both strict: an extra argument is refused, and so is '1' where
    // a number is wanted, although Lua itself would convert it. The answer is the number 0, unlike
    // the false that a position outside the text gives.
    Check({
        {"utf8.len(5)", "0", "ORB::utf8_len: "},
        {"utf8.len('a', 'b')", "0", "ORB::utf8_len: "},
        {"utf8.sub('a')", "0", "ORB::utf8_sub: "},
        {"utf8.byte('a', '1')", "0", "ORB::utf8_byte: "},
        {"utf8.rfind('a')", "0", "ORB::utf8_RFind: "},
        {"utf8.Advance('a', 1)", "0", "ORB::utf8_Advance: "},
        {"utf8.Retreat('a', 1)", "0", "ORB::utf8_Retreat: "},
        {"utf8.IsAlpha('a')", "0", "ORB::utf8_IsAlpha: "},
        {"utf8.IsSeparator(nil, 1)", "0", "ORB::utf8_IsSeparator: "},
    });
}

TEST_F(luaUtf8Lib, LocaleDoesNotChangeTheClasses)
{
    // The C library's character classes follow the process locale, so the same two answers are
    // asked for under both settings.
    Run("os.setlocale('C.UTF-8')");
    Check({{"utf8.IsAlpha('\\195\\169', 1), utf8.IsSeparator('\\233', 1)", "true 1"}});
    // This also leaves the process in the plain C locale for the tests that run after it.
    Run("os.setlocale('C')");
    Check({{"utf8.IsAlpha('\\195\\169', 1), utf8.IsSeparator('\\233', 1)", "true 1"}});
}

}  // namespace
