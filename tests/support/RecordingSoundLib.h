// A sound library whose sounds record what is asked of their voices, for tests of the table, volumes, the listener and the script functions.
#pragma once
#include "Tav/Sound/sndSoundLib.h"

#include <vector>

namespace TEST {

// Streams from the start (state 2) and plays until told otherwise.
class RecordingSound : public TAV::Sound
{
public:
    RecordingSound(const char* szName, TAV::SoundType* pType, int32_t nFlags) : Sound(szName, pType, nFlags)
    {
        m_nState = TAV::ssStreaming;
    }
    void ApplyVolume(int32_t n) override { m_applied.push_back(n); }
    void Pause() override { m_bPlaying = false; }
    void Play() override { m_bPlaying = true; }
    void SetPosition(const float p[3], const float v[3]) override
    {
        m_position.assign(p, p + 3);
        m_velocity.assign(v, v + 3);
    }
    bool TryRelease() override { return m_bBusy ? false : Sound::TryRelease(); }

    std::vector<int32_t> m_applied;
    std::vector<float> m_position, m_velocity;
    bool m_bPlaying = false;
    bool m_bBusy = false;
};

class RecordingSoundLib : public TAV::SoundLib
{
public:
    TAV::Sound* CreateSound(const char* szName, TAV::SoundType* pType, int32_t nStartMs, int32_t nFlags) override
    {
        m_startMs.push_back(nStartMs);
        return new RecordingSound(szName, pType, nFlags);
    }
    // A type of the given name, channels, flags and group.
    TAV::SoundType* Type(const char* szName, int32_t nChannels, int32_t nFlags = 0, const char* szGroup = "")
    {
        bool bCreated;
        TAV::SoundType* p = GetType(szName, bCreated);
        p->m_nChannels = nChannels;
        p->m_nFlags = nFlags;
        p->m_group = TAV::StrID(szGroup);
        return p;
    }
    std::vector<int32_t> m_startMs;
};

// Installs a recording library as the current one for the scope.
struct ScopedRecordingSoundLib {
    ScopedRecordingSoundLib() { TAV::g_pSoundLib = m_pLib = new RecordingSoundLib; }
    ~ScopedRecordingSoundLib()
    {
        TAV::g_pSoundLib = nullptr;
        delete m_pLib;
    }
    RecordingSoundLib* m_pLib;
};

}  // namespace TEST
