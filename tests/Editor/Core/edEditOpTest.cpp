// Tests of the undo queue (history limit, redo emptied by a push, dirty word) and the tuple operation's order.
#include "Editor/Core/edEditOp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orb/Script/luaState.h"
#include "support/EditorFixture.h"

namespace {

using TEST::LoggingEditOp;

// Supplies operations that write their undo and redo calls to one shared log, so a test can check
// which ran and in what order.
class edUndoQueue : public ::testing::Test {
protected:
    // The mode is a global: resetting it here keeps it from reaching later tests even when a
    // failed ASSERT leaves the test early.
    void TearDown() override { ORB::g_bDeveloperMode = false; }
    // The default mask of -1 has every bit set, so an operation made without a mask marks
    // everything dirty.
    TAV::RefPtr<EDIT::IEditOp> Op(const std::string& sName, int32_t nMask = -1)
    {
        return TAV::RefPtr<EDIT::IEditOp>(new LoggingEditOp(m_log, sName, nMask));
    }
    std::vector<std::string> m_log;
};

TEST_F(edUndoQueue, KeepsTheNewestFiftyUnlessInDeveloperMode)
{
    for (const bool bDeveloper : {false, true}) {
        SCOPED_TRACE(bDeveloper ? "developer" : "player");
        ORB::g_bDeveloperMode = bDeveloper;
        EDIT::UndoQueue queue;
        for (int i = 0; i < 51; ++i)
            queue.Push(Op(std::to_string(i)));
        EXPECT_EQ(queue.GetUndoCount(), bDeveloper ? 51u : 50u);
        // Undoing everything reaches the oldest operation kept.
        m_log.clear();
        // One undo more than the player's queue holds; the surplus call does nothing. Operation 0
        // was dropped by the 51st push, so the last one undone is 1.
        for (int i = 0; i < 51; ++i)
            queue.Undo();
        // Calling back() on an empty log would be undefined, so the test stops here if nothing was
        // undone.
        ASSERT_FALSE(m_log.empty());
        EXPECT_EQ(m_log.back(), bDeveloper ? "undo 0" : "undo 1");
    }
}

TEST_F(edUndoQueue, UndoAndRedoMoveBetweenTheStacksAndAPushEmptiesRedo)
{
    EDIT::UndoQueue queue;
    queue.Push(Op("a"));
    queue.Push(Op("b"));
    queue.Undo();
    queue.Undo();
    queue.Undo();  // nothing left
    queue.Redo();
    EXPECT_EQ(m_log, (std::vector<std::string>{"undo b", "undo a", "redo a"}));
    // Only b is still waiting: a went back to the undo stack.
    EXPECT_EQ(queue.GetRedoCount(), 1u);
    queue.Push(Op("c"));
    EXPECT_EQ(queue.GetRedoCount(), 0u);
    queue.Redo();  // nothing to redo
    // Still three entries, which also shows that Push does not run the operation it is given.
    EXPECT_EQ(m_log.size(), 3u);
    queue.Push(TAV::RefPtr<EDIT::IEditOp>());  // a null operation is ignored
    EXPECT_EQ(queue.GetUndoCount(), 2u);
}

TEST_F(edUndoQueue, DirtyWordCollectsMasksUntilCleared)
{
    EDIT::UndoQueue queue;
    queue.Push(Op("selection", 0));
    queue.Undo();
    EXPECT_EQ(queue.GetDirtyFlags(), 0);
    queue.Push(Op("terrain", 0x5));
    EXPECT_EQ(queue.GetDirtyFlags(), 0x5);
    // The argument names the bits to clear, not those to keep: 0x5 without 0x4 leaves 0x1.
    queue.ClearDirtyFlags(0x4);
    EXPECT_EQ(queue.GetDirtyFlags(), 0x1);
    queue.ClearDirtyFlags(-1);
    queue.Undo();  // an undo sets the mask again
    EXPECT_EQ(queue.GetDirtyFlags(), 0x5);
    queue.ClearDirtyFlags(-1);
    queue.Push(Op("objects"));
    EXPECT_EQ(queue.GetDirtyFlags(), -1);
}

TEST_F(edUndoQueue, TupleRedoesInOrderAndUndoesBackwardsSkippingNulls)
{
    // The empty middle entry must be passed over in both directions without disturbing the order
    // of the others.
    EDIT::TupleEditOp three(Op("1"), TAV::RefPtr<EDIT::IEditOp>(), Op("3"));
    three.Redo(nullptr);
    three.Undo(nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"redo 1", "redo 3", "undo 3", "undo 1"}));
    m_log.clear();
    EDIT::TupleEditOp two(Op("1"), Op("2"));
    two.Undo(nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"undo 2", "undo 1"}));
    EXPECT_EQ(two.GetDirtyMask(), -1);
}

}  // namespace
