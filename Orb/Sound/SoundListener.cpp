// The sound listener's update, object sounds, script sounds at a point and the shell's sound entry points.
#include "Orb/Sound/SoundListener.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crVecMath.h"
#include "Tav/Sound/sndSoundLib.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ORB {

// Keeps a listening point for each view, starts and silences the sounds of objects around it, and
// plays single sounds on request. StartSound creates the library and the listener;
// SoundListenerFrameStep then calls Update whenever it is due. Update moves the points, refreshes
// the playing slots and passes nearby objects to StartObjectSound. PlaySoundAt goes straight to
// the library and uses the listener only for its position. Owner pointers and sound handles tie
// slots to objects, and ShutdownSound removes the listener before the library.
ISoundWorld* g_pSoundWorld = nullptr;
SoundListener* g_pSoundListener = nullptr;

namespace {

LuaInt g_nUpdateTime("listener.UpdateTime", nullptr, 20, false);
LuaInt g_nViewListenMask("listener.ViewListenMask", nullptr, 1, false);
LuaInt g_nViewFollowMask("listener.ViewFollowMask", nullptr, 1, false);
LuaInt g_nMainView("listener.MainView", nullptr, 0, false);
LuaFloat g_fRTSLookAtContribution("listener.RTSLookAtContribution", nullptr, 0.5f, false);
LuaFloat g_fDistanceFromCamera("listener.DistanceFromCamera", nullptr, 0.0f, false);
LuaFloat g_fCamera3pVerticalOffset("listener.Camera3pVerticalOffset", nullptr, 1.5f, false);
LuaFloat g_fCamera3pLookAtContribution("listener.Camera3pLookAtContribution", nullptr, 0.8f, false);
LuaFloat g_fRadius("listener.Radius", nullptr, 100.0f, false);
LuaFloat g_fHeightRadiusIncrease("listener.HeightRadiusIncrease", nullptr, 100.0f, false);
LuaFloat g_fLowHeight("listener.LowHeight", nullptr, 20.0f, false);
LuaFloat g_fHighHeight("listener.HighHeight", nullptr, 100.0f, false);
// A factor on a sound's minimum distance, not a distance itself. The hysteresis below is added to
// it to get the factor for silencing.
LuaFloat g_fPlayThreshold("listener.PlayThreshold", nullptr, 12.0f, false);
LuaFloat g_fStopHysteresis("listener.StopHysteresis", nullptr, 2.0f, false);
LuaInt g_nFadeSoundsTime("listener.FadeSoundsTime", nullptr, 100, false);
// Declared for the scripts; the engine does not read them.
LuaInt g_nDebug("listener.Debug", nullptr, 0, false);
LuaStr g_strDebugType("", "listener.DebugType", nullptr);

using TAV::Vec3f;

Vec3f V(const float v[3])
{
    return {v[0], v[1], v[2]};
}

void Store(float out[3], const Vec3f& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

float Dist2(const float a[3], const float b[3])
{
    return (V(a) - V(b)).Length2();
}

// A world point of a position in metres.
TAV::Point WorldPoint(const float p[3])
{
    // The added 0.1 makes up for float error before the cut to an integer: 122.99999 becomes 123,
    // not 122.
    return TAV::Point(int32_t(p[0] * 100.0f + 0.1f), int32_t(p[1] * 100.0f + 0.1f), int32_t(p[2] * 100.0f + 0.1f));
}

Vec3f ListeningPosition(const ListenerCamera& cam)
{
    Vec3f eye = V(cam.m_eye);
    float fDist = g_fDistanceFromCamera;
    if (cam.m_nControllerType == 3) {
        // At the default 0.5 the point lies halfway between the shifted eye and the look-at point.
        float c = g_fRTSLookAtContribution;
        Vec3f p = eye + Vec3f::Normalize(V(cam.m_forward)) * fDist;
        return p * (1.0f - c) + V(cam.m_lookAt) * c;
    }
    if (cam.m_nControllerType == 4) {
        // The default 0.8 puts the point four fifths of the way from the eye to the raised follow
        // point.
        float c = g_fCamera3pLookAtContribution;
        Vec3f f = V(cam.m_follow3p) + Vec3f{0.0f, 0.0f, float(g_fCamera3pVerticalOffset)};
        return V(cam.m_eye3p) * (1.0f - c) + f * c;
    }
    // The side vector turned a quarter in the ground plane gives a direction without z, so the
    // shift never changes the height.
    Vec3f h = Vec3f::Normalize({cam.m_side[1], -cam.m_side[0], 0.0f});
    return eye + h * fDist;
}

// Carries the listener and the time window through the void pointer of the audible query.
struct QueryArg {
    SoundListener* m_pListener;
    int32_t m_nWindow;
};

}  // namespace

float ListenerHearingRadius(float fHeight)
{
    float fRadius = g_fRadius, fIncrease = g_fHeightRadiusIncrease;
    float fLow = g_fLowHeight, fHigh = g_fHighHeight;
    // A span of 1 or less is refused, which also keeps the division below from meeting zero.
    if (!(fIncrease > 1.0f && fHigh - fLow > 1.0f))
        return fRadius;
    if (fHeight > fHigh)
        return fRadius + fIncrease;
    // With the defaults, a height of 60 gives 100 + 40 * 100 / 80 = 150.
    if (fHeight > fLow)
        return fRadius + (fHeight - fLow) * fIncrease / (fHigh - fLow);
    return fRadius;
}

void SoundListener::Update(int32_t nElapsedMs)
{
    TAV::SoundLib* pLib = TAV::g_pSoundLib;
    ISoundWorld* pWorld = g_pSoundWorld;
    if (!GameSession::GetRealm() || !pWorld || !pLib)
        return;
    int n = std::min(pWorld->GetViewCount(), 4);
    for (int i = 0; i < n; ++i) {
        // A view needs its bit in both masks to follow its camera; otherwise its last point stays,
        // though the radius is still updated.
        if ((g_nViewListenMask & g_nViewFollowMask) >> i & 1) {
            ListenerCamera cam;
            pWorld->GetViewCamera(i, cam);
            // An eye that is not a number ends the whole update, before it can spoil the stored
            // points.
            if (std::isnan(cam.m_eye[0]))
                return;
            Vec3f p = ListeningPosition(cam);
            Store(m_target[i], p + V(cam.m_forward));
            Store(m_position[i], p);
        }
        TAV::Point pt = WorldPoint(m_position[i]);
        // The surface height is in hundredths of a metre, while the radius goes by metres above
        // the ground.
        float fGround = float(pWorld->GetSurfaceHeight(pt.x, pt.y)) * 0.01f;
        m_radius[i] = ListenerHearingRadius(m_position[i][2] - fGround);
    }
    // Held to the end of the update, so the slot pointers and the sounds started below stay under
    // the same lock.
    std::lock_guard<std::recursive_mutex> lock(pLib->GetLock());
    if (g_nMainView > 3)
        g_nMainView.Set(3);
    // A negative main view is taken as view 0.
    int M = std::max(int32_t(g_nMainView), 0);
    const float zero[3] = {};
    pLib->UpdateListener(m_position[M], m_target[M], zero);
    TAV::SoundReverbParams reverb;
    pWorld->GetReverbParams(reverb);
    pLib->SetReverb(reverb);
    // Stopping farther out than starting keeps a sound at the edge from switching on and off. With
    // a minimum distance of 2 m, sounds start within 24 m and fade out beyond 28 m.
    float fPlay = g_fPlayThreshold, fStop = fPlay + float(g_fStopHysteresis);
    const float* P = m_position[M];
    for (int nSlot = 0; nSlot < TAV::kSoundSlots; ++nSlot) {
        TAV::Sound* pSound = pLib->GetSlot(nSlot);
        if (!pSound)
            continue;
        auto* pOwner = static_cast<GameObject*>(pSound->m_pOwner);
        if (pSound->m_nState == TAV::ssStopped) {
            if (pOwner && (pOwner->m_enumFlags & efLive)) {
                ObjectSoundState* pState = pWorld->GetSoundState(pOwner);
                // The object's state is cleared only if it still refers to this sound; it may
                // already hold the handle of a newer one.
                if (pState && pState->m_nHandle == pSound->m_nHandle)
                    pWorld->StopObjectSound(pOwner);
            }
            pSound->Stop();
            continue;
        }
        if (!pOwner)
            continue;
        // An owner that is no longer live or has no valid position cannot be followed, so its
        // sound ends here.
        if (!(pOwner->m_enumFlags & efLive) || pOwner->m_ptPos == TAV::ptInvalidPos) {
            pSound->Stop();
            continue;
        }
        float pos[3], vel[3];
        pWorld->GetObjectMotion(pOwner, pos, vel);
        pSound->SetPosition(pos, vel);
        // The volume plus the pending fade change is where the fade will end. Testing that keeps a
        // fade-out already under way from being restarted at each update.
        if (Dist2(pos, P) > pSound->m_fMinDistanceSq * fStop * fStop &&
            pSound->m_nVolume + pSound->m_nFadeDelta != TAV::kSoundStopVolume)
            pSound->SetVolume(TAV::kSoundStopVolume, g_nFadeSoundsTime);
    }
    // While paused, playing sounds are still refreshed above, but no new ones start.
    if (pLib->GetPauseMask())
        return;
    QueryArg arg = {this, nElapsedMs + 1};
    for (int i = 0; i < n; ++i) {
        if (!(g_nViewListenMask >> i & 1))
            continue;
        pWorld->ForEachAudible(WorldPoint(m_position[i]), int32_t(m_radius[i] * 100.0f),
                               [](GameObject* pObject, void* p) {
                                   auto* pArg = static_cast<QueryArg*>(p);
                                   pArg->m_pListener->StartObjectSound(pObject, pArg->m_nWindow);
                               },
                               &arg);
    }
}

// Runs for each object a query finds, at every update. The handle in the object's state shows
// whether its sound still has a slot; if not, the sound may start again at its current time.
// Update has already checked the world and the library for null.
void SoundListener::StartObjectSound(GameObject* pObject, int32_t nWindow)
{
    ISoundWorld* pWorld = g_pSoundWorld;
    TAV::SoundLib* pLib = TAV::g_pSoundLib;
    ObjectSoundState* pState = pWorld->GetSoundState(pObject);
    if (!pState || !pState->m_pType || pState->m_strFile.empty()) {
        pWorld->StopObjectSound(pObject);
        return;
    }
    if (pLib->FindSound(pState->m_nHandle))
        return;
    TAV::SoundType* pType = pState->m_pType;
    // When the type's channels are all taken, only a sound flagged as allowed to replace another
    // goes on.
    if (pType->m_nCount >= pType->m_nChannels && !(pState->m_nFlags & osfMayReplace))
        return;
    int32_t e = pWorld->GetObjectTime(pObject) - pState->m_nStartTime;
    // A duration of -1 means no fixed end, and looping sounds do not expire either.
    if (pState->m_nDuration != -1 && !(pState->m_nFlags & osfLooping) && pState->m_nDuration <= e) {
        pWorld->StopObjectSound(pObject);
        return;
    }
    // A sound begun since the last update plays from its start. With a window of 21 ms, one begun
    // 15 ms ago starts at 0, and one begun 300 ms ago starts 300 ms in.
    if (e <= nWindow)
        e = 0;
    float pos[3], vel[3];
    pWorld->GetObjectMotion(pObject, pos, vel);
    int M = std::clamp(int32_t(g_nMainView), 0, 3);
    float fPlay = g_fPlayThreshold;
    if (Dist2(pos, m_position[M]) >= fPlay * fPlay * pState->m_fMinDistanceSq)
        return;
    TAV::Sound* pSound = pLib->Play(pType, pState->m_strFile.c_str(), e, pState->m_nFlags);
    if (!pSound)
        return;
    pSound->m_pOwner = pObject;
    pSound->SetPosition(pos, vel);
    int32_t nFadeTime = g_nFadeSoundsTime;
    // What is left of the fade-in, but at least the general fade time: a fade-in of 1000 with 300
    // ms gone gives 700, and none at all gives 100 by default.
    int32_t f = std::max(pState->m_nFadeIn - e, nFadeTime);
    if (f > 0) {
        // Silence is set first so that the fade rises from 0.
        pSound->SetVolume(0, 0);
        pSound->SetVolume(pState->m_nVolume, f);
        if (e - nFadeTime > 0)
            pSound->AdvanceFade(e - nFadeTime);
    } else {
        pSound->SetVolume(pState->m_nVolume, 0);
    }
    pSound->SetMinDistanceSq(pState->m_fMinDistanceSq);
    // Stored so that the next update finds the sound playing instead of starting it again.
    pState->m_nHandle = pSound->m_nHandle;
    pSound->Play();
}

int32_t PlaySoundAt(const TAV::Point* pPoint, TAV::SoundType* pType, SoundListener* pListener, const char* szName,
                    int32_t nVolume, int32_t nFlags, int32_t nFadeInMs, GameObject* pObject, float fMinDistSq)
{
    TAV::SoundLib* pLib = TAV::g_pSoundLib;
    if (!pLib || !pType)
        return 0;
    float pos[3] = {}, vel[3] = {};
    // An object takes precedence over the point; with neither, the sound has no position and skips
    // the distance test.
    bool bPositional = pObject || pPoint;
    float d2 = fMinDistSq;
    if (bPositional) {
        if (pObject) {
            if (!g_pSoundWorld)
                return 0;
            g_pSoundWorld->GetObjectMotion(pObject, pos, vel);
        } else {
            pos[0] = float(pPoint->x) * 0.01f;
            pos[1] = float(pPoint->y) * 0.01f;
            pos[2] = float(pPoint->z) * 0.01f;
        }
        int M = std::clamp(int32_t(g_nMainView), 0, 3);
        const float zero[3] = {};
        const float* P = pListener ? pListener->m_position[M] : zero;
        // A 2-D point has no height: it is heard at the listener's.
        if (pPoint && !pPoint->HasZ())
            pos[2] = P[2];
        // A negative distance means unset: the type's value is tried next, then 400, which is 20 m
        // squared. At the default threshold of 12 that is heard within 240 m.
        if (d2 < 0.0f)
            d2 = pType->m_fMinDistanceSq;
        if (d2 < 0.0f)
            d2 = 400.0f;
        float fPlay = g_fPlayThreshold;
        if (Dist2(pos, P) >= fPlay * d2 * fPlay)
            return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(pLib->GetLock());
    TAV::Sound* pSound = pLib->Play(pType, szName, 0, nFlags);
    if (!pSound)
        return 0;
    // Only a sound with an owner is moved and silenced by Update; a sound at a point stays where
    // it was started.
    if (pObject)
        pSound->m_pOwner = pObject;
    else
        vel[0] = vel[1] = vel[2] = 0.0f;
    if (bPositional) {
        pSound->SetPosition(pos, vel);
        pSound->SetMinDistanceSq(d2);
    }
    if (nFadeInMs > 0) {
        // The fade fields are cleared directly, so the fade below starts from silence and not from
        // an earlier volume.
        pSound->m_nVolume = 0;
        pSound->m_nFadeDelta = pSound->m_nFadeTime = 0;
        if (pSound->m_nAppliedVolume != 0) {
            pSound->m_nAppliedVolume = 0;
            pSound->ApplyVolume(0);
        }
        pSound->SetVolume(nVolume, nFadeInMs);
    } else {
        pSound->SetVolume(nVolume, 0);
    }
    pSound->Play();
    return pSound->m_nHandle;
}

namespace {
int32_t g_nNextDue = 0;
bool g_bDueSet = false;
}  // namespace

void StartSound()
{
    TAV::InstallSoundLib();
    g_pSoundListener = new SoundListener;
    // Makes the first frame step run an update at once.
    g_bDueSet = false;
}

void SoundListenerFrameStep(int32_t nNowMs)
{
    if (!g_pSoundListener)
        return;
    if (!g_bDueSet) {
        g_nNextDue = nNowMs;
        g_bDueSet = true;
    }
    if (nNowMs - g_nNextDue < 0)
        return;
    int32_t nPrevious = g_nNextDue;
    // The next time counts from now, so a late frame causes no burst of catch-up updates. If due
    // at 1000 and called at 1007 with an interval of 20, the next is due at 1027 and Update gets
    // 27, which covers the delay.
    g_nNextDue = nNowMs + g_nUpdateTime;
    g_pSoundListener->Update(g_nNextDue - nPrevious);
}

void ShutdownSound()
{
    delete g_pSoundListener;
    // With the pointer null, a later frame step returns at once.
    g_pSoundListener = nullptr;
    TAV::ShutdownSoundLib();
}

}  // namespace ORB
