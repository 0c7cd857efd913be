// Tests of the orbit and flying cameras: the selection-sphere merge, the orbit camera's jump, dolly and pitch limit, the flying camera's field-of-view steps, mouse look and key moves.
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/FlyingCam.h"
#include "Orb/World/MaxCam.h"
#include "Platform/PlatformThread.h"
#include "Tav/Terminal/tmInput.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using TAV::Vec3f;

TEST(OrbitCamera, SelectionSpheresMergeInListOrder)
{
    const struct {
        const char* szWhat;
        std::vector<GX::Sphere> spheres;
        Vec3f centre;
        float fRadius;
    } kCases[] = {
        {"one", {{{1, 2, 3}, 4}}, {1, 2, 3}, 4},
        {"the next inside the first", {{{0, 0, 0}, 10}, {{2, 0, 0}, 3}}, {0, 0, 0}, 10},
        {"the next holds the first", {{{2, 0, 0}, 3}, {{0, 0, 0}, 10}}, {0, 0, 0}, 10},
        {"overlapping", {{{0, 0, 0}, 2}, {{4, 0, 0}, 4}}, {3, 0, 0}, 5},
        {"apart", {{{0, 0, 0}, 1}, {{0, 10, 0}, 1}}, {0, 5, 0}, 6},
        {"points", {{{0, 0, 0}, 0}, {{0, 0, 8}, 0}}, {0, 0, 4}, 4},
        {"three", {{{0, 0, 0}, 1}, {{0, 10, 0}, 1}, {{0, 5, 0}, 2}}, {0, 5, 0}, 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        GX::Sphere out;
        ASSERT_TRUE(GX::MergeSpheres(c.spheres, out));
        EXPECT_NEAR(out.m_vCentre.x, c.centre.x, 1e-4f);
        EXPECT_NEAR(out.m_vCentre.y, c.centre.y, 1e-4f);
        EXPECT_NEAR(out.m_vCentre.z, c.centre.z, 1e-4f);
        EXPECT_NEAR(out.m_fRadius, c.fRadius, 1e-4f);
    }
    GX::Sphere none;
    EXPECT_FALSE(GX::MergeSpheres({}, none));
}

// The editor is active and selects the objects whose handles the test gives it.
class SelectingEditor : public ORB::IEditorServices {
public:
    bool IsActive() override { return true; }
    void GetSelection(std::vector<int32_t>& handles) override { handles = m_Handles; }
    std::vector<int32_t> m_Handles;
};

class FreeCameras : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        TAV::Terminal::SetScriptThread(PLAT::GetCurrentThreadId());
        TAV::Terminal::SetWindowActive(true);
        TAV::Terminal::OnMouseMove(512, 384);
        TAV::Terminal::DrainInput();
        ORB::GetEngineServices().SetEditor(&m_editor);
        GX::MaxCam::s_nWheelAccum = 0;
        GX::LookAt({0, 0, 10}, {0, 10, 10}, {0, 0, 1}, m_frame);
    }
    void TearDown() override
    {
        m_orbit.SetView(nullptr);
        m_flying.SetView(nullptr);
        ORB::GetEngineServices().SetEditor(nullptr);
        TAV::Terminal::ClearKeysPressed();
        TAV::Terminal::SetMouseRelative(false);
        TAV::Terminal::DrainInput();
        TAV::Terminal::ResetTerminal();
        TAV::Terminal::SetScriptThread(0);
        GX::MaxCam::PublishSelection();  // leaves nothing selected for later tests
        GX::MaxCam::s_nWheelAccum = 0;
        WorldFixture::TearDown();
    }
    static void Key(int32_t nVKey, bool bDown)
    {
        ASSERT_TRUE(TAV::Terminal::SendKeyEvent(bDown ? 2 : 1, nVKey, 0, false, 0));
        TAV::Terminal::DrainInput();
    }
    // A relative mouse movement of (dx, dy) pixels of the default 1024 x 768 client area.
    static void MoveMouse(int32_t dx, int32_t dy)
    {
        TAV::Terminal::SetMouseRelative(true);
        TAV::Terminal::OnMouseMove(512 + dx, 384 + dy);
    }
    Vec3f Pos() const { return {m_frame.m_Translation[0], m_frame.m_Translation[1], m_frame.m_Translation[2]}; }
    Vec3f Forward() const { return {m_frame.m_Rotation[6], m_frame.m_Rotation[7], m_frame.m_Rotation[8]}; }

    SelectingEditor m_editor;
    GX::CameraFrame m_frame;
    GX::MaxCam m_orbit;
    GX::FlyingCam m_flying;
};

TEST_F(FreeCameras, OrbitZKeyJumpsToTheSelectionOnTheNextStillFrame)
{
    m_orbit.SetView(&m_frame);
    const TAV::Terminal::KeyData z{2, 90, 0, false, 0};
    // Nothing selected: the key passes on.
    EXPECT_EQ(m_orbit.OnKey(z), 1);

    ORB::ClassRecord* pClass = MakeClass("Selected");
    m_editor.m_Handles = {Make(pClass, TAV::Point(1000, 0, 0))->m_handle, 0, Make(pClass, TAV::Point(3000, 0, 0))->m_handle};
    m_orbit.Lock();
    EXPECT_EQ(m_orbit.OnKey(z), 1);  // locked: passes
    m_orbit.Unlock();
    EXPECT_EQ(m_orbit.OnKey(z), 0);
    // A frame with mouse movement (middle button up) does not jump.
    MoveMouse(10, 0);
    m_orbit.Update(0.016f);
    EXPECT_NEAR(Pos().y, 0.0f, 1e-4f);
    // The next still frame does: the merged sphere is at (20, 0, 0) with radius 10; forward +y.
    m_orbit.Update(0.016f);
    EXPECT_NEAR(Pos().x, 20.0f, 1e-3f);
    EXPECT_NEAR(Pos().y, -20.0f, 1e-3f);
    EXPECT_NEAR(Pos().z, 0.0f, 1e-3f);
    EXPECT_LE(m_orbit.m_vJumpTarget.x, -100.0f);
}

TEST_F(FreeCameras, OrbitWheelDolliesAlongTheViewScaledNearTheSelection)
{
    m_orbit.SetView(&m_frame);
    const TAV::Terminal::MouseData notch{1, 0, 0, -120, 0};
    EXPECT_EQ(m_orbit.OnMouse(notch), 0);
    EXPECT_EQ(GX::MaxCam::s_nWheelAccum.load(), -120);  // "gx.InvertMouseWheel" -1 turns it round
    m_orbit.Update(0.016f);
    EXPECT_NEAR(Pos().y, -1.0f, 1e-4f);  // one notch at speed 1, one metre back
    EXPECT_EQ(GX::MaxCam::s_nWheelAccum.load(), 0);

    // Close to the selection the step shrinks, down to a fifth.
    ORB::ClassRecord* pClass = MakeClass("Near");
    m_editor.m_Handles = {Make(pClass, TAV::Point(0, 0, 1000))->m_handle, Make(pClass, TAV::Point(0, 10000, 1000))->m_handle};
    GX::MaxCam::PublishSelection();
    GX::MaxCam::s_nWheelAccum = 120;
    const float y0 = Pos().y;
    m_orbit.Update(0.016f);
    // The camera is about 51 m from the sphere's centre (0, 50) with radius 50: k = 1.
    EXPECT_NEAR(Pos().y - y0, 1.0f, 1e-3f);
    m_frame.SetPosition({0, 45, 10});
    GX::MaxCam::s_nWheelAccum = 120;
    m_orbit.Update(0.016f);
    EXPECT_NEAR(Pos().y - 45, 0.2f, 1e-3f);

    // Locked, the wheel passes and the frame stays.
    m_orbit.Lock();
    EXPECT_EQ(m_orbit.OnMouse(notch), 1);
}

TEST_F(FreeCameras, OrbitRefusesAPitchDragPastStraightDown)
{
    m_orbit.SetView(&m_frame);
    Key(18, true);  // Alt: orbit
    ASSERT_TRUE(TAV::Terminal::SendMouseEvent(8, 512, 384, 0, 0));  // middle button down
    TAV::Terminal::DrainInput();
    const Vec3f f0 = Forward();
    // A small drag tilts the view.
    MoveMouse(0, 20);
    m_orbit.Update(0.016f);
    const Vec3f f1 = Forward();
    EXPECT_GT(std::fabs(f1.z - f0.z), 0.01f);
    // A drag of several radians would flip the view: refused, the forward stays.
    MoveMouse(0, 600);
    m_orbit.Update(0.016f);
    EXPECT_NEAR(Forward().x, f1.x, 1e-4f);
    EXPECT_NEAR(Forward().y, f1.y, 1e-4f);
    EXPECT_NEAR(Forward().z, f1.z, 1e-4f);
    Key(18, false);
    ASSERT_TRUE(TAV::Terminal::SendMouseEvent(9, 512, 384, 0, 0));
    TAV::Terminal::DrainInput();
}

int g_nFovChanges = 0;
void CountFovChange(ORB::LuaVar&)
{
    ++g_nFovChanges;
}

TEST_F(FreeCameras, FlyingWheelStepsTheFieldOfViewThroughItsSetter)
{
    // The renderer's field of view, its callback replaced by a counter for the test.
    auto* pFov = dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.FovAngle"));
    ASSERT_NE(pFov, nullptr);
    ORB::LuaInt& fov = *pFov;
    const ORB::LuaVar::OnChange pfnOld = fov.m_fnOnChange;
    const int32_t nOld = fov.m_nValue;
    fov.m_fnOnChange = CountFovChange;
    fov.Set(90);
    m_flying.SetView(&m_frame);
    const struct {
        const char* szWhat;
        int32_t nStart, nWheel, nExpected;
    } kCases[] = {
        {"up", 90, -120, 95},
        {"down", 90, 120, 85},
        {"several notches are one step", 90, -360, 95},
        {"at the top", 120, -120, 120},
        {"at the bottom", 5, 120, 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        fov.Set(c.nStart);
        g_nFovChanges = 0;
        EXPECT_EQ(m_flying.OnMouse({1, 0, 0, c.nWheel, 0}), 0);
        m_flying.Update(0.016f);
        EXPECT_EQ(fov.m_nValue, c.nExpected);
        EXPECT_EQ(g_nFovChanges, c.nStart != c.nExpected ? 1 : 0);
        EXPECT_EQ(m_flying.m_nWheel.load(), 0);
    }
    // Locked: the wheel still collects, the update does nothing.
    fov.Set(90);
    m_flying.Lock();
    EXPECT_EQ(m_flying.OnMouse({1, 0, 0, -120, 0}), 0);
    m_flying.Update(0.016f);
    EXPECT_EQ(m_flying.m_nWheel.load(), 120);
    EXPECT_EQ(fov.m_nValue, 90);
    m_flying.Unlock();
    // Leaving puts back the field of view of the activation.
    fov.Set(60);
    m_flying.SetView(nullptr);
    EXPECT_EQ(fov.m_nValue, 90);
    fov.m_fnOnChange = pfnOld;
    fov.Set(nOld);
}

TEST_F(FreeCameras, FlyingLooksWithTheMouseAndMovesWithTheKeys)
{
    m_flying.SetView(&m_frame);
    // Activation takes the angles from the frame (looking along +y) and the speeds.
    EXPECT_NEAR(std::fabs(m_flying.m_fYaw), 3.14159265f, 1e-4f);
    EXPECT_NEAR(m_flying.m_fPitch, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_flying.GetFastSpeed(), 100.0f);
    EXPECT_FLOAT_EQ(m_flying.GetNormalSpeed(), 8.0f);

    m_flying.Update(0.5f);
    EXPECT_NEAR(Forward().y, 1.0f, 1e-4f);
    const struct {
        const char* szWhat;
        std::vector<int32_t> keys;
        Vec3f move;
    } kCases[] = {
        {"W", {87}, {0, 4, 0}},
        {"Up", {38}, {0, 4, 0}},
        {"S", {83}, {0, -4, 0}},
        {"D", {68}, {-4, 0, 0}},  // right of +y with z up is -x in this frame's rows
        {"E", {69}, {0, 0, 4}},
        {"Ctrl W", {17, 87}, {0, 50, 0}},
        {"Shift holds", {16, 87}, {0, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        for (int32_t k : c.keys)
            Key(k, true);
        const Vec3f p0 = Pos();
        m_flying.Update(0.5f);
        const Vec3f d = Pos() - p0;
        EXPECT_NEAR(d.x, c.move.x, 1e-3f);
        EXPECT_NEAR(d.y, c.move.y, 1e-3f);
        EXPECT_NEAR(d.z, c.move.z, 1e-3f);
        for (int32_t k : c.keys)
            Key(k, false);
    }

    // The mouse turns: down looks down, limited to straight down.
    MoveMouse(0, 384 * 4);
    m_flying.Update(0.016f);
    EXPECT_NEAR(m_flying.m_fPitch, 3.14159265f / 2, 1e-5f);
    EXPECT_NEAR(Forward().z, -1.0f, 1e-4f);

    // SetCamera looks from a point at another and takes the angles.
    m_flying.SetCamera(TAV::Point(0, 0, 1000), TAV::Point(1000, 0, 1000));
    EXPECT_NEAR(m_flying.m_fYaw, 3.14159265f / 2, 1e-4f);
    EXPECT_NEAR(m_flying.m_fPitch, 0.0f, 1e-4f);
    EXPECT_NEAR(Pos().z, 10.0f, 1e-4f);
}

}  // namespace
