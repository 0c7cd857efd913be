// Tests of the per-user folder lookup: variable, home default, last resort, trailing slash.
#include "Platform/PlatformSystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {
// Sets (or, for null, unsets) the variables the lookup reads and restores them afterwards.
class EnvOverride {
public:
    EnvOverride(const char* szName, const char* szValue) : m_sName(szName)
    {
        // The value is copied before the change, since the pointer getenv returns may not survive
        // a setenv.
        if (const char* sz = getenv(szName)) {
            m_bHad = true;
            m_sOld = sz;
        }
        if (szValue)
            setenv(szName, szValue, 1);
        else
            unsetenv(szName);
    }
    // Overrides of one variable may nest, because locals are destroyed in reverse order: in the
    // test below winTemp puts back the unset TEMP, then temp the original value.
    ~EnvOverride()
    {
        if (m_bHad)
            setenv(m_sName.c_str(), m_sOld.c_str(), 1);
        else
            unsetenv(m_sName.c_str());
    }

private:
    std::string m_sName, m_sOld;
    // Tells a variable that was unset from one that was set to an empty string.
    bool m_bHad = false;
};
}  // namespace

// The variable wins when set, an empty one counts as unset, and without HOME the configuration
// folder falls back to /tmp/. One slash ends each result: "/cfg" gains it, "/data/" keeps its own.
TEST(PlatformSystem, UserFolder)
{
    using PLAT::UserFolder;
    struct Case {
        UserFolder eFolder;
        const char* szVar;
        const char* szValue;
        const char* szHome;
        const char* szExpected;
    } cases[] = {
        {UserFolder::Config, "XDG_CONFIG_HOME", "/cfg", "/home/u", "/cfg/"},
        {UserFolder::Config, "XDG_CONFIG_HOME", "", "/home/u", "/home/u/.config/"},
        {UserFolder::Config, "XDG_CONFIG_HOME", nullptr, nullptr, "/tmp/"},
        {UserFolder::Data, "XDG_DATA_HOME", "/data/", "/home/u", "/data/"},
        {UserFolder::Data, "XDG_DATA_HOME", nullptr, "/home/u", "/home/u/.local/share/"},
        {UserFolder::Documents, "XDG_DOCUMENTS_DIR", nullptr, "/home/u", "/home/u/Documents/"},
        {UserFolder::Temp, "TMPDIR", "/scratch", "/home/u", "/scratch/"},
        {UserFolder::Temp, "TMPDIR", nullptr, "/home/u", "/tmp/"},
        {UserFolder::Runtime, "XDG_RUNTIME_DIR", "/run/user/1", "/home/u", "/run/user/1/"},
    };
    // Cleared for the whole test, as TEMP can also decide the temporary folder and XDG_DATA_HOME
    // the runtime fallback; values from the host would change the answers.
    EnvOverride data("XDG_DATA_HOME", nullptr);
    EnvOverride temp("TEMP", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szExpected);
        EnvOverride var(c.szVar, c.szValue);
        EnvOverride home("HOME", c.szHome);
        EXPECT_EQ(PLAT::GetUserFolder(c.eFolder), c.szExpected);
    }
    EnvOverride winTemp("TEMP", "/wintemp");
    EXPECT_EQ(PLAT::GetUserFolder(UserFolder::Temp), "/wintemp/");
    // Without a runtime folder the lock files go to the data folder.
    EnvOverride run("XDG_RUNTIME_DIR", nullptr);
    EnvOverride home("HOME", "/home/u");
    EXPECT_EQ(PLAT::GetUserFolder(UserFolder::Runtime), "/home/u/.local/share/");
}
