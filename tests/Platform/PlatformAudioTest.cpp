// Tests of the audio output layer: a plain voice mixes every sample once at its gain across passes and buffers, a voice without the filter mixes what a filtered voice at rest mixes, one sample sooner, and a placed voice is still filtered.
#include "Platform/PlatformAudio.h"
#include "Platform/PlatformTime.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;

class EndWatcher : public PLAT::IAudioVoiceCallback
{
public:
    void OnBufferEnd(void*) override {}
    void OnStreamEnd() override { m_bEnded = true; }
    void OnVoiceError() override {}
    std::atomic<bool> m_bEnded{false};
};

// White noise that starts away from zero, so the first sound in the output marks where it starts.
std::vector<int16_t> Noise()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-20000, 20000);
    std::vector<int16_t> pcm(kRate / 10);
    for (int16_t& s : pcm)
        s = int16_t(value(random));
    pcm[0] = 12345;
    return pcm;
}

// How one voice of the mix is set up.
struct VoiceSetup {
    bool m_bFilter;
    bool m_bPlaced;  // far from the listener, where the distance filter closes
    float m_fVolume = 1.0f;
};

// The first output channel of the engine's mix of pcm through one voice, from the first sound on,
// as SDL's disk driver writes it; empty when no engine starts. The pcm goes in as two buffers that
// end in the middle of a mixing pass.
std::vector<float> MixedChannel(const std::string& strFile, const std::vector<int16_t>& pcm, VoiceSetup setup)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    setenv("SDL_DISKAUDIOFILE", strFile.c_str(), 1);
    PLAT::AudioEngine* pEngine = PLAT::CreateAudioEngine();
    if (!pEngine)
        return {};
    const uint32_t uChannels = PLAT::GetAudioOutputChannels(pEngine);
    EndWatcher watcher;
    PLAT::AudioVoice* pVoice = PLAT::CreateAudioVoice(pEngine, {1, kRate, 16, 2}, false, setup.m_bFilter, &watcher);
    EXPECT_NE(pVoice, nullptr);
    if (!pVoice) {
        PLAT::DestroyAudioEngine(pEngine);
        return {};
    }
    if (setup.m_bPlaced) {
        PLAT::AudioListener3D listener = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
        PLAT::AudioEmitter3D emitter = {{0, 0, 200}, {0, 0, 0}, 20.0f};
        PLAT::ApplyAudio3D(pEngine, pVoice, listener, emitter, 1);
    }
    EXPECT_TRUE(PLAT::SetAudioVoiceVolume(pVoice, setup.m_fVolume));
    const size_t uSplit = std::min(pcm.size(), size_t(1777));
    EXPECT_TRUE(PLAT::SubmitAudioBuffer(pVoice, pcm.data(), uint32_t(uSplit * 2), false, nullptr));
    EXPECT_TRUE(PLAT::SubmitAudioBuffer(pVoice, pcm.data() + uSplit, uint32_t((pcm.size() - uSplit) * 2), true, nullptr));
    EXPECT_TRUE(PLAT::StartAudioVoice(pVoice));
    for (int i = 0; i < 10000 && !watcher.m_bEnded; ++i)
        PLAT::SleepMs(1);
    EXPECT_TRUE(watcher.m_bEnded);
    PLAT::DestroyAudioVoice(pVoice);
    PLAT::DestroyAudioEngine(pEngine);

    std::ifstream in(strFile, std::ios::binary);
    std::vector<float> all;
    float frame[8];
    while (uChannels <= 8 && in.read(reinterpret_cast<char*>(frame), std::streamsize(uChannels * sizeof(float))))
        all.push_back(frame[0]);
    size_t uFirst = 0;
    while (uFirst < all.size() && all[uFirst] == 0.0f)
        ++uFirst;
    return std::vector<float>(all.begin() + std::ptrdiff_t(uFirst), all.end());
}

TEST(PlatformAudio, PlainVoiceMixesEverySampleOnceAtItsGain)
{
    TEST::TempFolder folder;
    const std::vector<int16_t> pcm = Noise();
    const std::vector<float> mixed = MixedChannel(folder.Root() + "plain.raw", pcm, {false, false, 0.5f});
    if (mixed.empty())
        GTEST_SKIP() << "SDL's disk audio driver is not available";
    ASSERT_GE(mixed.size(), pcm.size());
    // Whatever the mono-to-front-left coefficient, it is one gain for the whole sound: a sample
    // lost, repeated or misplaced at the end of a pass or of a buffer shows as a mismatch.
    const float fGain = mixed[0] / (pcm[0] / 32768.0f);
    EXPECT_NEAR(fGain, 0.5f, 0.5f * 0.3f);
    size_t uWrong = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (std::fabs(mixed[i] - pcm[i] / 32768.0f * fGain) > 1e-6f)
            ++uWrong;
    EXPECT_EQ(uWrong, 0u);
    // Then silence: nothing of the sound comes twice.
    for (size_t i = pcm.size(); i < mixed.size(); ++i)
        ASSERT_EQ(mixed[i], 0.0f) << "at frame " << i;
}

TEST(PlatformAudio, VoiceWithoutFilterMixesWhatTheRestingFilterPasses)
{
    TEST::TempFolder folder;
    const std::vector<int16_t> pcm = Noise();
    const std::vector<float> filtered = MixedChannel(folder.Root() + "filtered.raw", pcm, {true, false});
    if (filtered.empty())
        GTEST_SKIP() << "SDL's disk audio driver is not available";
    const std::vector<float> plain = MixedChannel(folder.Root() + "plain.raw", pcm, {false, false});
    ASSERT_GE(plain.size(), pcm.size());
    ASSERT_GE(filtered.size(), pcm.size());
    // The filter at rest is a one-sample delay: its first output is silence, so the first sound
    // of both mixes is the first sample.
    float fWorst = 0.0f;
    for (size_t i = 0; i + 1 < pcm.size(); ++i)
        fWorst = std::max(fWorst, std::fabs(filtered[i] - plain[i]));
    EXPECT_LT(fWorst, 1e-5f);
    EXPECT_GT(std::fabs(plain[0]), 0.1f);
}

TEST(PlatformAudio, PlacedVoiceIsStillFiltered)
{
    TEST::TempFolder folder;
    const std::vector<int16_t> pcm = Noise();
    const std::vector<float> far = MixedChannel(folder.Root() + "far.raw", pcm, {true, true});
    if (far.empty())
        GTEST_SKIP() << "SDL's disk audio driver is not available";
    // Far away the distance filter closes: white noise loses much of its sample-to-sample change.
    auto Roughness = [](const std::vector<float>& v, size_t n) {
        double d = 0.0, s = 0.0;
        for (size_t i = 1; i < n; ++i) {
            d += std::fabs(v[i] - v[i - 1]);
            s += std::fabs(v[i]);
        }
        return d / s;
    };
    const std::vector<float> plain = MixedChannel(folder.Root() + "plain.raw", pcm, {false, false});
    ASSERT_GE(far.size(), pcm.size());
    ASSERT_GE(plain.size(), pcm.size());
    EXPECT_LT(Roughness(far, pcm.size() - 1), 0.8 * Roughness(plain, pcm.size() - 1));
}

}  // namespace
