// Tests of the object sound methods: the two argument forms of SetSound and its "bad params" answer, stopping on an unknown preset and kind, the volume of a playing sound and StopSound's fade.
#include "Orb/ScriptApi/ObjectSound.h"

#include "Orb/World/ObjectSounds.h"
#include "Tav/Sound/sndSoundLib.h"
#include "support/ObjectScriptFixture.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Knows the kind "Birds" and no preset; records what reaches playing sounds.
class KindOnlySounds : public ORB::IObjectSounds {
public:
    KindOnlySounds()
    {
        m_type.m_strName = "Birds";
        m_type.m_fMinDistanceSq = -1.0f;
        // The test of a negative fade expects to find this 250 in m_nFadeIn.
        m_type.m_nGroupFadeTime = 250;
    }
    std::recursive_mutex& GetLock() override { return m_lock; }
    // Hands out a pointer into this double, so it must outlive whatever keeps the kind.
    TAV::SoundType* FindType(const char* sz) override { return m_type.m_strName == sz ? &m_type : nullptr; }
    // With no bank for any name, a sound can play here only as a file together with the kind
    // "Birds".
    TAV::SoundBank* FindBank(const char*) override { return nullptr; }
    const char* PickFile(TAV::SoundBank*, int32_t) override { return nullptr; }
    int32_t GetDuration(const char*) override { return 1500; }
    // Stored with volume -1 in the same list as SetVolume, so one comparison covers both the calls
    // and their order.
    void FadeOut(int32_t nHandle, int32_t nFadeMs) override { m_volumes.emplace_back(nHandle, -1, nFadeMs); }
    void SetVolume(int32_t nHandle, int32_t nVolume, int32_t nFadeMs) override
    {
        m_volumes.emplace_back(nHandle, nVolume, nFadeMs);
    }
    void StopSoundsOf(void*) override {}
    void StopOwnedSounds() override {}

    TAV::SoundType m_type;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> m_volumes;  // handle, volume, fade
    std::recursive_mutex m_lock;
};

// Installs the sound double for the length of a test and makes two objects: "o", whose class has
// cfAudible, and "rock", whose class does not.
class ObjectSound : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        ORB::SetObjectSounds(&m_sounds);
        m_pObj = Obj("o", Class("Bell", ORB::cfAudible), Point(1000, 2000));
        m_pRock = Obj("rock", Class("Rock"), Point(3000, 2000));
    }
    void TearDown() override
    {
        // The double is a member of the fixture and dies with it, so the global pointer has to be
        // cleared here.
        ORB::SetObjectSounds(nullptr);
        ObjectScriptFixture::TearDown();
    }
    // Null until a SetSound has given the object a state, so tests check it or set a sound before
    // reading fields.
    ORB::ObjectSoundState* State() { return static_cast<ORB::ObjectSoundState*>(m_pObj->m_pEx->m_pSoundState); }
    bool Audible() const { return (m_pObj->m_enumFlags & ORB::efAudible) != 0; }

    KindOnlySounds m_sounds;
    GObj* m_pObj = nullptr;
    GObj* m_pRock = nullptr;
};

TEST_F(ObjectSound, BadArgumentListsAnswerBadParams)
{
    // The lists cover a missing object, a missing sound, and a wrong type in the volume, looping
    // and kind places, as well as false in place of the object.
    const char* const cases[] = {
        "g_CObjectFuncs.SetSound()",
        "o:SetSound()",
        "o:SetSound('ding', 'Birds', 'loud')",
        "o:SetSound('ding', 'Birds', 500, 0, 'yes')",
        "o:SetSound('ding', {})",
        "g_CObjectFuncs.SetSound(false, 'ding')",
    };
    for (const char* szCall : cases) {
        SCOPED_TRACE(szCall);
        // The answer is an ordinary return value; no error is raised and no report is made.
        EXPECT_EQ(Eval(szCall), "bad params");
        EXPECT_EQ(TakeReport(), "");
    }
    EXPECT_FALSE(Audible());
}

TEST_F(ObjectSound, AFileOfAKnownKindPlays)
{
    Run("o:SetSound('bells/ding.wav', 'Birds', 600, -1, true)");
    ASSERT_NE(State(), nullptr);
    EXPECT_TRUE(Audible());
    EXPECT_EQ(State()->m_strFile, "bells/ding.wav");
    EXPECT_EQ(State()->m_nVolume, 600);
    EXPECT_EQ(State()->m_nFadeIn, 250);  // a negative fade takes the kind's
    EXPECT_TRUE(State()->m_nFlags & ORB::osfLooping);
    // The call passes no time, so 1000 comes from the fixture's clock.
    EXPECT_EQ(State()->m_nStartTime, 1000);
}

TEST_F(ObjectSound, UnknownPresetAndKindStopTheSound)
{
    Run("o:SetSound('bells/ding.wav', 'Birds')");
    ASSERT_TRUE(Audible());
    // The second form has no kind: a name that is no preset cannot play.
    const char* const stops[] = {"o:SetSound('bells/ding.wav', 'Cows')", "o:SetSound('bells/ding.wav', 700)"};
    for (const char* szCall : stops) {
        SCOPED_TRACE(szCall);
        // Started again before each case, because the previous one has already stopped it and the
        // check would otherwise pass without any effect of the call.
        Run("o:SetSound('bells/ding.wav', 'Birds')");
        Run(szCall);
        EXPECT_FALSE(Audible());
        EXPECT_EQ(TakeReport(), "");
    }
    // Objects of classes that are not audible never play.
    Run("rock:SetSound('bells/ding.wav', 'Birds')");
    EXPECT_FALSE(m_pRock->m_enumFlags & ORB::efAudible);
    // The refused call does not even create a sound state.
    EXPECT_EQ(m_pRock->m_pEx->m_pSoundState, nullptr);
}

TEST_F(ObjectSound, VolumeReachesAPlayingSound)
{
    Run("o:SetSoundVolume(300)");  // no sound state yet: nothing
    EXPECT_EQ(State(), nullptr);
    Run("o:SetSound('bells/ding.wav', 'Birds')");
    Run("o:SetSoundVolume(300, 50)");
    EXPECT_EQ(State()->m_nVolume, 300);
    EXPECT_EQ(State()->m_nFadeIn, 50);
    EXPECT_TRUE(m_sounds.m_volumes.empty());  // not playing
    // Nothing starts playback in this test, so a handle is set by hand; from here on the calls
    // reach the double.
    State()->m_nHandle = 0x105;
    Run("o:SetSoundVolume(800)");
    Run("o:StopSound(120)");
    // SetSoundVolume without a fade passes 0. The -1 entry is the FadeOut caused by
    // StopSound(120).
    const std::vector<std::tuple<int32_t, int32_t, int32_t>> expected = {{0x105, 800, 0}, {0x105, -1, 120}};
    EXPECT_EQ(m_sounds.m_volumes, expected);
    EXPECT_FALSE(Audible());
    // The handle is cleared on stopping, so a later call cannot address the sound that has ended.
    EXPECT_EQ(State()->m_nHandle, 0);
    // A text that is not a number gives nil and a report, and so does the missing volume below.
    EXPECT_EQ(Eval("o:StopSound('soon')"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_StopSound: ");
    EXPECT_EQ(Eval("o:SetSoundVolume()"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SetSoundVolume: ");
}

}  // namespace
