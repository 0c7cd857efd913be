// Mixing cost of N looping voices through the audio engine, as a fraction of the real-time budget and against a plain mixing loop.
#include "Platform/PlatformAudio.h"
#include "RatioReporter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBufferFrames = 4800;  // 100 ms of mono 16-bit PCM per buffer
constexpr double kBufferMs = 100.0;

using Clock = std::chrono::steady_clock;

// A voice that loops one buffer by resubmitting it from the engine's callback; voice 0 counts
// the buffers played, which measures how much audio the engine has mixed.
class LoopingVoice : public PLAT::IAudioVoiceCallback
{
public:
    void OnBufferEnd(void*) override
    {
        m_nPlayed.fetch_add(1, std::memory_order_relaxed);
        if (m_bRunning.load(std::memory_order_relaxed))
            PLAT::SubmitAudioBuffer(m_pVoice, m_pcm->data(), uint32_t(m_pcm->size() * 2), false, nullptr);
    }
    void OnStreamEnd() override {}
    void OnVoiceError() override {}

    PLAT::AudioVoice* m_pVoice = nullptr;
    const std::vector<int16_t>* m_pcm = nullptr;
    std::atomic<int> m_nPlayed{0};
    std::atomic<bool> m_bRunning{true};
};

std::vector<int16_t> Tone(int nVoice)
{
    std::vector<int16_t> pcm(kBufferFrames);
    for (uint32_t i = 0; i < kBufferFrames; ++i)
        pcm[i] = int16_t(6000 * std::sin(2 * M_PI * (220.0 + 10 * nVoice) * i / kRate));
    return pcm;
}

// Wall seconds the engine needs per second of mixed audio with nVoices looping voices
// (the mixing thread is never idle with the disk driver's zero delay).
double EngineFraction(PLAT::AudioEngine* pEngine, const std::vector<std::vector<int16_t>>& tones, int nVoices,
                      double& dAudioMs)
{
    std::vector<std::unique_ptr<LoopingVoice>> voices;
    for (int v = 0; v < nVoices; ++v) {
        auto p = std::make_unique<LoopingVoice>();
        p->m_pcm = &tones[size_t(v)];
        p->m_pVoice = PLAT::CreateAudioVoice(pEngine, {1, kRate, 16, 2}, false, p.get());
        if (!p->m_pVoice)
            return 0.0;
        PLAT::SetAudioVoiceVolume(p->m_pVoice, 0.5f);
        for (int i = 0; i < 2; ++i)
            PLAT::SubmitAudioBuffer(p->m_pVoice, p->m_pcm->data(), kBufferFrames * 2, false, nullptr);
        voices.push_back(std::move(p));
    }
    for (auto& p : voices)
        PLAT::StartAudioVoice(p->m_pVoice);
    int nStart = voices[0]->m_nPlayed.load();
    Clock::time_point t0 = Clock::now();
    double dSeconds = 0.0;
    while ((dSeconds = std::chrono::duration<double>(Clock::now() - t0).count()) < 0.4 ||
           voices[0]->m_nPlayed.load() - nStart < 4) {
        if (dSeconds > 20.0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int nPlayed = voices[0]->m_nPlayed.load() - nStart;
    for (auto& p : voices)
        p->m_bRunning = false;
    for (auto& p : voices) {
        PLAT::StopAudioVoice(p->m_pVoice);
        PLAT::FlushAudioVoice(p->m_pVoice);
        PLAT::DestroyAudioVoice(p->m_pVoice);
    }
    dAudioMs = nPlayed * kBufferMs;
    return dAudioMs > 0 ? dSeconds * 1000.0 / dAudioMs : 0.0;
}

// The same mix by hand: each voice's 16-bit samples times its gain into a 2-channel float
// output through a per-voice 1x2 matrix.
double PlainLoopSeconds(const std::vector<std::vector<int16_t>>& tones, int nVoices, double dAudioMs)
{
    const uint32_t uFrames = uint32_t(dAudioMs * kRate / 1000.0);
    std::vector<float> out(size_t(kBufferFrames) * 2);
    std::vector<float> matrix(size_t(nVoices) * 2);
    for (int v = 0; v < nVoices; ++v) {
        matrix[size_t(v) * 2] = 0.5f * (0.5f + 0.004f * v);
        matrix[size_t(v) * 2 + 1] = 0.5f * (0.5f - 0.001f * v);
    }
    Clock::time_point t0 = Clock::now();
    volatile float fSink = 0.0f;
    for (uint32_t uDone = 0; uDone < uFrames; uDone += kBufferFrames) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < nVoices; ++v) {
            const int16_t* p = tones[size_t(v)].data();
            const float l = matrix[size_t(v) * 2], r = matrix[size_t(v) * 2 + 1];
            for (uint32_t i = 0; i < kBufferFrames; ++i) {
                const float s = float(p[i]) * (1.0f / 32768.0f);
                out[i * 2] += s * l;
                out[i * 2 + 1] += s * r;
            }
        }
        fSink = fSink + out[1];
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main()
{
    // The disk driver with no delay mixes as fast as it can; without it the dummy driver paces
    // mixing at real time and the fraction says only that the budget was met.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    PLAT::AudioEngine* pEngine = PLAT::CreateAudioEngine();
    const char* szDriver = "disk";
    if (!pEngine) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        pEngine = PLAT::CreateAudioEngine();
        szDriver = "dummy";
    }
    if (!pEngine) {
        std::printf("audio: no audio engine could start\n");
        return 1;
    }
    std::printf("audio: SDL driver %s, %u output channels\n", szDriver, PLAT::GetAudioOutputChannels(pEngine));
    std::vector<std::vector<int16_t>> tones;
    for (int v = 0; v < 256; ++v)
        tones.push_back(Tone(v));
    for (int nVoices : {64, 128, 256}) {
        std::vector<double> fractions, ratios;
        for (int nRun = 0; nRun < 5; ++nRun) {
            double dAudioMs = 0.0;
            double dFraction = EngineFraction(pEngine, tones, nVoices, dAudioMs);
            double dPlain = PlainLoopSeconds(tones, nVoices, dAudioMs);
            if (dAudioMs <= 0.0 || dPlain <= 0.0)
                continue;
            fractions.push_back(dFraction);
            ratios.push_back(dFraction * dAudioMs / 1000.0 / dPlain);
        }
        char szWhat[80];
        std::snprintf(szWhat, sizeof(szWhat), "%d voices: real-time fraction", nVoices);
        PrintMedianRatio(szWhat, fractions);
        std::snprintf(szWhat, sizeof(szWhat), "%d voices: engine / plain loop", nVoices);
        PrintMedianRatio(szWhat, ratios);
    }
    PLAT::DestroyAudioEngine(pEngine);
    return 0;
}
