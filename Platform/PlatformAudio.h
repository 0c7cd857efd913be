// The audio output layer: an FAudio engine with its mastering voice, source voices with their three callbacks, and X3DAudio-style placement.
#pragma once
#include <cstdint>

namespace PLAT {

struct AudioEngine;  // the engine, its mastering voice and the 3-D handle
struct AudioVoice;   // one source voice

// Called on the audio engine's own thread.
class IAudioVoiceCallback {
public:
    virtual ~IAudioVoiceCallback() = default;
    virtual void OnBufferEnd(void* pContext) = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnVoiceError() = 0;
};

// 16-bit (or 8/4-bit) integer PCM.
struct AudioFormat {
    uint16_t m_uChannels;
    uint32_t m_uSampleRate;
    uint16_t m_uBitsPerSample;
    uint16_t m_uBlockAlign;
};

// The engine and its mastering voice over the default device (SDL audio underneath); null when
// either cannot be created. The 3-D handle is set up for the device's channel mask with a speed
// of sound of 340 m/s. The engine mixes in passes of 1024 frames.
AudioEngine* CreateAudioEngine();
// Destroys the mastering voice and releases the engine; every source voice must be gone.
void DestroyAudioEngine(AudioEngine* pEngine);
// Channels of the mastering device.
uint32_t GetAudioOutputChannels(AudioEngine* pEngine);

// A source voice (in the music category when bMusic), maximum frequency ratio 2.0, sent to the
// mastering voice; null on failure. pCallback must outlive the voice. bFilter gives it the
// low-pass filter that ApplyAudio3D sets; a voice that is never placed needs none: the filter's
// resting setting only delays the sound by one sample, yet running it costs most of the voice's
// share of the mix.
AudioVoice* CreateAudioVoice(AudioEngine* pEngine, const AudioFormat& format, bool bMusic, bool bFilter,
                             IAudioVoiceCallback* pCallback);
// Detaches the voice from its outputs and destroys it; no callback comes afterwards.
void DestroyAudioVoice(AudioVoice* pVoice);
// Each returns false when the engine refuses.
bool StartAudioVoice(AudioVoice* pVoice);
bool StopAudioVoice(AudioVoice* pVoice);
bool SetAudioVoiceVolume(AudioVoice* pVoice, float fVolume);
// pData must stay valid until the buffer's OnBufferEnd.
bool SubmitAudioBuffer(AudioVoice* pVoice, const void* pData, uint32_t uBytes, bool bEndOfStream, void* pContext);
void FlushAudioVoice(AudioVoice* pVoice);
void MarkAudioVoiceDiscontinuity(AudioVoice* pVoice);

// Listener and emitter in the 3-D library's axes (the caller exchanges the world's y and z).
struct AudioListener3D {
    float m_front[3], m_top[3], m_position[3], m_velocity[3];
};
struct AudioEmitter3D {
    float m_position[3], m_velocity[3];
    float m_fMinDistance;  // metres: inner radius and curve distance scaler
};
// Computes the matrix, the direct low-pass coefficient and the Doppler factor for a mono
// emitter and applies them to the voice (output matrix, frequency ratio, and the low-pass filter
// when the voice has one).
void ApplyAudio3D(AudioEngine* pEngine, AudioVoice* pVoice, const AudioListener3D& listener,
                  const AudioEmitter3D& emitter, uint32_t uSourceChannels);

}  // namespace PLAT
