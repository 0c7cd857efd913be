// Tests of the console-platform stubs: the order of their four tables and their fixed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shell/appConsoleStubs.h"
#include "support/GlobalOrder.h"
#include "support/ScriptValueState.h"

namespace {

// Checks in a script state that the console stubs register their globals in a fixed order and
// return fixed values. One test records the names as OpenConsoleStubLibs sets them and tells the
// four tables apart by prefix; the other evaluates script expressions and compares their results
// as text.
class appConsoleStubs : public TEST::ScriptValueState {};

bool StartsWith(const std::string& s, const char* szPrefix)
{
    // With start position 0, rfind can match only at the beginning, so the rest of the string is
    // not searched.
    return s.rfind(szPrefix, 0) == 0;
}

TEST_F(appConsoleStubs, TablesRegisterPlayerSessionSearchThenDialogs)
{
    const std::vector<std::string> order =
        TEST::RecordGlobalOrder(L, {}, [this] { ORB::OpenConsoleStubLibs(L); });
    // The 99 names split by index into 0 to 49, 50 to 70, 71 to 79 and 80 to 98; a name added to
    // one table shifts the limits below.
    ASSERT_EQ(order.size(), 50u + 21 + 9 + 19);
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        const std::string& s = order[i];
        if (i < 50)
            EXPECT_TRUE(StartsWith(s, "XPlayer") || s == "ResetActiveXPlayers" || s == "_XPlayerSetSigninState");
        else if (i < 71)
            EXPECT_TRUE(StartsWith(s, "XSession") || s == "_PrintSessions");
        else if (i < 80)
            EXPECT_TRUE(StartsWith(s, "XSearch"));
        else
            EXPECT_TRUE(StartsWith(s, "Xbox360") || StartsWith(s, "XParty") || StartsWith(s, "XMount") ||
                        StartsWith(s, "XEnum") || StartsWith(s, "XGet") || StartsWith(s, "XContent") ||
                        s == "TitleUpdate11");
    }
}

TEST_F(appConsoleStubs, FixedAnswers)
{
    ORB::OpenConsoleStubLibs(L);
    // Parentheses around a call keep only its first result, so the first two rows together prove
    // that two values come back. select('#', ...) counts results, so 0 means no value at all,
    // which differs from returning nil.
    Check({
        {"XPlayerIsContentDeleted()", "true false"},
        {"(XPlayerIsContentDeleted())", "true"},
        {"XPlayerDebugDeviceName()", "pc HDD"},
        {"XPlayerGetActive(), XPartyNumUsers(), Xbox360MountTuFolders()", "0 0 0"},
        {"XPlayerIsSigned(), XPlayerHasStorage(), XPlayerHasMultiplayer(), XPlayerIsAchievementUnlockFinished()",
            "true true true true"},
        {"XPlayerMultiplayerIsForbidden(), XPlayerContentMount(), Xbox360IsUIOpen(), XMountContentPackage()",
            "false false false false"},
        {"XSessionState({}, 1), XSessionGetError()", "Deleted false"},
        {"select('#', XSessionNew(1, 'x', {}))", "0"},
        {"select('#', XSearchNew())", "0"},
        {"select('#', _PrintSessions())", "0"},
        {"select('#', _XPlayerSetSigninState(nil))", "0"},
        {"select('#', TitleUpdate11(print))", "0"},
        {"select('#', Xbox360ShowSaveDeviceUI(0, 1024, true))", "0"},
        {"Xbox360ShowSaveDeviceUI(1)", "nil", "ORB::l_Xbox360ShowSaveDeviceUI: "},
        {"Xbox360ShowSaveDeviceUI(0, 1, 2)", "nil", "ORB::l_Xbox360ShowSaveDeviceUI: "},
    });
}

}  // namespace
