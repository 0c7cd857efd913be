// Tests of the reset lists: call order, removal by moving the last entry, unknown entries, and entries that remove themselves while called.
#include "Gx/Device/gxResetLists.h"

#include <gtest/gtest.h>

#include "Gx/Device/gxRenderDevice.h"

namespace {

// Records the order in which the reset lists call their entries: each callback or listener appends
// one letter to a shared string, and the tests compare that string. Callbacks run before
// listeners, each list from its last entry to its first. The fixture points the shared list
// pointer at its own lists before a test, because entries that remove themselves go through it.
std::string g_sOrder;
// Callbacks are plain functions without arguments, so this is how they reach the lists. It is
// valid only between SetUp and TearDown.
GX::DeviceResetLists* g_pLists = nullptr;

void CallbackA() { g_sOrder += 'a'; }
void CallbackB() { g_sOrder += 'b'; }
void CallbackC() { g_sOrder += 'c'; }
void CallbackSelfRemoving()
{
    g_sOrder += 's';
    // Runs while Notify is still walking the list that this call shortens.
    g_pLists->RemoveCallback(CallbackSelfRemoving);
}

struct Listener : GX::DeviceResetAware {
    explicit Listener(char c) : m_c(c) {}
    void OnDeviceReset() override
    {
        g_sOrder += m_c;
        if (m_bRemoveSelf)
            g_pLists->RemoveListener(this);
    }
    char m_c;
    bool m_bRemoveSelf = false;
};

class gxResetLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sOrder.clear();
        g_pLists = &m_Lists;
    }
    void TearDown() override { g_pLists = nullptr; }
    std::string Notify()
    {
        // Cleared for each pass, so a second call shows only its own letters.
        g_sOrder.clear();
        m_Lists.Notify();
        return g_sOrder;
    }
    GX::DeviceResetLists m_Lists;
};

TEST_F(gxResetLists, CallbacksThenListenersLastToFirst)
{
    Listener x('x'), y('y');
    m_Lists.AddListener(&x);
    m_Lists.AddCallback(CallbackA);
    m_Lists.AddListener(&y);
    m_Lists.AddCallback(CallbackB);
    EXPECT_EQ(Notify(), "bayx");
}

TEST_F(gxResetLists, RemovalMovesTheLastEntryIntoTheHole)
{
    m_Lists.AddCallback(CallbackA);
    m_Lists.AddCallback(CallbackB);
    m_Lists.AddCallback(CallbackC);
    m_Lists.RemoveCallback(CallbackA);
    // c took a's place: the list is c, b, called from the last.
    EXPECT_EQ(Notify(), "bc");
    // Removing an entry that is already gone, or null, must leave the list alone.
    m_Lists.RemoveCallback(CallbackA);
    m_Lists.RemoveCallback(nullptr);
    EXPECT_EQ(Notify(), "bc");

    Listener x('x'), y('y'), never('n');
    m_Lists.AddListener(&x);
    m_Lists.AddListener(&y);
    m_Lists.RemoveListener(&never);
    EXPECT_EQ(m_Lists.Listeners().size(), 2u);
    // y moves into the place of x and is the only listener left.
    m_Lists.RemoveListener(&x);
    EXPECT_EQ(Notify(), "bcy");
}

TEST_F(gxResetLists, EntriesMayRemoveThemselvesWhileCalled)
{
    Listener x('x'), y('y'), z('z');
    y.m_bRemoveSelf = true;
    m_Lists.AddListener(&x);
    m_Lists.AddListener(&y);
    m_Lists.AddListener(&z);
    m_Lists.AddCallback(CallbackA);
    m_Lists.AddCallback(CallbackSelfRemoving);
    m_Lists.AddCallback(CallbackB);
    // The backward walk makes self-removal work. The callbacks are a, s, b: b is called, then s
    // removes itself and b moves into its place, which the walk has already passed, so a comes
    // next. Nothing is skipped or called twice.
    EXPECT_EQ(Notify(), "bsazyx");
    EXPECT_EQ(Notify(), "bazx");
}

}  // namespace
