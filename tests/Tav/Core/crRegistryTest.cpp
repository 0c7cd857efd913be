// Tests of registry keys and string values over the user's registry store.
#include "Tav/Core/crRegistry.h"

#include "Platform/PlatformRegistryStore.h"
#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

namespace {

// SetUp runs before each test body and gives that test a folder of its own, named after the
// running test, so no test sees values that another one stored.
class crRegistry : public testing::Test
{
protected:
    void SetUp() override
    {
        m_sDir = testing::TempDir() + "regtest_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        // The last argument 1 replaces a value already set. Without it a setting from the
        // environment would stay, and the next line could delete the user's real store. The
        // variable has to be set before the path is asked for.
        setenv("XDG_CONFIG_HOME", m_sDir.c_str(), 1);
        // A store left by an earlier run would make missing values appear. The result is ignored
        // because on a first run there is no file to remove.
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
    // Several names and values would be mistaken for something else if written plainly as
    // name=value: "[a" with "b]" would give the line [a=b], which starts and ends like a key line.
    // "\[a" checks that a name which already holds a backslash stays apart from "[a".
    const Case cases[] = {
        {"Language", "English"},
        {"language", "lower-case name is another value"},
        {"Path", "C:\\Games\\City\\"},
        {"Multi", "line one\nline two\r\n"},
        {"Eq=Name", "a=b"},
        {"[Bracket]", "[x]"},
        {"[a", "b]"},
        {"[", "]"},
        {"\\[a", "b]"},
        {"Empty", ""},
    };
    for (const Case& c : cases)
        key.WriteString(c.m_szName, c.m_szValue);
    // Writing an existing name replaces its value, so the loop below expects German for Language,
    // while language must keep its own text.
    key.WriteString("Language", "German");
    // A second object sees what the first wrote: the store is the file.
    TAV::RegKey other;
    // Key paths match whatever their case, unlike the value names above. The first object is still
    // open here, so its writes have to reach the store without a Close.
    ASSERT_EQ(other.Open(TAV::g_szRegCurrentUser, "SOFTWARE\\corvida games\\TEST", TAV::kRegRead), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        EXPECT_EQ(other.ReadString(c.m_szName), std::string(c.m_szName) == "Language" ? "German" : c.m_szValue);
    }
}

// Random names and values over the characters the file format gives a meaning to: each reads
// back as written, and no write loses another value or makes a key appear.
TEST_F(crRegistry, RandomNamesAndValuesRoundTrip)
{
    const char szAlphabet[] = "[]=\\\n\r ;#a";
    const char* const aKeys[] = {"Software\\Round\\Trip", "Software\\Odd]\\[Key", "Software\\=x"};
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(18);
    auto randomText = [&](size_t uMin) {
        // Lengths run from uMin to uMin + 5: names have 1 to 6 characters, values 0 to 5 and so
        // may be empty.
        std::string s(uMin + rng() % 6, ' ');
        for (char& c : s)
            c = szAlphabet[rng() % (sizeof(szAlphabet) - 1)];
        // The size less 1 in the loop keeps the closing NUL of the alphabet out of the text; a NUL
        // would cut the string short when it is passed on through c_str().
        return s;
    };
    std::map<std::pair<int, std::string>, std::string> expected;
    for (int i = 0; i < 150; ++i) {
        int nKey = int(rng() % std::size(aKeys));
        TAV::RegKey key;
        ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, aKeys[nKey], TAV::kRegWrite), nullptr);
        std::string sName = randomText(1), sValue = randomText(0);
        key.WriteString(sName.c_str(), sValue.c_str());
        // Short names can repeat, and the map then keeps the last value, just as the store must.
        expected[{nKey, sName}] = sValue;
    }
    // Reading starts only after all 150 writes, so a value damaged by a later write to any key
    // shows up.
    for (const auto& [where, sValue] : expected) {
        SCOPED_TRACE(testing::Message() << aKeys[where.first] << " / '" << where.second << "'");
        TAV::RegKey key;
        ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, aKeys[where.first], TAV::kRegRead), nullptr);
        EXPECT_EQ(key.ReadString(where.second.c_str()), sValue);
    }
    // Exactly the keys written: a value line never reads back as a key.
    std::ifstream file(PLAT::GetRegistryStorePath(), std::ios::binary);
    std::string sLine;
    int nKeyLines = 0;
    while (std::getline(file, sLine))
        nKeyLines += !sLine.empty() && sLine[0] == '[';
    // One line per key also means that repeated opening and writing must not add a second heading
    // for the same key.
    EXPECT_EQ(nKeyLines, int(std::size(aKeys)));
}

TEST_F(crRegistry, MissesReadEmpty)
{
    TAV::RegKey key;
    EXPECT_EQ(key.ReadString("Anything"), "") << "closed key";
    // The key is not in the store, yet opening it for reading succeeds.
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\New\\Key", TAV::kRegRead), nullptr);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.ReadString("Missing"), "");
    key.WriteString("Name", "Value");
    EXPECT_EQ(key.ReadString(""), "");
    // Opening a second key with the same object closes the first.
    ASSERT_EQ(key.Open(key.GetPath(), "Sub", TAV::kRegWrite), nullptr);
    // The object now stands on the Sub key, which has no value called Name; finding one would mean
    // that the old key was still in use.
    EXPECT_EQ(key.ReadString("Name"), "");
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    // On a closed object a write is dropped and a read gives an empty string; neither needs a
    // check by the caller.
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
        // The closing brace destroys the stream, which flushes the line to disk before the store
        // is used again.
        std::ofstream out(sPath, std::ios::app);
        out << "a line without an equals sign\n";
    }
    TAV::RegKey key;
    ASSERT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\A", TAV::kRegWrite), nullptr);
    key.WriteString("Two", "2");
    // The key was opened with kRegWrite alone, and reading through it still works.
    EXPECT_EQ(key.ReadString("One"), "1");
    EXPECT_EQ(key.ReadString("Two"), "2");
    std::ifstream in(sPath);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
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
    // Open returns null on success and an error constant on failure; the two pointers are compared
    // here, not their texts.
    EXPECT_EQ(key.Open(TAV::g_szRegCurrentUser, "Software\\X", TAV::kRegWrite), TAV::g_szErrRegistryKey);
    // The text is compared letter for letter, spelling included, so a change to the message has to
    // be made here as well.
    EXPECT_STREQ(TAV::GetThreadErrorText(), "Registry Key Error -> Erorr creating key Software\\X");
    EXPECT_FALSE(key.IsOpen());
}

}  // namespace
