// A game object's sound as the world keeps it and the listener reads it, and the flags that mark it.
#pragma once

#include <cstdint>
#include <string>

namespace TAV {
struct SoundType;
}

namespace ORB {

// The enum flag of objects with a sound for the listener (beside efLive).
constexpr uint32_t efAudible = 0x4;

// Object sound-state flags.
constexpr int32_t osfLooping = 0x200;
constexpr int32_t osfMayReplace = 0x2000;

// A game object's sound, as the listener reads it (owned by the object).
struct ObjectSoundState {
    std::string m_strFile;             // file or bank-chosen file name
    TAV::SoundType* m_pType = nullptr;
    int32_t m_nStartTime = 0;          // ms on the object's clock
    int32_t m_nFadeIn = 0;             // ms
    int32_t m_nDuration = -1;          // ms; -1 endless
    int32_t m_nHandle = 0;             // the sound now playing for it
    int32_t m_nVolume = 1000;
    float m_fMinDistanceSq = 400.0f;   // m²
    int32_t m_nFlags = 0;
};

}  // namespace ORB
