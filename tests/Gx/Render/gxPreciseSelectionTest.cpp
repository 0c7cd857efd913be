// Tests of precise selection: the sphere test along the mouse ray, registration ids and their slot limit, the decode of the read-back pixel and the switch.
#include "Gx/Render/gxPreciseSelection.h"

#include "Orb/ScriptApi/ScreenFunctions.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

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

}  // namespace
