// Object sounds: the sound state's life, SetSound and StopSound.
#include "Orb/World/GameObject.h"

#include "Orb/World/GameObject_Local.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectSounds.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Sound/sndSoundLib.h"

#include <new>

namespace ORB {

// Gives an object its sound by filling a state record hung on its extension data, then raising the
// audible flag. The record lives in pool memory, so it is constructed in place and destroyed
// explicitly before the memory is returned. SetSound fades out what was playing and takes its
// settings from a sound bank or from a file with a named type. A request that resolves to neither
// goes through StopSound, which drops the flag and resets the record for reuse.
ObjectSoundState* NewObjectSoundState()
{
    void* p = ObjectPoolAlloc(sizeof(ObjectSoundState));
    return p ? new (p) ObjectSoundState() : nullptr;
}

void DeleteObjectSoundState(void* pState)
{
    if (!pState)
        return;
    static_cast<ObjectSoundState*>(pState)->~ObjectSoundState();
    ObjectPoolFree(pState);
}

void GameObject::SetSound(TAV::StrID sound, TAV::StrID type, int32_t nVolume, int32_t nFadeTime, bool bLoop)
{
    if (!(m_classFlags & cfAudible))
        return;
    IObjectSounds* pSounds = GetObjectSounds();
    std::lock_guard<std::recursive_mutex> lock(pSounds->GetLock());
    GameObjectEx* pEx = GetExForWrite();
    if (!pEx)
        return;
    auto* pState = static_cast<ObjectSoundState*>(pEx->m_pSoundState);
    if (!pState) {
        pState = NewObjectSoundState();
        if (!pState)
            return;
        pEx->m_pSoundState = pState;
    } else {
        // The fade must be asked for before the reset below, which wipes the handle.
        if (pState->m_nHandle)
            pSounds->FadeOut(pState->m_nHandle, nFadeTime);
        *pState = ObjectSoundState();
    }
    TAV::SoundBank* pBank = sound.IsEmpty() ? nullptr : pSounds->FindBank(sound.c_str());
    int32_t nDelay = 0;
    if (pBank) {
        const int32_t r = TAV::g_pRandom ? TAV::g_pRandom->Random() : 0;
        const char* szFile = pSounds->PickFile(pBank, r < 0 ? 0 : r);
        if (!szFile) {
            StopSound();
            return;
        }
        pState->m_strFile = szFile;
        pState->m_pType = pBank->m_pType;
        // Volumes are in thousandths and multiply in 64 bits: a bank at 500 asked for 800 gives
        // 400.
        nVolume = int32_t(int64_t(pBank->m_nVolume) * nVolume / 1000);
        if (pBank->m_nFlags & TAV::sfLooping)
            bLoop = true;
        // A negative fade time asks for the default: the bank's fade-in here, the type's group
        // fade time for a plain file.
        if (nFadeTime < 0)
            nFadeTime = pBank->m_nFadeIn;
        nDelay = pBank->m_nOffset;
        pState->m_nDuration = pSounds->GetDuration(szFile);
        // A negative distance means unset, so the bank's value falls back to its type's and then
        // to 400, the square of 20.
        float fMin = pBank->m_fMinDistanceSq;
        if (fMin < 0)
            fMin = pBank->m_pType ? pBank->m_pType->m_fMinDistanceSq : -1.0f;
        pState->m_fMinDistanceSq = fMin < 0 ? 400.0f : fMin;
    } else if (sound.IsEmpty()) {
        StopSound();
        return;
    } else {
        TAV::SoundType* pType = type.IsEmpty() ? nullptr : pSounds->FindType(type.c_str());
        if (!pType) {
            StopSound();
            return;
        }
        pState->m_strFile = sound.c_str();
        pState->m_nFlags |= osfOwnsName;
        pState->m_pType = pType;
        pState->m_nDuration = pSounds->GetDuration(sound.c_str());
        pState->m_fMinDistanceSq = pType->m_fMinDistanceSq < 0 ? 400.0f : pType->m_fMinDistanceSq;
        if (nFadeTime < 0)
            nFadeTime = pType->m_nGroupFadeTime;
    }
    if (bLoop)
        pState->m_nFlags |= osfLooping;
    // Only a bank sets the delay; a plain file starts at the current time.
    pState->m_nStartTime = GetTime() + nDelay;
    pState->m_nVolume = nVolume;
    pState->m_nFadeIn = nFadeTime;
    SetEnumFlags(efAudible);
}

void GameObject::StopSound()
{
    ClearEnumFlags(efAudible);
    if (auto* pState = static_cast<ObjectSoundState*>(m_pEx ? m_pEx->m_pSoundState : nullptr))
        *pState = ObjectSoundState();
}

}  // namespace ORB
