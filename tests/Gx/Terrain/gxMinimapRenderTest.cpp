// Tests of the minimap on a recording device: the objects the game thread collects, the objects layer's scissored redraw with its blend state, and the whole layer redrawn after a device reset.
#include "Gx/Terrain/gxMinimapRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Render/gxEngine.h"
#include "Gx/Terrain/gxMinimapObjects.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "support/DrawPassesScope.h"
#include "support/FakeShaderProgram.h"
#include "support/ImmDrawRecording.h"
#include "support/ObjectScriptFixture.h"
#include "support/RecordingRenderDevice.h"
#include "support/TerrainDouble.h"

namespace {

// A map of 48000 x 24000 units (not square, so that x and y scale differently).
constexpr int32_t kMinimapMapW = 48000, kMinimapMapH = 24000;

class gxMinimapRender : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        TEST::ObjectScriptFixture::SetUp();
        // The process's list is left as it was found (its start size is tested elsewhere).
        m_SavedList.swap(GX::g_MinimapObjects);
        m_realm.m_pTerrain = &m_terrain;
        m_Recorder.Start();
        m_pEngine = std::make_unique<GX::Engine>();
        // The engine draws the fixture's realm.
        m_pEngine->m_pRealmMap = m_realm.m_pMap;
        GX::SetMinimapLock(&m_Lock);
        GX::CreateMinimap();
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        GX::ReleaseMinimap();
        GX::SetMinimapLock(nullptr);
        m_Recorder.Stop();
        m_pEngine.reset();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        m_SavedList.swap(GX::g_MinimapObjects);
        TEST::ObjectScriptFixture::TearDown();
    }

    // A class shown on the minimap with the script members given as Lua ("minimap_size = 400").
    ORB::ClassRecord* MinimapClass(const char* szName, int32_t nPriority, const std::string& sMembers)
    {
        ORB::ClassRecord* pClass = Class(szName, 0, ORB::efVisible | ORB::efVisibleOnMinimap);
        pClass->m_nMinimapPriority = nPriority;
        Run((std::string("local c = ") + szName + " " + sMembers).c_str());
        return pClass;
    }

    // The index of the first recorded call equal to sCall, or -1.
    int32_t IndexOf(const std::string& sCall) const
    {
        const std::vector<std::string>& calls = m_Device.Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == sCall)
                return int32_t(i);
        return -1;
    }

    TEST::TerrainDouble m_terrain{kMinimapMapW, kMinimapMapH, [](const TAV::Point&) { return 0; }};
    TEST::ImmDrawRecorder m_Recorder{[](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"BuildObjsScale", 1}, {"scale_rot", 1}, {"trans", 1}, {"Objects", 1}});
    }};
    TEST::RecordingRenderDevice& m_Device = m_Recorder.Device();
    std::unique_ptr<GX::Engine> m_pEngine;
    std::recursive_mutex m_Lock;
    std::vector<GX::MinimapObject> m_SavedList;
};

// The objects around a changed area become records, highest priority first; an object without a
// size, without any colour, hidden or fully transparent gets none, and one farther than 10000 units
// from the area is not looked at.
TEST_F(gxMinimapRender, CollectsTheShownObjectsAroundTheChangedAreaHighestPriorityFirst)
{
    ORB::ClassRecord* pLow = MinimapClass("Low", 1, "c.minimap_size = 400 c.minimap_color = -16776961");  // 0xFF0000FF
    ORB::ClassRecord* pHigh = MinimapClass("High", 5, "c.minimap_size = 801 c.minimap_color = -65536");   // 0xFFFF0000
    ORB::ClassRecord* pNoSize = MinimapClass("NoSize", 9, "c.minimap_color = -1");
    ORB::ClassRecord* pNoColor = MinimapClass("NoColor", 9, "c.minimap_size = 400");
    Obj("low", pLow, TAV::Point(10000, 10000));
    Obj("high", pHigh, TAV::Point(19000, 10000));
    Obj("far", pHigh, TAV::Point(40000, 10000));
    Obj("nosize", pNoSize, TAV::Point(10000, 11000));
    Obj("nocolor", pNoColor, TAV::Point(10000, 12000));
    Obj("hidden", pHigh, TAV::Point(11000, 10000))->m_enumFlags &= ~ORB::efVisible;
    Obj("clear", pHigh, TAV::Point(12000, 10000))->SetOpacity(0, 0, 0, false);
    GX::CollectMinimapObjects(TAV::Box(TAV::Point(9000, 9000), TAV::Point(9001, 9001)));
    // The pending area: the changed one widened by 10000 and clipped to the map.
    EXPECT_EQ(GX::GetMinimapPendingBox(), TAV::Box(TAV::Point(0, 0), TAV::Point(19001, 19001)));
    ASSERT_EQ(GX::g_MinimapObjects.size(), 2u);
    EXPECT_EQ(GX::g_MinimapObjects[0].m_nPriority, 5);
    EXPECT_EQ(GX::g_MinimapObjects[0].m_Pos.x, 19000);
    EXPECT_EQ(GX::g_MinimapObjects[0].m_nHalfSize, 400);
    EXPECT_EQ(GX::g_MinimapObjects[0].m_uColor, 0xFFFF0000u);
    EXPECT_EQ(GX::g_MinimapObjects[1].m_nPriority, 1);
    EXPECT_EQ(GX::g_MinimapObjects[1].m_uColor, 0xFF0000FFu);
}

// The redraw clears and draws only the pixels of the pending area: its minimum rounded down and its
// maximum up, x and y each by their own map side.
TEST_F(gxMinimapRender, RedrawIsScissoredToThePendingAreaInTargetPixels)
{
    struct Case {
        TAV::Box changed;
        const char* szScissor;
    } cases[] = {
        // Pending (5000, 5000)-(25001, 24000): 5000 x 256 / 48000 = 26.7 and 25001 x 256 / 48000 = 133.3
        // in x, 5000 x 256 / 24000 = 53.3 in y.
        {TAV::Box(TAV::Point(15000, 15000), TAV::Point(15001, 15001)), "SetScissor(1, {26, 53, 134, 256})"},
        // Pending (20000, 0)-(40001, 12001): 106.7 and 213.3 in x, 128.01 in y.
        {TAV::Box(TAV::Point(30000, 2000), TAV::Point(30001, 2001)), "SetScissor(1, {106, 0, 214, 129})"},
        // Clipped to the map: the whole target.
        {TAV::Box(TAV::Point(0, 0), TAV::Point(kMinimapMapW, kMinimapMapH)), "SetScissor(1, {0, 0, 256, 256})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szScissor);
        m_Device.ClearCalls();
        const TAV::Box changed = c.changed;
        GX::CollectMinimapObjects(changed);
        GX::BuildMinimapObjects();
        const int32_t nScissor = IndexOf(c.szScissor);
        ASSERT_GE(nScissor, 0) << ::testing::PrintToString(m_Device.Calls());
        EXPECT_GT(IndexOf("ClearColor(-1, 0x00000000)"), nScissor);
        EXPECT_TRUE(GX::GetMinimapPendingBox().IsEmpty()) << "the pending area is redrawn once";
    }
}

// At a map change the engine lets go of its world before the game thread deletes the realm, and
// frames go on being drawn: without a world the layer is left alone, the realm unread, and the
// pending area is drawn once the engine draws a world again.
TEST_F(gxMinimapRender, WithoutTheEnginesWorldTheLayerWaitsForTheNext)
{
    GX::CollectMinimapObjects(TAV::Box(TAV::Point(15000, 15000), TAV::Point(15001, 15001)));
    m_pEngine->m_pRealmMap = nullptr;
    m_Device.ClearCalls();
    GX::BuildMinimapObjects();
    EXPECT_TRUE(m_Device.Calls().empty()) << ::testing::PrintToString(m_Device.Calls());
    EXPECT_FALSE(GX::GetMinimapPendingBox().IsEmpty());
    m_pEngine->m_pRealmMap = m_realm.m_pMap;
    GX::BuildMinimapObjects();
    EXPECT_GE(IndexOf("SetScissor(1, {26, 53, 134, 256})"), 0) << ::testing::PrintToString(m_Device.Calls());
    EXPECT_TRUE(GX::GetMinimapPendingBox().IsEmpty());
}

// Squares drawn earlier stay in front: under the objects layer's blend state (colour by the inverse
// destination alpha, alpha by maximum) the overlap keeps the higher priority's colour.
TEST_F(gxMinimapRender, HigherPrioritySquaresStayInFront)
{
    ORB::ClassRecord* pLow = MinimapClass("Low", 1, "c.minimap_size = 2000 c.minimap_color = -16776961");  // blue
    ORB::ClassRecord* pHigh = MinimapClass("High", 5, "c.minimap_size = 2000 c.minimap_color = -65536");   // red
    // The low one is made first: the order of the map does not decide.
    Obj("low", pLow, TAV::Point(10500, 10000));
    Obj("high", pHigh, TAV::Point(10000, 10000));
    GX::CollectMinimapObjects(TAV::Box(TAV::Point(10000, 10000), TAV::Point(10001, 10001)));
    GX::BuildMinimapObjects();
    const int32_t nColor = IndexOf("SetBlendState(-1, 9, 8, -1, 1)");
    const int32_t nAlpha = IndexOf("SetBlendState(-1, 1, 1, 4, 2)");
    const int32_t nOn = IndexOf("SetBlendState(1, -1, -1, -1, 0)");
    ASSERT_TRUE(nColor >= 0 && nAlpha >= 0 && nOn > nColor && nOn > nAlpha) << ::testing::PrintToString(m_Device.Calls());
    EXPECT_EQ(IndexOf("SetRenderTarget(0, " + std::to_string(GX::GetMinimapObjectsTarget()) + ")") >= 0, true);
    // Blend the drawn squares as the device would at a point both cover (from a cleared pixel).
    // The squares' 24-byte vertices: position, colour, texture coordinate.
    const std::vector<TEST::RecordedBatch> batches = m_Recorder.Batches(24);
    ASSERT_EQ(batches.size(), 1u);
    const TEST::RecordedBatch& b = batches[0];
    ASSERT_EQ(b.points.size(), 12u);
    const float px = 10700.0f, py = 10200.0f;
    float dst[4] = {0, 0, 0, 0};  // r, g, b, a
    for (size_t q = 0; q < b.points.size(); q += 6) {
        float x0 = b.points[q].x, x1 = x0, y0 = b.points[q].y, y1 = y0;
        for (size_t k = q; k < q + 6; ++k) {
            x0 = std::min(x0, b.points[k].x), x1 = std::max(x1, b.points[k].x);
            y0 = std::min(y0, b.points[k].y), y1 = std::max(y1, b.points[k].y);
        }
        if (px < x0 || px > x1 || py < y0 || py > y1)
            continue;
        const uint32_t c = b.colors[q];
        const float src[4] = {float((c >> 16) & 255) / 255, float((c >> 8) & 255) / 255, float(c & 255) / 255,
                              float(c >> 24) / 255};
        const float fInvDestA = 1.0f - dst[3];
        for (int ch = 0; ch < 3; ++ch)
            dst[ch] = src[ch] * fInvDestA + dst[ch] * dst[3];
        dst[3] = std::max(src[3], dst[3]);
    }
    EXPECT_FLOAT_EQ(dst[0], 1.0f) << "the higher priority's red";
    EXPECT_FLOAT_EQ(dst[2], 0.0f);
    EXPECT_FLOAT_EQ(dst[3], 1.0f);
    // After the pass: blending off with the usual factors, the targets as they were.
    EXPECT_GE(IndexOf("SetBlendState(0, 6, 7, 0, 0)"), nOn);
    EXPECT_TRUE(GX::g_MinimapObjects.empty());
}

// A device reset loses the objects layer: the next take of the dirty area answers the whole map
// (and empties the map's own box), so the whole layer is redrawn.
TEST_F(gxMinimapRender, DeviceResetRedrawsTheWholeLayer)
{
    TAV::Box box;
    // A new target has no contents yet: the first take is the whole map.
    ASSERT_TRUE(GX::TakeMinimapDirtyBox(box));
    EXPECT_EQ(box, TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(kMinimapMapW, kMinimapMapH, TAV::nInvalidZ)));
    EXPECT_FALSE(GX::TakeMinimapDirtyBox(box));
    GX::CollectMinimapObjects(TAV::Box(TAV::Point(100, 100), TAV::Point(101, 101)));
    GX::BuildMinimapObjects();
    EXPECT_GE(IndexOf("SetScissor(1, {0, 0, 54, 108})"), 0) << ::testing::PrintToString(m_Device.Calls());
    m_Device.SimulateReset();
    m_pMap->AddMinimapDirtyPoint(TAV::Point(100, 100));
    ASSERT_TRUE(GX::TakeMinimapDirtyBox(box));
    EXPECT_EQ(box, TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(kMinimapMapW, kMinimapMapH, TAV::nInvalidZ)));
    EXPECT_FALSE(GX::TakeMinimapDirtyBox(box)) << "the map's own change was taken with it";
    m_Device.ClearCalls();
    GX::CollectMinimapObjects(box);
    GX::BuildMinimapObjects();
    EXPECT_GE(IndexOf("SetScissor(1, {0, 0, 256, 256})"), 0) << ::testing::PrintToString(m_Device.Calls());
}

}  // namespace

TEST(gxMinimapRenderInstall, InstallingRegistersTheObjectsPass)
{
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    const TEST::DrawPassesScope passes;
    GX::InstallMinimapRenderer();
    EXPECT_EQ(passes.Names(), std::vector<std::string>{"minimap objects"});
}

TEST(gxMinimapRenderInstall, InstallingPutsTheMinimapIntoTheRendererServices)
{
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    const TEST::DrawPassesScope passes;
    GX::InstallMinimapRenderer();
    EXPECT_TRUE(GX::GetRendererServices().Has(GX::RendererSlot::Minimap)) << "the interface layer's minimap items";
}
