// Tests of the XInput controller's reads over an SDL virtual pad: availability, enabled flags, current-state queries, pad numbers and the notification of its first poll.
#include "Tav/Core/crXInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/PlatformGamepad.h"

namespace {

// Checks a CXInput controller against one virtual pad. SetUp attaches the pad, starts the
// controller and then stops its background polling, so that nothing but a test's own Poll call
// refreshes the state between setting the pad and asserting. Each test changes the pad or the
// controller and reads the result back through the query methods. TearDown drops the controller
// before the pad and the library it reads from.
class crXInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PLAT::LoadXInput());
        m_nPad = PLAT::AttachVirtualPad();
        ASSERT_GE(m_nPad, 0);
        // Installed before the first poll, which may run as soon as the controller starts.
        TAV::SetControllerEvents(&m_events);
        m_pXInput = new TAV::CXInput;
        m_pXInput->Init();
        ASSERT_TRUE(m_pXInput->IsAvailable());
        // Removed first and waited for second: a run already under way finishes, and no later one
        // can overlap the test's own polls.
        TAV::RemovePeriodicTask(&m_pXInput->GetPollTask());
        TAV::WaitForTask(&m_pXInput->GetPollTask());
    }
    void TearDown() override
    {
        // ShutdownLeavesTheControllerUnavailable has already shut the controller down by now, so a
        // second Shutdown must be harmless.
        m_pXInput->Shutdown();
        m_pXInput.Reset();
        PLAT::DetachVirtualPad(m_nPad);
        PLAT::UnloadXInput();
        // The recorder is a member of the fixture, so the global pointer must not outlive it.
        TAV::SetControllerEvents(nullptr);
    }

    // The notifications the controller posts (the polling task's are seen once it is waited for).
    struct RecordedEvents final : TAV::IControllerEvents {
        void PostEvent(const char* szName) override { m_posted.emplace_back(szName); }
        std::vector<std::string> m_posted;
    } m_events;
    int m_nPad = -1;
    TAV::RefPtr<TAV::CXInput> m_pXInput;
};

TEST_F(crXInput, CurrentStateQueries)
{
    PLAT::SetVirtualPadButton(m_nPad, 0x0100, true);
    PLAT::SetVirtualPadAxis(m_nPad, PLAT::VirtualAxis::LeftX, -20000);
    PLAT::SetVirtualPadAxis(m_nPad, PLAT::VirtualAxis::RightY, 30000);
    PLAT::SetVirtualPadAxis(m_nPad, PLAT::VirtualAxis::LeftTrigger, 32767);
    m_pXInput->Poll();
    // Only 0x0100 is pressed: one matching bit of the mask 0x0300 is enough.
    EXPECT_TRUE(m_pXInput->IsButtonDown(0, 0x0300));
    EXPECT_FALSE(m_pXInput->IsButtonDown(0, 0x1000));
    EXPECT_EQ(m_pXInput->GetLeftTrigger(0), 255);
    EXPECT_EQ(m_pXInput->GetRightTrigger(0), 0);
    EXPECT_EQ(m_pXInput->GetLeftStick(0), TAV::Point(-20000, 0));
    // SDL's y grows downwards, XInput's upwards.
    EXPECT_EQ(m_pXInput->GetRightStick(0), TAV::Point(0, -30000));
    // Pad 1 is a valid number with nothing attached, while -1 and 4 are out of range; GetState
    // tells the two apart, the other queries just answer false or zero.
    for (int nPad : {-1, 1, 4}) {
        SCOPED_TRACE(nPad);
        EXPECT_FALSE(m_pXInput->IsButtonDown(nPad, 0xFFFF));
        EXPECT_EQ(m_pXInput->GetLeftStick(nPad), TAV::Point(0, 0));
        TAV::XInputState a, c;
        EXPECT_EQ(m_pXInput->GetState(nPad, a, c), nPad == 1 ? TAV::kPadDisconnected : TAV::kPadUnavailable);
    }
}

TEST_F(crXInput, DisabledPadIsNeitherPolledNorReported)
{
    m_pXInput->SetEnabled(0, false);
    EXPECT_FALSE(m_pXInput->IsEnabled(0));
    EXPECT_FALSE(m_pXInput->IsEnabled(4));
    PLAT::SetVirtualPadButton(m_nPad, 0x1000, true);
    m_pXInput->Poll();
    TAV::XInputState a, c;
    EXPECT_EQ(m_pXInput->GetState(0, a, c), TAV::kPadNoNews);
    EXPECT_FALSE(m_pXInput->IsButtonDown(0, 0x1000));
    // The button is still held from before, so the next poll finds it without another press.
    m_pXInput->EnableAll(true);
    m_pXInput->Poll();
    EXPECT_EQ(m_pXInput->GetState(0, a, c), TAV::kPadNewState);
    EXPECT_EQ(c.m_uButtons, 0x1000);
}

TEST_F(crXInput, OnlyTheFirstPollPostsInited)
{
    // A poll may or may not have run during SetUp; either way these two bring the total above one,
    // and a single event must remain.
    m_pXInput->Poll();
    m_pXInput->Poll();
    EXPECT_EQ(m_events.m_posted, std::vector<std::string>{"XInputInited"});
}

TEST_F(crXInput, ShutdownLeavesTheControllerUnavailable)
{
    m_pXInput->Shutdown();
    // The pad is still attached, but with a maximum of 0 even pad 0 is out of range, hence
    // unavailable rather than disconnected.
    EXPECT_EQ(m_pXInput->MaxControllers(), 0);
    EXPECT_FALSE(m_pXInput->IsControllerConnected(0));
    TAV::XInputState a, c;
    EXPECT_EQ(m_pXInput->GetState(0, a, c), TAV::kPadUnavailable);
}

}  // namespace
