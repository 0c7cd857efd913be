// Tests of the instance lock and the application texts.
#include "Tav/Core/crOS.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Platform/PlatformProcess.h"

namespace {

TEST(crOS, SecondInstanceFindsTheLock)
{
    const char* szName = "TavTestsInstance";
    setenv("XDG_RUNTIME_DIR", testing::TempDir().c_str(), 1);
    ASSERT_TRUE(TAV::CreateSingleInstanceMutex(szName));
    // A second open of the lock file is what a second process does.
    EXPECT_EQ(PLAT::AcquireInstanceLock(szName), -1);
    TAV::CloseSingleInstanceMutex();
    int nLock = PLAT::AcquireInstanceLock(szName);
    EXPECT_GE(nLock, 0);
    PLAT::ReleaseInstanceLock(nLock);
}

TEST(crOS, AppTexts)
{
    TAV::SetAppName("Palmora");
    TAV::SetLanguage("German");
    TAV::SetAppName("Palmora");
    EXPECT_STREQ(TAV::GetAppName(), "Palmora");
    EXPECT_STREQ(TAV::GetLanguage(), "");
}

}  // namespace
