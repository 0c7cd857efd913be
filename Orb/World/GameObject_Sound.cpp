// Object sounds: the sound state's life, the default sound view that knows no type or bank, SetSound and StopSound.
#include "Orb/World/GameObject.h"

#include "Orb/World/ObjectSounds.h"

#include <new>

namespace ORB {

namespace {

class NoObjectSounds : public IObjectSounds {
public:
    std::recursive_mutex& GetLock() override { return m_lock; }
    TAV::SoundType* FindType(const char*) override { return nullptr; }
    TAV::SoundBank* FindBank(const char*) override { return nullptr; }
    const char* PickFile(TAV::SoundBank*, int32_t) override { return nullptr; }
    int32_t GetDuration(const char*) override { return -1; }
    void FadeOut(int32_t, int32_t) override {}
    void StopSoundsOf(void*) override {}

private:
    std::recursive_mutex m_lock;
};

NoObjectSounds s_NoSounds;
IObjectSounds* s_pSounds = &s_NoSounds;

}  // namespace

IObjectSounds* GetObjectSounds()
{
    return s_pSounds;
}

void SetObjectSounds(IObjectSounds* pSounds)
{
    s_pSounds = pSounds ? pSounds : &s_NoSounds;
}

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

}  // namespace ORB
