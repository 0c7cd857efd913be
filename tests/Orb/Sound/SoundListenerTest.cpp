// Tests of the sound listener's hearing radius, object sounds by distance, and positional script sounds.
#include "Orb/Sound/SoundListener.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "support/RecordingSoundLib.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ORB::GameObject;

// One view whose camera sits at the eye given, over flat ground at height 0; every object is
// handed to the listener whatever the radius (the map query is the world model's).
class FakeWorld : public ORB::ISoundWorld
{
public:
    int GetViewCount() override { return 1; }
    void GetViewCamera(int, ORB::ListenerCamera& out) override
    {
        // Positions here are in metres, while map points and the query radius are in centimetres.
        // The camera looks along +y with +x to its side.
        std::copy(m_eye, m_eye + 3, out.m_eye);
        out.m_forward[1] = 1.0f;
        out.m_side[0] = 1.0f;
    }
    int32_t GetSurfaceHeight(int32_t, int32_t) override { return 0; }
    // A null state stands for an object that has no sound to play.
    ORB::ObjectSoundState* GetSoundState(GameObject*) override { return m_bHasState ? &m_state : nullptr; }
    int32_t GetObjectTime(GameObject*) override { return m_nTime; }
    void GetObjectMotion(GameObject*, float position[3], float velocity[3]) override
    {
        std::copy(m_objectPos, m_objectPos + 3, position);
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
    }
    // Clearing the handle as well as counting lets Playing() return null and a later update start
    // the sound afresh.
    void StopObjectSound(GameObject*) override
    {
        ++m_nStops;
        m_state.m_nHandle = 0;
    }
    // The radius is only recorded. Passing the object on regardless leaves the decision about
    // distance to the listener, which is what the tests measure.
    void ForEachAudible(const TAV::Point&, int32_t nRadius, void (*fn)(GameObject*, void*), void* pArg) override
    {
        m_nLastRadius = nRadius;
        fn(m_pObject, pArg);
    }
    void GetReverbParams(TAV::SoundReverbParams&) override {}

    float m_eye[3] = {};
    float m_objectPos[3] = {};
    ORB::ObjectSoundState m_state;
    bool m_bHasState = true;
    int32_t m_nTime = 0;
    int m_nStops = 0;
    int32_t m_nLastRadius = 0;
    GameObject* m_pObject = nullptr;
};

class SoundListener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both globals point at members of this fixture, so TearDown has to clear them before the
        // members are destroyed.
        ORB::g_pRealm = &m_realm;
        ORB::g_pSoundWorld = &m_world;
        m_object.m_enumFlags = ORB::efLive | ORB::efAudible;
        m_object.m_ptPos = TAV::Point(0, 0, 0);
        m_world.m_pObject = &m_object;
        m_world.m_state.m_strFile = "engine";
        m_world.m_state.m_pType = m_pLib->Type("objects", 10);
        m_world.m_state.m_nFlags = ORB::osfLooping;
    }
    void TearDown() override
    {
        ORB::g_pRealm = nullptr;
        ORB::g_pSoundWorld = nullptr;
    }
    // The handle is looked up anew on each call, so the result follows sounds that are started,
    // replaced or removed between updates.
    TAV::Sound* Playing() { return m_pLib->FindSound(m_world.m_state.m_nHandle); }

    // Declared ahead of m_pLib, which is initialized from it, and destroyed after the listener.
    TEST::ScopedRecordingSoundLib m_scope;
    TEST::RecordingSoundLib* m_pLib = m_scope.m_pLib;
    ORB::Realm m_realm;
    FakeWorld m_world;
    GameObject m_object{GameObject::ForLoad{}, nullptr};
    ORB::SoundListener m_listener;
};

TEST_F(SoundListener, HearingRadius)
{
    // The radius is 100 m up to a height of 20 m and 200 m from 100 m up. A height of 60 m lies
    // halfway between and gives 150 m. Heights below the ground count as the lowest.
    struct Case {
        float fHeight, fRadius;
    } cases[] = {{60.0f, 150.0f}, {0.0f, 100.0f}, {20.0f, 100.0f}, {100.0f, 200.0f}, {500.0f, 200.0f}, {-5.0f, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fHeight);
        EXPECT_FLOAT_EQ(ORB::ListenerHearingRadius(c.fHeight), c.fRadius);
    }
    // The ground is at 0, so the eye's z is the height itself. The radius of 150 m reaches the
    // world query as 15000.
    m_world.m_eye[2] = 60.0f;
    m_listener.Update(20);
    EXPECT_FLOAT_EQ(m_listener.m_radius[0], 150.0f);
    EXPECT_EQ(m_world.m_nLastRadius, 15000);
}

TEST_F(SoundListener, ObjectSoundStartsAndFadesByDistance)
{
    // Minimum distance 20 m: heard within 12 × 20 m, faded beyond 14 × 20 m.
    m_world.m_state.m_fMinDistanceSq = 400.0f;
    // The start limit is 12 × 20 = 240 m: 241 stays silent and 239 starts. The fade-out limit is
    // 14 × 20 = 280 m: 279 keeps playing and 281 fades. The gap between the two keeps an object
    // moving near one limit from switching on and off at each update.
    m_world.m_objectPos[0] = 241.0f;
    m_listener.Update(20);
    EXPECT_EQ(Playing(), nullptr);
    m_world.m_objectPos[0] = 239.0f;
    m_listener.Update(20);
    TAV::Sound* pSound = Playing();
    ASSERT_NE(pSound, nullptr);
    EXPECT_EQ(pSound->m_pOwner, &m_object);
    // Volume plus fade delta is the value the fade ends at, whatever the volume is now.
    EXPECT_EQ(pSound->m_nVolume + pSound->m_nFadeDelta, 1000) << "fades in to the state's volume";
    EXPECT_EQ(pSound->m_nFadeTime, 100);
    EXPECT_TRUE(static_cast<TEST::RecordingSound*>(pSound)->m_bPlaying);
    m_world.m_objectPos[0] = 279.0f;
    m_listener.Update(20);
    EXPECT_NE(pSound->m_nVolume + pSound->m_nFadeDelta, -1);
    EXPECT_FLOAT_EQ(static_cast<TEST::RecordingSound*>(pSound)->m_position[0], 279.0f) << "follows its object";
    m_world.m_objectPos[0] = 281.0f;
    m_listener.Update(20);
    // A fade that ends at -1 instead of 0 marks the sound as on its way out.
    EXPECT_EQ(pSound->m_nVolume + pSound->m_nFadeDelta, -1);
    EXPECT_EQ(pSound->m_nFadeTime, 100);
}

TEST_F(SoundListener, ObjectSoundJoinsLate)
{
    // The age of a sound decides where it joins. At 5000 ms it starts 5 s into the file; at 15 ms,
    // less than the 20 ms update, it starts from the beginning. An age of 4000 past a duration of
    // 3000 stops the object's sound instead, unless it loops.
    struct Case {
        const char* szName;
        int32_t nAge, nDuration, nFlags;
        bool bStarts;
        int32_t nStartMs;
    } cases[] = {
        {"started 5 s ago", 5000, -1, ORB::osfLooping, true, 5000},
        {"started during this update", 15, -1, ORB::osfLooping, true, 0},
        {"over", 4000, 3000, 0, false, 0},
        {"looping outlives its duration", 4000, 3000, ORB::osfLooping, true, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The library, its list of start offsets and the handle are all cleared, so each case
        // begins with no sound playing and is judged by its own start alone.
        m_pLib->StopAll();
        m_pLib->m_startMs.clear();
        m_world.m_nStops = 0;
        m_world.m_state.m_nHandle = 0;
        m_world.m_state.m_nDuration = c.nDuration;
        m_world.m_state.m_nFlags = c.nFlags;
        m_world.m_nTime = 100000;
        m_world.m_state.m_nStartTime = 100000 - c.nAge;
        m_listener.Update(20);
        EXPECT_EQ(Playing() != nullptr, c.bStarts);
        EXPECT_EQ(m_world.m_nStops, c.bStarts ? 0 : 1);
        if (c.bStarts) {
            EXPECT_EQ(m_pLib->m_startMs, std::vector<int32_t>{c.nStartMs});
        }
    }
}

TEST_F(SoundListener, ReapsStoppedSoundsAndGuardsMainView)
{
    m_listener.Update(20);
    TAV::Sound* pSound = Playing();
    ASSERT_NE(pSound, nullptr);
    // The end of playback is set by hand; the next update must then drop the sound and tell the
    // world that the object's sound is over.
    pSound->m_nState = TAV::ssStopped;
    m_listener.Update(20);
    EXPECT_EQ(m_pLib->FindSound(pSound->m_nHandle), nullptr);
    EXPECT_EQ(m_world.m_nStops, 1) << "the object's sound is over";
    // Main views outside 0..3 still name a listener entry; above 3 the variable is reset to 3.
    ORB::LuaInt* pMain = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("listener.MainView"));
    ASSERT_NE(pMain, nullptr);
    for (int32_t nView : {7, -2}) {
        SCOPED_TRACE(nView);
        pMain->Set(nView);
        m_listener.Update(20);
        EXPECT_EQ(int32_t(*pMain), nView > 3 ? 3 : nView);
    }
    // The variable is found by name outside the fixture, so it is put back for later tests.
    pMain->Set(0);
}

TEST_F(SoundListener, PlaySoundAtDistance)
{
    TAV::SoundType* pType = m_pLib->Type("fx", 10);
    pType->m_fMinDistanceSq = -1.0f;  // falls back to 20 m
    // Points are in centimetres. With the 20 m fallback the limit is 12 × 20 m = 24000, and a
    // point at exactly that distance is already too far. A squared minimum distance of 900 means
    // 30 m, which raises the limit to 36000, so the same point is heard.
    struct Case {
        const char* szName;
        TAV::Point pt;
        float fMinDistSq;
        bool bStarts;
    } cases[] = {
        {"near", TAV::Point(10000, 0, 0), -1.0f, true},
        {"beyond 12 minimum distances", TAV::Point(24000, 0, 0), -1.0f, false},
        {"own minimum distance", TAV::Point(24000, 0, 0), 900.0f, true},
        {"2-D point, heard at the listener's height", TAV::Point(10000, 0), -1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A handle of 0 means that no sound was started.
        int32_t h = ORB::PlaySoundAt(&c.pt, pType, &m_listener, "boom", 800, 0, 0, nullptr, c.fMinDistSq);
        EXPECT_EQ(h != 0, c.bStarts);
        if (h) {
            TAV::Sound* p = m_pLib->FindSound(h);
            EXPECT_EQ(p->m_nVolume, 800);
            EXPECT_TRUE(static_cast<TEST::RecordingSound*>(p)->m_bPlaying);
        }
    }
    // A fade-in starts silent and moves toward the volume.
    int32_t h = ORB::PlaySoundAt(nullptr, pType, &m_listener, "music", 600, 0, 400, nullptr, -1.0f);
    TAV::Sound* p = m_pLib->FindSound(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_nAppliedVolume, 0);
    EXPECT_EQ(p->m_nFadeDelta, 600);
}

}  // namespace
