// The sound library: playing sounds, sound types and banks, the 256-slot sound table, volumes, groups, pausing and the periodic update.
#pragma once
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crTasks.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace TAV {

class SoundFile;
class SoundLib;

// Volumes: 1000 is unity gain, -1 the stop volume; sound volumes are clamped to -1..kMaxSoundVolume.
constexpr int32_t kSoundStopVolume = -1;
constexpr int32_t kMaxSoundVolume = 5000;
constexpr int kSoundSlots = 256;
// A sound of a full type is replaced only when it started more than this many ms ago.
constexpr int32_t kSoundReplaceAgeMs = 500;
// Bytes below which a sound file is copied into memory when opened.
constexpr uint32_t kSoundInMemoryLimit = 0x100000;

// Sound states.
enum SoundState : int32_t { ssLoading = 1, ssStreaming = 2, ssEndSubmitted = 3, ssStopped = 4 };

// Sound flags; the bits not named here are the caller's and are only kept.
constexpr int32_t sfPlayRequested = 0x100;
constexpr int32_t sfLooping = 0x200;
constexpr int32_t sfPositional = 0x800;

// Sound type flags.
constexpr int32_t stfReverb = 0x400;
constexpr int32_t stfPositional = 0x800;
constexpr int32_t stfDisabled = 0x1000;
constexpr int32_t stfReplace = 0x2000;
constexpr int32_t stfPausable = 0x4000;
constexpr int32_t stfRecompute = 0x10000;  // a group fade runs, or the type was just reloaded

// A script-described kind of sound. Records live until the process ends; a reload updates the
// record in place. Counts, volumes and fades are guarded by the library lock.
struct SoundType : MemObject {
    std::string m_strName;
    StrID m_group;                  // empty when none; every type of a group shares its volume
    int32_t m_nChannels = 0;        // most sounds of this type in the table at once
    int32_t m_nCount = 0;           // sounds of this type now in the table
    int32_t m_nVolume = 1000;
    int32_t m_nGroupVolume = 1000;
    int32_t m_nGroupFadeDelta = 0;
    int32_t m_nGroupFadeTime = 0;   // ms
    int32_t m_nFlags = 0;
    float m_fMinDistanceSq = 400.0f;  // m²; -1 when not given
};

// One named sound that picks one of several files at random.
struct SoundBank : MemObject {
    std::string m_strName;
    SoundType* m_pType = nullptr;
    std::vector<std::string> m_files;
    std::vector<int32_t> m_weights;  // parallel to m_files
    int32_t m_nSilenceWeight = 100;
    int32_t m_nTotal = -1;           // cached weight total; -1: to be computed
    int32_t m_nLastPick = -1;
    float m_fMinDistanceSq = -1.0f;
    int32_t m_nVolume = 1000;
    int32_t m_nOffset = 0;           // kept, not used by playback
    int32_t m_nFadeIn = 0;
    int32_t m_nFlags = 0;            // sfLooping

    // A file for the non-negative random number r; null when silence was picked. Entries whose
    // weight is not above 0 never play.
    const char* PickFile(int32_t r);
};

// The step shared by sound and group fades: moves value toward its target by the part of the
// remaining delta that elapsed covers.
void AdvanceFadeStep(int32_t& nValue, int32_t& nDelta, int32_t& nTime, int32_t nElapsedMs);

// A playing sound. The base class is a sound that never plays (the plain library's). Every
// operation except the voice callbacks runs under the library lock or on the sound's own task.
class Sound : public MemObject
{
public:
    Sound(const char* szName, SoundType* pType, int32_t nFlags);
    virtual ~Sound() = default;
    virtual void Pause() {}
    // ms; -1 when no file is open yet.
    virtual int32_t GetDuration() { return -1; }
    // Deletes the sound when nothing still uses it; false while it is busy.
    virtual bool TryRelease();
    virtual void Play() {}
    // Ends playback and takes the sound out of the table (a later Stop repeats only the voice part).
    virtual void Stop();
    virtual void ApplyVolume(int32_t) {}
    // Metres in world axes (x, y horizontal, z up).
    virtual void SetPosition(const float position[3], const float velocity[3]);
    virtual void SetMinDistanceSq(float fDistanceSq) { m_fMinDistanceSq = fDistanceSq; }
    virtual void Tick() {}
    virtual bool IsFileOpen() const { return false; }

    // Volume and fade (volume clamped to -1..5000; fadeMs <= 0 applies at once).
    void SetVolume(int32_t nVolume, int32_t nFadeMs);
    void AdvanceFade(int32_t nElapsedMs);
    // volume × type volume × group volume / 10^6, -1 for the stop volume, the volume without a type.
    int32_t ComputeAppliedVolume() const;

    int32_t m_nHandle = 0;
    std::atomic<int32_t> m_nState{ssStopped};
    std::string m_strName;            // the sound's own copy
    SoundType* m_pType;
    void* m_pOwner = nullptr;         // the game object the sound follows; set by the listener
    int32_t m_nVolume = 1000;
    int32_t m_nAppliedVolume = 1000;
    int32_t m_nFadeDelta = 0;
    int32_t m_nFadeTime = 0;
    float m_fMinDistanceSq = 400.0f;
    std::atomic<int32_t> m_nFlags;
    int32_t m_nStartTime = 0;         // ms, engine clock
};

// Reverb scene parameters handed to the library; it does nothing with them.
struct SoundReverbParams {
    int32_t m_values[4] = {};
};

// The sound library; the plain one plays nothing. One is current (g_pSoundLib) from start-up to
// shut-down. The library lock (recursive) guards the table, the handle counter, the live count,
// the types' counts, volumes and fades, the pause mask, the dead list and the durations map; it
// is taken before any voice lock, never while one is held.
class SoundLib : public MemObject
{
public:
    SoundLib() = default;
    virtual ~SoundLib();
    SoundLib(const SoundLib&) = delete;
    SoundLib& operator=(const SoundLib&) = delete;

    // Releases the device and deletes the library.
    virtual void Shutdown();
    // A sound not yet playing; the caller sets volume and position, then calls Play.
    virtual Sound* CreateSound(const char* szName, SoundType* pType, int32_t nStartMs, int32_t nFlags);
    // Floats in metres, world axes.
    virtual void UpdateListener(const float position[3], const float target[3], const float velocity[3]);
    virtual void SetReverb(const SoundReverbParams&) {}
    // The device's own part of the periodic update.
    virtual void UpdateDevice(int32_t) {}
    // The ".opus" then the ".wav" file of the name, whatever its extension; null when neither opens.
    virtual SoundFile* OpenFile(const char* szName);
    virtual int32_t GetFileDuration(const char* szName);
    virtual void SetMasterVolume(int32_t) {}
    virtual int32_t GetMasterVolume() { return 1000; }
    virtual void SetMute(bool) {}
    virtual bool IsMuted() { return false; }

    // Admits, creates and enters a sound in the table; null when refused. pType is required.
    Sound* Play(SoundType* pType, const char* szName, int32_t nStartMs, int32_t nFlags);
    // The periodic step: group fades, sound fades, stops at -1, dead-list release.
    void Update(int32_t nElapsedMs);
    void StopAll();
    void StopSoundsOf(void* pOwner);
    void StopOwnedSounds();
    // ms from the durations map, -1 when the name is not there.
    int32_t GetDuration(const char* szName);
    void SetDuration(const char* szName, int32_t nMs);
    void PauseSounds(uint32_t uMask, bool bPauseNow);
    void ResumeSounds(uint32_t uMask);
    uint32_t GetPauseMask() const { return m_uPauseMask; }
    void SetGroupVolume(StrID group, int32_t nVolume, int32_t nFadeMs);
    int32_t GetGroupVolume(StrID group);

    // The sound a handle names, null for a stale, zero or negative handle. Lock held.
    Sound* FindSound(int32_t nHandle);
    // The sound in a slot (0..255), null when empty. Lock held.
    Sound* GetSlot(int nSlot) const { return m_table[nSlot]; }
    int32_t GetLiveCount() const { return m_nLiveCount; }
    // Stops every sound of the type (pType) or, when null, of the group. Lock held.
    void SetVolumeOf(SoundType* pType, StrID group, int32_t nVolume, int32_t nFadeMs);

    SoundType* FindType(const char* szName);
    // The type of that name, created when missing (bCreated tells which).
    SoundType* GetType(const char* szName, bool& bCreated);
    SoundBank* FindBank(const char* szName);
    SoundBank* GetBank(const char* szName, bool& bCreated);

    std::recursive_mutex& GetLock() { return m_lock; }

    // Takes a sound out of the table when it is there, onto the dead list (lock taken here); the
    // table part of every Stop.
    void RemoveFromTable(Sound* pSound);

protected:

    struct NameHash {
        size_t operator()(const std::string& s) const;
    };
    std::recursive_mutex m_lock;
    Sound* m_table[kSoundSlots] = {};
    int32_t m_nLastHandle = 0;
    int32_t m_nLiveCount = 0;
    uint32_t m_uPauseMask = 0;
    std::vector<Sound*> m_dead;
    std::unordered_map<std::string, std::unique_ptr<SoundType>, NameHash> m_types;
    std::unordered_map<std::string, std::unique_ptr<SoundBank>, NameHash> m_banks;
    std::unordered_map<std::string, int32_t> m_durations;
};

// The current library; null before start-up and after shut-down.
extern SoundLib* g_pSoundLib;

// The library over the audio engine; null when the engine or its mastering voice cannot start.
SoundLib* CreateXAudioLib();
// Installs CreateXAudioLib's library, or a plain one without audio, as the current library and
// registers the 50 ms periodic SoundTask.
void InstallSoundLib();
// Removes the periodic task and waits for it, stops every sound, runs a last update, shuts the
// library down and clears g_pSoundLib.
void ShutdownSoundLib();

// The listener's front and top vectors in the 3-D library's axes (x, z, y) for a listener at p
// looking at t (world axes); top is the world's downward direction made perpendicular to the view.
void ListenerOrientation(const float p[3], const float t[3], float front[3], float top[3]);

// The periodic task: the current library's Update with 50 ms, whatever time really passed.
class SoundTask : public Task
{
public:
    void Run() override;
};
extern SoundTask g_SoundTask;

// Where a sound starts in its file: a looping sound wraps startMs by the duration first.
uint32_t SoundStartOffset(SoundFile* pFile, int32_t nStartMs, bool bLooping);

}  // namespace TAV
