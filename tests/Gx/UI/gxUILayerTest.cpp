// Tests of the interface layer's frame: the renderer layers, the recording protocol, the second-texture request, invalidation and the replay.
#include "Gx/UI/gxUILayer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/UI/gxDebugText.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "support/DrawPassesScope.h"
#include "support/TextureFixture.h"
#include "Gx/UI/gxUILFixture.h"

namespace {

using TEST::UILFixture;

// Gives the tests a suite name of their own. A frame has already been recorded when a test body
// starts, so nothing is pending until the test invalidates.
class gxUILayer : public UILFixture {};

TEST_F(gxUILayer, AFrameWithoutRenderersHoldsTheDisableMaskItemOnly)
{
    // This item opens the frame before anything is drawn, which is why the tests below find their
    // first own item at index 1. Its batch is replayed without a draw call.
    ASSERT_EQ(GX::UILItems().size(), 1u);
    EXPECT_EQ(GX::UILItems()[0].type, GX::kUILDisableMask);
    GX::UILRenderFrame();
    EXPECT_EQ(BatchKinds(), (std::vector<int32_t>{GX::kUILDisableMask}));
    EXPECT_TRUE(m_Device.CallsTo("Draw").empty());
}

TEST_F(gxUILayer, RenderersRecordLayerByLayerInRegistrationOrder)
{
    std::vector<std::string> order;
    EXPECT_EQ(GX::UILLayerCount(), 10);
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] { order.push_back("12"); }), 12);
    // Registering on a layer beyond the current count makes the list grow, here from 10 to 14. The
    // later registrations fall within it and leave the count alone.
    EXPECT_EQ(GX::UILLayerCount(), 14);
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] { order.push_back("3a"); }), 3);
    // No layer is named here. The renderer still runs before those on layer 3, although one of
    // them was registered earlier, because the layer decides first and the order of registration
    // only within a layer.
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] { order.push_back("default"); }));
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] { order.push_back("3b"); }), 3);
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] { order.push_back("8"); }), 8);
    EXPECT_EQ(GX::UILLayerCount(), 14);
    // The renderers were added after the fixture's frame, so a new record has to be requested
    // before they are called.
    GX::UILInvalidate();
    GX::UILRecordFrame();
    EXPECT_EQ(order, (std::vector<std::string>{"default", "3a", "3b", "8", "12"}));
}

TEST_F(gxUILayer, OnlyAPendingRecordRecords)
{
    int nRecords = 0;
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] {
        ++nRecords;
        GX::UILDrawSolidRect(TAV::Box(TAV::Point(0, 0), TAV::Point(4, 4)), 0xFFFFFFFF, 0);
    }));
    GX::UILRecordFrame();
    EXPECT_EQ(nRecords, 0);
    // Two requests before a record count as one. The first UILRecordFrame() serves them both and
    // the second finds nothing pending, so the counter stops at 1.
    GX::UILInvalidate();
    GX::UILInvalidate();
    GX::UILRecordFrame();
    GX::UILRecordFrame();
    EXPECT_EQ(nRecords, 1);
    // Disabled invalidation keeps the last list, pending or not.
    GX::UILEnableInvalidation(false);
    GX::UILInvalidate();
    GX::UILRecordFrame();
    EXPECT_EQ(nRecords, 1);
    // The list still holds the mask item and the one rectangle from the last record.
    EXPECT_EQ(GX::UILItems().size(), 2u);
    // No new UILInvalidate() follows: the request made while invalidation was off is not lost, and
    // the next call records.
    GX::UILEnableInvalidation(true);
    GX::UILRecordFrame();
    EXPECT_EQ(nRecords, 2);
}

TEST_F(gxUILayer, ItemsTakeTheDrawingStateOfTheirCall)
{
    RecordWith([] {
        GX::UILSetBlendMode(2);
        GX::UILSetClipRect(TAV::Box(TAV::Point(1, 2), TAV::Point(30, 40)));
        GX::UILDrawSolidTriangle(TAV::Point(1, 1), TAV::Point(5, 1), TAV::Point(1, 5), 0x80FF0000, 7);
        // A change of state touches only the items recorded after it: the triangle above keeps
        // blend mode 2 while the lines below get 1.
        GX::UILSetBlendMode(1);
        GX::UILDrawLine(-1, TAV::Point(0, 0), TAV::Point(9, 9), 0xFF00FF00, 0);
        GX::UILDrawLine(3, TAV::Point(0, 0), TAV::Point(9, 9), 0xFF00FF00, 0);
        GX::UILBeginMask();
    });
    const std::vector<GX::UILDrawItem>& items = GX::UILItems();
    // The mask that opens the frame, the triangle, two lines and the begin of a mask.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].type, GX::kUILSolidTriangle);
    EXPECT_EQ(items[1].blendMode, 2);
    EXPECT_EQ(items[1].color, 0x80FF0000u);
    EXPECT_EQ(items[1].desaturation, 7);
    // The clip rectangle travels with the item as its fifth and sixth points, so the replay does
    // not depend on the clip set last.
    EXPECT_EQ(items[1].P[4], TAV::Point(1, 2));
    EXPECT_EQ(items[1].P[5], TAV::Point(30, 40));
    EXPECT_EQ(items[2].flags, 0);
    EXPECT_EQ(items[2].blendMode, 1);
    // A line of width -1 carries no flag, while width 3 sets the antialiasing flag and is kept in
    // the z of the first point.
    EXPECT_EQ(items[3].flags, GX::kUILFlagAntialiased);
    EXPECT_EQ(items[3].P[0].z, 3);
    EXPECT_EQ(items[4].type, GX::kUILBeginMask);
}

TEST_F(gxUILayer, AClipRectUnderARotationIsIgnored)
{
    RecordWith([] {
        GX::UILInterpolation rotate;
        rotate.type = GX::kIntRotate;
        rotate.current[2] = 60 * 256;
        const int32_t nOld = GX::UILPushInterpolation(rotate);
        // Set while the rotation is the current interpolation, so it has no effect, not even on
        // the rectangle drawn after the rotation has been taken off.
        GX::UILSetClipRect(TAV::Box(TAV::Point(5, 5), TAV::Point(6, 6)));
        GX::UILResetInterpolationTop(nOld);
        GX::UILDrawSolidRect(TAV::Box(TAV::Point(0, 0), TAV::Point(4, 4)), 0xFFFFFFFF, 0);
    });
    // The sixth point is the far corner of the clip, which must still be that of the whole screen
    // and not (6, 6).
    EXPECT_EQ(GX::UILItems().back().P[5], TAV::Point(1024, 768));
}

// A push returns the top before it, and 0 means none. Entry 1 hangs under 0 and entry 2 under 1.
// After the return to 1 the next push makes entry 3, also under 1. Asking for 2 then searches from
// 3 over 1 to 0 without meeting it, so the top ends at 0.
TEST_F(gxUILayer, TheInterpolationTopReturnsAlongItsAncestors)
{
    RecordWith([] {
        GX::UILInterpolation alpha;
        alpha.type = GX::kIntAlpha;
        EXPECT_EQ(GX::UILPushInterpolation(alpha), 0);
        EXPECT_EQ(GX::UILPushInterpolation(alpha), 1);
        EXPECT_EQ(GX::UILGetInterpolationTop(), 2);
        GX::UILResetInterpolationTop(1);
        EXPECT_EQ(GX::UILGetInterpolationTop(), 1);
        EXPECT_EQ(GX::UILPushInterpolation(alpha), 1);  // index 3, a sibling of 2
        GX::UILResetInterpolationTop(2);                // not an ancestor of 3
        EXPECT_EQ(GX::UILGetInterpolationTop(), 0);
    });
}

TEST_F(gxUILayer, AReplayWithoutRebuildUploadsNothingAndDrawsTheSame)
{
    RecordWith([] {
        GX::UILDrawSolidRect(TAV::Box(TAV::Point(0, 0), TAV::Point(10, 10)), 0xFFFFFFFF, 0);
        GX::UILDrawLine(-1, TAV::Point(0, 0), TAV::Point(9, 9), 0xFF00FF00, 0);
    });
    GX::UILRenderFrame();
    // One upload holds the vertices of both items, while the rectangle and the line are drawn by a
    // call each.
    EXPECT_EQ(m_Device.CallsTo("UpdateBuffer").size(), 1u);
    const std::vector<std::string> draws = m_Device.CallsTo("Draw");
    EXPECT_EQ(draws.size(), 2u);
    // Forgets the first replay, so that the checks below see the calls of the second one alone.
    m_Device.ClearCalls();
    GX::UILRenderFrame();
    EXPECT_TRUE(m_Device.CallsTo("UpdateBuffer").empty());
    // Whole call strings are compared, so the arguments must match as well as the number of draws.
    EXPECT_EQ(m_Device.CallsTo("Draw"), draws);
}

TEST_F(gxUILayer, ReplayBindsTheMainDepthOnlyAroundTheBatches)
{
    RecordWith([] { GX::UILDisableMask(); });
    GX::UILRenderFrame();
    // Without a render engine there is no main depth buffer: none is bound, and none is left.
    std::vector<std::string> binds;
    // The recorded calls are picked by their start: a first argument of -1 marks the depth
    // binding, and colour targets are passed over. The two that remain are the one before the
    // batches and the one after them.
    for (const std::string& s : m_Device.CallsTo("SetRenderTarget"))
        if (s.rfind("SetRenderTarget(-1,", 0) == 0)
            binds.push_back(s);
    EXPECT_EQ(binds, (std::vector<std::string>{"SetRenderTarget(-1, -1)", "SetRenderTarget(-1, -1)"}));
}

TEST_F(gxUILayer, TheReleaseQueueEmptiesAtTheNextReplay)
{
    const int32_t h = m_Device.CreateTexture(4, 4, 1, 3, 0);
    GX::UILQueueTextureRelease(h);
    // Drops the creation of the texture from the log. Only what the replay itself releases is
    // compared.
    m_Device.ClearCalls();
    GX::UILRenderFrame();
    EXPECT_EQ(m_Device.CallsTo("ReleaseResource"), (std::vector<std::string>{"ReleaseResource(" + std::to_string(h) + ")"}));
    m_Device.ClearCalls();
    // A handle left in the queue would be released a second time here.
    GX::UILRenderFrame();
    EXPECT_TRUE(m_Device.CallsTo("ReleaseResource").empty());
}

// A minimap whose changed area is always the same box; it notes what the layer asks of it.
class RecordingMinimap final : public GX::IMinimapRenderer {
public:
    // Always reports a change, so the number of calls shows exactly when the layer asks. The layer
    // is expected to hand the box on to CollectObjects().
    bool TakeDirtyBox(TAV::Box& box) override
    {
        ++m_nTakes;
        box = TAV::Box(TAV::Point(1, 2), TAV::Point(3, 4));
        return true;
    }
    void CollectObjects(const TAV::Box& box) override { ++m_nCollects, m_Collected = box; }
    // Keeps the last view only, and the unnamed float is not noted.
    void SetView(const TAV::Box& dest, const TAV::Box& clip, int32_t nMask, float) override
    {
        m_Dest = dest, m_Clip = clip, m_nMask = nMask;
    }
    void Draw() override { ++m_nDraws; }

    TAV::Box m_Collected, m_Dest, m_Clip;
    int32_t m_nMask = 0, m_nDraws = 0, m_nTakes = 0, m_nCollects = 0;
};

TEST_F(gxUILayer, TheMinimapSeesTheDirtyBoxAndTheView)
{
    // The services are shared between tests and are about to point to a local object. They are put
    // back when the test ends, so that pointer does not stay behind.
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    RecordingMinimap minimap;
    GX::GetRendererServices().SetMinimap(&minimap);
    RecordWith([] { GX::UILDrawMinimap(TAV::Box(TAV::Point(10, 20), TAV::Point(110, 120)), 0.5f); });
    GX::UILRenderFrame();
    EXPECT_EQ(minimap.m_Collected, TAV::Box(TAV::Point(1, 2), TAV::Point(3, 4)));
    EXPECT_EQ(minimap.m_Dest, TAV::Box(TAV::Point(10, 20), TAV::Point(110, 120)));
    // No clip was set in this frame, so the minimap gets the whole screen as its clip. Likewise
    // the mask argument is -1, as no mask was begun.
    EXPECT_EQ(minimap.m_Clip, TAV::Box(TAV::Point(0, 0), TAV::Point(1024, 768)));
    EXPECT_EQ(minimap.m_nMask, -1);
    EXPECT_EQ(minimap.m_nDraws, 1);
}

// While invalidation is off no frame is recorded, and the minimap's changed area stays where it
// is: taken then, it would be dropped and those objects never drawn.
TEST_F(gxUILayer, MinimapChangesWaitWhileInvalidationIsOff)
{
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    RecordingMinimap minimap;
    GX::GetRendererServices().SetMinimap(&minimap);
    GX::UILEnableInvalidation(false);
    GX::UILRecordFrame();
    EXPECT_EQ(minimap.m_nTakes, 0);
    GX::UILEnableInvalidation(true);
    // The same call as above, now with invalidation on: the box is taken once and its objects are
    // collected in that same frame.
    GX::UILRecordFrame();
    EXPECT_EQ(minimap.m_nTakes, 1);
    EXPECT_EQ(minimap.m_nCollects, 1);
}

TEST_F(gxUILayer, InstallingPutsTheLayerIntoTheEngineAndThePlayer)
{
    const GX::RendererServices saved = GX::GetRendererServices();
    const TEST::DrawPassesScope passes;
    GX::IVideoDrawer& savedVideo = GX::GetVideoDrawer();
    GX::InstallInterfaceLayer();
    // Addresses are compared, so the engine must hold this very renderer and not just one of the
    // same type.
    EXPECT_EQ(&GX::GetRendererServices().InterfaceLayer(), &GX::GetInterfaceLayerRenderer());
    EXPECT_TRUE(passes.Has(GX::DrawStep::Interface, "interface"));
    EXPECT_TRUE(passes.Has(GX::DrawStep::Text, "debug text"));
    EXPECT_TRUE(GX::HasUIRectLoader());
    // Cleared as soon as it has been checked, because restoring the services at the end does not
    // reach this hook.
    GX::SetUIRectLoader(nullptr);
    EXPECT_TRUE(GX::HasUIImageReloader());
    GX::SetUIImageReloader(nullptr);
    EXPECT_TRUE(GX::HasVideoDrawer());
    GX::GetRendererServices() = saved;
    GX::SetVideoDrawer(&savedVideo);
}

TEST(gxUILayerEngine, TheEngineRunsTheLayerWithItsDevice)
{
    const GX::RendererServices saved = GX::GetRendererServices();
    const TEST::DrawPassesScope passes;
    GX::IVideoDrawer& savedVideo = GX::GetVideoDrawer();
    GX::InstallInterfaceLayer();
    // Declared outside the inner block so that it outlives the engine, which uses it until its
    // shutdown.
    TEST::RecordingRenderDevice device;
    {
        GX::Engine engine;
        ASSERT_TRUE(engine.AttachDevice(&device));
        // The device is a local object, so the engine must not delete it.
        engine.m_bOwnsDevice = false;
        const std::vector<std::string> made = device.CallsTo("CreateTexture");
        // The two large textures are the layer's pages and the 256 by 1 texture its palette. They
        // appear without a call to UILInit() here, so attaching the device must have started the
        // layer.
        EXPECT_EQ(std::count(made.begin(), made.end(), "CreateTexture(2048, 1024, 1, 3, 0)"), 2);
        EXPECT_EQ(std::count(made.begin(), made.end(), "CreateTexture(256, 1, 1, 3, 0)"), 1);
        EXPECT_TRUE(passes.Has(GX::DrawStep::Interface, "interface"));
        // From here on the log holds only what the shutdown does.
        device.ClearCalls();
        engine.Shutdown();
        // Both pages, the palette and the declaration; no vertices were ever drawn.
        int nReleased = 0;
        // Each comparison adds 0 or 1. Releases of -1 concern resources that were never made and
        // are not counted.
        for (const std::string& s : device.CallsTo("ReleaseResource"))
            nReleased += s != "ReleaseResource(-1)";
        // A lower bound, since the engine may release resources of its own besides the layer's
        // four.
        EXPECT_GE(nReleased, 4);
    }
    GX::GetRendererServices() = saved;
    GX::SetVideoDrawer(&savedVideo);
    // The device goes out of scope with this test, and the global pointer must not keep its
    // address.
    GX::g_pRenderDevice = nullptr;
}

// Second textures need registered textures: a texture manager over a folder of files.
class gxUILayerTextures : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        // A fatal failure in the base set-up leaves only that function, so it has to be asked for
        // here before the rest runs.
        if (HasFatalFailure())
            return;
        // The files are written before Start(), so they are already in the folder when the texture
        // manager begins.
        AddDds("Textures/UI/a.dds", 64, 32, 1, TEST::kDdsDXT1);
        AddDds("Textures/UI/b.dds", 16, 16, 1, TEST::kDdsDXT1);
        Start(false);
        m_device.Init();
        GX::UILInit();
        GX::UILInvalidate();
        // Uses up the first pending record, as in the other fixture, so the tests request their
        // own.
        GX::UILRecordFrame();
    }
    void TearDown() override
    {
        GX::UILShutdown();
        // A null name drops any request a test has left over, and the next test starts without
        // one.
        GX::UILSetSecondTexture(nullptr, TAV::Box(), true, true, 0.0f, nullptr);
        TEST::TextureFixture::TearDown();
    }
};

TEST_F(gxUILayerTextures, ASecondTextureAppliesToOneCallButSurvivesATexture)
{
    const TAV::Box dest(TAV::Point(0, 0), TAV::Point(32, 16));
    // The first request is spent by the image call, so the rectangle after it has none. The second
    // passes through the texture call and is spent by the next rectangle, and the last rectangle
    // has none again. Each use gets its own index, hence 0, -1, 1, 2, -1 in items 1 to 5.
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] {
        GX::UILSetSecondTexture("Textures/UI/b.dds", TAV::Box(), false, true, 0.0f, nullptr);
        GX::UILDrawImage(dest, "Textures/UI/a.dds", TAV::Box(), 0xFFFFFFFF, 0, 0.0f, nullptr, false);
        GX::UILDrawSolidRect(dest, 0xFFFFFFFF, 0);
        GX::UILSetSecondTexture("Textures/UI/b.dds", TAV::Box(), false, true, 0.0f, nullptr);
        GX::UILDrawTexture(nullptr, Manager().GetTexture("Textures/UI/a.dds", GX::kResidencyAsync), 0xFFFFFFFF, 0,
                           0.0f, dest);
        GX::UILDrawSolidRect(dest, 0xFFFFFFFF, 0);
        GX::UILDrawSolidRect(dest, 0xFFFFFFFF, 0);
    }));
    GX::UILInvalidate();
    GX::UILRecordFrame();
    const std::vector<GX::UILDrawItem>& items = GX::UILItems();
    ASSERT_EQ(items.size(), 6u);
    // A whole registered image is a texture item.
    EXPECT_EQ(items[1].type, GX::kUILTexture);
    // The source box was left empty, so the item covers all of the image, whose size of 64 by 32
    // comes from the file.
    EXPECT_EQ(items[1].P[3], TAV::Point(64, 32));
    EXPECT_EQ(items[1].secondTexture, 0);
    EXPECT_EQ(items[2].secondTexture, -1);
    EXPECT_EQ(items[3].secondTexture, 1);
    EXPECT_EQ(items[4].secondTexture, 2);  // the texture call left the request in place
    EXPECT_EQ(items[5].secondTexture, -1);
}

TEST_F(gxUILayerTextures, ATextureWhoseSizeIsUnknownRecordsNothing)
{
    // The set-up adds no such file, so there is no size to work with and the call must leave just
    // the mask item in the list.
    GX::UILRegisterRenderer(new TEST::FnUILRenderer([&] {
        GX::UILDrawImage(TAV::Box(TAV::Point(0, 0), TAV::Point(8, 8)), "Textures/UI/missing.dds", TAV::Box(),
                         0xFFFFFFFF, 0, 0.0f, nullptr, false);
    }));
    GX::UILInvalidate();
    GX::UILRecordFrame();
    EXPECT_EQ(GX::UILItems().size(), 1u);
}

}  // namespace
