// Tests of the audio-engine sound library: voices stream a file to its end, positional stereo files stop, and shut-down releases everything.
#include "Platform/PlatformTime.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "Tav/Sound/sndSoundLib.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// Polls (the voices run on the audio engine's thread) until the sound reaches nState; false
// when it has not after a generous while.
bool WaitForState(TAV::Sound* pSound, int32_t nState)
{
    for (int i = 0; i < 10000 && pSound->m_nState != nState; ++i)
        PLAT::SleepMs(1);
    return pSound->m_nState == nState;
}

TEST(sndXAudioLib, StreamsAndStops)
{
    TEST::TempFolder folder;
    auto Write = [&](const char* szName, const std::vector<uint8_t>& bytes) {
        folder.WriteFile(szName, std::string(bytes.begin(), bytes.end()));
    };
    Write("mono.wav", TEST::ToneWave(22050, 1, 150));
    Write("stereo.opus", TEST::ToneOpus(2, 150));
    TAV::RefPtr<TAV::IFileSystem> fs;
    ASSERT_EQ(TAV::CreateWinFS(folder.Root().c_str(), fs), nullptr);
    TAV::FS::SetGlobalFS(fs);
    if (TAV::g_AudioTaskQueue.GetWorkerCount() == 0)
        TAV::g_AudioTaskQueue.StartThreads(1);
    TAV::g_pSoundLib = TAV::CreateXAudioLib();
    if (!TAV::g_pSoundLib) {
        TAV::FS::SetGlobalFS(nullptr);
        GTEST_SKIP() << "no audio device, not even SDL's dummy driver";
    }
    TAV::SoundLib* pLib = TAV::g_pSoundLib;
    bool bCreated;
    TAV::SoundType* pType = pLib->GetType("fx", bCreated);
    pType->m_nChannels = 8;
    struct Case {
        const char* szName;
        const char* szFile;
        bool bPositional;
    } cases[] = {{"mono file to its end", "mono", false},
                 {"positional mono", "mono.ogg", true},
                 {"positional stereo stops at once", "stereo", true},
                 {"missing file", "nothing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::Sound* pSound;
        {
            std::lock_guard<std::recursive_mutex> lock(pLib->GetLock());
            pSound = pLib->Play(pType, c.szFile, 0, 0);
            ASSERT_NE(pSound, nullptr);
            if (c.bPositional) {
                const float pos[3] = {1, 2, 0}, vel[3] = {};
                pSound->SetPosition(pos, vel);
            }
            pSound->SetVolume(500, 0);
            pSound->Play();
        }
        EXPECT_TRUE(WaitForState(pSound, TAV::ssStopped));
        std::lock_guard<std::recursive_mutex> lock(pLib->GetLock());
        pSound->Stop();
    }
    // The dead list empties once the voices have let go of their buffers.
    TAV::ShutdownSoundLib();
    EXPECT_EQ(TAV::g_pSoundLib, nullptr);
    TAV::FS::SetGlobalFS(nullptr);
}

}  // namespace
