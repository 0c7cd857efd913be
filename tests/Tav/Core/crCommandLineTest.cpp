// Tests of the command-line split, backslash conversion and the executable's paths.
#include "Tav/Core/crCommandLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks splitting a command line into words, converting backslashes in place, and finding the
// paths of the running program. The split words live in shared state: each SplitCommandLine
// replaces the previous result, the lookups read it, and FreeCommandLine empties it.
TEST(crCommandLine, CommandLineSplitsAtSpaces)
{
    struct Case {
        const char* m_szLine;
        int m_nWords;
        // Index of the matching word, or -1. Case is ignored but the whole word must match, so
        // -luamemory is not found.
        int m_nLuaMem;
        const char* m_szWord1;
    };
    const Case cases[] = {
        {"prog  -luamem 2048", 3, 1, "-luamem"},
        {"prog -LuaMem 512", 3, 1, "-LuaMem"},
        {" prog -x  -LUAMEM", 3, 2, "-x"},
        {"prog -luamemory 1", 3, -1, "-luamemory"},
        {"", 0, -1, nullptr},
        {"   ", 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szLine);
        TAV::SplitCommandLine(c.m_szLine);
        EXPECT_EQ(TAV::GetCommandLineWordCount(), c.m_nWords);
        EXPECT_EQ(TAV::FindLuaMemArg(), c.m_nLuaMem);
        // The full line is still available unchanged, repeated spaces included, after it was
        // split.
        EXPECT_STREQ(TAV::GetCommandLine(), c.m_szLine);
        if (c.m_szWord1) {
            EXPECT_STREQ(TAV::GetCommandLineWord(1), c.m_szWord1);
        }
        EXPECT_EQ(TAV::GetCommandLineWord(-1), nullptr);
        EXPECT_EQ(TAV::GetCommandLineWord(c.m_nWords), nullptr);
    }
    TAV::SplitCommandLine("prog  -luamem 2048");
    EXPECT_STREQ(TAV::GetCommandLineWord(2), "2048");
    TAV::FreeCommandLine();
    EXPECT_EQ(TAV::GetCommandLineWordCount(), 0);
}

TEST(crCommandLine, BackslashConversion)
{
    struct Case {
        const char* m_szIn;
        const char* m_szOut;
    };
    // A pair of backslashes is kept and a single one becomes a slash, so three in a row turn into
    // the pair followed by a slash.
    const Case cases[] = {
        {"C:\\Games\\City", "C:/Games/City"},
        {"\\\\server\\share", "\\\\server/share"},
        {"a\\\\\\b", "a\\\\/b"},
        {"plain/path", "plain/path"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szIn);
        char sz[64];
        strcpy(sz, c.m_szIn);
        // The returned length equals that of the input, since each conversion swaps one character
        // for another.
        EXPECT_EQ(TAV::ConvertBackslashes(sz), strlen(c.m_szOut));
        EXPECT_STREQ(sz, c.m_szOut);
    }
}

TEST(crCommandLine, ExecutablePaths)
{
    std::string sName = TAV::GetExecName();
    std::string sDir = TAV::GetExecDir();
    // Stops the test here if the directory is empty, because back() on an empty string is
    // undefined.
    ASSERT_FALSE(sDir.empty());
    EXPECT_EQ(sDir.back(), '/');
    EXPECT_EQ(sName.compare(0, sDir.size(), sDir), 0);
    // Ties the test to its program: the executable's path must contain TavTests, so renaming the
    // binary breaks this line.
    EXPECT_NE(sName.find("TavTests"), std::string::npos);
    EXPECT_EQ(TAV::GetCurrentDir()[0], '/');
}

}  // namespace
