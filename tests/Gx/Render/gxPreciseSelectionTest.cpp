// Tests of precise selection: the sphere test along the mouse ray, registration ids and their slot limit, the decode of the read-back pixel and the switch, and the resolve's device calls, pixel and read-back on the recording device.
#include "Gx/Render/gxPreciseSelection.h"

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxRendererServices.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The stencil value the main pass leaves for an id (bits 2-7 of id × 4) and the pixel the
// resolve's additive points make of it (the top channel).
uint32_t ResolvedPixel(uint8_t id)
{
    return uint32_t((id * 4) & 0xFC) << 24;
}

class PreciseSelectionTest : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        ORB::g_nEnablePreciseSelection.m_nValue = 1;
        m_pClass = MakeClass("Selectable", 0, 0x40000 | ORB::efVisible);
        m_pPlain = MakeClass("Plain", 0, ORB::efVisible);
        // Looking along +y from the origin.
        GX::SelectionRay ray;
        ray.m_vDir = {0, 1, 0};
        GX::BeginPreciseSelectionFrame(ray);
    }
    void TearDown() override
    {
        ORB::g_nEnablePreciseSelection.m_nValue = 0;
        GX::ClearPreciseSelection();
        WorldFixture::TearDown();
    }
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::ClassRecord* m_pPlain = nullptr;
};

TEST_F(PreciseSelectionTest, SpheresAlongTheRay)
{
    GX::SelectionRay ray;
    ray.m_vDir = {0, 1, 0};
    const struct {
        const char* szCase;
        TAV::Vec3f centre;
        float r;
        bool bHit;
    } cases[] = {
        {"ahead on the ray", {0, 10, 0}, 1, true},
        {"ahead, grazed", {1, 10, 0}, 1, true},
        {"ahead, beside", {1.5f, 10, 0}, 1, false},
        {"around the eye", {0, -0.5f, 0}, 1, true},
        {"behind by more than its radius, on the line", {0, -10, 0}, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GX::RayHitsSphere(ray, c.centre, c.r), c.bHit) << c.szCase;
}

TEST_F(PreciseSelectionTest, RegistrationIdsDecodeToTheirObjects)
{
    const float sphere[4] = {0, 10, 0, 1};
    const float behind[4] = {0, -10, 0, 1};
    ORB::GameObject* pFirst = Make(m_pClass, TAV::Point(0, 1000, 0));
    ORB::GameObject* pSecond = Make(m_pClass, TAV::Point(0, 1000, 0));
    ORB::GameObject* pPlain = Make(m_pPlain, TAV::Point(0, 1000, 0));
    uint8_t id = 0;
    GX::RegisterSelectable(behind, id, pFirst);
    EXPECT_EQ(id, GX::kNotSelectable) << "behind the camera";
    GX::RegisterSelectable(sphere, id, pPlain);
    EXPECT_EQ(id, GX::kNotSelectable) << "not selectable";
    GX::RegisterSelectable(sphere, id, pFirst);
    EXPECT_EQ(id, 2);
    uint8_t idSecond = 0;
    GX::RegisterSelectable(sphere, idSecond, pSecond);
    EXPECT_EQ(idSecond, 4);

    GX::PublishPreciseSelectionBucket();
    GX::DecodePreciseSelection(ResolvedPixel(id));
    EXPECT_EQ(GX::GetPreciseSelectionObject(), pFirst);
    GX::DecodePreciseSelection(ResolvedPixel(idSecond));
    EXPECT_EQ(GX::GetPreciseSelectionObject(), pSecond);
    // A cleared pixel (no id under the mouse) and a slot beyond the registrations: none.
    GX::DecodePreciseSelection(0);
    EXPECT_EQ(GX::GetPreciseSelectionObject(), nullptr);
    GX::DecodePreciseSelection(ResolvedPixel(2 * 10));
    EXPECT_EQ(GX::GetPreciseSelectionObject(), nullptr);
    // Switched off: nothing, whatever was found.
    GX::DecodePreciseSelection(ResolvedPixel(id));
    ORB::g_nEnablePreciseSelection.m_nValue = 0;
    EXPECT_EQ(GX::GetPreciseSelectionObject(), nullptr);
    uint8_t idOff = 0;
    GX::RegisterSelectable(sphere, idOff, pFirst);
    EXPECT_EQ(idOff, GX::kNotSelectable);
}

TEST_F(PreciseSelectionTest, RegistrationsBeyondTheSlotsKeepTheUnpickableId)
{
    const float sphere[4] = {0, 10, 0, 1};
    std::vector<ORB::GameObject*> objects;
    std::vector<uint8_t> ids;
    for (int i = 0; i < GX::kSelectionSlots + 3; ++i) {
        objects.push_back(Make(m_pClass, TAV::Point(0, 1000, 0)));
        uint8_t id = 0;
        GX::RegisterSelectable(sphere, id, objects.back());
        ids.push_back(id);
    }
    EXPECT_EQ(ids[GX::kSelectionSlots - 1], 2 * GX::kSelectionSlots);
    EXPECT_EQ(ids[GX::kSelectionSlots], GX::kNotSelectable) << "the 32nd";
    EXPECT_EQ(ids.back(), GX::kNotSelectable);
    GX::PublishPreciseSelectionBucket();
    // Every id handed out decodes to its own object: none aliases another slot.
    for (int i = 0; i < GX::kSelectionSlots; ++i) {
        GX::DecodePreciseSelection(ResolvedPixel(ids[size_t(i)]));
        EXPECT_EQ(GX::GetPreciseSelectionObject(), objects[size_t(i)]) << i;
    }
    // A new frame's bucket starts empty.
    GX::BeginPreciseSelectionFrame(GX::SelectionRay{{0, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(GX::GetPreciseSelectionCount(), 0);
}

// While the editor edits, every object but particles takes part, and with a group collection
// only objects of it and its sub-collections; without editing the filter is not asked.
TEST_F(PreciseSelectionTest, EditingTakesAnyObjectButParticlesInsideTheGroupCollection)
{
    struct Editor : GX::ISelectionEditor {
        bool IsEditing() override { return m_bEditing; }
        uint16_t GetGroupCollection(std::vector<uint16_t>& subs) override
        {
            ++m_nAsked;
            subs.push_back(7);
            return 5;
        }
        bool m_bEditing = false;
        int m_nAsked = 0;
    } editor;
    GX::GetRendererServices().SetSelectionEditor(&editor);
    ORB::ClassRecord* pParticles = MakeClass("Sparks", ORB::cfParticles, 0x40000 | ORB::efVisible);
    const struct {
        const char* szCase;
        int nClass;  // 0 selectable, 1 plain, 2 particles
        uint16_t nCollection;
        bool bEditing;
        bool bRegistered;
    } cases[] = {
        {"playing: selectable, any collection", 0, 9, false, true},
        {"playing: plain", 1, 5, false, false},
        {"editing: plain in the group", 1, 5, true, true},
        {"editing: in a sub-collection", 0, 7, true, true},
        {"editing: another collection", 0, 9, true, false},
        {"editing: no collection", 0, 0, true, false},
        {"editing: particles in the group", 2, 5, true, false},
    };
    const float sphere[4] = {0, 10, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        editor.m_bEditing = c.bEditing;
        editor.m_nAsked = 0;
        GX::BeginPreciseSelectionFrame(GX::SelectionRay{{0, 0, 0}, {0, 1, 0}});
        EXPECT_EQ(editor.m_nAsked, c.bEditing ? 1 : 0);
        ORB::ClassRecord* pClass = c.nClass == 0 ? m_pClass : c.nClass == 1 ? m_pPlain : pParticles;
        ORB::GameObject* pObject = Make(pClass, TAV::Point(0, 1000, 0));
        pObject->m_collection = c.nCollection;
        uint8_t id = 0;
        GX::RegisterSelectable(sphere, id, pObject);
        EXPECT_EQ(id, c.bRegistered ? 2 : GX::kNotSelectable);
    }
    GX::GetRendererServices().SetSelectionEditor(nullptr);
}

// The resolve on a recording device of the given type: a 640 x 480 BGRA colour target and depth
// target, the effect from a fake cache, the dynamic ring, and one selectable object registered
// first (id 2).
class PreciseSelectionResolve : public PreciseSelectionTest {
protected:
    void Start(int32_t nType)
    {
        m_pDevice = std::make_unique<TEST::RecordingRenderDevice>(1024, 768, nType);
        m_pDevice->Init();
        GX::g_pRenderDevice = m_pDevice.get();
        m_pDevice->SetShaderCache(&m_Cache);
        GX::CreateDynamicRing(*m_pDevice, 65536);
        GX::RenderTargetDesc desc;
        desc.m_nWidth = 640;
        desc.m_nHeight = 480;
        desc.m_nFormat = GX::kFormatBGRA8;
        m_hColour = m_pDevice->CreateRenderTarget(&desc);
        desc.m_nFormat = GX::kFormatD24S8;
        m_hDepth = m_pDevice->CreateRenderTarget(&desc);
        m_pDevice->SetRenderTarget(0, m_hColour);
        GX::InitPreciseSelection(*m_pDevice);
        const float sphere[4] = {0, 10, 0, 1};
        m_pObject = Make(m_pClass, TAV::Point(0, 1000, 0));
        GX::RegisterSelectable(sphere, m_uId, m_pObject);
        GX::PublishPreciseSelectionBucket();
    }
    void TearDown() override
    {
        if (m_pDevice) {
            GX::ReleasePreciseSelection(*m_pDevice);
            GX::ReleaseDynamicRing();
            m_pDevice->SetShaderCache(nullptr);
        }
        GX::g_pRenderDevice = nullptr;
        PreciseSelectionTest::TearDown();
    }
    // Writes the 4-byte pixel at (x, y) of a texture as the points would have left it.
    void Poke(int32_t hTexture, int32_t x, int32_t y, uint32_t uPixel)
    {
        int32_t nPitch = 0;
        void* pData = nullptr;
        ASSERT_EQ(m_pDevice->LockTexture(hTexture, 0, 0, x, y, 1, 1, GX::kLockWrite, &nPitch, &pData), 0);
        std::memcpy(pData, &uPixel, sizeof(uPixel));
        m_pDevice->UnlockTexture(hTexture, 0, 0);
    }

    TEST::FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) { return new TEST::FakeShaderProgram; }};
    std::unique_ptr<TEST::RecordingRenderDevice> m_pDevice;
    int32_t m_hColour = -1, m_hDepth = -1;
    ORB::GameObject* m_pObject = nullptr;
    uint8_t m_uId = 0;
};

TEST_F(PreciseSelectionResolve, SevenPointsUnderAOnePixelScissorThenTheReadBack)
{
    Start(GX::kDeviceOpenGL);
    ASSERT_EQ(m_uId, 2);
    // The mouse at the centre: pixel (319, 239) of 640 x 480, which OpenGL, whose rows run
    // upwards, keeps in row 240.
    Poke(m_hColour, 319, 240, ResolvedPixel(m_uId));
    m_pDevice->ClearCalls();
    GX::ResolvePreciseSelection(*m_pDevice, m_hDepth, 0.0f, 0.0f);

    EXPECT_EQ(m_pDevice->CallsTo("SetScissor").front(), "SetScissor(1, {319, 240, 320, 241})");
    EXPECT_EQ(m_pDevice->CallsTo("SetScissor").back(), "SetScissor(0, null)");
    EXPECT_EQ(m_pDevice->CallsTo("SetRasterState").front(),
              "SetRasterState(2, " + std::to_string(std::bit_cast<int32_t>(3.0f)) + ")");
    const std::vector<std::string> expectedStencil = {
        // The test on (the passes before leave it off), keeping the stencil; the clearing point
        // passes everywhere.
        "SetStencilState(1, 0, -1, -1, -1, 1, 1, 1, 0)",
        "SetStencilState(-1, 2, 255, -1, -1, -1, -1, -1, 0)",
        "SetStencilState(-1, -1, -1, 4, -1, -1, -1, -1, 0)",
        "SetStencilState(-1, -1, -1, 8, -1, -1, -1, -1, 0)",
        "SetStencilState(-1, -1, -1, 16, -1, -1, -1, -1, 0)",
        "SetStencilState(-1, -1, -1, 32, -1, -1, -1, -1, 0)",
        "SetStencilState(-1, -1, -1, 64, -1, -1, -1, -1, 0)",
        "SetStencilState(-1, -1, -1, 128, -1, -1, -1, -1, 0)",
        "SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0)",
    };
    EXPECT_EQ(m_pDevice->CallsTo("SetStencilState"), expectedStencil);
    const std::vector<std::string> draws = m_pDevice->CallsTo("Draw");
    ASSERT_EQ(draws.size(), 7u);
    for (const std::string& d : draws)
        EXPECT_EQ(d, "Draw(4, 1, 0)");
    EXPECT_EQ(m_pDevice->CallsTo("SetRenderTarget"), std::vector<std::string>{"SetRenderTarget(-1, " + std::to_string(m_hDepth) + ")"});
    const std::vector<std::string> reads = m_pDevice->CallsTo("ReadTexture");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], "ReadTexture(" + std::to_string(m_hColour) + ", 0, 0, 319, 240, 1, 1, 4, data)");
    EXPECT_EQ(GX::GetPreciseSelectionObject(), m_pObject) << "the first registration decodes to slot 0";

    // A cleared pixel: nothing under the mouse.
    Poke(m_hColour, 319, 240, 0);
    GX::ResolvePreciseSelection(*m_pDevice, m_hDepth, 0.0f, 0.0f);
    EXPECT_EQ(GX::GetPreciseSelectionObject(), nullptr);
}

TEST_F(PreciseSelectionResolve, NoPickOutsideTheTargetOrWhileOff)
{
    Start(GX::kDeviceOpenGL);
    const struct {
        const char* szCase;
        float x, y;
        bool bEnabled;
    } cases[] = {
        {"left of the target", -1.01f, 0.0f, true},
        {"above the target", 0.0f, -1.5f, true},
        {"last column", 1.0f, 0.0f, true},
        {"last row", 0.0f, 1.0f, true},
        {"far outside", 1e30f, -1e30f, true},
        {"precise selection off", 0.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        ORB::g_nEnablePreciseSelection.m_nValue = 1;
        Poke(m_hColour, 319, 240, ResolvedPixel(m_uId));
        GX::ResolvePreciseSelection(*m_pDevice, m_hDepth, 0.0f, 0.0f);
        ASSERT_EQ(GX::GetPreciseSelectionObject(), m_pObject);
        ORB::g_nEnablePreciseSelection.m_nValue = c.bEnabled ? 1 : 0;
        m_pDevice->ClearCalls();
        GX::ResolvePreciseSelection(*m_pDevice, m_hDepth, c.x, c.y);
        EXPECT_TRUE(m_pDevice->CallsTo("Draw").empty());
        ORB::g_nEnablePreciseSelection.m_nValue = 1;
        EXPECT_EQ(GX::GetPreciseSelectionObject(), nullptr);
    }
    // The first pixel inside on either axis.
    int32_t px = -1, py = -1;
    EXPECT_TRUE(GX::GetPreciseSelectionPixel(640, 480, -1.0f, -1.0f, px, py));
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
}

TEST_F(PreciseSelectionResolve, Direct3D11CopiesThePixelAndDecodesItAtTheFrameEnd)
{
    Start(GX::kDeviceD3D11);
    const std::vector<std::string> textures = m_pDevice->CallsTo("CreateTexture");
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0], "CreateTexture(1, 1, 1, 3, 8)");
    m_pDevice->ClearCalls();
    GX::ResolvePreciseSelection(*m_pDevice, m_hDepth, 0.0f, 0.0f);
    EXPECT_TRUE(m_pDevice->CallsTo("ReadTexture").empty());
    const std::vector<std::string> blits = m_pDevice->CallsTo("Blit");
    ASSERT_EQ(blits.size(), 1u);
    const std::string sBlit = blits[0];
    const int32_t hReadback = std::stoi(sBlit.substr(5));
    EXPECT_EQ(sBlit, "Blit(" + std::to_string(hReadback) + ", 0, 0, 0, 0, 1, 1, " + std::to_string(m_hColour) +
                         ", 0, 0, 319, 239, 1, 1, 0)");

    // The recording device copies nothing: the read-back texture is given the resolved pixel.
    Poke(hReadback, 0, 0, ResolvedPixel(m_uId));
    GX::ReadPreciseSelection(*m_pDevice);
    EXPECT_EQ(GX::GetPreciseSelectionObject(), m_pObject);
    // A failed map: no object.
    m_pDevice->m_bFailLock = true;
    GX::ReadPreciseSelection(*m_pDevice);
    EXPECT_EQ(GX::GetPreciseSelectionObject(), nullptr);
    m_pDevice->m_bFailLock = false;

    m_pDevice->ClearCalls();
    GX::ReleasePreciseSelection(*m_pDevice);
    EXPECT_EQ(m_pDevice->CallsTo("ReleaseResource").size(), 2u) << "declaration and read-back texture";
}

}  // namespace
