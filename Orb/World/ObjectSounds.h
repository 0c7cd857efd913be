// The narrow view of the sound library that object sounds use (types, banks, durations, fades), with a default that knows no type or bank.
#pragma once

#include "Orb/World/ObjectSoundState.h"

#include <cstdint>
#include <mutex>

namespace TAV {
struct SoundBank;
}

namespace ORB {

// Sound-state flag: the state owns its file name (always so here; kept for the stored form).
constexpr int32_t osfOwnsName = 0x20000;

class IObjectSounds {
public:
    virtual ~IObjectSounds() = default;
    // Held while an object's sound state changes.
    virtual std::recursive_mutex& GetLock() = 0;
    virtual TAV::SoundType* FindType(const char* szName) = 0;
    virtual TAV::SoundBank* FindBank(const char* szName) = 0;
    // A file of the bank for the random number r; null when silence (or nothing) was picked.
    virtual const char* PickFile(TAV::SoundBank* pBank, int32_t r) = 0;
    // ms from the library's durations map, -1 when the name is not there.
    virtual int32_t GetDuration(const char* szName) = 0;
    // Fades the sound a handle names to the stop volume; nothing for a stale handle.
    virtual void FadeOut(int32_t nHandle, int32_t nFadeMs) = 0;
    // Fades the sound a handle names to nVolume (clamped to -1..5000; -1 stops it) over nFadeMs;
    // nothing for a stale handle.
    virtual void SetVolume(int32_t /*nHandle*/, int32_t /*nVolume*/, int32_t /*nFadeMs*/) {}
    // Stops every sound that follows the object (an object being freed).
    virtual void StopSoundsOf(void* pOwner) = 0;
    // Stops every sound that follows some object (the world is going).
    virtual void StopOwnedSounds() = 0;
};

// The object-sounds slot of the engine's services record (EngineServices.h). Never null;
// SetObjectSounds(nullptr) restores the default that knows no type or bank.
IObjectSounds* GetObjectSounds();
void SetObjectSounds(IObjectSounds* pSounds);

// An object's sound state in pool memory with its defaults; null when the pool is exhausted.
ObjectSoundState* NewObjectSoundState();
void DeleteObjectSoundState(void* pState);

}  // namespace ORB
