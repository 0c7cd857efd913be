// Tests of the input-event ring, its cap and order, the dispatch rules of the targets, the pressed-key set and the key-name table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "Platform/PlatformThread.h"
#include "Platform/PlatformThread.h"
#include "Tav/Terminal/tmInput.h"

namespace {

using namespace TAV::Terminal;

// Records what reaches it and answers as told.
class RecordingTarget : public Target {
public:
    // The default answer of 1 lets an event go on to the targets added later; 0 consumes it.
    explicit RecordingTarget(int nAnswer = 1) : m_nAnswer(nAnswer) {}
    int OnKey(const KeyData& key) override
    {
        m_Keys.push_back(key);
        return m_nAnswer;
    }
    int OnMouse(const MouseData& mouse) override
    {
        m_Mouse.push_back(mouse);
        return m_nAnswer;
    }
    int OnSystem(const SystemData& sys) override
    {
        m_System.push_back(sys);
        return m_nAnswer;
    }
    int m_nAnswer;
    std::vector<KeyData> m_Keys;
    std::vector<MouseData> m_Mouse;
    std::vector<SystemData> m_System;
};

// The ring, the targets and the key states outlive a single test, so the fixture resets them on
// both sides of each one.
class tmInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTerminal();
        DrainInput();
        // The test's own thread becomes the script thread, since it is the one that calls
        // DrainInput.
        SetScriptThread(PLAT::GetCurrentThreadId());
        ClearKeysPressed();
    }
    void TearDown() override
    {
        // The test body's local targets are already destroyed here and have removed themselves, so
        // events still in the ring reach none of them.
        DrainInput();
        ResetTerminal();
        SetPendingEventLimit(kMaxPendingEvents);
    }
};

TEST_F(tmInput, CapAndCapacityKeepOrder)
{
    RecordingTarget target;
    AddTarget(&target);
    int nAccepted = 0;
    // The loop index goes in as the event time, which lets the order of the accepted events be
    // checked after the drain.
    for (int i = 0; i < 40; ++i)
        nAccepted += SendKeyEvent(2, 0x41 + i % 26, 0, false, i) ? 1 : 0;
    EXPECT_EQ(nAccepted, kMaxPendingEvents);
    EXPECT_EQ(GetPendingEventCount(), kMaxPendingEvents);
    // Key and mouse events share one cap: with the keys at the limit, a mouse event is refused
    // too.
    EXPECT_FALSE(SendMouseEvent(0, 1, 2, 0, 0));
    // System events are not capped; the ring holds 63 entries in all.
    int nSystem = 0;
    for (int i = 0; i < 70; ++i)
        nSystem += PushSystemEvent(0, i, 0) ? 1 : 0;
    // The accepted keys already hold kMaxPendingEvents of the 63 entries, so only the remainder is
    // left for system events and the later pushes fail.
    EXPECT_EQ(nSystem, 63 - kMaxPendingEvents);
    DrainInput();
    ASSERT_EQ(target.m_Keys.size(), size_t(kMaxPendingEvents));
    for (int i = 0; i < kMaxPendingEvents; ++i)
        EXPECT_EQ(target.m_Keys[i].m_nTime, i);
    ASSERT_EQ(target.m_System.size(), size_t(nSystem));
    for (int i = 0; i < nSystem; ++i)
        EXPECT_EQ(target.m_System[i].m_nValue1, i);
    EXPECT_EQ(GetPendingEventCount(), 0);

    int nOnlySystem = 0;
    for (int i = 0; i < 70; ++i)
        nOnlySystem += PushSystemEvent(0, i, 0) ? 1 : 0;
    // With no keys waiting, system events alone may fill all 63 entries; the last 7 of the 70
    // pushes fail.
    EXPECT_EQ(nOnlySystem, 63);
}

TEST_F(tmInput, FullRingDoesNotKeepEventsCounted)
{
    // System events fill the ring without adding to the pending count. The key event is then
    // refused for lack of an entry, not because of the cap, and its count must be given back. If
    // it stayed counted, each such refusal would lower the cap for later events.
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(PushSystemEvent(0, 0, 0));
    EXPECT_FALSE(SendKeyEvent(2, 0x41, 0, false, 0));
    EXPECT_EQ(GetPendingEventCount(), 0);
}

// Shared between the producer thread and the test. The flag is atomic because the test polls it
// while the producer runs; m_nSent can be a plain int because the test reads it only after joining
// the thread.
struct ProducerRun {
    std::atomic<bool> m_bDone{false};
    std::atomic<int> m_nMaxSeen{0};
    int m_nSent = 0;
};

void Produce(void* pArg)
{
    auto& run = *static_cast<ProducerRun*>(pArg);
    for (int i = 0; i < 20000; ++i) {
        // Odd steps send a key and even steps a mouse event. Only accepted ones are counted, as
        // the cap may refuse some while the drain lags behind.
        if (i % 2 ? SendKeyEvent(2, 0x41, 0, false, i) : SendMouseEvent(0, i, i, 0, i))
            ++run.m_nSent;
        int n = GetPendingEventCount();
        // A separate load and store is enough for the maximum, because this thread is its only
        // writer.
        if (n > run.m_nMaxSeen.load())
            run.m_nMaxSeen.store(n);
    }
    run.m_bDone.store(true);
}

TEST_F(tmInput, CapHoldsAcrossThreads)
{
    RecordingTarget target;
    AddTarget(&target);
    ProducerRun run;
    PLAT::ThreadHandle hThread = PLAT::StartThread(Produce, &run, 0, PLAT::ThreadPriority::Normal);
    ASSERT_TRUE(hThread);
    int nMaxSeen = 0;
    while (!run.m_bDone.load()) {
        // The count is sampled before the drain, which would lower it.
        nMaxSeen = std::max(nMaxSeen, GetPendingEventCount());
        DrainInput();
    }
    PLAT::JoinThread(hThread);
    // Takes what was sent between the loop's last drain and the end of the producer; without it
    // the totals below could fall short.
    DrainInput();
    EXPECT_LE(nMaxSeen, kMaxPendingEvents);
    EXPECT_LE(run.m_nMaxSeen.load(), kMaxPendingEvents);
    // Each accepted event arrives exactly once: none is lost and none is delivered twice.
    EXPECT_EQ(target.m_Keys.size() + target.m_Mouse.size(), size_t(run.m_nSent));
    EXPECT_EQ(GetPendingEventCount(), 0);
}

TEST_F(tmInput, CaptureTargetTakesEveryMouseEventAlone)
{
    // Both targets answer 1, so it is the capture, not a consumed event, that keeps the mouse
    // events from the first one.
    RecordingTarget first(1), capture(1);
    AddTarget(&first);
    AddTarget(&capture);
    SetCaptureTarget(&capture);
    SendMouseEvent(2, 5, 6, 0, 0);
    SendMouseEvent(0, 7, 8, 0, 0);
    SendKeyEvent(2, 0x41, 'A', false, 0);
    DrainInput();
    EXPECT_TRUE(first.m_Mouse.empty());
    EXPECT_EQ(capture.m_Mouse.size(), 2u);
    // Keys are not captured.
    EXPECT_EQ(first.m_Keys.size(), 1u);
    EXPECT_EQ(capture.m_Keys.size(), 1u);
    // The capture ends while the local target it points to still exists.
    SetCaptureTarget(nullptr);
}

TEST_F(tmInput, DispatchStopsAtTheConsumerAndDestroyedTargetsLeave)
{
    // The consumer answers 0 and stands first, so the target behind it sees neither the key nor
    // the system event.
    RecordingTarget consumer(0);
    AddTarget(&consumer);
    {
        RecordingTarget later(1);
        AddTarget(&later);
        SendKeyEvent(2, 0x41, 'A', false, 0);
        PushSystemEvent(2, 0, 0);
        DrainInput();
        EXPECT_TRUE(later.m_Keys.empty());
        EXPECT_TRUE(later.m_System.empty());
    }
    // The destroyed target removed itself; dispatch must not reach it.
    SendKeyEvent(1, 0x41, 'A', false, 0);
    DrainInput();
    // One key from before the inner target was destroyed and one from after it.
    EXPECT_EQ(consumer.m_Keys.size(), 2u);
}

// Makes a target on its first key, as a script handler that creates a camera controller does.
class SpawningTarget : public Target {
public:
    int OnKey(const KeyData&) override
    {
        // Only the first key makes a target; a second one would otherwise replace and destroy a
        // target that is already registered. The answer of 1 lets the event go on to the new
        // target.
        if (!m_pSpawned) {
            m_pSpawned = std::make_unique<RecordingTarget>();
            AddTarget(m_pSpawned.get());
        }
        return 1;
    }
    std::unique_ptr<RecordingTarget> m_pSpawned;
};

TEST_F(tmInput, HandlersMayAddTargetsWhileDispatching)
{
    SpawningTarget spawner;
    AddTarget(&spawner);
    SendKeyEvent(2, 0x41, 'A', false, 0);
    SendKeyEvent(1, 0x41, 'A', false, 1);
    DrainInput();
    ASSERT_TRUE(spawner.m_pSpawned);
    // Added behind the spawner, it already sees the event that made it.
    EXPECT_EQ(spawner.m_pSpawned->m_Keys.size(), 2u);
    RemoveTarget(&spawner);
}

TEST_F(tmInput, PressedKeySetAndButtonFlags)
{
    SendKeyEvent(2, 0x41, 'A', false, 0);
    // A repeated press, which one release must still undo: the pressed state is not a count.
    SendKeyEvent(2, 0x41, 'A', true, 0);
    DrainInput();
    EXPECT_EQ(GetKeyState(0x41) & 1, 1);
    SendKeyEvent(0, -1, 'a', false, 0);
    SendKeyEvent(1, 0x41, 'A', false, 0);
    DrainInput();
    EXPECT_EQ(GetKeyState(0x41) & 1, 0);

    // The button flags change as the event is sent, so they are checked with no drain in between.
    // Action 2 sets the left flag, 7 the right one, and 3 clears the left.
    SendMouseEvent(2, 0, 0, 0, 0);
    SendMouseEvent(7, 0, 0, 0, 0);
    EXPECT_TRUE(IsLeftMouseButtonDown());
    EXPECT_TRUE(IsRightMouseButtonDown());
    EXPECT_FALSE(IsMiddleMouseButtonDown());
    SendMouseEvent(3, 0, 0, 0, 0);
    EXPECT_FALSE(IsLeftMouseButtonDown());
    // The right button is still down.
    EXPECT_TRUE(IsAnyMouseButtonDown());

    // Deactivation clears the buttons at once and the pressed keys when it is drained.
    SendKeyEvent(2, 0x42, 'B', false, 0);
    DrainInput();
    SetWindowActive(true);
    SetWindowActive(false);
    EXPECT_FALSE(IsAnyMouseButtonDown());
    EXPECT_EQ(GetKeyState(0x42) & 1, 1);
    DrainInput();
    EXPECT_EQ(GetKeyState(0x42) & 1, 0);
}

TEST_F(tmInput, KeyNameTable)
{
    const auto& names = GetKeyNames();
    EXPECT_EQ(names.size(), 167u);
    std::vector<std::string> sep = GetKeyNamesOf(0x6C);
    // Two names share this code, and comparing them as sets leaves their order open.
    EXPECT_EQ(std::set<std::string>(sep.begin(), sep.end()), (std::set<std::string>{"NUMPADENTER", "SEPARATOR"}));
    const struct {
        const char* m_szName;
        int32_t m_nCode;
    } cases[] = {{"a", 0x41}, {"Z", 0x5A}, {"0", 0x30}, {"F12", 0x7B}, {"NUMPAD9", 0x69}, {" ", 0x20},
                 {"\"", 0xDE}, {"\\", 0xDC}, {"LCONTROL", 0xA2}, {"=", 0xBB}, {"LWIN", 0x5B}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        auto it = names.find(c.m_szName);
        ASSERT_NE(it, names.end());
        EXPECT_EQ(it->second, c.m_nCode);
    }
    // A code without a name gives an empty list.
    EXPECT_TRUE(GetKeyNamesOf(0xFF).empty());
}

TEST_F(tmInput, MouseDeltaOfAMinimisedWindowUsesTheDefaultSize)
{
    // No window: the client width is 0, so the halves are 512 and 384.
    float fX = 0, fY = 0;
    TakeMouseDelta(fX, fY);
    EXPECT_EQ(fX, 0.0f);
    EXPECT_EQ(fY, 0.0f);
    EXPECT_EQ(GetViewportBox().max, TAV::Point(1024, 768));
    // With halves of 512 and 384, x is (768 - 512) / 512 = 0.5 and y is (0 - 384) / 384 = -1, so
    // the top edge maps to -1.
    GetPointNDC(TAV::Point(768, 0), fX, fY);
    EXPECT_FLOAT_EQ(fX, 0.5f);
    EXPECT_FLOAT_EQ(fY, -1.0f);
}

}  // namespace
