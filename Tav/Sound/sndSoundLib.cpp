// The sound library's table, admission, volumes, groups, pausing, periodic update and file opening.
#include "Tav/Sound/sndSoundLib.h"

#include "Tav/Core/crTime.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/Sound/sndSoundFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TAV {

// Runs the set of playing sounds from admission to deletion, under one recursive lock. Play checks
// a sound's type, gives the sound a handle whose low 8 bits choose its slot, and counts it against
// the type. Stop, through RemoveFromTable, undoes the count and puts the sound on the dead list;
// Update, called by the periodic task, drops it from there once TryRelease agrees. Update moves
// group fades before sound fades, so a sound's applied volume uses the group volume of the same
// step.
SoundLib* g_pSoundLib = nullptr;
SoundTask g_SoundTask;

// Steps are linear: a delta of 1000 over 200 ms gives 250 for the first 50 ms and leaves 750 over
// 150 ms, so the next step is 250 again. The final step takes the whole remaining delta, so
// rounding cannot leave the value short of its target, and a time of 0 jumps there without a
// division.
void AdvanceFadeStep(int32_t& nValue, int32_t& nDelta, int32_t& nTime, int32_t nElapsedMs)
{
    int32_t nStep = nElapsedMs >= nTime ? nDelta : int32_t(int64_t(nDelta) * nElapsedMs / nTime);
    nValue += nStep;
    nDelta -= nStep;
    nTime = std::max(nTime - nElapsedMs, 0);
}

const char* SoundBank::PickFile(int32_t r)
{
    if (m_nTotal < 0) {
        // 64-bit and positive weights only: a negative frequency must not shrink the range to
        // zero or below.
        int64_t nSum = m_nSilenceWeight;
        for (int32_t w : m_weights)
            if (w > 0)
                nSum += w;
        m_nTotal = int32_t(std::clamp<int64_t>(nSum, 0, INT32_MAX));
    }
    if (m_nTotal <= m_nSilenceWeight)
        return nullptr;
    int32_t nExcluded = -1;
    int64_t nRange = m_nTotal;
    // The last file is left out only when there are more than two, since two files would simply
    // alternate.
    if (m_nLastPick >= 0 && m_files.size() > 2 && size_t(m_nLastPick) < m_files.size()) {
        nExcluded = m_nLastPick;
        nRange -= std::max(m_weights[nExcluded], 0);
    }
    if (nRange <= 0)
        return nullptr;
    // With weights 50, 30, 20, silence 100 and file 1 picked last, the range is 200 - 30 = 170. An
    // x of 60 passes file 0 (60 - 50 = 10), skips file 1 and lands on file 2 (10 - 20 < 0); 70 to
    // 169 outlast every file and mean silence.
    int64_t x = int64_t(uint32_t(r) & 0x7FFFFFFF) % nRange;
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (int32_t(i) == nExcluded || m_weights[i] <= 0)
            continue;
        x -= m_weights[i];
        if (x < 0) {
            m_nLastPick = int32_t(i);
            return m_files[i].c_str();
        }
    }
    // Silence leaves m_nLastPick alone, so the last file heard stays excluded from the next pick.
    return nullptr;
}

Sound::Sound(const char* szName, SoundType* pType, int32_t nFlags)
    : m_strName(szName ? szName : ""), m_pType(pType), m_nFlags(nFlags)
{
}

bool Sound::TryRelease()
{
    delete this;
    return true;
}

void Sound::Stop()
{
    m_nState = ssStopped;
    if (g_pSoundLib)
        g_pSoundLib->RemoveFromTable(this);
}

void Sound::SetPosition(const float*, const float*) {}

int32_t Sound::ComputeAppliedVolume() const
{
    // The stop volume must bypass the product: with a type volume of 500 it would round from -0.5
    // to 0, and Update would not stop the sound.
    if (m_nVolume == kSoundStopVolume)
        return kSoundStopVolume;
    if (!m_pType)
        return m_nVolume;
    // The product needs 64 bits: 5000 × 1000 × 1000 is already beyond 32.
    return int32_t(int64_t(m_nVolume) * m_pType->m_nVolume * m_pType->m_nGroupVolume / 1000000);
}

void Sound::SetVolume(int32_t nVolume, int32_t nFadeMs)
{
    nVolume = std::clamp(nVolume, kSoundStopVolume, kMaxSoundVolume);
    // A fade only records its delta and time, replacing any fade under way from the volume reached
    // so far; AdvanceFade does the moving.
    if (nFadeMs > 0) {
        m_nFadeDelta = nVolume - m_nVolume;
        m_nFadeTime = nFadeMs;
        return;
    }
    m_nVolume = nVolume;
    m_nFadeDelta = m_nFadeTime = 0;
    int32_t nApplied = ComputeAppliedVolume();
    if (nApplied != m_nAppliedVolume) {
        m_nAppliedVolume = nApplied;
        ApplyVolume(nApplied);
    }
}

void Sound::AdvanceFade(int32_t nElapsedMs)
{
    // Without a fade of its own, a sound is recomputed only while its type is flagged, which is
    // how a group fade reaches it.
    if (m_nFadeDelta != 0)
        AdvanceFadeStep(m_nVolume, m_nFadeDelta, m_nFadeTime, nElapsedMs);
    else if (!m_pType || !(m_pType->m_nFlags & stfRecompute))
        return;
    int32_t nApplied = ComputeAppliedVolume();
    if (nApplied != m_nAppliedVolume) {
        m_nAppliedVolume = nApplied;
        ApplyVolume(nApplied);
    }
}

size_t SoundLib::NameHash::operator()(const std::string& s) const
{
    return StrIDHash(s.c_str());
}

SoundLib::~SoundLib()
{
    // Sounds still in the table or the dead list belong to no one else.
    for (Sound*& pSound : m_table)
        if (pSound) {
            Sound* p = pSound;
            pSound = nullptr;
            // A sound listed twice would be released twice.
            if (std::find(m_dead.begin(), m_dead.end(), p) == m_dead.end())
                m_dead.push_back(p);
        }
    for (Sound* pSound : m_dead)
        pSound->TryRelease();
    m_dead.clear();
}

void SoundLib::Shutdown()
{
    delete this;
}

Sound* SoundLib::CreateSound(const char* szName, SoundType* pType, int32_t, int32_t nFlags)
{
    return new Sound(szName, pType, nFlags);
}

void SoundLib::UpdateListener(const float*, const float*, const float*) {}

SoundFile* SoundLib::OpenFile(const char* szName)
{
    // Leaves room for the longest extension added below: 502 characters, 5 for ".opus" and the
    // terminator fit in 512.
    if (!szName || !*szName || strlen(szName) + 10 > 512)
        return nullptr;
    char szPath[512];
    strcpy(szPath, szName);
    if (const char* szExt = GetFileExt(szPath))
        szPath[szExt - 1 - szPath] = 0;
    size_t uBase = strlen(szPath);
    auto TryReader = [&](const char* szExt, SoundFile* pFile) -> SoundFile* {
        std::unique_ptr<SoundFile> pOwned(pFile);
        strcpy(szPath + uBase, szExt);
        RefPtr<IBlock> pBlock;
        if (FS::Open(pBlock, szPath, FS::omRead | FS::omShareRead) || !pBlock)
            return nullptr;
        // This comes before the reader's Open, because the reader keeps the block it is given.
        if (!pBlock->GetData() && pBlock->GetSize() < kSoundInMemoryLimit)
            CreateMemBlockCopy(pBlock);
        if (pOwned->Open(pBlock))
            return nullptr;
        return pOwned.release();
    };
    if (SoundFile* pFile = TryReader(".opus", new OpusFile))
        return pFile;
    return TryReader(".wav", new WaveFile);
}

int32_t SoundLib::GetFileDuration(const char* szName)
{
    std::unique_ptr<SoundFile> pFile(OpenFile(szName));
    return pFile ? pFile->GetDuration() : -1;
}

Sound* SoundLib::FindSound(int32_t nHandle)
{
    // The low 8 bits, so a negative handle cannot index outside the table.
    Sound* pSound = m_table[nHandle & (kSoundSlots - 1)];
    // Comparing the whole handle rejects stale ones: 5 and 261 share slot 5, so once 261 is there,
    // 5 finds nothing.
    return pSound && pSound->m_nHandle == nHandle && nHandle != 0 ? pSound : nullptr;
}

Sound* SoundLib::Play(SoundType* pType, const char* szName, int32_t nStartMs, int32_t nFlags)
{
    if (!pType)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A full type can make room only if it allows replacement and the new sound starts at the
    // beginning of its file.
    if (pType->m_nCount >= pType->m_nChannels && (!(pType->m_nFlags & stfReplace) || nStartMs > 0))
        return nullptr;
    if (pType->m_nFlags & stfDisabled)
        return nullptr;
    if (m_uPauseMask && (pType->m_nFlags & stfPausable))
        return nullptr;
    int32_t nNow = int32_t(GetTime(1000));
    if (pType->m_nCount >= pType->m_nChannels) {
        Sound* pVictim = nullptr;
        // Starting just past the last handle given makes the newest sound's slot the last one
        // tried.
        int nFirst = (m_nLastHandle + 1) & (kSoundSlots - 1);
        for (int i = 0; i < kSoundSlots && !pVictim; ++i) {
            Sound* p = m_table[(nFirst + i) & (kSoundSlots - 1)];
            if (p && p->m_pType == pType && nNow - p->m_nStartTime > kSoundReplaceAgeMs)
                pVictim = p;
        }
        if (!pVictim)
            return nullptr;
        // Stop lowers the type's count, which the new sound then raises again, so the limit holds.
        pVictim->Stop();
    }
    Sound* pSound = CreateSound(szName, pType, nStartMs, nFlags);
    if (!pSound)
        return nullptr;
    ++pType->m_nCount;
    ++m_nLiveCount;
    // Handles run from 1 to INT32_MAX and wrap to 1, so 0 and negative values never name a sound.
    auto Next = [](int32_t h) { return h == INT32_MAX ? 1 : h + 1; };
    int32_t nHandle = 0;
    int32_t h = m_nLastHandle;
    for (int i = 0; i < kSoundSlots; ++i) {
        h = Next(h);
        if (!m_table[h & (kSoundSlots - 1)]) {
            nHandle = h;
            break;
        }
    }
    if (!nHandle) {
        // Every slot is taken: the slot after the most recent sound is reused.
        nHandle = Next(h);
        // The old sound must stop before its slot is overwritten: RemoveFromTable acts only on a
        // sound still in its slot, and the counts would otherwise stay too high.
        if (Sound* pOld = m_table[nHandle & (kSoundSlots - 1)])
            pOld->Stop();
    }
    pSound->m_nHandle = nHandle;
    m_table[nHandle & (kSoundSlots - 1)] = pSound;
    m_nLastHandle = nHandle;
    pSound->m_nStartTime = nNow;
    return pSound;
}

void SoundLib::RemoveFromTable(Sound* pSound)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    Sound*& pSlot = m_table[pSound->m_nHandle & (kSoundSlots - 1)];
    // A repeated Stop ends here, so the counts drop once and the sound enters the dead list once.
    if (pSlot != pSound)
        return;
    pSlot = nullptr;
    if (pSound->m_pType)
        --pSound->m_pType->m_nCount;
    --m_nLiveCount;
    m_dead.push_back(pSound);
}

void SoundLib::Update(int32_t nElapsedMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& entry : m_types) {
        SoundType& type = *entry.second;
        // The flag outlives the fade by one update: the step that brings the delta to 0 leaves it
        // set, so the sounds below still pick up the final group volume.
        if (type.m_nGroupFadeDelta == 0)
            type.m_nFlags &= ~stfRecompute;
        else
            AdvanceFadeStep(type.m_nGroupVolume, type.m_nGroupFadeDelta, type.m_nGroupFadeTime, nElapsedMs);
    }
    for (Sound* pSound : m_table) {
        if (!pSound)
            continue;
        pSound->Tick();
        pSound->AdvanceFade(nElapsedMs);
        if (pSound->m_nAppliedVolume == kSoundStopVolume)
            pSound->Stop();
    }
    // Going backwards makes swap-removal sound: the entry moved in from the end has already been
    // tried. Busy sounds stay for the next update.
    for (size_t i = m_dead.size(); i-- > 0;) {
        if (m_dead[i]->TryRelease()) {
            m_dead[i] = m_dead.back();
            m_dead.pop_back();
        }
    }
    UpdateDevice(nElapsedMs);
}

void SoundLib::StopAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (Sound* pSound : m_table)
        if (pSound)
            pSound->Stop();
}

void SoundLib::StopSoundsOf(void* pOwner)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (Sound* pSound : m_table)
        if (pSound && pSound->m_pOwner == pOwner) {
            // The owner is cleared first because the sound stays on the dead list after leaving
            // the table.
            pSound->m_pOwner = nullptr;
            pSound->Stop();
        }
}

void SoundLib::StopOwnedSounds()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (Sound* pSound : m_table)
        if (pSound && pSound->m_pOwner) {
            pSound->m_pOwner = nullptr;
            pSound->Stop();
        }
}

int32_t SoundLib::GetDuration(const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_durations.find(szName ? szName : "");
    return it == m_durations.end() ? -1 : it->second;
}

void SoundLib::SetDuration(const char* szName, int32_t nMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_durations[szName] = nMs;
}

void SoundLib::PauseSounds(uint32_t uMask, bool bPauseNow)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_uPauseMask |= uMask;
    // Without bPauseNow, sounds already playing go on, but Play refuses new pausable ones while
    // the mask is set.
    if (!m_uPauseMask || !bPauseNow)
        return;
    for (Sound* pSound : m_table)
        if (pSound && pSound->m_pType && (pSound->m_pType->m_nFlags & stfPausable))
            pSound->Pause();
}

void SoundLib::ResumeSounds(uint32_t uMask)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_uPauseMask)
        return;
    m_uPauseMask &= ~uMask;
    // Each bit is a separate hold: with mask 3, resuming 1 leaves 2 and everything stays paused.
    if (m_uPauseMask)
        return;
    for (Sound* pSound : m_table)
        if (pSound && pSound->m_pType && (pSound->m_pType->m_nFlags & stfPausable))
            pSound->Play();
}

void SoundLib::SetGroupVolume(StrID group, int32_t nVolume, int32_t nFadeMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& entry : m_types) {
        SoundType& type = *entry.second;
        if (type.m_group != group)
            continue;
        type.m_nFlags |= stfRecompute;
        // Even with no fade time, the change waits for the next Update, which takes the whole
        // delta in one step.
        type.m_nGroupFadeDelta = nVolume - type.m_nGroupVolume;
        type.m_nGroupFadeTime = std::max(nFadeMs, 0);
    }
}

int32_t SoundLib::GetGroupVolume(StrID group)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& entry : m_types)
        if (entry.second->m_group == group)
            return entry.second->m_nGroupVolume + entry.second->m_nGroupFadeDelta;
    // A known group reports its target, not its present level: at 600 on the way to 200 the delta
    // is -400, giving 200. A group without types counts as unity.
    return 1000;
}

void SoundLib::SetVolumeOf(SoundType* pType, StrID group, int32_t nVolume, int32_t nFadeMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (Sound* pSound : m_table) {
        if (!pSound || !pSound->m_pType)
            continue;
        // Given the stop volume, this does not remove sounds itself; Update stops each one when
        // its applied volume reaches -1.
        if (pType ? pSound->m_pType == pType : pSound->m_pType->m_group == group)
            pSound->SetVolume(nVolume, nFadeMs);
    }
}

SoundType* SoundLib::FindType(const char* szName)
{
    auto it = m_types.find(szName ? szName : "");
    return it == m_types.end() ? nullptr : it->second.get();
}

SoundType* SoundLib::GetType(const char* szName, bool& bCreated)
{
    // The lookup inserts an empty pointer for a new name, which is what marks it as created.
    // Records are held by pointer, so they keep their address as the map grows.
    std::unique_ptr<SoundType>& p = m_types[szName];
    bCreated = !p;
    if (!p) {
        p.reset(new SoundType);
        p->m_strName = szName;
    }
    return p.get();
}

SoundBank* SoundLib::FindBank(const char* szName)
{
    auto it = m_banks.find(szName ? szName : "");
    return it == m_banks.end() ? nullptr : it->second.get();
}

SoundBank* SoundLib::GetBank(const char* szName, bool& bCreated)
{
    std::unique_ptr<SoundBank>& p = m_banks[szName];
    bCreated = !p;
    if (!p) {
        p.reset(new SoundBank);
        p->m_strName = szName;
    }
    return p.get();
}

uint32_t SoundStartOffset(SoundFile* pFile, int32_t nStartMs, bool bLooping)
{
    // A looping start of 2500 ms in a 1000 ms file becomes 500; a duration of 0 skips the
    // division.
    if (bLooping) {
        int32_t nDuration = pFile->GetDuration();
        if (nDuration > 0)
            nStartMs %= nDuration;
    }
    return pFile->OffsetFromTime(nStartMs);
}

void SoundTask::Run()
{
    if (g_pSoundLib)
        g_pSoundLib->Update(50);
}

void InstallSoundLib()
{
    SoundLib* pLib = CreateXAudioLib();
    g_pSoundLib = pLib ? pLib : new SoundLib;
    AddPeriodicTask(&g_SoundTask, 50);
}

void ShutdownSoundLib()
{
    // The task is removed and waited for first, so no periodic Update runs while the library is
    // taken down.
    RemovePeriodicTask(&g_SoundTask);
    WaitForTask(&g_SoundTask);
    SoundLib* pLib = g_pSoundLib;
    if (!pLib)
        return;
    {
        // This scope must end before Shutdown, which deletes the library together with the mutex
        // held here.
        std::lock_guard<std::recursive_mutex> lock(pLib->GetLock());
        pLib->StopAll();
        pLib->Update(0);
    }
    g_pSoundLib = nullptr;
    pLib->Shutdown();
}

}  // namespace TAV
