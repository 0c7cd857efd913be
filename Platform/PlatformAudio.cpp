// The audio output layer over FAudio and F3DAudio.
#include "Platform/PlatformAudio.h"

#include <F3DAudio.h>
#include <FAudio.h>

#include <cmath>
#include <new>

namespace PLAT {

// Plays PCM through FAudio source voices mixed by one mastering voice, and pans, attenuates and
// filters them by F3DAudio's results. Voices are created on an engine and fed with buffers; FAudio
// reports back through the callback table inside each voice, which forwards to the caller's
// target. Placement joins the engine's channel count and 3D handle with the voice's own handle.
// Voices must be destroyed before their engine.
struct AudioEngine {
    FAudio* m_pAudio = nullptr;
    FAudioMasteringVoice* m_pMaster = nullptr;
    uint32_t m_uChannels = 2;
    F3DAUDIO_HANDLE m_h3D = {};
};

// FAudio hands the callback structure back to each callback: the voice's own data follows it.
struct AudioVoice {
    // Must stay the first member: VoiceOf casts the address of this table straight to the
    // AudioVoice around it.
    FAudioVoiceCallback m_callbacks;
    FAudioSourceVoice* m_pVoice = nullptr;
    IAudioVoiceCallback* m_pTarget = nullptr;
    AudioEngine* m_pEngine = nullptr;
    bool m_bFilter = false;
};

namespace {

AudioVoice* VoiceOf(FAudioVoiceCallback* p)
{
    return reinterpret_cast<AudioVoice*>(p);
}
void FAUDIOCALL OnBufferEnd(FAudioVoiceCallback* p, void* pContext)
{
    // Runs on FAudio's processing thread, not the caller's. The target is used without a null
    // test, so it must be given at creation and outlive the voice.
    VoiceOf(p)->m_pTarget->OnBufferEnd(pContext);
}
void FAUDIOCALL OnStreamEnd(FAudioVoiceCallback* p)
{
    VoiceOf(p)->m_pTarget->OnStreamEnd();
}
void FAUDIOCALL OnVoiceError(FAudioVoiceCallback* p, void*, uint32_t)
{
    VoiceOf(p)->m_pTarget->OnVoiceError();
}

}  // namespace

AudioEngine* CreateAudioEngine()
{
    AudioEngine* pEngine = new (std::nothrow) AudioEngine;
    if (!pEngine)
        return nullptr;
    // Passes of 1024 frames (21.3 ms at 48 kHz) rather than 10 ms: every pass costs each voice
    // its locks, its callbacks and its decode set-up, and the output driver a wait and a write,
    // whatever the frames; twice the frames per pass halves those costs.
    if (FAudioCreate(&pEngine->m_pAudio, FAUDIO_1024_QUANTUM, FAUDIO_DEFAULT_PROCESSOR) != 0) {
        delete pEngine;
        return nullptr;
    }
    // A failure here undoes the step before it, so the caller gets either a complete engine or
    // null.
    if (FAudio_CreateMasteringVoice(pEngine->m_pAudio, &pEngine->m_pMaster, FAUDIO_DEFAULT_CHANNELS,
                                    FAUDIO_DEFAULT_SAMPLERATE, 0, 0, nullptr) != 0) {
        FAudio_Release(pEngine->m_pAudio);
        delete pEngine;
        return nullptr;
    }
    FAudioDeviceDetails details = {};
    uint32_t uMask = 3;  // front left and right when the device says nothing
    if (FAudio_GetDeviceDetails(pEngine->m_pAudio, 0, &details) == 0) {
        // If the query fails, the default of 2 channels stands and matches the two bits of mask 3.
        pEngine->m_uChannels = details.OutputFormat.Format.nChannels;
        uMask = details.OutputFormat.dwChannelMask;
    }
    F3DAudioInitialize(uMask, 340.0f, pEngine->m_h3D);
    return pEngine;
}

void DestroyAudioEngine(AudioEngine* pEngine)
{
    if (!pEngine)
        return;
    // The mastering voice belongs to the FAudio object, so it goes before that object is released.
    if (pEngine->m_pMaster)
        FAudioVoice_DestroyVoice(pEngine->m_pMaster);
    FAudio_Release(pEngine->m_pAudio);
    delete pEngine;
}

uint32_t GetAudioOutputChannels(AudioEngine* pEngine)
{
    return pEngine->m_uChannels;
}

AudioVoice* CreateAudioVoice(AudioEngine* pEngine, const AudioFormat& format, bool bMusic, bool bFilter,
                             IAudioVoiceCallback* pCallback)
{
    AudioVoice* pVoice = new (std::nothrow) AudioVoice;
    if (!pVoice)
        return nullptr;
    // The callbacks nobody listens to stay null: for each processing-pass callback the mixer
    // drops and retakes two of its locks per voice and pass.
    pVoice->m_callbacks = {OnBufferEnd, nullptr, nullptr, OnStreamEnd, OnVoiceError, nullptr, nullptr};
    pVoice->m_pTarget = pCallback;
    pVoice->m_pEngine = pEngine;
    pVoice->m_bFilter = bFilter;
    FAudioWaveFormatEx wfx = {};
    wfx.wFormatTag = FAUDIO_FORMAT_PCM;
    wfx.nChannels = format.m_uChannels;
    wfx.nSamplesPerSec = format.m_uSampleRate;
    wfx.wBitsPerSample = format.m_uBitsPerSample;
    wfx.nBlockAlign = format.m_uBlockAlign;
    // For example, 2 channels of 16 bits at 48000 Hz are 1536000 bits, or 192000 bytes, per
    // second.
    wfx.nAvgBytesPerSec = uint32_t(uint64_t(format.m_uChannels) * format.m_uBitsPerSample * format.m_uSampleRate / 8);
    uint32_t uFlags = (bFilter ? FAUDIO_VOICE_USEFILTER : 0) | (bMusic ? FAUDIO_VOICE_MUSIC : 0);
    // FAudio keeps the address of m_callbacks, so the AudioVoice may not move or be freed while
    // the source voice exists. The 2.0 is the highest frequency ratio the voice accepts, one
    // octave up.
    if (FAudio_CreateSourceVoice(pEngine->m_pAudio, &pVoice->m_pVoice, &wfx, uFlags, 2.0f, &pVoice->m_callbacks,
                                 nullptr, nullptr) != 0) {
        delete pVoice;
        return nullptr;
    }
    return pVoice;
}

void DestroyAudioVoice(AudioVoice* pVoice)
{
    if (!pVoice)
        return;
    FAudioVoice_SetOutputVoices(pVoice->m_pVoice, nullptr);
    FAudioVoice_DestroyVoice(pVoice->m_pVoice);
    // Freed last, because the callbacks may use this memory until the source voice is gone.
    delete pVoice;
}

bool StartAudioVoice(AudioVoice* pVoice)
{
    return FAudioSourceVoice_Start(pVoice->m_pVoice, 0, 0) == 0;
}

bool StopAudioVoice(AudioVoice* pVoice)
{
    // Stopping keeps the queued buffers and the play position, so a later start resumes there.
    return FAudioSourceVoice_Stop(pVoice->m_pVoice, 0, 0) == 0;
}

bool SetAudioVoiceVolume(AudioVoice* pVoice, float fVolume)
{
    return FAudioVoice_SetVolume(pVoice->m_pVoice, fVolume, 0) == 0;
}

bool SubmitAudioBuffer(AudioVoice* pVoice, const void* pData, uint32_t uBytes, bool bEndOfStream, void* pContext)
{
    FAudioBuffer buffer = {};
    buffer.Flags = bEndOfStream ? FAUDIO_END_OF_STREAM : 0;
    buffer.AudioBytes = uBytes;
    // The samples are not copied: they must stay valid until OnBufferEnd returns this buffer's
    // pContext.
    buffer.pAudioData = static_cast<const uint8_t*>(pData);
    buffer.pContext = pContext;
    return FAudioSourceVoice_SubmitSourceBuffer(pVoice->m_pVoice, &buffer, nullptr) == 0;
}

void FlushAudioVoice(AudioVoice* pVoice)
{
    // On a running voice the buffer being played stays; stop the voice first to drop that one too.
    FAudioSourceVoice_FlushSourceBuffers(pVoice->m_pVoice);
}

void MarkAudioVoiceDiscontinuity(AudioVoice* pVoice)
{
    // Marks the last queued buffer as the end of the stream, for when it was submitted without
    // bEndOfStream.
    FAudioSourceVoice_Discontinuity(pVoice->m_pVoice);
}

void ApplyAudio3D(AudioEngine* pEngine, AudioVoice* pVoice, const AudioListener3D& listener,
                  const AudioEmitter3D& emitter, uint32_t uSourceChannels)
{
    F3DAUDIO_LISTENER l = {};
    l.OrientFront = {listener.m_front[0], listener.m_front[1], listener.m_front[2]};
    l.OrientTop = {listener.m_top[0], listener.m_top[1], listener.m_top[2]};
    l.Position = {listener.m_position[0], listener.m_position[1], listener.m_position[2]};
    l.Velocity = {listener.m_velocity[0], listener.m_velocity[1], listener.m_velocity[2]};
    F3DAUDIO_EMITTER e = {};
    e.OrientTop = {0.0f, 1.0f, 0.0f};
    e.OrientFront = {emitter.m_velocity[0] + 1.0f, emitter.m_velocity[1], emitter.m_velocity[2]};
    e.Position = {emitter.m_position[0], emitter.m_position[1], emitter.m_position[2]};
    e.Velocity = {emitter.m_velocity[0], emitter.m_velocity[1], emitter.m_velocity[2]};
    e.ChannelCount = 1;
    e.InnerRadius = emitter.m_fMinDistance;
    e.InnerRadiusAngle = F3DAUDIO_PI / 6.0f;
    // With the default curve the volume is full up to this distance and then falls as its inverse:
    // a minimum of 10 heard from 40 gives 10 / 40 = 0.25.
    e.CurveDistanceScaler = emitter.m_fMinDistance;
    // Zero turns Doppler off: the factor comes out as 1 and the pitch stays unchanged, whatever
    // the velocities.
    e.DopplerScaler = 0.0f;
    float matrix[16] = {};
    F3DAUDIO_DSP_SETTINGS dsp = {};
    dsp.pMatrixCoefficients = matrix;
    dsp.SrcChannelCount = uSourceChannels;
    // Two source channels into 8 outputs fill the matrix exactly; 3 would need 24, and the voice
    // then keeps its previous matrix and filter.
    dsp.DstChannelCount = pEngine->m_uChannels;
    // The matrix holds 16 coefficients: more channels than that cannot be placed.
    if (uSourceChannels == 0 || uSourceChannels * pEngine->m_uChannels > 16)
        return;
    F3DAudioCalculate(pEngine->m_h3D, &l, &e,
                      F3DAUDIO_CALCULATE_MATRIX | F3DAUDIO_CALCULATE_LPF_DIRECT | F3DAUDIO_CALCULATE_DOPPLER, &dsp);
    FAudioVoice_SetOutputMatrix(pVoice->m_pVoice, pEngine->m_pMaster, uSourceChannels, pEngine->m_uChannels, matrix, 0);
    FAudioSourceVoice_SetFrequencyRatio(pVoice->m_pVoice, dsp.DopplerFactor, 0);
    // Filter parameters apply only to a voice created with FAUDIO_VOICE_USEFILTER, which m_bFilter
    // remembers.
    if (!pVoice->m_bFilter)
        return;
    // Turns the coefficient into FAudio's filter frequency: 1 gives 2 sin(30 degrees) = 1, the
    // highest setting, and 0.5 gives 2 sin(15 degrees), about 0.52.
    FAudioFilterParameters filter = {FAudioLowPassFilter,
                                     2.0f * std::sin(F3DAUDIO_PI / 6.0f * dsp.LPFDirectCoefficient), 1.0f};
    FAudioVoice_SetFilterParameters(pVoice->m_pVoice, &filter, 0);
}

}  // namespace PLAT
