// Tests of the script table XInput over SDL virtual game controllers: filters, accumulated reads, unplugging and rumble.
#include "Shell/appXInput.h"

#include <gtest/gtest.h>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Platform/PlatformDialog.h"
#include "Platform/PlatformGamepad.h"
#include "Tav/Core/crDebug.h"
#include "support/EngineScriptTest.h"

namespace {

using PLAT::VirtualAxis;

// Describes __GetState(pad): "none", the two texts, or "accumulated | current" with the set
// button names in a fixed order, the triggers and the thumbs.
const char kDescribe[] = R"(
local names = {"Up","Down","Left","Right","Start","Back","LeftThumbClick","RightThumbClick",
  "LeftShoulder","RightShoulder","A","B","X","Y"}
local function fmt(t)
  local s = ""
  for _, n in ipairs(names) do if t[n] then s = s .. n .. " " end end
  return s .. "LT" .. t.LeftTrigger .. " RT" .. t.RightTrigger .. " L" .. tostring(t.LeftThumb) ..
    " R" .. tostring(t.RightThumb)
end
function Describe(pad)
  local a, c = XInput.__GetState(pad)
  if a == nil then return "none" end
  if type(a) == "string" then return a .. "," .. c end
  return fmt(a) .. " | " .. fmt(c)
end
)";

// Attaches a virtual pad, creates the controller and polls it by hand. A test changes the pad,
// calls Poll and reads the outcome with Describe, which gives the accumulated and the current
// state as text.
class appXInput : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        TEST::EngineScriptTest::SetUp();
        ORB::OpenPointLib(L);
        ORB::OpenLuaVarLib(L);
        ORB::LuaRegisterXInput(L);
        Run(kDescribe);
        // The pad is there before the controller's first poll, as a pad plugged in at start.
        ASSERT_TRUE(PLAT::LoadXInput());
        // The library must be loaded before a pad can be attached, and the pad attached before the
        // controller is created, so that the first poll finds it.
        m_nPad = PLAT::AttachVirtualPad();
        ASSERT_GE(m_nPad, 0);
        ORB::CreateXInputController();
        ASSERT_TRUE(ORB::g_pXInput);
        ASSERT_TRUE(ORB::g_pXInput->IsAvailable()) << "SDL's game-controller subsystem did not start";
        // The polls are driven by hand, so each step of a test sees exactly one of them.
        TAV::RemovePeriodicTask(&ORB::g_pXInput->GetPollTask());
        // Waits for a poll that may be running on another thread; after this the test is the only
        // caller of Poll.
        TAV::WaitForTask(&ORB::g_pXInput->GetPollTask());
        Poll();
    }
    void TearDown() override
    {
        // A test that unplugs the pad itself sets the number to -1, so it is not detached twice.
        // The controller is released before the library it uses is unloaded.
        if (m_nPad >= 0)
            PLAT::DetachVirtualPad(m_nPad);
        ORB::ReleaseXInputController();
        PLAT::UnloadXInput();
        TEST::EngineScriptTest::TearDown();
    }
    void Poll() { ORB::g_pXInput->Poll(); }
    // Reading has an effect: it takes the accumulated state, so a second call without a change in
    // between gives "none".
    std::string Describe(int nPad = 0) { return Eval("Describe(" + std::to_string(nPad) + ")"); }

    int m_nPad = -1;
};

TEST_F(appXInput, FiltersSticksAndTriggers)
{
    struct Case {
        VirtualAxis m_eAxis;
        int16_t m_nValue;
        const char* m_szCurrent;  // "none": the filtered state did not change
    };
    // SDL's trigger range is 0..32767; 3727 and 3855 read as the bytes 29 and 30.
    const Case cases[] = {
        {VirtualAxis::LeftX, 7848, "none"},
        {VirtualAxis::LeftX, 7849, "A LT0 RT0 L(7849, 0) R(0, 0)"},
        {VirtualAxis::RightX, 12688, "none"},
        {VirtualAxis::RightX, -12689, "A LT0 RT0 L(0, 0) R(-12689, 0)"},
        {VirtualAxis::LeftY, -9000, "A LT0 RT0 L(0, 9000) R(0, 0)"},
        {VirtualAxis::LeftTrigger, 3727, "none"},
        {VirtualAxis::RightTrigger, 3855, "A LT0 RT30 L(0, 0) R(0, 0)"},
    };
    // A is held through the whole table, so a filtered axis must read as 0 without disturbing the
    // button beside it.
    ASSERT_TRUE(PLAT::SetVirtualPadButton(m_nPad, 0x1000, true));
    Poll();
    EXPECT_EQ(Describe(), "A LT0 RT0 L(0, 0) R(0, 0) | A LT0 RT0 L(0, 0) R(0, 0)");
    // The cases sit on both sides of each limit: 7848 is dropped and 7849 kept on the left stick,
    // 12688 and 12689 likewise on the right, trigger byte 29 and 30. The vertical axis changes
    // sign, so -9000 reads as 9000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szCurrent);
        ASSERT_TRUE(PLAT::SetVirtualPadAxis(m_nPad, c.m_eAxis, c.m_nValue));
        Poll();
        std::string s = Describe();
        // Cuts off the accumulated half and its separator of three characters, leaving the current
        // state. "none" has no separator and is compared as it is.
        EXPECT_EQ(s == "none" ? s : s.substr(s.find(" | ") + 3), c.m_szCurrent) << s;
        // Back to rest, polled and read once more, so that this change does not show up in the
        // next case.
        ASSERT_TRUE(PLAT::SetVirtualPadAxis(m_nPad, c.m_eAxis, 0));
        Poll();
        Describe();
    }
}

TEST_F(appXInput, PressBetweenReadsIsOnlyAccumulated)
{
    // The pad at rest has changed nothing since SetUp, so there is nothing to report yet.
    EXPECT_EQ(Describe(), "none");
    PLAT::SetVirtualPadButton(m_nPad, 0x1000, true);
    PLAT::SetVirtualPadAxis(m_nPad, VirtualAxis::LeftX, 20000);
    Poll();
    PLAT::SetVirtualPadButton(m_nPad, 0x1000, false);
    PLAT::SetVirtualPadButton(m_nPad, 0x0001, true);
    PLAT::SetVirtualPadAxis(m_nPad, VirtualAxis::LeftX, 10000);
    Poll();
    // The farther stick position and the released A stay in the accumulated state.
    EXPECT_EQ(Describe(), "Up A LT0 RT0 L(20000, 0) R(0, 0) | Up LT0 RT0 L(10000, 0) R(0, 0)");
    EXPECT_EQ(Describe(), "none");
    // A poll that finds the same state, with Up still held, does not count as a change either.
    Poll();
    EXPECT_EQ(Describe(), "none");
}

TEST_F(appXInput, UnplugReportsDisconnectedOnceThenReplugReports)
{
    PLAT::SetVirtualPadButton(m_nPad, 0x0010, true);
    Poll();
    EXPECT_EQ(Eval("XInput.IsControllerConnected(0)"), "true");
    // Takes the waiting state, so the read after the unplugging shows the disconnection alone.
    EXPECT_NE(Describe(), "none");
    PLAT::DetachVirtualPad(m_nPad);
    m_nPad = -1;
    Poll();
    EXPECT_EQ(Eval("XInput.IsControllerConnected(0)"), "false");
    EXPECT_EQ(Describe(), "disconnected,disconnected");
    // The disconnection is reported by one read; later reads find no news until the pad returns.
    EXPECT_EQ(Describe(), "none");
    m_nPad = PLAT::AttachVirtualPad();
    PLAT::SetVirtualPadButton(m_nPad, 0x2000, true);
    // A pad that is not connected is asked about only at the full scans, about once a second.
    for (int i = 0; i < 400 && Eval("XInput.IsControllerConnected(0)") == "false"; ++i)
        Poll();
    // The button was pressed before the pad was found again, so the first state after the
    // reconnection already holds it in both halves.
    EXPECT_EQ(Describe(), "B LT0 RT0 L(0, 0) R(0, 0) | B LT0 RT0 L(0, 0) R(0, 0)");
}

TEST_F(appXInput, PadNumbersAndArguments)
{
    struct Case {
        const char* m_szExpr;
        const char* m_szResult;
    };
    const Case cases[] = {
        {"XInput.IsEnabled()", "true"},
        {"XInput.MaxControllers()", "4"},
        {"select('#', XInput.__GetState(4))", "0"},
        {"select('#', XInput.__GetState(-1))", "0"},
        {"select('#', XInput.__GetState(7))", "0"},
        {"XInput.IsControllerConnected(9)", "false"},
        {"XInput.IsControllerConnected()", "false"},
        {"XInput.IsControllerConnected('x')", "false"},
        {"XInput.SetRumble(0, 1)", "nil"},
    };
    // Valid pad numbers are 0 to 3. State reads outside them return no value at all, a connection
    // query gives false even without a number, and a rumble call lacking its second strength
    // returns nil.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szExpr);
        EXPECT_EQ(Eval(c.m_szExpr), c.m_szResult);
    }
}

TEST_F(appXInput, RumbleFollowsVibrationAndKeepsLow16Bits)
{
    uint16_t uLeft = 0, uRight = 0;
    Run("XInput.SetRumble(0, 0x12345, 700)");
    PLAT::GetXInputRumble(0, uLeft, uRight);
    // 0x12345 is cut to its low 16 bits, 0x2345; 700 fits and stays as it is.
    EXPECT_EQ(uLeft, 0x2345);
    EXPECT_EQ(uRight, 700);
    // The motors are set to 0 first, so the zeros below show that the 500s were held back and are
    // not mixed up with the earlier strengths.
    Run("XInput.SetRumble(0, 0, 0) SetVar('config.', 'Vibration', 0) XInput.SetRumble(0, 500, 500)");
    PLAT::GetXInputRumble(0, uLeft, uRight);
    EXPECT_EQ(uLeft, 0);
    EXPECT_EQ(uRight, 0);
    Run("SetVar('config.', 'Vibration', 1)");
}

TEST_F(appXInput, ErrorDialogStopsTheVibration)
{
    Run("XInput.SetRumble(0, 4000, 4000)");
    // An earlier choice to ignore all errors would skip the dialog, so it is undone first. The
    // hook then answers in place of a real window, which would block the test.
    TAV::Debug::ResetIgnoreAll();
    TAV::Debug::DialogHook pPrev = TAV::Debug::SetDialogHook([](const char*) { return int(PLAT::kDialogIgnore); });
    TAV::Debug::ErrorDialog("pad test", "");
    TAV::Debug::SetDialogHook(pPrev);
    // Both start at 1, so the zeros must have been written by the query.
    uint16_t uLeft = 1, uRight = 1;
    PLAT::GetXInputRumble(0, uLeft, uRight);
    EXPECT_EQ(uLeft, 0);
    EXPECT_EQ(uRight, 0);
}

}  // namespace
