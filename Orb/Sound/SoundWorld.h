// The two views the sound subsystem and the world have of each other: the listener's world over the views, terrain and objects, and the object sounds over the sound library.
#pragma once

#include "Orb/Sound/SoundListener.h"
#include "Orb/World/ObjectSounds.h"

namespace ORB {

// The listener's world: the views of ORB::g_pViewsLayout (none without a layout), the current
// realm's terrain and water and its map's efAudible objects, the objects' sound states, clocks
// and visual motion, and the current view's reverb at the session's game time. Game thread,
// script lock held.
class SoundWorld final : public ISoundWorld {
public:
    int GetViewCount() override;
    // Eye in metres; forward and side are the camera's forward and right axes. The controller
    // type and the strategy look-at or the third-person eye and followed point (metres) are the
    // current view's cameras'; a third-person camera that follows nothing counts as a plain one.
    void GetViewCamera(int nView, ListenerCamera& out) override;
    int32_t GetSurfaceHeight(int32_t x, int32_t y) override;
    ObjectSoundState* GetSoundState(GameObject* pObject) override;
    int32_t GetObjectTime(GameObject* pObject) override;
    void GetObjectMotion(GameObject* pObject, float position[3], float velocity[3]) override;
    void StopObjectSound(GameObject* pObject) override;
    void ForEachAudible(const TAV::Point& centre, int32_t nRadius, void (*fn)(GameObject*, void*), void* pArg) override;
    void GetReverbParams(TAV::SoundReverbParams& out) override;
};

// Object sounds over TAV::g_pSoundLib: its lock, types and banks, file choice, durations and
// fades. Stopping the sounds that follow objects happens only while the listener exists (it is
// what makes them follow).
class LibraryObjectSounds final : public IObjectSounds {
public:
    std::recursive_mutex& GetLock() override;
    TAV::SoundType* FindType(const char* szName) override;
    TAV::SoundBank* FindBank(const char* szName) override;
    const char* PickFile(TAV::SoundBank* pBank, int32_t r) override;
    int32_t GetDuration(const char* szName) override;
    void FadeOut(int32_t nHandle, int32_t nFadeMs) override;
    void SetVolume(int32_t nHandle, int32_t nVolume, int32_t nFadeMs) override;
    void StopSoundsOf(void* pOwner) override;
    void StopOwnedSounds() override;

private:
    // Held when no library runs.
    std::recursive_mutex m_lock;
};

// The shell's sound steps: StartSound, then both views installed (g_pSoundWorld and the
// object-sounds slot); the views removed before ShutdownSound ends the library.
void StartSoundServices();
void StopSoundServices();

}  // namespace ORB
