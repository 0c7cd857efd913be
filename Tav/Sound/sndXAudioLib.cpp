// The sound library over the audio engine: voices streamed through two buffers on the "Audio Task" queue, and 3-D placement.
#include "Platform/PlatformAudio.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crVecMath.h"
#include "Tav/Sound/sndSoundFile.h"
#include "Tav/Sound/sndSoundLib.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace TAV {

namespace {

constexpr int32_t kStreamBufferSize = 65536;
constexpr int32_t kMemoryBufferSize = 8192;

class XAudioLib;

// One voice; its task runs the streaming step. The voice lock guards the state transitions, the
// queued-buffer mask and the play-requested flag.
class XAudioSound : public Sound, public Task, public PLAT::IAudioVoiceCallback
{
public:
    XAudioSound(XAudioLib* pLib, const char* szName, SoundType* pType, int32_t nStartMs, int32_t nFlags);
    ~XAudioSound() override;

    void Pause() override;
    int32_t GetDuration() override;
    bool TryRelease() override;
    void Play() override;
    void Stop() override;
    void ApplyVolume(int32_t nVolume) override;
    void SetPosition(const float position[3], const float velocity[3]) override;
    bool IsFileOpen() const override { return m_pFile != nullptr; }

    void Run() override;
    bool OnFinished() override;
    void OnBufferEnd(void* pContext) override;
    void OnStreamEnd() override;
    void OnVoiceError() override;

    // Library lock held or taken by the caller's caller.
    void Apply3D();

private:
    void Load();
    void Stream();

    XAudioLib* m_pLib;
    SoundFile* m_pFile = nullptr;
    PLAT::AudioVoice* m_pVoice = nullptr;
    int32_t m_nPosition;  // the start offset in ms until loaded, then the byte position of the next read
    int32_t m_nBufferSize = 0;
    uint8_t* m_pBuffers[2] = {};
    std::atomic<int32_t> m_nQueued{0};  // bit per buffer now on the voice
    float m_emitterPos[3] = {};
    float m_emitterVel[3] = {};
    std::recursive_mutex m_voiceLock;
};

class XAudioLib : public SoundLib
{
public:
    ~XAudioLib() override;
    void Shutdown() override;
    Sound* CreateSound(const char* szName, SoundType* pType, int32_t nStartMs, int32_t nFlags) override;
    void UpdateListener(const float position[3], const float target[3], const float velocity[3]) override;

    PLAT::AudioEngine* m_pEngine = nullptr;
    PLAT::AudioListener3D m_listener = {};
};

// x, z, y: the 3-D library's axes.
void ToAudioAxes(float out[3], const float in[3])
{
    out[0] = in[0];
    out[1] = in[2];
    out[2] = in[1];
}

XAudioSound::XAudioSound(XAudioLib* pLib, const char* szName, SoundType* pType, int32_t nStartMs, int32_t nFlags)
    : Sound(szName, pType, nFlags), m_pLib(pLib), m_nPosition(nStartMs)
{
    m_nState = ssLoading;
}

XAudioSound::~XAudioSound()
{
    PLAT::DestroyAudioVoice(m_pVoice);
    delete m_pFile;
    delete[] m_pBuffers[0];
    delete[] m_pBuffers[1];
}

void XAudioSound::Pause()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
        if (!(m_nFlags & sfPlayRequested))
            return;
        m_nFlags &= ~sfPlayRequested;
    }
    if (m_pVoice)
        PLAT::StopAudioVoice(m_pVoice);
}

int32_t XAudioSound::GetDuration()
{
    return m_pFile ? m_pFile->GetDuration() : -1;
}

bool XAudioSound::TryRelease()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
        if (IsBusy() || m_nQueued)
            return false;
    }
    delete this;
    return true;
}

void XAudioSound::Play()
{
    int32_t nState;
    {
        std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
        if (m_nFlags & sfPlayRequested)
            return;
        m_nFlags |= sfPlayRequested;
        nState = m_nState;
    }
    // A loading sound starts when its voice is ready.
    if (nState == ssLoading || nState == ssStopped || !m_pVoice)
        return;
    if (m_nFlags & sfPositional)
        Apply3D();
    if (!PLAT::StartAudioVoice(m_pVoice))
        m_nState = ssStopped;
}

void XAudioSound::Stop()
{
    bool bWasPlaying;
    {
        std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
        bWasPlaying = m_nFlags & sfPlayRequested;
        m_nState = ssStopped;
    }
    if (m_pVoice) {
        if (bWasPlaying)
            PLAT::StopAudioVoice(m_pVoice);
        PLAT::FlushAudioVoice(m_pVoice);
        PLAT::MarkAudioVoiceDiscontinuity(m_pVoice);
    }
    m_pLib->RemoveFromTable(this);
}

void XAudioSound::ApplyVolume(int32_t nVolume)
{
    if (m_pVoice && !PLAT::SetAudioVoiceVolume(m_pVoice, float(std::max(nVolume, 0)) * 0.001f))
        m_nState = ssStopped;
}

void XAudioSound::SetPosition(const float position[3], const float velocity[3])
{
    std::copy(position, position + 3, m_emitterPos);
    std::copy(velocity, velocity + 3, m_emitterVel);
    m_nFlags |= sfPositional;
    Apply3D();
}

void XAudioSound::Apply3D()
{
    int32_t nState = m_nState;
    if ((nState != ssStreaming && nState != ssEndSubmitted) || !m_pVoice || !m_pFile)
        return;
    PLAT::AudioEmitter3D emitter;
    ToAudioAxes(emitter.m_position, m_emitterPos);
    ToAudioAxes(emitter.m_velocity, m_emitterVel);
    emitter.m_fMinDistance = std::sqrt(std::max(m_fMinDistanceSq, 0.0f));
    PLAT::ApplyAudio3D(m_pLib->m_pEngine, m_pVoice, m_pLib->m_listener, emitter, m_pFile->GetChannels());
}

void XAudioSound::Run()
{
    if (m_nState == ssLoading)
        Load();
    if (m_nState == ssStreaming)
        Stream();
}

void XAudioSound::Load()
{
    m_pFile = m_pLib->OpenFile(m_strName.c_str());
    if (!m_pFile) {
        m_nState = ssStopped;
        return;
    }
    m_nPosition = int32_t(SoundStartOffset(m_pFile, m_nPosition, m_nFlags & sfLooping));
    // The library lock: Stop, the applied volume, the listener and the emitter belong to the
    // game thread, which holds it around them.
    std::lock_guard<std::recursive_mutex> libLock(m_pLib->GetLock());
    PLAT::AudioFormat format = {m_pFile->GetChannels(), m_pFile->GetSampleRate(), m_pFile->GetBitsPerSample(),
                                m_pFile->GetBlockAlign()};
    bool bMusic = m_pType && m_pType->m_group == StrID("Music");
    // Whether the sound is placed is settled here: callers give it its position in the same hold
    // of the library lock as its Play. Only placed sounds have their filter moved off its resting
    // setting, which merely delays the sound by a sample and costs most of its mixing time.
    bool bFilter = m_nFlags & sfPositional;
    m_pVoice = PLAT::CreateAudioVoice(m_pLib->m_pEngine, format, bMusic, bFilter, this);
    if (!m_pVoice) {
        m_nState = ssStopped;
        return;
    }
    uint32_t uFrame = std::max(m_pFile->GetFrameSize(), 1u);
    uint32_t uSize = m_pFile->IsInMemory() ? kMemoryBufferSize : kStreamBufferSize;
    uSize = (uSize + uFrame - 1) / uFrame * uFrame;
    m_nBufferSize = int32_t(std::max(std::min(uSize, m_pFile->GetSize()), uFrame));
    ApplyVolume(m_nAppliedVolume);
    bool bPlay = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
        if (m_nState == ssLoading) {
            m_nState = ssStreaming;
            bPlay = m_nFlags & sfPlayRequested;
        }
    }
    if (bPlay) {
        if (m_nFlags & sfPositional)
            Apply3D();
        if (!PLAT::StartAudioVoice(m_pVoice))
            m_nState = ssStopped;
    }
}

void XAudioSound::Stream()
{
    // 3-D sounds must be mono.
    if ((m_nFlags & sfPositional) && m_pFile->GetChannels() > 1) {
        m_nState = ssStopped;
        return;
    }
    int nIndex;
    {
        std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
        if (m_nQueued == 3)
            return;
        if (uint32_t(std::max(m_nPosition, 0)) >= m_pFile->GetSize()) {
            m_nState = ssStopped;
            return;
        }
        nIndex = (m_nQueued & 1) ? 1 : 0;
    }
    if (!m_pBuffers[nIndex] && !(m_pBuffers[nIndex] = new (std::nothrow) uint8_t[size_t(m_nBufferSize)])) {
        m_nState = ssStopped;
        return;
    }
    uint32_t uFrame = std::max(m_pFile->GetFrameSize(), 1u);
    uint32_t uPos = uint32_t(std::max(m_nPosition, 0));
    uPos -= uPos % uFrame;
    uint32_t n = m_pFile->Read(m_pBuffers[nIndex], uPos, uint32_t(m_nBufferSize));
    uPos += n;
    bool bEnd = false;
    if (uPos >= m_pFile->GetSize()) {
        if (m_nFlags & sfLooping)
            uPos = 0;
        else
            bEnd = true;
    } else {
        n -= n % uFrame;
    }
    m_nPosition = int32_t(uPos);
    std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
    if (n == 0) {
        // A failed read ends the data; without this the task would be pushed again forever.
        if (m_nState == ssStreaming && !m_nQueued)
            m_nState = ssStopped;
        return;
    }
    if (m_nState != ssStreaming)
        return;
    if (bEnd)
        m_nState = ssEndSubmitted;
    if (PLAT::SubmitAudioBuffer(m_pVoice, m_pBuffers[nIndex], n, bEnd, reinterpret_cast<void*>(intptr_t(nIndex))))
        m_nQueued |= 1 << nIndex;
}

bool XAudioSound::OnFinished()
{
    // The queue lock is held here: taking the voice lock could deadlock with OnBufferEnd, which
    // holds the voice lock while it pushes. The state and the mask are atomic.
    if (m_nState == ssStreaming && m_nQueued != 3)
        g_AudioTaskQueue.Push(this);
    return true;
}

void XAudioSound::OnBufferEnd(void* pContext)
{
    bool bPush;
    {
        std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
        m_nQueued &= ~(1 << int(intptr_t(pContext)));
        bPush = m_nState == ssStreaming && !IsBusy();
    }
    // Push ignores a task that became busy meanwhile.
    if (bPush)
        g_AudioTaskQueue.Push(this);
}

void XAudioSound::OnStreamEnd()
{
    std::lock_guard<std::recursive_mutex> lock(m_voiceLock);
    m_nState = ssStopped;
}

void XAudioSound::OnVoiceError()
{
    m_nState = ssStopped;
}

XAudioLib::~XAudioLib()
{
    PLAT::DestroyAudioEngine(m_pEngine);
}

void XAudioLib::Shutdown()
{
    // Voices must go before the engine, and a sound whose task or buffers are still in use cannot
    // go at all: give them a moment to settle.
    for (int nTry = 0; nTry < 2000; ++nTry) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            for (size_t i = m_dead.size(); i-- > 0;)
                if (m_dead[i]->TryRelease()) {
                    m_dead[i] = m_dead.back();
                    m_dead.pop_back();
                }
            if (m_dead.empty())
                break;
        }
        PLAT::SleepMs(1);
    }
    delete this;
}

Sound* XAudioLib::CreateSound(const char* szName, SoundType* pType, int32_t nStartMs, int32_t nFlags)
{
    XAudioSound* pSound = new XAudioSound(this, szName, pType, nStartMs, nFlags);
    g_AudioTaskQueue.Push(pSound);
    return pSound;
}

void XAudioLib::UpdateListener(const float position[3], const float target[3], const float velocity[3])
{
    float front[3], top[3];
    ListenerOrientation(position, target, front, top);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::copy(front, front + 3, m_listener.m_front);
    std::copy(top, top + 3, m_listener.m_top);
    ToAudioAxes(m_listener.m_position, position);
    ToAudioAxes(m_listener.m_velocity, velocity);
    // Owned sounds get fresh positions from the sound listener.
    for (Sound* pSound : m_table)
        if (pSound && !pSound->m_pOwner && (pSound->m_nFlags & sfPositional))
            static_cast<XAudioSound*>(pSound)->Apply3D();
}

}  // namespace

void ListenerOrientation(const float p[3], const float t[3], float front[3], float top[3])
{
    Vec3f d = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
    Vec3f f = Vec3f::Normalize(d);
    Vec3f u = Vec3f::Normalize(d.Cross(d.Cross({0.0f, 0.0f, 1.0f})));
    float fw[3] = {f.x, f.y, f.z}, uw[3] = {u.x, u.y, u.z};
    ToAudioAxes(front, fw);
    ToAudioAxes(top, uw);
}

SoundLib* CreateXAudioLib()
{
    PLAT::AudioEngine* pEngine = PLAT::CreateAudioEngine();
    if (!pEngine)
        return nullptr;
    XAudioLib* pLib = new XAudioLib;
    pLib->m_pEngine = pEngine;
    return pLib;
}

}  // namespace TAV
