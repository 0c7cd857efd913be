// The sound listener: listening positions per view, object sounds started, followed and faded by distance, and positional script sounds.
#pragma once
#include "Orb/World/ObjectSoundState.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <string>

namespace TAV {
struct SoundType;
struct SoundReverbParams;
}

namespace ORB {

struct GameObject;

// One view's camera in metres. The controller type is the layout's current view's (3 RTS,
// 4 third person); the look-at point is the RTS camera's and eye/follow the third-person camera's.
struct ListenerCamera {
    float m_eye[3] = {}, m_forward[3] = {}, m_side[3] = {};
    int32_t m_nControllerType = 0;
    float m_lookAt[3] = {};
    float m_eye3p[3] = {}, m_follow3p[3] = {};
};

// What the listener needs of the views, the terrain and the objects; installed by the world model.
class ISoundWorld {
public:
    virtual ~ISoundWorld() = default;
    virtual int GetViewCount() = 0;
    virtual void GetViewCamera(int nView, ListenerCamera& out) = 0;
    // The greater of terrain and water height at a world point (world units).
    virtual int32_t GetSurfaceHeight(int32_t x, int32_t y) = 0;
    // Null when the object has none.
    virtual ObjectSoundState* GetSoundState(GameObject* pObject) = 0;
    // The object's clock in ms: real time with gofRealTimeAnim, else game time.
    virtual int32_t GetObjectTime(GameObject* pObject) = 0;
    // Visual position and velocity at the object's clock, metres and metres per second.
    virtual void GetObjectMotion(GameObject* pObject, float position[3], float velocity[3]) = 0;
    // The object's sound is over: forgets it and clears efAudible.
    virtual void StopObjectSound(GameObject* pObject) = 0;
    // Live objects with efAudible within the circle (world units), each visited once.
    virtual void ForEachAudible(const TAV::Point& centre, int32_t nRadius, void (*fn)(GameObject*, void*), void* pArg) = 0;
    virtual void GetReverbParams(TAV::SoundReverbParams& out) = 0;
};
extern ISoundWorld* g_pSoundWorld;  // null until the world model installs it

class SoundListener
{
public:
    virtual ~SoundListener() = default;
    // The listener update: elapsed is the time span it covers (ms).
    void Update(int32_t nElapsedMs);

    float m_position[4][3] = {};
    float m_target[4][3] = {};
    float m_radius[4] = {};

private:
    void StartObjectSound(GameObject* pObject, int32_t nWindow);
};
extern SoundListener* g_pSoundListener;  // null before start-up and after shut-down

// The hearing radius (m) of a listener this many metres above the ground.
float ListenerHearingRadius(float fHeightAboveGround);

// Starts a script sound, free (no object, no point), at a point (world units) or following an
// object; the handle, or 0 when the sound does not start (too far, refused).
int32_t PlaySoundAt(const TAV::Point* pPoint, TAV::SoundType* pType, SoundListener* pListener, const char* szName,
                    int32_t nVolume, int32_t nFlags, int32_t nFadeInMs, GameObject* pObject, float fMinDistSq);

// The shell's entry points: start-up installs the library and its 50 ms task and creates the
// listener; each presented frame runs FrameStep; shut-down undoes both.
void StartSound();
// Runs the listener update when listener.UpdateTime has passed since the last one (nNowMs:
// the engine clock).
void SoundListenerFrameStep(int32_t nNowMs);
void ShutdownSound();

}  // namespace ORB
