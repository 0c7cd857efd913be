// Tests of the dynamic vertex-buffer stack: stacked ranges, reclaiming on the last pop, refusals, device resets and destruction.
#include "Gx/Device/gxDynVBStack.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/RecordingRenderDevice.h"

namespace {

class gxDynVBStack : public ::testing::Test {
protected:
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
};

TEST_F(gxDynVBStack, RangesStackUpAndComeBackWithTheLast)
{
    GX::DynVBStack stack(100, 16);
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer(1600, 1)"}));
    GX::VertexBuffer* pWhole = stack.GetVertexBuffer();
    EXPECT_EQ(pWhole->m_nOffset, 0);
    EXPECT_EQ(pWhole->m_nCount, 100);
    EXPECT_EQ(pWhole->m_nStride, 16);
    EXPECT_EQ(stack.GetCapacity(), 1600);

    auto a = std::make_unique<GX::VertexBuffer>();
    auto b = std::make_unique<GX::VertexBuffer>();
    ASSERT_TRUE(stack.Allocate(a.get(), 10, 16));
    ASSERT_TRUE(stack.Allocate(b.get(), 5, 12));
    EXPECT_EQ(a->m_nOffset, 0);
    EXPECT_EQ(b->m_nOffset, 160);
    EXPECT_EQ(b->m_nHandle, pWhole->m_nHandle);
    EXPECT_EQ(b->m_pManager, &stack);
    EXPECT_EQ(stack.GetRangeCount(), 2);
    EXPECT_EQ(stack.GetFree(), 1600 - 220);

    // Popping one of two ranges keeps the top; popping the last returns it to 0.
    a.reset();
    EXPECT_EQ(stack.GetRangeCount(), 1);
    EXPECT_EQ(stack.GetFree(), 1600 - 220);
    b.reset();
    EXPECT_EQ(stack.GetRangeCount(), 0);
    EXPECT_EQ(stack.GetFree(), 1600);
}

TEST_F(gxDynVBStack, ARangeThatDoesNotFitIsRefusedAndEmptied)
{
    GX::DynVBStack stack(10, 16);
    GX::VertexBuffer vb, full;
    ASSERT_TRUE(stack.Allocate(&vb, 4, 16));
    // Reallocating a range pops its old one first: the stack was empty again when it pushed.
    ASSERT_TRUE(stack.Allocate(&vb, 10, 16));
    EXPECT_EQ(vb.m_nOffset, 0);
    EXPECT_EQ(stack.GetFree(), 0);
    EXPECT_FALSE(stack.Allocate(&full, 1, 16));
    EXPECT_EQ(full.m_nHandle, -1);
    EXPECT_EQ(full.m_nOffset, -1);
    EXPECT_EQ(full.m_pManager, nullptr);
    EXPECT_FALSE(stack.Allocate(&vb, 11, 16));
    EXPECT_EQ(vb.m_nCount, 0);
    EXPECT_EQ(stack.GetRangeCount(), 0);
    EXPECT_EQ(stack.GetFree(), 160);
}

TEST_F(gxDynVBStack, DeviceResetEmptiesTheStack)
{
    GX::DynVBStack stack(10, 16);
    m_Device.AddResetListener(&stack);
    auto old = std::make_unique<GX::VertexBuffer>();
    GX::VertexBuffer kept;
    ASSERT_TRUE(stack.Allocate(old.get(), 2, 16));
    ASSERT_TRUE(stack.Allocate(&kept, 2, 16));
    m_Device.SimulateReset();
    EXPECT_EQ(stack.GetRangeCount(), 0);
    EXPECT_EQ(stack.GetFree(), 160);

    GX::VertexBuffer fresh;
    ASSERT_TRUE(stack.Allocate(&fresh, 3, 16));
    EXPECT_EQ(fresh.m_nOffset, 0);
    // Ranges from before the reset going away must not pop the fresh range: its space would be
    // handed out again while it is in use.
    old.reset();
    kept.Clear();
    EXPECT_EQ(stack.GetRangeCount(), 1);
    GX::VertexBuffer next;
    ASSERT_TRUE(stack.Allocate(&next, 1, 16));
    EXPECT_EQ(next.m_nOffset, 48);
    // A range allocated again after the reset is a new range; its old one is not popped.
    ASSERT_TRUE(stack.Allocate(&kept, 1, 16));
    EXPECT_EQ(kept.m_nOffset, 64);
    EXPECT_EQ(stack.GetRangeCount(), 3);
    fresh.Clear();
    next.Clear();
    kept.Clear();
    EXPECT_EQ(stack.GetFree(), 160);
}

TEST_F(gxDynVBStack, DestructionReleasesTheBufferAndTheListener)
{
    {
        GX::DynVBStack stack(10, 16);
        m_Device.AddResetListener(&stack);
        m_Device.ClearCalls();
    }
    EXPECT_EQ(m_Device.Calls(), (std::vector<std::string>{"ReleaseResource(0)", "RemoveResetListener()"}));
    EXPECT_TRUE(m_Device.ResetLists().Listeners().empty());
}

TEST_F(gxDynVBStack, WithoutADeviceBufferNothingIsHandedOut)
{
    m_Device.m_bFailCreate = true;
    GX::DynVBStack stack(10, 16);
    GX::VertexBuffer vb;
    EXPECT_EQ(stack.GetCapacity(), 0);
    EXPECT_FALSE(stack.Allocate(&vb, 1, 16));
    m_Device.m_bFailCreate = false;
    m_Device.ClearCalls();
}

}  // namespace
