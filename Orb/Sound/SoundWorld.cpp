// The listener's world over the views layout, the current realm and its objects, and the object sounds over the sound library.
#include "Orb/Sound/SoundWorld.h"

#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/RtsCam.h"
#include "Orb/World/ThirdPersonCam.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Sound/sndSoundLib.h"

#include <algorithm>

namespace ORB {

namespace {

// One world unit is a hundredth of a metre, so 250 units become 2.5 m.
constexpr float kMetresPerUnit = 0.01f;

// A point without a height comes out at 0 m here. That suits vectors such as velocities; a place
// that should rest on the surface goes through ToMetresOnGround.
void ToMetres(const TAV::Point& pt, float out[3])
{
    out[0] = float(pt.x) * kMetresPerUnit;
    out[1] = float(pt.y) * kMetresPerUnit;
    out[2] = float(pt.HasZ() ? pt.z : 0) * kMetresPerUnit;
}

// A point without a height stands on the ground (or the water) under it.
void ToMetresOnGround(ISoundWorld& world, const TAV::Point& pt, float out[3])
{
    // The flat conversion runs first and leaves 0 in the height, which the surface height then
    // replaces. Both are in world units, so they share one scale.
    ToMetres(pt, out);
    if (!pt.HasZ())
        out[2] = float(world.GetSurfaceHeight(pt.x, pt.y)) * kMetresPerUnit;
}

// Both objects have static storage, so the pointers that StartSoundServices hands out stay valid
// until StopSoundServices takes them back, and the pair can be run again.
SoundWorld s_SoundWorld;
LibraryObjectSounds s_ObjectSounds;

}  // namespace

int SoundWorld::GetViewCount()
{
    return g_pViewsLayout ? g_pViewsLayout->GetViewCount() : 0;
}

void SoundWorld::GetViewCamera(int nView, ListenerCamera& out)
{
    out = ListenerCamera();
    if (!g_pViewsLayout) {
        // The zeroed camera alone would look like one standing at the origin. NaN in the first eye
        // coordinate tells the two apart; it compares unequal even to itself, so test it with
        // isnan.
        out.m_eye[0] = NAN;
        return;
    }
    // A negative view is raised to 0, so -1 reads view 0 here and not the current view that it
    // selects in the calls below.
    const GX::Transform& camera = g_pViewsLayout->GetCameraTransform(std::max(nView, 0));
    // The rotation's rows are the camera's right, up and forward axes.
    const float* r = camera.m_Rotation;
    for (int i = 0; i < 3; ++i) {
        out.m_eye[i] = camera.m_Translation[i];
        out.m_side[i] = r[i];
        // Side is row 0 (elements 0 to 2) and forward is row 2 (elements 6 to 8). The up row
        // between them is not passed on.
        out.m_forward[i] = r[6 + i];
    }
    // Every view listens the way the current view's camera does.
    ViewsLayout::View& current = g_pViewsLayout->GetView(-1);
    out.m_nControllerType = g_pViewsLayout->GetControllerType(-1);
    // Only the fields of the current controller type are filled. The others keep the zeros from
    // the reset above, so a reader must look at m_nControllerType before using them.
    if (out.m_nControllerType == GX::kCameraRts) {
        const TAV::Vec3f lookAt = current.m_Strategy.GetState().m_vLookAt;
        out.m_lookAt[0] = lookAt.x, out.m_lookAt[1] = lookAt.y, out.m_lookAt[2] = lookAt.z;
    } else if (out.m_nControllerType == GX::kCameraThirdPerson) {
        const TAV::Point eye = current.m_ThirdPerson.GetEye(), follow = current.m_ThirdPerson.GetFollowPos();
        // Without a followed point (or an eye) there is nothing to lean toward: the camera is
        // heard as a plain one.
        if (eye == TAV::ptInvalidPos || follow == TAV::ptInvalidPos) {
            out.m_nControllerType = GX::kCameraNone;
            return;
        }
        ToMetresOnGround(*this, eye, out.m_eye3p);
        ToMetresOnGround(*this, follow, out.m_follow3p);
    }
}

int32_t SoundWorld::GetSurfaceHeight(int32_t x, int32_t y)
{
    Realm* pRealm = GameSession::GetRealm();
    // Without a realm the surface counts as height 0, and a point without a height then lands at 0
    // m.
    return pRealm ? pRealm->GetTerrain()->GetSurfaceHeight(TAV::Point(x, y)) : 0;
}

ObjectSoundState* SoundWorld::GetSoundState(GameObject* pObject)
{
    // The cast is unchecked: whatever is stored in m_pSoundState must really be an
    // ObjectSoundState.
    return pObject && pObject->m_pEx ? static_cast<ObjectSoundState*>(pObject->m_pEx->m_pSoundState) : nullptr;
}

int32_t SoundWorld::GetObjectTime(GameObject* pObject)
{
    return pObject->GetTime();
}

void SoundWorld::GetObjectMotion(GameObject* pObject, float position[3], float velocity[3])
{
    // The clock is read once so that position and velocity describe the same instant.
    const int32_t nTime = pObject->GetTime();
    ToMetres(pObject->GetVisualPosAt(nTime), position);
    TAV::Point v = pObject->GetVelocityVector(nTime, false);
    v.z = v.HasZ() ? v.z : 0;
    ToMetres(v, velocity);
}

void SoundWorld::StopObjectSound(GameObject* pObject)
{
    pObject->StopSound();
}

void SoundWorld::ForEachAudible(const TAV::Point& centre, int32_t nRadius, void (*fn)(GameObject*, void*),
                                void* pArg)
{
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return;
    pRealm->m_pMap->ForEachInCircle(
        centre, nRadius,
        [fn, pArg](GameObject* pObject) {
            // The map's callback is adapted to the plain function pointer and its argument. Each
            // visit returns esContinue, so fn has no means of ending the walk.
            fn(pObject, pArg);
            return esContinue;
        },
        efLive | efAudible, 0);
}

void SoundWorld::GetReverbParams(TAV::SoundReverbParams& out)
{
    // The reset comes before the layout test, so the caller gets default values and not stale ones
    // when there is no layout.
    out = TAV::SoundReverbParams();
    if (!g_pViewsLayout)
        return;
    float values[SceneParams::kReverbCount] = {};
    const int32_t nTime = g_pGameSession ? g_pGameSession->GetGameTime() : 0;
    g_pViewsLayout->GetSceneParams(-1).GetReverbParams(nTime, values);
    // The loop is bounded by out, not by values, so kReverbCount must not be smaller than out's
    // array. The cast drops the fraction: -12.7 becomes -12.
    for (size_t i = 0; i < std::size(out.m_values); ++i)
        out.m_values[i] = int32_t(values[i]);
}

std::recursive_mutex& LibraryObjectSounds::GetLock()
{
    // With a library running this is the library's own lock, the same one the script functions
    // take, so holding it keeps them out as well.
    return TAV::g_pSoundLib ? TAV::g_pSoundLib->GetLock() : m_lock;
}

TAV::SoundType* LibraryObjectSounds::FindType(const char* szName)
{
    return TAV::g_pSoundLib ? TAV::g_pSoundLib->FindType(szName) : nullptr;
}

TAV::SoundBank* LibraryObjectSounds::FindBank(const char* szName)
{
    return TAV::g_pSoundLib ? TAV::g_pSoundLib->FindBank(szName) : nullptr;
}

const char* LibraryObjectSounds::PickFile(TAV::SoundBank* pBank, int32_t r)
{
    return pBank ? pBank->PickFile(r) : nullptr;
}

int32_t LibraryObjectSounds::GetDuration(const char* szName)
{
    // -1 stands for an unknown duration, so a missing library looks the same to the caller as a
    // sound without an entry.
    return TAV::g_pSoundLib ? TAV::g_pSoundLib->GetDuration(szName) : -1;
}

void LibraryObjectSounds::FadeOut(int32_t nHandle, int32_t nFadeMs)
{
    // A fade-out is an ordinary volume fade with kSoundStopVolume as its target, and so shares
    // SetVolume's lock and its lookup by handle.
    SetVolume(nHandle, TAV::kSoundStopVolume, nFadeMs);
}

void LibraryObjectSounds::SetVolume(int32_t nHandle, int32_t nVolume, int32_t nFadeMs)
{
    TAV::SoundLib* pLib = TAV::g_pSoundLib;
    if (!pLib)
        return;
    // The lock covers both the lookup and the call, because the pointer is only good while no
    // other thread can change the library's sounds. A handle that finds nothing is ignored.
    std::lock_guard<std::recursive_mutex> lock(pLib->GetLock());
    if (TAV::Sound* pSound = pLib->FindSound(nHandle))
        pSound->SetVolume(nVolume, nFadeMs);
}

void LibraryObjectSounds::StopSoundsOf(void* pOwner)
{
    if (TAV::g_pSoundLib)
        TAV::g_pSoundLib->StopSoundsOf(pOwner);
}

void LibraryObjectSounds::StopOwnedSounds()
{
    if (TAV::g_pSoundLib && g_pSoundListener)
        TAV::g_pSoundLib->StopOwnedSounds();
}

void StartSoundServices()
{
    StartSound();
    g_pSoundWorld = &s_SoundWorld;
    GetEngineServices().SetObjectSounds(&s_ObjectSounds);
}

void StopSoundServices()
{
    // Objects still freed after this find no library to stop sounds in, never a dead one.
    GetEngineServices().SetObjectSounds(nullptr);
    g_pSoundWorld = nullptr;
    ShutdownSound();
}

}  // namespace ORB
