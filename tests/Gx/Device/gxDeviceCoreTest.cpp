// Tests of what the device core keeps of the output: the viewport and depth range it stores only when they change, the bound target of each slot and binding one, the unknown state after a reset, and what a reset tells.
#include "Gx/Device/gxDeviceCore.h"

#include <gtest/gtest.h>

#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crGeomTypes.h"
#include "support/TerminalEventShell.h"

namespace {

// Each store answers whether the value changed; the query reads the corners back.
TEST(gxDeviceCore, ViewportAndDepthRangeAreStoredWhenTheyChange)
{
    GX::DeviceCore core;
    struct Case {
        TAV::Box box;
        bool bChanged;
    } viewports[] = {
        {TAV::Box(TAV::Point(0, 0), TAV::Point(640, 480)), true},
        {TAV::Box(TAV::Point(0, 0), TAV::Point(640, 480)), false},
        {TAV::Box(TAV::Point(10, 20), TAV::Point(110, 70)), true},
        {TAV::Box(TAV::Point(10, 20), TAV::Point(110, 70)), false},
    };
    for (const Case& c : viewports) {
        SCOPED_TRACE(testing::Message() << c.box.min.x << ", " << c.box.min.y << ", " << c.box.max.x << ", " << c.box.max.y);
        EXPECT_EQ(core.StoreViewport(c.box), c.bChanged);
        TAV::Box out;
        core.GetViewport(out);
        EXPECT_EQ(out.min.x, c.box.min.x);
        EXPECT_EQ(out.min.y, c.box.min.y);
        EXPECT_EQ(out.max.x, c.box.max.x);
        EXPECT_EQ(out.max.y, c.box.max.y);
    }
    EXPECT_EQ(core.Output().m_anViewport[2], 100) << "kept as x, y, width, height";
    EXPECT_FALSE(core.Output().ViewportIsWhole(100, 50));
    core.Output().SetWholeViewport(100, 50);
    EXPECT_TRUE(core.Output().ViewportIsWhole(100, 50));

    float fMinimum = -1.0f, fMaximum = -1.0f;
    core.GetDepthRange(&fMinimum, &fMaximum);
    EXPECT_EQ(fMinimum, 0.0f) << "the full range at first";
    EXPECT_EQ(fMaximum, 1.0f);
    EXPECT_FALSE(core.StoreDepthRange(0.0f, 1.0f));
    EXPECT_TRUE(core.StoreDepthRange(0.5f, 1.0f));
    core.GetDepthRange(&fMinimum, nullptr);
    EXPECT_EQ(fMinimum, 0.5f);
}

// Colour slots 0 and 1, any negative index for depth, -1 past them; forgetting leaves values no
// call equals.
TEST(gxDeviceCore, BoundTargetsBySlotAndForgetting)
{
    GX::DeviceCore core;
    GX::OutputState& out = core.Output();
    out.m_anColor[0] = 4;
    out.m_anColor[1] = 5;
    out.m_nDepthTarget = 6;
    const struct {
        int32_t nIndex, nTarget;
    } slots[] = {{0, 4}, {1, 5}, {-1, 6}, {-7, 6}, {2, -1}};
    for (const auto& c : slots) {
        SCOPED_TRACE(c.nIndex);
        EXPECT_EQ(core.BoundTarget(c.nIndex), c.nTarget);
    }
    out.Forget();
    for (int32_t nIndex : {0, 1, -1})
        EXPECT_EQ(core.BoundTarget(nIndex), GX::kStateReset);
    EXPECT_EQ(out.m_anViewport[2], -1);
    EXPECT_TRUE(GX::IsKeepFloat(out.m_fDepthMin));
    EXPECT_TRUE(GX::IsKeepFloat(out.m_fDepthMax));
}

// Binding records a target in its slot and answers whether anything changed: not for a target
// already bound there, nor for a slot past colour 1.
TEST(gxDeviceCore, BindingATargetAnswersWhetherItChanged)
{
    GX::DeviceCore core;
    GX::OutputState& out = core.Output();
    const struct {
        int32_t nIndex, nTarget;
        bool bChanged;
    } binds[] = {{0, 3, true}, {0, 3, false}, {1, 3, true}, {-1, 8, true}, {-2, 8, false},
                 {-1, GX::kNoResource, true}, {2, 9, false}, {0, GX::kNoResource, true}};
    for (const auto& c : binds) {
        SCOPED_TRACE(testing::Message() << c.nIndex << " <- " << c.nTarget);
        EXPECT_EQ(out.BindTarget(c.nIndex, c.nTarget), c.bChanged);
        EXPECT_EQ(core.BoundTarget(c.nIndex), c.nIndex > 1 ? GX::kNoResource : c.nTarget);
    }
    EXPECT_EQ(core.BoundTarget(1), 3) << "the other colour slot kept its target";
}

// A reset a back end made tells the listeners, counts, and then queues the scripts' event, once
// per reset: the back ends post nothing of their own.
TEST(gxDeviceCore, AResetTellsTheListenersThenTheScripts)
{
    TEST::TerminalEventShell shell;
    struct Listener : GX::DeviceResetAware {
        explicit Listener(TEST::TerminalEventShell& s) : m_Shell(s) {}
        void OnDeviceReset() override { m_Shell.m_Events.push_back("listener"); }
        TEST::TerminalEventShell& m_Shell;
    } listener(shell);
    GX::DeviceCore core;
    core.ResetLists().AddListener(&listener);
    shell.Install();
    core.NotifyReset();
    EXPECT_EQ(shell.m_Events, (std::vector<std::string>{"listener", "OnDeviceReset"}));
    EXPECT_EQ(core.ResetCount(), 1);
    core.NotifyReset();
    EXPECT_EQ(shell.m_Events.size(), 4u);
    EXPECT_EQ(core.ResetCount(), 2);
    TEST::TerminalEventShell::Uninstall();
    core.ResetLists().RemoveListener(&listener);
}

}  // namespace
