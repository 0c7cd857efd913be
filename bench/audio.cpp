// Mixing cost of N looping voices through the audio engine by CPU time, as a multiple of real time and against FAudio driven directly with the same voices: placed voices of 22.05 kHz sources (world sounds) first, then unfiltered 48 kHz ones.
#include "Platform/PlatformAudio.h"
#include "RatioReporter.h"

#include <F3DAudio.h>
#include <FAudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kBufferMs = 100.0;  // each source buffer holds 100 ms of mono 16-bit PCM
constexpr float kVoiceVolume = 0.5f;
constexpr float kMinDistance = 20.0f;  // metres

using Clock = std::chrono::steady_clock;

std::vector<int16_t> Tone(int nVoice, uint32_t uRate)
{
    std::vector<int16_t> pcm(uRate / 10);
    for (uint32_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(6000 * std::sin(2 * M_PI * (220.0 + 10 * nVoice) * i / uRate));
    return pcm;
}

double ProcessCpuSeconds()
{
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Where placed voice v sounds, in the 3-D library's axes: 16 columns 5 m apart, 30 m ahead of a
// listener at the origin looking along +z.
void EmitterPosition(int v, float out[3])
{
    out[0] = float(v % 16) * 5.0f;
    out[1] = 0.0f;
    out[2] = 30.0f;
}

// One workload: the voices, whether they are placed (low-pass filter and 3-D matrix, as world
// sounds) and, when szOutput is set, the file the output device writes the mix to.
struct Mix {
    const std::vector<std::vector<int16_t>>* m_pTones;
    int m_nVoices;
    bool m_bPlaced;
    uint32_t m_uRate;  // of the sources
};

// Both sides mix on SDL's disk driver with no delay, which asks for the next pass as soon as the
// last is written: mixing runs as fast as the processor allows, not at real time. The driver
// writes to /dev/null, or to szOutput when the output is to be compared. Only one audio engine
// lives at a time, so the process's CPU time is one mixing thread's (the main thread sleeps).
class OutputFile
{
public:
    explicit OutputFile(const char* szOutput) { setenv("SDL_DISKAUDIOFILE", szOutput ? szOutput : "/dev/null", 1); }
    ~OutputFile() { setenv("SDL_DISKAUDIOFILE", "/dev/null", 1); }
};

// Waits until fnPlayed (audio seconds mixed so far) moves, then measures for at least 0.4 s and
// 0.4 s of audio (or dMinAudio of it); CPU seconds per second of mixed audio.
template <class F>
double CpuPerAudioSecond(F&& fnPlayed, double dMinAudio = 0.4)
{
    const double dFirst = fnPlayed();
    const Clock::time_point tStart = Clock::now();
    while (fnPlayed() == dFirst && Clock::now() - tStart < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double dAudio0 = fnPlayed();
    const double dCpu0 = ProcessCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    double dSeconds = 0.0, dAudio = 0.0;
    while ((dSeconds = std::chrono::duration<double>(Clock::now() - t0).count()) < 0.4 ||
           (dAudio = fnPlayed() - dAudio0) < dMinAudio) {
        if (dSeconds > 20.0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double dCpu = ProcessCpuSeconds() - dCpu0;
    dAudio = fnPlayed() - dAudio0;
    return dAudio > 0 ? dCpu / dAudio : 0.0;
}

// The engine's side: a voice that loops one buffer by resubmitting it from the engine's callback;
// voice 0 counts the buffers played, which measures how much audio the engine has mixed.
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

// The engine (its own device) mixing the workload; CPU seconds per audio second, 0 on failure.
double EngineRun(const Mix& mix, const char* szOutput = nullptr, double dMinAudio = 0.4)
{
    OutputFile output(szOutput);
    PLAT::AudioEngine* pEngine = PLAT::CreateAudioEngine();
    if (!pEngine)
        return 0.0;
    std::vector<std::unique_ptr<LoopingVoice>> voices;
    bool bOk = true;
    for (int v = 0; v < mix.m_nVoices && bOk; ++v) {
        auto p = std::make_unique<LoopingVoice>();
        p->m_pcm = &(*mix.m_pTones)[size_t(v)];
        p->m_pVoice = PLAT::CreateAudioVoice(pEngine, {1, mix.m_uRate, 16, 2}, false, mix.m_bPlaced, p.get());
        if (!(bOk = p->m_pVoice != nullptr))
            break;
        PLAT::SetAudioVoiceVolume(p->m_pVoice, kVoiceVolume);
        if (mix.m_bPlaced) {
            PLAT::AudioListener3D listener = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
            PLAT::AudioEmitter3D emitter = {{}, {0, 0, 0}, kMinDistance};
            EmitterPosition(v, emitter.m_position);
            PLAT::ApplyAudio3D(pEngine, p->m_pVoice, listener, emitter, 1);
        }
        for (int i = 0; i < 2; ++i)
            PLAT::SubmitAudioBuffer(p->m_pVoice, p->m_pcm->data(), uint32_t(p->m_pcm->size() * 2), false, nullptr);
        voices.push_back(std::move(p));
    }
    double dResult = 0.0;
    if (bOk) {
        for (auto& p : voices)
            PLAT::StartAudioVoice(p->m_pVoice);
        dResult = CpuPerAudioSecond([&] { return voices[0]->m_nPlayed.load() * kBufferMs / 1000.0; }, dMinAudio);
    }
    for (auto& p : voices)
        p->m_bRunning = false;
    for (auto& p : voices) {
        PLAT::StopAudioVoice(p->m_pVoice);
        PLAT::FlushAudioVoice(p->m_pVoice);
        PLAT::DestroyAudioVoice(p->m_pVoice);
    }
    PLAT::DestroyAudioEngine(pEngine);
    return dResult;
}

// The peer: FAudio itself, as a program written straight against it places sounds. Each voice
// loops its buffer (the buffer's own loop count), has the volume the engine gives it and, when
// placed, F3DAudio's matrix, Doppler factor and direct-path low-pass coefficient for its emitter,
// the coefficient turned into FAudio's filter frequency the usual way (2 sin(pi/6 c)).
double PeerRun(const Mix& mix, const char* szOutput = nullptr, double dMinAudio = 0.4)
{
    OutputFile output(szOutput);
    FAudio* pAudio = nullptr;
    if (FAudioCreate(&pAudio, FAUDIO_1024_QUANTUM, FAUDIO_DEFAULT_PROCESSOR) != 0)
        return 0.0;
    FAudioMasteringVoice* pMaster = nullptr;
    if (FAudio_CreateMasteringVoice(pAudio, &pMaster, FAUDIO_DEFAULT_CHANNELS, FAUDIO_DEFAULT_SAMPLERATE, 0, 0,
                                    nullptr) != 0) {
        FAudio_Release(pAudio);
        return 0.0;
    }
    FAudioDeviceDetails device = {};
    FAudio_GetDeviceDetails(pAudio, 0, &device);
    const uint32_t uOutChannels = device.OutputFormat.Format.nChannels;
    F3DAUDIO_HANDLE h3D = {};
    F3DAudioInitialize(device.OutputFormat.dwChannelMask, 340.0f, h3D);
    F3DAUDIO_LISTENER listener = {};
    listener.OrientFront = {0.0f, 0.0f, 1.0f};
    listener.OrientTop = {0.0f, 1.0f, 0.0f};

    FAudioWaveFormatEx wfx = {};
    wfx.wFormatTag = FAUDIO_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = mix.m_uRate;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 2;
    wfx.nAvgBytesPerSec = mix.m_uRate * 2;
    std::vector<FAudioSourceVoice*> voices;
    bool bOk = uOutChannels > 0 && uOutChannels <= 16;
    for (int v = 0; v < mix.m_nVoices && bOk; ++v) {
        FAudioSourceVoice* pVoice = nullptr;
        bOk = FAudio_CreateSourceVoice(pAudio, &pVoice, &wfx, mix.m_bPlaced ? FAUDIO_VOICE_USEFILTER : 0, 2.0f,
                                       nullptr, nullptr, nullptr) == 0;
        if (!bOk)
            break;
        voices.push_back(pVoice);
        FAudioVoice_SetVolume(pVoice, kVoiceVolume, 0);
        if (mix.m_bPlaced) {
            F3DAUDIO_EMITTER emitter = {};
            emitter.OrientFront = {0.0f, 0.0f, 1.0f};
            emitter.OrientTop = {0.0f, 1.0f, 0.0f};
            EmitterPosition(v, &emitter.Position.x);
            emitter.ChannelCount = 1;
            emitter.InnerRadius = kMinDistance;
            emitter.InnerRadiusAngle = F3DAUDIO_PI / 6.0f;
            emitter.CurveDistanceScaler = kMinDistance;
            float matrix[16] = {};
            F3DAUDIO_DSP_SETTINGS dsp = {};
            dsp.pMatrixCoefficients = matrix;
            dsp.SrcChannelCount = 1;
            dsp.DstChannelCount = uOutChannels;
            F3DAudioCalculate(h3D, &listener, &emitter,
                              F3DAUDIO_CALCULATE_MATRIX | F3DAUDIO_CALCULATE_LPF_DIRECT | F3DAUDIO_CALCULATE_DOPPLER,
                              &dsp);
            FAudioVoice_SetOutputMatrix(pVoice, pMaster, 1, uOutChannels, matrix, 0);
            FAudioSourceVoice_SetFrequencyRatio(pVoice, dsp.DopplerFactor, 0);
            const FAudioFilterParameters filter = {
                FAudioLowPassFilter, 2.0f * std::sin(F3DAUDIO_PI / 6.0f * dsp.LPFDirectCoefficient), 1.0f};
            FAudioVoice_SetFilterParameters(pVoice, &filter, 0);
        }
        const std::vector<int16_t>& pcm = (*mix.m_pTones)[size_t(v)];
        FAudioBuffer buffer = {};
        buffer.AudioBytes = uint32_t(pcm.size() * 2);
        buffer.pAudioData = reinterpret_cast<const uint8_t*>(pcm.data());
        buffer.LoopCount = FAUDIO_LOOP_INFINITE;
        bOk = FAudioSourceVoice_SubmitSourceBuffer(pVoice, &buffer, nullptr) == 0;
    }
    double dResult = 0.0;
    if (bOk) {
        for (FAudioSourceVoice* pVoice : voices)
            FAudioSourceVoice_Start(pVoice, 0, 0);
        dResult = CpuPerAudioSecond(
            [&] {
                FAudioVoiceState state = {};
                FAudioSourceVoice_GetState(voices[0], &state, 0);
                return double(state.SamplesPlayed) / mix.m_uRate;
            },
            dMinAudio);
    }
    for (FAudioSourceVoice* pVoice : voices) {
        FAudioSourceVoice_Stop(pVoice, 0, 0);
        FAudioVoice_DestroyVoice(pVoice);
    }
    FAudioVoice_DestroyVoice(pMaster);
    FAudio_Release(pAudio);
    return dResult;
}

// Mean square of each output channel over the steady middle of a mix written as interleaved
// floats: the middle half between the first and the last sound, cut to whole 100 ms periods. Every
// tone completes whole cycles in a period and no two share a frequency, so the energy over whole
// periods is the sum of the voices' own, whatever their phases. Empty when there is too little.
std::vector<double> SteadyEnergy(const char* szFile, uint32_t uChannels, uint32_t uOutputRate)
{
    std::vector<float> samples;
    if (FILE* f = std::fopen(szFile, "rb")) {
        float buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, sizeof(float), 4096, f)) > 0)
            samples.insert(samples.end(), buffer, buffer + n);
        std::fclose(f);
    }
    const size_t nFrames = samples.size() / uChannels;
    size_t nFirst = 0, nLast = nFrames;
    auto Silent = [&](size_t i) {
        for (uint32_t c = 0; c < uChannels; ++c)
            if (samples[i * uChannels + c] != 0.0f)
                return false;
        return true;
    };
    while (nFirst < nFrames && Silent(nFirst))
        ++nFirst;
    while (nLast > nFirst && Silent(nLast - 1))
        --nLast;
    const size_t nPeriod = uOutputRate / 10;
    const size_t nSpan = (nLast - nFirst) / 2 / nPeriod * nPeriod;
    if (nSpan < 2 * nPeriod)
        return {};
    const size_t nStart = nFirst + (nLast - nFirst) / 4;
    std::vector<double> energy(uChannels, 0.0);
    for (size_t i = nStart; i < nStart + nSpan; ++i)
        for (uint32_t c = 0; c < uChannels; ++c)
            energy[c] += double(samples[i * uChannels + c]) * samples[i * uChannels + c];
    for (double& d : energy)
        d /= double(nSpan);
    return energy;
}

// Mixes about 3 s of the workload on each side into files and prints each channel's level
// (RMS) from the engine and its ratio to the peer's; they should agree to a per cent or so.
void CompareOutputs(const Mix& mix, const char* szWhat)
{
    const std::string base = "/tmp/bench_audio_" + std::to_string(getpid());
    const std::string engineFile = base + "_engine.f32", peerFile = base + "_peer.f32";
    EngineRun(mix, engineFile.c_str(), 3.0);
    PeerRun(mix, peerFile.c_str(), 3.0);
    FAudio* pAudio = nullptr;
    FAudioDeviceDetails device = {};
    if (FAudioCreate(&pAudio, 0, FAUDIO_DEFAULT_PROCESSOR) == 0) {
        FAudio_GetDeviceDetails(pAudio, 0, &device);
        FAudio_Release(pAudio);
    }
    const uint32_t uChannels = std::max<uint32_t>(device.OutputFormat.Format.nChannels, 1);
    const uint32_t uRate = std::max<uint32_t>(device.OutputFormat.Format.nSamplesPerSec, 10);
    const std::vector<double> engine = SteadyEnergy(engineFile.c_str(), uChannels, uRate);
    const std::vector<double> peer = SteadyEnergy(peerFile.c_str(), uChannels, uRate);
    std::remove(engineFile.c_str());
    std::remove(peerFile.c_str());
    if (engine.empty() || peer.empty()) {
        std::printf("%s: output not compared (too little mixed)\n", szWhat);
        return;
    }
    std::printf("%s: output RMS per channel, engine (engine / peer):", szWhat);
    for (uint32_t c = 0; c < uChannels; ++c)
        std::printf(" %.4f (%.3f)", std::sqrt(engine[c]), peer[c] > 0 ? std::sqrt(engine[c] / peer[c]) : 0.0);
    std::printf("\n");
}

}  // namespace

int main()
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    {
        PLAT::AudioEngine* pEngine = PLAT::CreateAudioEngine();
        if (!pEngine) {
            std::printf("audio: no audio engine could start on SDL's disk driver\n");
            return 1;
        }
        std::printf("audio: SDL disk driver, no delay, %u output channels\n", PLAT::GetAudioOutputChannels(pEngine));
        PLAT::DestroyAudioEngine(pEngine);
    }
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
        const Mix mix = {&tones, row.nVoices, row.bPlaced, row.uRate};
        char szWhat[80];
        std::snprintf(szWhat, sizeof(szWhat), "%d%s voices", row.nVoices, row.bPlaced ? " placed 22 kHz" : " 48 kHz");
        CompareOutputs(mix, szWhat);
        std::vector<double> speeds, ratios;
        // The engine and FAudio driven directly take turns at going first, each on its own device
        // and timed by the process's CPU time.
        for (int nRun = 0; nRun < 7; ++nRun) {
            const auto [dEngine, dPeer] =
                TimeInTurn(nRun, [&] { return EngineRun(mix); }, [&] { return PeerRun(mix); });
            if (dEngine <= 0.0 || dPeer <= 0.0)
                continue;
            speeds.push_back(1.0 / dEngine);
            ratios.push_back(dEngine / dPeer);
        }
        std::string what = std::string(szWhat) + ": x real time (CPU)";
        PrintMedianRatio(what.c_str(), speeds);
        what = std::string(szWhat) + ": engine / FAudio";
        PrintMedianRatio(what.c_str(), ratios);
    }
    return 0;
}
