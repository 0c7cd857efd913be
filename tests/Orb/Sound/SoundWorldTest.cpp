// Tests of the listener's world over a small realm: views, surface heights, audible objects and stopping an object's sound.
#include "Orb/Sound/SoundWorld.h"

#include <gtest/gtest.h>

#include <vector>

#include "Orb/World/GameObject.h"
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
    // The second view's camera (renderer units: metres), looking along its rotation's y axis.
    GX::Transform& camera = m_layout.GetCameraTransform(1);
    camera.m_Translation[0] = 10, camera.m_Translation[1] = 20, camera.m_Translation[2] = 30;
    ORB::ListenerCamera out;
    m_world.GetViewCamera(1, out);
    EXPECT_FLOAT_EQ(out.m_eye[0], 10.0f);
    EXPECT_FLOAT_EQ(out.m_eye[2], 30.0f);
    EXPECT_FLOAT_EQ(out.m_forward[1], 1.0f);
    EXPECT_FLOAT_EQ(out.m_side[0], 1.0f);
    // Without a layout there are no views, and no camera position.
    ORB::g_pViewsLayout = nullptr;
    EXPECT_EQ(m_world.GetViewCount(), 0);
    m_world.GetViewCamera(0, out);
    EXPECT_TRUE(std::isnan(out.m_eye[0]));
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
