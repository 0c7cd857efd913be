// Tests of the listener's world over a small realm: views, surface heights, audible objects and stopping an object's sound.
#include "Orb/Sound/SoundWorld.h"

#include <gtest/gtest.h>

#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/RtsCam.h"
#include "Orb/World/ViewsLayout.h"
#include "support/RecordingSoundLib.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using TAV::Point;

// Ground 500 in the west half and 100 in the east; water 300 everywhere.
class SoundWorld : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        ORB::g_pViewsLayout = &m_layout;
        m_layout.SetViewCount(2);
    }
    void TearDown() override
    {
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        ORB::g_pViewsLayout = nullptr;
        WorldFixture::TearDown();
    }
    std::vector<ORB::GameObject*> Audible(const Point& centre, int32_t nRadius)
    {
        std::vector<ORB::GameObject*> found;
        m_world.ForEachAudible(centre, nRadius,
                               [](ORB::GameObject* p, void* pFound) {
                                   static_cast<std::vector<ORB::GameObject*>*>(pFound)->push_back(p);
                               },
                               &found);
        return found;
    }

    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point& p) { return p.x < kMapSize / 2 ? 500 : 100; },
                                  [](const Point&) { return 300; }};
    ORB::ViewsLayout m_layout;
    ORB::SoundWorld m_world;
};

TEST_F(SoundWorld, ViewsAndTheGreaterOfGroundAndWater)
{
    EXPECT_EQ(m_world.GetViewCount(), 2);
    struct Case {
        Point pt;
        int32_t nHeight;
    } cases[] = {{Point(1000, 1000), 500}, {Point(40000, 1000), 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pt.x);
        EXPECT_EQ(m_world.GetSurfaceHeight(c.pt.x, c.pt.y), c.nHeight);
    }
    // The second view's camera (renderer units: metres), looking along +x: its forward axis,
    // and its right axis, +y.
    GX::LookAt(TAV::Vec3f{10, 20, 30}, TAV::Vec3f{20, 20, 30}, TAV::Vec3f{0, 0, 1}, m_layout.GetCameraTransform(1));
    ORB::ListenerCamera out;
    m_world.GetViewCamera(1, out);
    EXPECT_FLOAT_EQ(out.m_eye[0], 10.0f);
    EXPECT_FLOAT_EQ(out.m_eye[2], 30.0f);
    EXPECT_FLOAT_EQ(out.m_forward[0], 1.0f);
    EXPECT_FLOAT_EQ(out.m_side[1], 1.0f);
    // Without a layout there are no views, and no camera position.
    ORB::g_pViewsLayout = nullptr;
    EXPECT_EQ(m_world.GetViewCount(), 0);
    m_world.GetViewCamera(0, out);
    EXPECT_TRUE(std::isnan(out.m_eye[0]));
}

// Where the listener hears from, by the kind of the current view's camera: a strategy camera
// leans halfway from its eye (moved 5 m along its view) toward its look-at, a third-person camera
// four fifths from its eye toward 1.5 m above the point it follows (on the 5 m ground here),
// any other camera stands 5 m ahead of its eye on the level.
TEST_F(SoundWorld, ListenerHearsFromWhereTheCurrentCameraLooks)
{
    TEST::ScopedRecordingSoundLib scope;
    ORB::SoundListener listener;
    ORB::g_pSoundWorld = &m_world;
    m_layout.SetViewCount(1);
    auto* pDistance = dynamic_cast<ORB::LuaFloat*>(ORB::FindLuaVar("listener.DistanceFromCamera"));
    ASSERT_NE(pDistance, nullptr);
    pDistance->Set(5.0f);
    ORB::ViewsLayout::View& view = m_layout.GetView(0);
    view.m_ThirdPerson.SetEye(Point(3000, 4000, 2500), 0);
    ORB::GameObject* pFollowed = Make(MakeClass("Walker"), Point(2000, 5000));
    const struct {
        const char* szWhat;
        GX::FrameController* pActive;
        bool bFollow;
        TAV::Vec3f eye, lookAt, wantPosition, wantTarget;
    } kCases[] = {
        {"strategy", &view.m_Strategy, false, {100, 60, 40}, {100, 100, 10}, {100, 82, 23.5f}, {100, 82.8f, 22.9f}},
        {"third person", &view.m_ThirdPerson, true, {0, 0, 20}, {10, 0, 20}, {22, 48, 10.2f}, {23, 48, 10.2f}},
        {"third person following nothing", &view.m_ThirdPerson, false, {0, 0, 20}, {10, 0, 20}, {5, 0, 20}, {6, 0, 20}},
        {"flying", &view.m_Flying, false, {0, 0, 20}, {0, 10, 20}, {0, 5, 20}, {0, 6, 20}},
        {"none, looking down", nullptr, false, {7, 8, 9}, {7, 8, 0}, {7, 13, 9}, {7, 13, 8}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        view.m_pActive = c.pActive;
        GX::LookAt(c.eye, c.lookAt, TAV::Vec3f{0, 0, 1}, view.m_Camera);
        view.m_Strategy.Modify([&](GX::RtsCamState& s) { s.m_vLookAt = c.lookAt; });
        view.m_ThirdPerson.DetachObjects();
        if (c.bFollow)
            view.m_ThirdPerson.AttachObject(pFollowed);
        listener.Update(20);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(listener.m_position[0][i], (&c.wantPosition.x)[i], 1e-4f) << i;
            EXPECT_NEAR(listener.m_target[0][i], (&c.wantTarget.x)[i], 1e-4f) << i;
        }
    }
    view.m_ThirdPerson.DetachObjects();
    view.m_pActive = nullptr;
    pDistance->Set(0.0f);
    ORB::g_pSoundWorld = nullptr;
}

TEST_F(SoundWorld, EachAudibleObjectInTheCircleOnceUntilItsSoundStops)
{
    ORB::ClassRecord* pClass = MakeClass("Bell");
    ORB::GameObject* pNear = Make(pClass, Point(5100, 5000));
    ORB::GameObject* pSilent = Make(pClass, Point(5000, 5100));
    ORB::GameObject* pFar = Make(pClass, Point(9000, 9000));
    for (ORB::GameObject* p : {pNear, pFar})
        p->SetEnumFlags(ORB::efAudible);
    EXPECT_EQ(Audible(Point(5000, 5000), 1000), std::vector<ORB::GameObject*>{pNear});
    EXPECT_EQ(m_world.GetSoundState(pSilent), nullptr);
    m_world.StopObjectSound(pNear);
    EXPECT_FALSE(pNear->m_enumFlags & ORB::efAudible);
    EXPECT_TRUE(Audible(Point(5000, 5000), 1000).empty());
    EXPECT_EQ(Audible(Point(9000, 9000), 10), std::vector<ORB::GameObject*>{pFar});
}

}  // namespace

namespace {

TEST(LibraryObjectSounds, VolumesReachThePlayingVoiceOfTheHandle)
{
    TEST::ScopedRecordingSoundLib scope;
    TAV::Sound* pSound = scope.m_pLib->Play(scope.m_pLib->Type("fx", 4), "bell.wav", 0, 0);
    ASSERT_NE(pSound, nullptr);
    ORB::LibraryObjectSounds sounds;
    sounds.SetVolume(pSound->m_nHandle, 9000, 0);
    EXPECT_EQ(pSound->m_nVolume, TAV::kMaxSoundVolume);
    // A handle whose slot holds another sound names nothing.
    sounds.SetVolume(pSound->m_nHandle + 256, 10, 0);
    EXPECT_EQ(pSound->m_nVolume, TAV::kMaxSoundVolume);
    sounds.SetVolume(pSound->m_nHandle, 400, 0);
    EXPECT_EQ(pSound->m_nVolume, 400);
}

}  // namespace
