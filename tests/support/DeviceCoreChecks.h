// One check of what every render device keeps in its shared core (draw statistics per frame, reset lists, the failure flag, render-target names and marks, the bound targets, viewport and depth range, the neutral answers of the operations only Direct3D 9 gives an effect), run against each device the tests can create.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crGeomTypes.h"

namespace TEST {

namespace DeviceCoreDetail {

struct NotedListener : GX::DeviceResetAware {
    NotedListener(std::vector<std::string>& notes, const char* szName) : m_Notes(notes), m_szName(szName) {}
    void OnDeviceReset() override { m_Notes.push_back(m_szName); }
    std::vector<std::string>& m_Notes;
    const char* m_szName;
};

inline std::vector<std::string>* g_pCallbackNotes = nullptr;
inline void NotedCallback() { g_pCallbackNotes->push_back("callback"); }

}  // namespace DeviceCoreDetail

// Runs the core's behaviour through an initialised device whose draws may be issued (nothing
// needs to reach the screen). A back end that keeps any of it on its own, or not at all, fails
// here. nColorFormat: a colour render-target format the device can make.
inline void CheckDeviceCore(GX::RenderDevice& device, int32_t nColorFormat)
{
    using namespace DeviceCoreDetail;
    const bool bCountsVertices = device.GetDeviceType() != GX::kDeviceD3D9;

    // Statistics: indexed draws of one frame, counted per frame, since a mark and on average
    // (a report first empties the totals).
    char szReport[256];
    device.Report(1.0f, 0, 1, szReport, sizeof(szReport));
    const int32_t hIndices = device.CreateIndexBuffer(600, 0);
    ASSERT_NE(hIndices, -1);
    device.SetIndexBuffer(hIndices, GX::kIndex16);
    struct DrawCase {
        int32_t nPrimitive, nCount, nInstances, nTriangles;
    };
    const DrawCase draws[] = {
        {GX::kPrimTriangleList, 300, 1, 100},
        {GX::kPrimTriangleStrip, 10, 3, 8},
        {GX::kPrimLineList, 20, 1, 0},
    };
    device.Present();  // starts a frame with nothing counted
    device.MarkStats();
    int32_t nTriangles = 0, nIndices = 0;
    for (const DrawCase& c : draws) {
        device.DrawIndexed(c.nPrimitive, c.nCount, 0, 0, c.nInstances);
        nTriangles += c.nTriangles;
        nIndices += c.nCount;
        int32_t nSinceDraws = -1, nSinceVertices = -1, nSinceTriangles = -1;
        device.GetStatsSinceMark(&nSinceDraws, &nSinceVertices, &nSinceTriangles);
        EXPECT_EQ(nSinceTriangles, nTriangles) << "primitive " << c.nPrimitive;
        EXPECT_EQ(nSinceVertices, bCountsVertices ? nIndices : 0);
    }
    int32_t nSinceDraws = 0;
    device.GetStatsSinceMark(&nSinceDraws, nullptr, nullptr);
    EXPECT_EQ(nSinceDraws, 3);
    device.AccumulateFrameStats();
    device.Present();
    EXPECT_EQ(device.GetLastFrameDraws(), 3);
    EXPECT_EQ(device.GetLastFrameTriangles(), 108);
    EXPECT_EQ(device.GetLastFrameVertices(), bCountsVertices ? 330 : 0);
    EXPECT_GE(device.GetLastFrameTime(), 0);
    device.AccumulateFrameStats();  // an empty second frame halves the averages
    device.Present();
    EXPECT_EQ(device.GetLastFrameDraws(), 0);
    int32_t nAverageDraws = -1, nKiloTriangles = -1, nThird = -1;
    device.GetAverageFrameStats(&nAverageDraws, &nKiloTriangles, &nThird);
    EXPECT_EQ(nAverageDraws, 1);
    EXPECT_EQ(nKiloTriangles, 0);
    EXPECT_EQ(nThird, 0);
    device.ReleaseResource(hIndices);

    // Reset lists: every entry once, callbacks then listeners, each list from its last entry;
    // a removed entry is not called.
    std::vector<std::string> notes;
    g_pCallbackNotes = &notes;
    NotedListener first(notes, "first"), second(notes, "second"), removed(notes, "removed");
    device.AddResetListener(&first);
    device.AddResetListener(&removed);
    device.AddResetListener(&second);
    device.AddResetCallback(&NotedCallback);
    device.RemoveResetListener(&removed);
    device.Core().ResetLists().Notify();
    EXPECT_EQ(notes, (std::vector<std::string>{"callback", "second", "first"}))
        << "removing moved the last listener into the hole";
    device.RemoveResetListener(&first);
    device.RemoveResetListener(&second);
    device.RemoveResetCallback(&NotedCallback);
    EXPECT_TRUE(device.Core().ResetLists().Listeners().empty());
    EXPECT_TRUE(device.Core().ResetLists().Callbacks().empty());
    g_pCallbackNotes = nullptr;

    // The resource-failure flag.
    device.ClearResourceFailureStatus();
    EXPECT_FALSE(device.ResourceFailed());
    device.SetResourceFailed();
    EXPECT_TRUE(device.ResourceFailed());
    device.ClearResourceFailureStatus();
    EXPECT_FALSE(device.ResourceFailed());

    // Failed rendering, depth bounds and device loss answer neutrally except on Direct3D 9,
    // whose own test checks them: nothing fails, nothing is lost, nothing resets.
    if (device.GetDeviceType() != GX::kDeviceD3D9) {
        const int32_t nResets = device.GetResetCount();
        device.MarkDeviceLost();
        device.SetMultisample(true);
        device.SetMultisample(false);
        EXPECT_FALSE(device.IsRenderFailed());
        device.ClearRenderFailed();
        EXPECT_FALSE(device.SupportsDepthBounds());
        EXPECT_EQ(device.HandleDeviceLost(), 0);
        EXPECT_EQ(device.GetResetCount(), nResets);
    }

    // Render-target names and marks.
    EXPECT_EQ(device.FindRenderTarget("Display"), device.GetBackBuffer());
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("CoreCheck");
    desc.m_nWidth = desc.m_nHeight = 16;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = nColorFormat;
    const int32_t hTarget = device.CreateRenderTarget(&desc);
    ASSERT_NE(hTarget, -1);
    EXPECT_EQ(device.FindRenderTarget("corecheck"), hTarget);
    EXPECT_FALSE(device.IsRenderTargetFilled(hTarget)) << "a new target is not filled";
    device.MarkRenderTargetFilled(hTarget);
    EXPECT_TRUE(device.IsRenderTargetFilled(hTarget));
    device.ResolveRenderTarget(hTarget, nullptr);
    EXPECT_TRUE(device.IsRenderTargetResolved(hTarget));
    device.SetRenderTarget(0, hTarget);
    EXPECT_FALSE(device.IsRenderTargetResolved(hTarget)) << "binding clears the resolved mark";
    device.ResolveRenderTarget(hTarget, nullptr);
    device.MarkRenderTargetUnresolved(hTarget);
    EXPECT_FALSE(device.IsRenderTargetResolved(hTarget));

    // The bound targets, the viewport and the depth range answer what was applied last; binding
    // colour target 0 made the viewport its whole; slots past the two colour targets answer -1.
    EXPECT_EQ(device.GetRenderTarget(0), hTarget);
    EXPECT_EQ(device.GetRenderTarget(2), -1);
    const TAV::Box part(TAV::Point(2, 3), TAV::Point(10, 12));
    for (const TAV::Box* pSet : {static_cast<const TAV::Box*>(nullptr), &part}) {
        if (pSet)
            device.SetViewport(pSet);
        const TAV::Box expected = pSet ? part : TAV::Box(TAV::Point(0, 0), TAV::Point(16, 16));
        TAV::Box viewport;
        device.GetViewport(&viewport);
        EXPECT_EQ(viewport.min.x, expected.min.x);
        EXPECT_EQ(viewport.min.y, expected.min.y);
        EXPECT_EQ(viewport.max.x, expected.max.x);
        EXPECT_EQ(viewport.max.y, expected.max.y);
    }
    device.SetDepthRange(0.25f, 0.75f);
    float fMinimum = 0.0f, fMaximum = 0.0f;
    device.GetDepthRange(&fMinimum, &fMaximum);
    EXPECT_EQ(fMinimum, 0.25f);
    EXPECT_EQ(fMaximum, 0.75f);
    device.SetDepthRange(0.0f, 1.0f);
    device.SetRenderTarget(0, device.GetBackBuffer());
    EXPECT_EQ(device.GetRenderTarget(0), device.GetBackBuffer());
    device.SetRenderTargetName(hTarget, "Renamed");
    EXPECT_EQ(device.FindRenderTarget("RENAMED"), hTarget);
    EXPECT_EQ(device.FindRenderTarget("CoreCheck"), -1);
    GX::RenderTargetDesc out;
    device.GetRenderTargetDesc(hTarget, &out);
    EXPECT_STREQ(out.m_Name.c_str(), "Renamed");
    device.ReleaseResource(hTarget);
    EXPECT_EQ(device.FindRenderTarget("Renamed"), -1);
    EXPECT_FALSE(device.IsRenderTargetFilled(hTarget));
    EXPECT_FALSE(device.IsRenderTargetResolved(hTarget));
}

}  // namespace TEST
