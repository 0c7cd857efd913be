// Mixing cost of N looping voices through the audio engine by CPU time, as a multiple of real time and against a plain mixing loop, in all and per added voice: placed voices of 22.05 kHz sources (world sounds) first, then unfiltered 48 kHz ones.
#include "Platform/PlatformAudio.h"
#include "RatioReporter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr uint32_t kOutputRate = 48000;
constexpr double kBufferMs = 100.0;  // each source buffer holds 100 ms of mono 16-bit PCM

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

std::vector<int16_t> Tone(int nVoice, uint32_t uRate)
{
    std::vector<int16_t> pcm(uRate / 10);
    for (uint32_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(6000 * std::sin(2 * M_PI * (220.0 + 10 * nVoice) * i / uRate));
    return pcm;
}

double Seconds(clockid_t clock)
{
    timespec t = {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Mixes with nVoices looping voices for at least 0.4 s and returns the process's CPU seconds per
// second of mixed audio: the main thread sleeps, so the time is the mixing thread's (the disk
// driver with no delay keeps it mixing without a pause). bPlaced gives every voice the filter
// and a 3-D placement, as sounds in the world have.
double EngineCpuPerAudioSecond(PLAT::AudioEngine* pEngine, const std::vector<std::vector<int16_t>>& tones,
                               int nVoices, bool bPlaced, uint32_t uRate)
{
    std::vector<std::unique_ptr<LoopingVoice>> voices;
    for (int v = 0; v < nVoices; ++v) {
        auto p = std::make_unique<LoopingVoice>();
        p->m_pcm = &tones[size_t(v)];
        p->m_pVoice = PLAT::CreateAudioVoice(pEngine, {1, uRate, 16, 2}, false, bPlaced, p.get());
        if (!p->m_pVoice)
            return 0.0;
        PLAT::SetAudioVoiceVolume(p->m_pVoice, 0.5f);
        if (bPlaced) {
            PLAT::AudioListener3D listener = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
            PLAT::AudioEmitter3D emitter = {{float(v % 16) * 5.0f, 0.0f, 30.0f}, {0, 0, 0}, 20.0f};
            PLAT::ApplyAudio3D(pEngine, p->m_pVoice, listener, emitter, 1);
        }
        for (int i = 0; i < 2; ++i)
            PLAT::SubmitAudioBuffer(p->m_pVoice, p->m_pcm->data(), uint32_t(p->m_pcm->size() * 2), false, nullptr);
        voices.push_back(std::move(p));
    }
    for (auto& p : voices)
        PLAT::StartAudioVoice(p->m_pVoice);
    // The first buffers start while voices are still being started: count from the next one.
    int nStart = voices[0]->m_nPlayed.load();
    while (voices[0]->m_nPlayed.load() == nStart)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    nStart = voices[0]->m_nPlayed.load();
    const double dCpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    Clock::time_point t0 = Clock::now();
    double dSeconds = 0.0;
    while ((dSeconds = std::chrono::duration<double>(Clock::now() - t0).count()) < 0.4 ||
           voices[0]->m_nPlayed.load() - nStart < 4) {
        if (dSeconds > 20.0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int nPlayed = voices[0]->m_nPlayed.load() - nStart;
    const double dCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - dCpu0;
    for (auto& p : voices)
        p->m_bRunning = false;
    for (auto& p : voices) {
        PLAT::StopAudioVoice(p->m_pVoice);
        PLAT::FlushAudioVoice(p->m_pVoice);
        PLAT::DestroyAudioVoice(p->m_pVoice);
    }
    const double dAudioSeconds = nPlayed * kBufferMs / 1000.0;
    return dAudioSeconds > 0 ? dCpu / dAudioSeconds : 0.0;
}

// The same mix by hand, for at least 0.3 s of this thread's CPU time (the engine's mixing thread
// keeps running meanwhile, without voices): each voice's 16-bit samples, resampled by linear
// interpolation to the output rate when theirs differs and, for placed voices, through a one-pole low-pass, times its
// gain into a 2-channel float output through a per-voice 1x2 matrix. CPU seconds per second of
// audio.
double PlainLoopCpuPerAudioSecond(const std::vector<std::vector<int16_t>>& tones, int nVoices, bool bFiltered)
{
    const uint32_t uOutFrames = kOutputRate / 10;
    std::vector<float> out(size_t(uOutFrames) * 2);
    std::vector<float> matrix(size_t(nVoices) * 2), lowPass(size_t(nVoices), 0.0f);
    for (int v = 0; v < nVoices; ++v) {
        matrix[size_t(v) * 2] = 0.5f * (0.5f + 0.004f * v);
        matrix[size_t(v) * 2 + 1] = 0.5f * (0.5f - 0.001f * v);
    }
    volatile float fSink = 0.0f;
    const double dCpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    int nBuffers = 0;
    double dCpu = 0.0;
    while ((dCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - dCpu0) < 0.3) {
        for (int nBatch = 0; nBatch < 4; ++nBatch, ++nBuffers) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (int v = 0; v < nVoices; ++v) {
                const std::vector<int16_t>& tone = tones[size_t(v)];
                const int16_t* p = tone.data();
                const uint32_t uLast = uint32_t(tone.size()) - 1;
                const float fStep = float(tone.size()) / float(uOutFrames);
                const float l = matrix[size_t(v) * 2], r = matrix[size_t(v) * 2 + 1];
                float y = lowPass[size_t(v)];
                float fPos = 0.0f;
                const bool bSameRate = tone.size() == uOutFrames;
                for (uint32_t i = 0; i < uOutFrames; ++i, fPos += fStep) {
                    float s;
                    if (bSameRate) {
                        s = float(p[i]) * (1.0f / 32768.0f);
                    } else {
                        const uint32_t k = uint32_t(fPos);
                        const float t = fPos - float(k);
                        const float a = float(p[k]), b = float(p[k < uLast ? k + 1 : uLast]);
                        s = (a + (b - a) * t) * (1.0f / 32768.0f);
                    }
                    if (bFiltered)
                        s = y += 0.6f * (s - y);
                    out[i * 2] += s * l;
                    out[i * 2 + 1] += s * r;
                }
                lowPass[size_t(v)] = y;
            }
            fSink = fSink + out[1];
        }
    }
    return dCpu / (nBuffers * kBufferMs / 1000.0);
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
    struct Row {
        int nVoices;
        bool bPlaced;
        uint32_t uRate;  // of the sources
    };
    // World sounds first: placed (filtered) voices of the sample's 22.05 kHz sources; then the
    // cheapest voices, unfiltered at the output's rate.
    for (Row row : {Row{64, true, 22050}, Row{256, true, 22050}, Row{64, false, 48000}, Row{128, false, 48000},
                    Row{256, false, 48000}}) {
        std::vector<std::vector<int16_t>> tones;
        for (int v = 0; v < row.nVoices; ++v)
            tones.push_back(Tone(v, row.uRate));
        std::vector<double> speeds, ratios, perVoice;
        // Engine, the engine with one voice and the plain loop take turns at going first, each
        // timed by CPU time. The one-voice run carries what every mixing pass costs whatever the
        // voices: the output driver's wait and write (with the disk driver a sleep and a write
        // system call per pass, costly on a virtual machine) and the mastering voice; the
        // difference divided by the added voices is what one more voice costs.
        for (int nRun = 0; nRun < 5; ++nRun) {
            double dOne = 0.0;
            const auto [dEngine, dPlain] = TimeInTurn(
                nRun, [&] { return EngineCpuPerAudioSecond(pEngine, tones, row.nVoices, row.bPlaced, row.uRate); },
                [&] {
                    dOne = EngineCpuPerAudioSecond(pEngine, tones, 1, row.bPlaced, row.uRate);
                    return PlainLoopCpuPerAudioSecond(tones, row.nVoices, row.bPlaced);
                });
            if (dEngine <= 0.0 || dOne <= 0.0 || dPlain <= 0.0)
                continue;
            speeds.push_back(1.0 / dEngine);
            ratios.push_back(dEngine / dPlain);
            perVoice.push_back(((dEngine - dOne) / (row.nVoices - 1)) / (dPlain / row.nVoices));
        }
        const char* szKind = row.bPlaced ? " placed 22 kHz" : " 48 kHz";
        char szWhat[80];
        std::snprintf(szWhat, sizeof(szWhat), "%d%s voices: x real time (CPU)", row.nVoices, szKind);
        PrintMedianRatio(szWhat, speeds);
        std::snprintf(szWhat, sizeof(szWhat), "%d%s voices: engine / plain loop", row.nVoices, szKind);
        PrintMedianRatio(szWhat, ratios);
        std::snprintf(szWhat, sizeof(szWhat), "%d%s voices: per added voice, engine / plain", row.nVoices, szKind);
        PrintMedianRatio(szWhat, perVoice);
    }
    PLAT::DestroyAudioEngine(pEngine);
    return 0;
}
