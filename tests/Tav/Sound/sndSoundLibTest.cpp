// Tests of the sound table, admission, volumes, groups, pausing, bank choice and file opening of the sound library.
#include "Tav/Sound/sndSoundLib.h"

#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "Tav/Sound/sndSoundFile.h"
#include "support/RecordingSoundLib.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using TAV::Sound;
using TAV::SoundType;

using TEST::RecordingSound;

// Plays sounds through a recording library and checks which are admitted, which slot and handle
// they get and what volume reaches them. The fixture's tests make a SoundType, play sounds of it
// and step time by calling Update with milliseconds, which is when fades advance and stopped
// sounds are released. The remaining tests need no fixture: they pick files from a bank by weight,
// open real files from a temporary folder through the global file system, and check the listener's
// axes.
class sndSoundLib : public ::testing::Test
{
protected:
    SoundType* Type(const char* szName, int32_t nChannels, int32_t nFlags = 0, const char* szGroup = "")
    {
        return m_pLib->Type(szName, nChannels, nFlags, szGroup);
    }
    // The cast relies on the fixture's library creating RecordingSound objects. A refused play
    // stays null through the cast, so callers can test for it.
    RecordingSound* PlayRec(SoundType* pType, int32_t nStartMs = 0)
    {
        return static_cast<RecordingSound*>(m_pLib->Play(pType, "file", nStartMs, 0));
    }
    // Must stay declared before m_pLib, which is initialised from it; members are initialised in
    // declaration order.
    TEST::ScopedRecordingSoundLib m_scope;
    TEST::RecordingSoundLib* m_pLib = m_scope.m_pLib;
};

TEST_F(sndSoundLib, HandlesAndFullTable)
{
    // The limit of 1000 is above the 256 slots, so it is the table that fills up and not the type.
    SoundType* pType = Type("t", 1000);
    std::vector<Sound*> sounds;
    for (int i = 0; i < TAV::kSoundSlots; ++i)
        sounds.push_back(m_pLib->Play(pType, "file", 0, 0));
    EXPECT_EQ(sounds[0]->m_nHandle, 1);
    EXPECT_EQ(sounds[255]->m_nHandle, 256);
    EXPECT_EQ(m_pLib->GetLiveCount(), 256);
    // The 257th stops the sound in the slot after the most recent one: handle 1's.
    Sound* p257 = m_pLib->Play(pType, "file", 0, 0);
    ASSERT_NE(p257, nullptr);
    // Handles that differ by a multiple of 256 share a slot. After 256 the next slot is 1, and its
    // new handle is 513, since 513 = 2 * 256 + 1.
    EXPECT_EQ(p257->m_nHandle, 256 + 257) << "the last handle + 257";
    EXPECT_EQ(m_pLib->GetSlot(1), p257);
    EXPECT_EQ(m_pLib->FindSound(2), sounds[1]);
    EXPECT_EQ(pType->m_nCount, 256);
    EXPECT_EQ(m_pLib->GetLiveCount(), 256);
    // 1, 257 and -255 fall in the same slot as the live handle 513, so a lookup has to compare the
    // whole handle and not just find the slot occupied.
    for (int32_t h : {1, 0, -255, -1, 257, INT32_MIN}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(m_pLib->FindSound(h), nullptr);
    }
    // Stopping frees the slot; the handles go on counting while slots are reused.
    sounds[9]->Stop();
    EXPECT_EQ(m_pLib->FindSound(10), nullptr);
    Sound* pNext = m_pLib->Play(pType, "file", 0, 0);
    // The search goes on from handle 513 in slot 1. Slots 2 to 9 are taken, so the freed slot 10
    // is the first fit, nine further: 522.
    EXPECT_EQ(pNext->m_nHandle, 513 + 9);
    EXPECT_EQ(m_pLib->GetSlot(10), pNext);
}

TEST_F(sndSoundLib, Admission)
{
    SoundType* pReplace = Type("replace", 2, TAV::stfReplace);
    SoundType* pPlain = Type("plain", 1);
    Sound* pA = PlayRec(pReplace);
    Sound* pB = PlayRec(pReplace);
    ASSERT_TRUE(pA && pB);
    EXPECT_EQ(PlayRec(pReplace), nullptr) << "both sounds are younger than 500 ms";
    // Moving the start times back makes both sounds older than 500 ms without waiting.
    pA->m_nStartTime -= 1000;
    pB->m_nStartTime -= 1000;
    EXPECT_EQ(PlayRec(pReplace, 10), nullptr) << "startMs > 0 on a full type";
    Sound* pC = PlayRec(pReplace);
    ASSERT_NE(pC, nullptr);
    // The scan starts after the slot of the last handle and wraps: pA (slot 1) is found first.
    EXPECT_EQ(m_pLib->FindSound(pA->m_nHandle), nullptr);
    EXPECT_EQ(m_pLib->FindSound(pB->m_nHandle), pB);
    EXPECT_EQ(pReplace->m_nCount, 2);

    EXPECT_NE(PlayRec(pPlain), nullptr);
    EXPECT_EQ(PlayRec(pPlain), nullptr) << "full without replace";
    EXPECT_EQ(PlayRec(nullptr), nullptr) << "no type";
    EXPECT_EQ(PlayRec(Type("disabled", 5, TAV::stfDisabled)), nullptr);
    SoundType* pPausable = Type("pausable", 5, TAV::stfPausable);
    m_pLib->PauseSounds(4, false);
    EXPECT_EQ(PlayRec(pPausable), nullptr);
    EXPECT_NE(PlayRec(Type("other", 5)), nullptr) << "only pausable types are refused";
    m_pLib->ResumeSounds(4);
    EXPECT_NE(PlayRec(pPausable), nullptr);
}

TEST_F(sndSoundLib, VolumesAndFades)
{
    SoundType* pType = Type("t", 10, 0, "Sfx");
    RecordingSound* p = PlayRec(pType);
    // A volume of 1000 is full level; 7000 is cut to the upper limit of 5000 and applied exactly
    // once.
    p->SetVolume(7000, 0);
    EXPECT_EQ(p->m_applied, std::vector<int32_t>{5000});
    pType->m_nVolume = 500;
    p->SetVolume(800, 0);
    // Sound and type volumes multiply in thousandths: 800 * 500 / 1000 = 400. The group's 500 then
    // halves this to 200 at the next Update.
    EXPECT_EQ(p->m_nAppliedVolume, 400);
    m_pLib->SetGroupVolume(TAV::StrID("Sfx"), 500, 0);
    EXPECT_EQ(m_pLib->GetGroupVolume(TAV::StrID("Sfx")), 500);
    m_pLib->Update(50);
    EXPECT_EQ(p->m_nAppliedVolume, 200);
    // A group that was never set reads as full volume.
    EXPECT_EQ(m_pLib->GetGroupVolume(TAV::StrID("Nothing")), 1000);

    // A fade to the stop volume stops the sound at the update where it completes.
    pType->m_nVolume = 1000;
    m_pLib->SetGroupVolume(TAV::StrID("Sfx"), 1000, 0);
    p->SetVolume(1000, 0);
    m_pLib->Update(50);
    p->SetVolume(-1, 1000);
    // Copied while the sound is alive, because the Update that completes the fade may also release
    // it.
    int32_t nHandle = p->m_nHandle;
    for (int i = 1; i < 20; ++i) {
        m_pLib->Update(50);
        ASSERT_EQ(m_pLib->FindSound(nHandle), p) << "update " << i;
    }
    // After 19 updates 950 of the 1000 ms have passed and the volume is down from 1000 to 50. The
    // twentieth completes the fade and stops the sound.
    EXPECT_EQ(p->m_nVolume, 50);
    m_pLib->Update(50);
    EXPECT_EQ(m_pLib->FindSound(nHandle), nullptr);
}

TEST_F(sndSoundLib, GroupFade)
{
    SoundType* pA = Type("a", 10, 0, "Music");
    SoundType* pB = Type("b", 10, 0, "Music");
    RecordingSound* pSa = PlayRec(pA);
    RecordingSound* pSb = PlayRec(pB);
    m_pLib->SetGroupVolume(TAV::StrID("Music"), 0, 2000);
    EXPECT_EQ(m_pLib->GetGroupVolume(TAV::StrID("Music")), 0) << "the fade's target, at once";
    // Twenty updates of 50 ms cover half of the 2000 ms fade, hence 500 for both types in the
    // group.
    for (int i = 0; i < 20; ++i)
        m_pLib->Update(50);
    EXPECT_EQ(pSa->m_nAppliedVolume, 500);
    EXPECT_EQ(pSb->m_nAppliedVolume, 500);
    for (int i = 0; i < 20; ++i)
        m_pLib->Update(50);
    EXPECT_EQ(pSa->m_nAppliedVolume, 0);
    EXPECT_EQ(pSb->m_nAppliedVolume, 0);
    EXPECT_TRUE(pA->m_nFlags & TAV::stfRecompute) << "flagged one more update";
    m_pLib->Update(50);
    EXPECT_FALSE(pA->m_nFlags & TAV::stfRecompute);
}

TEST_F(sndSoundLib, PauseMasks)
{
    RecordingSound* pPausable = PlayRec(Type("p", 5, TAV::stfPausable));
    RecordingSound* pOther = PlayRec(Type("o", 5));
    pPausable->Play();
    pOther->Play();
    m_pLib->PauseSounds(1, true);
    m_pLib->PauseSounds(2, false);
    EXPECT_FALSE(pPausable->m_bPlaying);
    EXPECT_TRUE(pOther->m_bPlaying);
    // The two pauses hold separate bits, 1 and 2. Clearing bit 1 leaves bit 2 set, so the sound
    // stays paused until the mask is 0.
    m_pLib->ResumeSounds(1);
    EXPECT_FALSE(pPausable->m_bPlaying);
    m_pLib->ResumeSounds(2);
    EXPECT_TRUE(pPausable->m_bPlaying);
    EXPECT_EQ(m_pLib->GetPauseMask(), 0u);
}

TEST_F(sndSoundLib, DeadListAndOwners)
{
    SoundType* pType = Type("t", 10);
    RecordingSound* pBusy = PlayRec(pType);
    RecordingSound* pFree = PlayRec(pType);
    int nOwner = 0;
    // The owner serves as an address to match, so a local int will do.
    pBusy->m_pOwner = &nOwner;
    pBusy->m_bBusy = true;
    m_pLib->StopSoundsOf(&nOwner);
    EXPECT_EQ(pBusy->m_pOwner, nullptr);
    // The stopped sound has left the table, but being busy it is kept on the dead list, so pBusy
    // can still be used below.
    EXPECT_EQ(m_pLib->GetLiveCount(), 1);
    pBusy->Stop();  // a second Stop finds no slot
    // The type's count went from 2 to 1 at the first stop and must not drop again at the second.
    EXPECT_EQ(pType->m_nCount, 1);
    m_pLib->Update(50);  // the busy sound stays on the dead list
    pBusy->m_bBusy = false;
    m_pLib->StopAll();
    // The handle is read before the next Update, which releases the stopped sounds.
    EXPECT_EQ(m_pLib->FindSound(pFree->m_nHandle), nullptr);
    EXPECT_EQ(m_pLib->GetLiveCount(), 0);
    m_pLib->Update(50);  // both released (the sanitizer sees a leak otherwise)
}

TEST(sndSoundBank, PickFile)
{
    struct Case {
        const char* szName;
        // Entry i belongs to file "f" + i. Negative weights count as 0: with {-50, 10} the total
        // is 10, and r = 3 picks f1.
        std::vector<int32_t> weights;
        // Silence takes the range after the files: with {10, 20} and 30 the total is 60, so r = 45
        // falls past the files' 30 and picks nothing.
        int32_t nSilence;
        // Index of the file played last, -1 for none. With three files it is left out of the draw,
        // so r = 0 gives f1; with two files it may repeat.
        int32_t nLastPick;
        // Reduced by the total weight: 35 against a total of 30 becomes 5, within the first file's
        // 10.
        int32_t r;
        int32_t nPicked;  // -1: none
    } cases[] = {
        {"first file", {10, 20}, 0, -1, 5, 0},
        {"second file", {10, 20}, 0, -1, 15, 1},
        {"wraps by the total", {10, 20}, 0, -1, 35, 0},
        {"silence picked", {10, 20}, 30, -1, 45, -1},
        {"silence after the files", {10}, 10, -1, 13, -1},
        {"only silence", {}, 10, -1, 3, -1},
        {"negative frequency never plays", {-50, 10}, 0, -1, 3, 1},
        {"all frequencies negative", {-5, -7}, 0, -1, 3, -1},
        {"last pick excluded with three files", {10, 10, 10}, 0, 0, 0, 1},
        {"last pick kept with two files", {10, 10}, 0, 0, 0, 0},
        {"huge weights do not overflow", {INT32_MAX, INT32_MAX}, 0, -1, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::SoundBank bank;
        for (size_t i = 0; i < c.weights.size(); ++i)
            bank.m_files.push_back("f" + std::to_string(i));
        bank.m_weights = c.weights;
        bank.m_nSilenceWeight = c.nSilence;
        bank.m_nLastPick = c.nLastPick;
        const char* sz = bank.PickFile(c.r);
        if (c.nPicked < 0) {
            EXPECT_EQ(sz, nullptr);
        } else {
            ASSERT_NE(sz, nullptr);
            EXPECT_EQ(std::string(sz), "f" + std::to_string(c.nPicked));
            EXPECT_EQ(bank.m_nLastPick, c.nPicked);
        }
    }
}

TEST(sndSoundLibFiles, OpenFileByName)
{
    TEST::TempFolder folder;
    auto Write = [&](const char* szName, const std::vector<uint8_t>& bytes) {
        folder.WriteFile(szName, std::string(bytes.begin(), bytes.end()));
    };
    // The durations differ so that they reveal which file was opened. The Opus file wins even when
    // the name says .wav, so "both.wav" gives 200 and not 100. When bad.opus fails to parse,
    // bad.wav is used and gives 50.
    Write("both.opus", TEST::ToneOpus(1, 200));
    Write("both.wav", TEST::ToneWave(8000, 1, 100));
    Write("wave.wav", TEST::ToneWave(8000, 2, 300));
    Write("bad.opus", {1, 2, 3});
    Write("bad.wav", TEST::ToneWave(8000, 2, 50));
    TAV::RefPtr<TAV::IFileSystem> fs;
    ASSERT_EQ(TAV::CreateWinFS(folder.Root().c_str(), fs), nullptr);
    TAV::FS::SetGlobalFS(fs);
    TAV::SoundLib lib;
    struct Case {
        const char* szName;
        int32_t nDuration;  // -1: no file
    } cases[] = {
        {"both", 200}, {"both.wav", 200}, {"both.ogg", 200}, {"wave", 300}, {"wave.opus", 300},
        {"bad", 50}, {"missing", -1}, {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(lib.GetFileDuration(c.szName), c.nDuration);
    }
    std::string sLong(503, 'a');
    EXPECT_EQ(lib.OpenFile(sLong.c_str()), nullptr);
    EXPECT_EQ(lib.OpenFile(nullptr), nullptr);
    // The caller owns the returned file, so it goes straight into a unique_ptr.
    std::unique_ptr<TAV::SoundFile> pFile(lib.OpenFile("both.wav"));
    ASSERT_NE(pFile, nullptr);
    EXPECT_TRUE(pFile->IsInMemory()) << "files under 1 MB are copied into memory";
    // A looping sound started at 2500 ms on a 1000 ms file starts at 500 ms.
    Write("second.wav", TEST::ToneWave(8000, 1, 1000));
    std::unique_ptr<TAV::SoundFile> pWave(lib.OpenFile("second"));
    ASSERT_NE(pWave, nullptr);
    EXPECT_EQ(TAV::SoundStartOffset(pWave.get(), 2500, true), pWave->OffsetFromTime(500));
    // Without looping, a start past the end is held at the end of the data, where nothing is left
    // to play.
    EXPECT_EQ(TAV::SoundStartOffset(pWave.get(), 2500, false), pWave->GetSize());
    // The file system is rooted in this test's temporary folder, so it must not stay global after
    // the test.
    TAV::FS::SetGlobalFS(nullptr);
}

TEST(sndSoundLibFiles, ListenerOrientation)
{
    struct Case {
        float t[3];
        float front[3], top[3];  // the 3-D library's axes (x, z, y)
    } cases[] = {
        {{0, 1, 0}, {0, 0, 1}, {0, -1, 0}},
        {{1, 0, 0}, {1, 0, 0}, {0, -1, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    // With t equal to p there is no direction to normalise, and the last case expects zero
    // vectors, not NaN.
    const float p[3] = {0, 0, 0};
    for (const Case& c : cases) {
        float front[3], top[3];
        TAV::ListenerOrientation(p, c.t, front, top);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(front[i], c.front[i], 1e-3);
            EXPECT_NEAR(top[i], c.top[i], 1e-3);
        }
    }
}

}  // namespace
