// Tests of registry keys and string values over the user's registry store.
#include "Tav/crRegistry.h"

#include "Platform/PlatformRegistryStore.h"
#include "Tav/crError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Each test works on real RegKey objects over a store file of its own. SetUp points
// XDG_CONFIG_HOME at a folder named after the running test and deletes any store left there, so
// nothing written by an earlier run is read back. The tests then write through one key and check
// through the same key, a second key or the raw file. The last test points the variable at a plain
// file instead, to see how Open reports failure.
class crRegistry : public testing::Test
{
protected:
    void SetUp() override
    {
        m_sDir = testing::TempDir() + "regtest_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        setenv("XDG_CONFIG_HOME", m_sDir.c_str(), 1);
        // The path is asked for after the variable is set, so the removal hits this test's store
        // and not the user's own. The result is ignored because on a first run there is no file to
        // remove.
        std::remove(PLAT::GetRegistryStorePath().c_str());
    }
    std::string m_sDir;
};

TEST_F(crRegistry, ValuesRoundTrip)
{
    TAV::RegKey key;
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\Corvida Games\\Test", TAV::kRegRead | TAV::kRegWrite), nullptr);
    struct Case {
        const char* m_szName;
        const char* m_szValue;
    };
    // The rows hold characters that a text store could mistake for its own syntax: backslashes,
    // line ends, an equals sign in a name and brackets around one. Each must come back byte for
    // byte.
    const Case cases[] = {
        {"Language", "English"},
        {"language", "lower-case name is another value"},
        {"Path", "C:\\Games\\City\\"},
        {"Multi", "line one\nline two\r\n"},
        {"Eq=Name", "a=b"},
        {"[Bracket]", "[x]"},
        {"Empty", ""},
    };
    for (const Case& c : cases)
        key.WriteString(c.m_szName, c.m_szValue);
    // Replaces one value of a pair whose names differ only in case, so the loop below expects
    // German for Language while language keeps its own text.
    key.WriteString("Language", "German");
    // A second object sees what the first wrote: the store is the file.
    TAV::RegKey other;
    // The path is spelled in other letter case on purpose: key paths match without regard to case,
    // unlike value names.
    ASSERT_EQ(other.Open(TAV::g_szRegCurrentUser, "SOFTWARE\\corvida games\\TEST", TAV::kRegRead), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        EXPECT_EQ(other.ReadString(c.m_szName), std::string(c.m_szName) == "Language" ? "German" : c.m_szValue);
    }
}

TEST_F(crRegistry, MissesReadEmpty)
{
    TAV::RegKey key;
    EXPECT_EQ(key.ReadString("Anything"), "") << "closed key";
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\New\\Key", TAV::kRegRead), nullptr);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.ReadString("Missing"), "");
    key.WriteString("Name", "Value");
    EXPECT_EQ(key.ReadString(""), "");
    // Opening a second key with the same object closes the first.
    ASSERT_EQ(key.Open(key.GetPath(), "Sub", TAV::kRegWrite), nullptr);
    // The object now stands on Sub, where Name was never written, so the parent key's value must
    // not show through.
    EXPECT_EQ(key.ReadString("Name"), "");
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    // A write to a closed key is dropped without an error, and the read after it gives the empty
    // string.
    key.WriteString("Name", "ignored");
    EXPECT_EQ(key.ReadString("Name"), "");
}

TEST_F(crRegistry, HandEditedLinesSurviveWrites)
{
    std::string sPath = PLAT::GetRegistryStorePath();
    {
        TAV::RegKey key;
        ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\A", TAV::kRegWrite), nullptr);
        key.WriteString("One", "1");
    }
    {
        std::ofstream out(sPath, std::ios::app);
        out << "a line without an equals sign\n";
    }
    TAV::RegKey key;
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\A", TAV::kRegWrite), nullptr);
    key.WriteString("Two", "2");
    EXPECT_EQ(key.ReadString("One"), "1");
    EXPECT_EQ(key.ReadString("Two"), "2");
    // The raw text is searched because the added line belongs to no value that ReadString could
    // return.
    std::ifstream in(sPath);
    std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(sText.find("a line without an equals sign"), std::string::npos);
}

TEST_F(crRegistry, UnwritableStoreReportsTheKey)
{
    // A plain file where the store's folder should be makes creation fail.
    std::string sBlocker = m_sDir + "_file";
    { std::ofstream(sBlocker) << "x"; }
    setenv("XDG_CONFIG_HOME", sBlocker.c_str(), 1);
    TAV::RegKey key;
    // EXPECT_EQ on two char pointers compares addresses, so Open must return this very constant
    // and not a copy of its text.
    EXPECT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\X", TAV::kRegWrite), TAV::g_szErrRegistryKey);
    EXPECT_STREQ(TAV::GetThreadErrorText(), "Registry Key Error -> Erorr creating key Software\\X");
    EXPECT_FALSE(key.IsOpen());
}

}  // namespace
