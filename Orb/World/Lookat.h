// Look-at targets: the named bones of an object turned towards another object, one of its spots or a point, and the lock they change under.
#pragma once

#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ORB {

struct GameObject;

// The process-wide look-at lock: every change of a target, and the renderer's reads, hold it.
extern std::recursive_mutex g_LookatLock;

class LookatTarget : public TAV::IPersistent {
public:
    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return TAV::ClassTag("latt"); }

    TAV::StrID m_Name;          // bone driven; the target's key within its object
    int32_t m_nCachedIndex = -1;  // the reader's, not persisted
    float m_fMin1 = -3.14159265f, m_fMax1 = 3.14159265f;  // first angle's limits, radians
    float m_fMin2 = -3.14159265f, m_fMax2 = 3.14159265f;  // second angle's limits, radians
    GameObject* m_pObject = nullptr;  // followed object, or null for the point
    int32_t m_nSpot = -1;             // spot of the followed object; -1: the object itself
    float m_Point[3] = {0, 0, 0};     // metres
    float m_Look[3] = {1, 0, 0};
    float m_Up[3] = {0, 0, 1};
    int32_t m_tStart = -1;     // object's clock when the followed object was set, ms
    int32_t m_nDuration = -1;  // blend time of the last change, ms
    uint8_t m_bChanged = 0;          // set by every setter, cleared by the reader
    uint8_t m_bRemoveRequested = 0;  // the reader removes the target
};

// An object's targets, in order. Every look-at data the world model makes is registered in one
// global list (m_bRegistered) until it is destroyed.
class LookatData : public TAV::IPersistent {
public:
    LookatData() = default;
    ~LookatData() override;
    LookatData(const LookatData&) = delete;
    LookatData& operator=(const LookatData&) = delete;

    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return TAV::ClassTag("ladt"); }

    // Enters the global list (once).
    void Register();
    // Under the look-at lock: the last target replaces pTarget and the list shrinks by one.
    static void RemoveTarget(LookatData* pData, LookatTarget* pTarget);

    std::vector<LookatTarget> m_Targets;
    bool m_bRegistered = false;
};

// The object's look-at data, null without one. The extension record keeps it as the address of
// its persistent base.
LookatData* GetLookatData(const GameObject* pObject);

// On destruction of pObject: every registered look-at data loses its targets following it. The
// look-at lock is held for the whole walk.
void RemoveLookatTargetsOf(GameObject* pObject);
// The number of registered look-at data.
size_t GetLookatDataCount();

}  // namespace ORB
