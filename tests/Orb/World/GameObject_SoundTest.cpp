// Tests of object sounds: audible classes only, banks and named files through the sound view, and stopping.
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectSounds.h"
#include "Tav/Sound/sndSoundLib.h"
#include "support/WorldFixture.h"

#include <string>
#include <vector>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Knows one type "Birds" and one bank "Forest" of that type.
class FakeSounds : public ORB::IObjectSounds {
public:
    // The type's minimum distance of -1 and its fade time of 333 differ from the bank's 900 and
    // 90, so an expected value tells which of the two records it was read from.
    FakeSounds()
    {
        m_type.m_strName = "Birds";
        m_type.m_fMinDistanceSq = -1.0f;
        m_type.m_nGroupFadeTime = 333;
        m_bank.m_strName = "Forest";
        m_bank.m_pType = &m_type;
        m_bank.m_nVolume = 500;
        m_bank.m_nOffset = 40;
        m_bank.m_nFadeIn = 90;
        m_bank.m_nFlags = TAV::sfLooping;
        m_bank.m_fMinDistanceSq = 900.0f;
    }
    std::recursive_mutex& GetLock() override { return m_lock; }
    TAV::SoundType* FindType(const char* sz) override { return m_type.m_strName == sz ? &m_type : nullptr; }
    TAV::SoundBank* FindBank(const char* sz) override { return m_bank.m_strName == sz ? &m_bank : nullptr; }
    const char* PickFile(TAV::SoundBank*, int32_t) override { return m_szPick; }
    // Knows the length of tweet.wav alone; for other names it answers -1, which the test expects
    // to find unchanged in m_nDuration.
    int32_t GetDuration(const char* sz) override { return std::string(sz) == "tweet.wav" ? 1500 : -1; }
    // Records the call instead of fading, so a test can compare handle and fade time as pairs.
    void FadeOut(int32_t nHandle, int32_t nFadeMs) override { m_fades.push_back({nHandle, nFadeMs}); }
    void StopSoundsOf(void*) override {}
    void StopOwnedSounds() override {}

    TAV::SoundType m_type;
    TAV::SoundBank m_bank;
    const char* m_szPick = "tweet.wav";
    std::vector<std::pair<int32_t, int32_t>> m_fades;
    std::recursive_mutex m_lock;
};

// Puts FakeSounds behind the global sound view for the length of a test. Objects reach it through
// SetSound, and the tests then read the resulting ObjectSoundState and the recorded fades.
class GameObjectSound : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        TEST::WorldFixture::SetUp();
        ORB::SetObjectSounds(&m_sounds);
        // The clocks stand at 1000, which together with the bank's offset of 40 gives the start
        // time of 1040 expected below.
        m_session.SetClocks(0, 1000, 1000);
    }
    void TearDown() override
    {
        // The view is a plain pointer to a member of this fixture, so it is reset before the
        // fixture goes away.
        ORB::SetObjectSounds(nullptr);
        TEST::WorldFixture::TearDown();
    }
    static ORB::ObjectSoundState* StateOf(Obj* p)
    {
        return static_cast<ORB::ObjectSoundState*>(p->m_pEx->m_pSoundState);
    }
    FakeSounds m_sounds;
};

TEST_F(GameObjectSound, BankPicksAFileAndNamedFilesNeedAType)
{
    Obj* mute = Make(MakeClass("Rock"), Point(1, 1));
    // The class lacks cfAudible, so the call must leave the object without even a record of its
    // own.
    mute->SetSound(TAV::StrID("Forest"), TAV::StrID(), 1000, -1, false);
    EXPECT_FALSE(mute->HasOwnEx());

    Obj* p = Make(MakeClass("Tree", ORB::cfAudible), Point(1, 1));
    p->SetSound(TAV::StrID("Forest"), TAV::StrID(), 800, -1, false);
    ORB::ObjectSoundState* s = StateOf(p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_strFile, "tweet.wav");
    EXPECT_EQ(s->m_pType, &m_sounds.m_type);
    // The bank's volume of 500 is scaled by the 800 passed in, in thousandths: 500 * 800 / 1000 =
    // 400. The fade of -1 asks for the default, here the bank's 90.
    EXPECT_EQ(s->m_nVolume, 400);
    EXPECT_EQ(s->m_nFadeIn, 90);
    EXPECT_EQ(s->m_nStartTime, 1040);
    EXPECT_EQ(s->m_nDuration, 1500);
    EXPECT_EQ(s->m_fMinDistanceSq, 900.0f);
    EXPECT_EQ(s->m_nFlags, ORB::osfLooping);
    EXPECT_TRUE(p->m_enumFlags & ORB::efAudible);

    // A new sound fades out the one playing.
    s->m_nHandle = 17;
    // The state record is reused, so s stays valid for the checks that follow. With a named file
    // the default fade comes from the type, 333, and the type's negative minimum distance is not
    // copied: the state holds 400.
    p->SetSound(TAV::StrID("chirp.wav"), TAV::StrID("Birds"), 700, -1, true);
    EXPECT_EQ(m_sounds.m_fades, (std::vector<std::pair<int32_t, int32_t>>{{17, -1}}));
    EXPECT_EQ(s->m_strFile, "chirp.wav");
    EXPECT_EQ(s->m_nFlags, ORB::osfLooping | ORB::osfOwnsName);
    EXPECT_EQ(s->m_nFadeIn, 333);
    EXPECT_EQ(s->m_nDuration, -1);
    EXPECT_EQ(s->m_fMinDistanceSq, 400.0f);
    EXPECT_EQ(s->m_nHandle, 0);

    struct Case {
        const char* szName;
        const char* szSound;
        const char* szType;
        const char* szPick;
    };
    const Case stops[] = {
        {"silence picked", "Forest", "", nullptr},
        {"no name", "", "Birds", "tweet.wav"},
        {"unknown type", "chirp.wav", "Bats", "tweet.wav"},
    };
    for (const Case& c : stops) {
        SCOPED_TRACE(c.szName);
        // Starts a sound anew in each round; without it the cleared efAudible flag and the empty
        // file name could be left over from the round before.
        p->SetSound(TAV::StrID("Forest"), TAV::StrID(), 1000, 0, false);
        ASSERT_TRUE(p->m_enumFlags & ORB::efAudible);
        m_sounds.m_szPick = c.szPick;
        p->SetSound(TAV::StrID(c.szSound), TAV::StrID(c.szType), 1000, 0, false);
        EXPECT_FALSE(p->m_enumFlags & ORB::efAudible);
        EXPECT_TRUE(s->m_strFile.empty());
        // The pick is put back because the next round starts with a bank sound, which a null pick
        // would turn into silence.
        m_sounds.m_szPick = "tweet.wav";
    }
}

TEST_F(GameObjectSound, TheDefaultViewKnowsNothingAndStops)
{
    ORB::SetObjectSounds(nullptr);
    Obj* p = Make(MakeClass("Bell", ORB::cfAudible), Point(1, 1));
    p->SetSound(TAV::StrID("Forest"), TAV::StrID("Birds"), 1000, 0, false);
    EXPECT_FALSE(p->m_enumFlags & ORB::efAudible);
    // Even a sound that resolves to nothing creates the state on an audible object; it merely
    // holds no file.
    ASSERT_NE(StateOf(p), nullptr);
    EXPECT_TRUE(StateOf(p)->m_strFile.empty());
}

}  // namespace
