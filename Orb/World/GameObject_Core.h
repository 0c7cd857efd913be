// Game objects' records: the engine object pool and its 32-bit offsets, animation channels, the shared extension record and the component blocks.
#pragma once

#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/RenderObj.h"
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crSharedField.h"
#include "Tav/Core/crStrID.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TAV {
class IPersistStream;
}

namespace ORB {

struct ClassRecord;
struct Entity;
struct GameObject;

// Pool-allocated records: operator new returns null when the engine object pool is exhausted.
struct ObjectPoolAllocated {
    static void* operator new(size_t uSize) noexcept;
    static void operator delete(void* p) noexcept;
};

// The engine object pool of kilobytes x 1024 bytes (the loading phase uses config.ObjectPoolMem).
// Replaces an existing pool, whose blocks must all be free.
void CreateObjectPool(int32_t nKilobytes);
void DestroyObjectPool();
// Free bytes: the pool size less every allocated block with its allocator overhead.
int64_t GetObjectPoolFreeBytes();
// A block of the pool, null when exhausted or without a pool; released with ObjectPoolFree.
void* ObjectPoolAlloc(size_t uSize);
void ObjectPoolFree(void* p);

// 32-bit offsets of pool blocks, for records that keep objects in 32 bits (map chunks). 0 is no
// block: the pool's own control structure sits at offset 0.
// The pool's first byte; null without a pool.
extern char* g_pObjectPoolBase;
inline uint32_t ObjectPoolOffset(const void* p)
{
    return p ? uint32_t(static_cast<const char*>(p) - g_pObjectPoolBase) : 0;
}
inline GameObject* ObjectAtPoolOffset(uint32_t uOffset)
{
    return uOffset ? reinterpret_cast<GameObject*>(g_pObjectPoolBase + uOffset) : nullptr;
}

struct AnimChannel {
    void* mask = nullptr;  // ORB::Entity::AnimMask
    int16_t state = -1;
    int16_t flags = 0;
    int32_t phase = 0;
    int32_t start = 0;
    int16_t weight[2] = {100, 0};
    int32_t tWeight[2] = {0, 0};
    int16_t speed[2] = {100, 0};
    int32_t tSpeed[2] = {0, 0};
};

// Offset of an attached object from its spot: position x, y, z, axis x, y, z and angle.
struct AttachOffset : ObjectPoolAllocated {
    int32_t m_values[7] = {};
};

// State most objects never change; shared until GameObject::GetExForWrite.
struct GameObjectEx : ObjectPoolAllocated {
    TAV::Point m_ptPrevPos = TAV::ptInvalidPos;
    int32_t m_prevPhase = 0;
    int16_t m_PrevOrientation[4] = {0, 0, 4096, 0};
    uint32_t m_prevColor = 0x64646464;
    void* m_pSoundState = nullptr;
    int32_t m_timePos = 0, m_timeAngle = 0, m_timeAxis = 0, m_timeColorModifier = 0, m_timeOpacity = 0;
    int32_t m_timePosDelta = 0, m_timeAngleDelta = 0, m_timeAxisDelta = 0, m_timeColorModifierDelta = 0,
            m_timeOpacityDelta = 0;
    TAV::StrID m_idMaterial;
    // Read by the render thread.
    TAV::SharedField<uint32_t> m_colors[3] = {0xFF646464, 0xFF646464, 0xFF646464};
    uint32_t m_ChannelMask = 0;
    AnimChannel m_BaseChannel;
    AnimChannel* m_pChannels = nullptr;  // 8 channels, pool memory
    void* m_pLookatData = nullptr;
    int32_t* m_pTweakVisualData = nullptr;  // 16 values, pool memory
    int32_t m_arcHeight = 0;
    int32_t m_ease = 0;
    int32_t m_moveLength = 0;
    // The object's own gravity (0: the default 980 units/s²) and acceleration (units/s²) that
    // the scripts' kinematic queries read.
    int32_t m_nGravity = 0;
    int32_t m_nAcceleration = 0;
    uint8_t m_siModulation = 100;
    uint8_t m_animSpeedModifier = 100;

    // Frees the look-at data, sound state, channel array and tweak data and forgets them.
    void ReleaseParts();
    // The persisted form in either direction (GameObject_Persist.cpp); the first stream error is
    // returned. A reader fills a record fresh from GetExForWrite.
    const char* Persist(TAV::IPersistStream* pStream);

    // True when any member differs from the shared default record (channels compared field by
    // field when both records have them); the memory report counts such records.
    bool DiffersFromDefault() const;
};

// value[0] changing by value[1] over time[1] ms from time[0], at nTime (value[0] for no duration).
int32_t ChannelRampAt(const int16_t value[2], const int32_t time[2], int32_t nTime);
// The channel's speed at nTime: its change runs from tSpeed[0] over tSpeed[1] ms by speed[1].
int32_t GetChannelSpeed(const AnimChannel& channel, int32_t nTime);
// The same over the weight fields.
int32_t GetChannelWeight(const AnimChannel& channel, int32_t nTime);
// The channel's raw phase (0..nLength-1, reverse not applied) at nTime for the animation length
// and the speed modifier (percent); 0 for length 0. A play-once channel stays at nLength - 1.
int32_t GetChannelPhase(const AnimChannel& channel, int32_t nTime, int32_t nLength, int32_t nModifier);

// Channel flags (e*); 0x80 and 0x800 are internal: the mask flag and "plays once".
constexpr int32_t eReverse = 0x1;
constexpr int32_t eDontCrossfade = 0x2;
constexpr int32_t eIgnoreMask = 0x4;
constexpr int32_t eIgnoreSyncState = 0x8;
constexpr int32_t eKeepPhase = 0x10;
constexpr int32_t eKeepSpeed = 0x20;
constexpr int32_t eKeepWeight = 0x40;
constexpr int32_t eMaskFlag = 0x80;
constexpr int32_t eDontCrossfadeNext = 0x100;
constexpr int32_t eOnGround = 0x200;
constexpr int32_t eTiltByGround = 0x400;
constexpr int32_t ePlayOnce = 0x800;

// The one record objects share until they write.
extern GameObjectEx g_DefaultGameObjectEx;

struct ComponentAttach {
    struct GameObject* m_pParent = nullptr;
    struct GameObject* m_pFirstChild = nullptr;
    struct GameObject* m_pNextSibling = nullptr;
    int32_t m_nSpot = -1;
    AttachOffset* m_pOffset = nullptr;
    int32_t m_nResolvedScale = 100;
    int16_t m_ResolvedAxis[3] = {0, 0, 4096};
    int16_t m_nResolvedAngle = 0;
    int32_t m_tResolved = -1;
};

constexpr int CustomDataCount = 10;

struct ComponentCustomData {
    TAV::StrID m_id;
    int32_t m_custom[CustomDataCount] = {};
    uint32_t m_changed = 0;
};

// Bits of ComponentRoad::m_uFlags.
constexpr uint32_t nRoadCrossroad = 0x1;     // the class has cfCrossroad
constexpr uint32_t nRoadShapeChanged = 0x2;  // the course is read again from the script table
constexpr uint32_t nRoadLinksStale = 0x4;    // ends (or a crossroad's arms) are found again
constexpr uint32_t nRoadMeshStale = 0x8;     // the render object rebuilds its mesh
constexpr uint32_t nRoadBase = 0x10;         // the class descends from "RoadBase": it connects
constexpr int32_t nRoadCollisionWidth = 400;

// The road block of a road object: a plain road's spline and the objects at its two ends, or a
// crossroad's four corners and up to four arms. Its size sets the object's memory layout. The
// neighbours are pointers here and object references in the persisted form. Changes to the
// network are made under the road lock (GetRoadLock).
struct ComponentRoad {
    // Mesh direction at the start (0) and end (1); the centres of the first and last mesh rows.
    TAV::Point m_ptEndDir[2];
    TAV::Point m_ptEndPos[2];
    // Plain road: the centre line; crossroad: the corners in order around the junction.
    TAV::BS3Spline m_Spline;
    // Plain road: [0] at the spline's start, [1] at its end; crossroad: the arms clockwise.
    GameObject* m_pNeighbours[4];
    int32_t m_nLength;
    // Plain road: the parameters where the drawn road starts and ends; crossroad: per arm, the
    // parameter on the arm's spline where it leaves the junction.
    int16_t m_nParams[4];
    uint32_t m_uFlags;
    uint32_t m_uMark;     // the last section-marking pass that reached the road
    int32_t m_nSection;   // the section that pass gave it; -1 initially
    int32_t m_nCollisionWidth;  // half-width of the collision and build band

    // A fresh block: shape changed, no class bits.
    ComponentRoad();
    // A fresh block with the bits of the object's class (crossroad, "RoadBase").
    explicit ComponentRoad(const GameObject* pObject);
    // Back to the fresh values, keeping the flags, the end directions and the spline.
    void Reset();
    // Plain road: 0 or 1 for the end the object is at; crossroad: its first arm index; else -1.
    int GetNeighbourIdx(const GameObject* pObject) const;
    // The persisted form, under the road lock; the first stream error.
    const char* Persist(TAV::IPersistStream* pStream);
    // Unlinks the object from every road that names it (unless its realm is being torn down)
    // and resets the block; under the road lock.
    void Destroy(const GameObject* pObject);
};

// Path flags of ComponentPath::m_uFlags. Bits 0-7 hold the path-finding class (0..6).
constexpr uint32_t nPathClassMask = 0xFF;
constexpr uint32_t nPathDirect = 0x200;      // the path was set by a step without a search
constexpr uint32_t nPathPartial = 0x400;     // the search ended at the best cell, not a destination
constexpr uint32_t nPathChanged = 0x800;     // the next step is planned afresh
constexpr uint32_t nPathRegistered = 0x1000; // the object is in the movement code's path registry
constexpr uint32_t nPathValid = 0x2000;      // m_vPath holds a usable path
constexpr uint32_t nPathPending = 0x4000;    // a posted search is not yet done
constexpr uint32_t nPathDone = 0x8000;       // the posted search is done
constexpr uint32_t pfmDestlock = 0x1000000;
constexpr uint32_t pfmDestlockSmart = 0x2000000;
constexpr uint32_t pfmCollisionAvoidance = 0x4000000;
constexpr uint32_t nPathDebug = 0x80000000;

// A walking unit's path-finding request and result, movement parameters and radii. Fields in
// memory order; the persisted form is this order without the path box, which the path registry
// recomputes.
struct ComponentPath {
    uint32_t m_uFlags = 0;
    // Where the current search starts; ptInvalidPos after a reset.
    TAV::Point m_ptRequestPos{0, 0, TAV::nInvalidZ};
    // The unit's destination-lock marker (an efDestlock object), destroyed with the unit.
    struct GameObject* m_pDestlockObj = nullptr;
    std::vector<TAV::Point> m_vDests;
    // The path, final point first: the point walked to now is the last element.
    std::vector<TAV::Point> m_vPath;
    // Outer and inner bound of the arrival ring around the destination, 0 for none.
    int32_t m_nMaxRange = 0;
    int32_t m_nMinRange = 0;
    // The 2-D box of m_vPath as the path registry last computed it (inclusive extremes).
    TAV::Box m_pathBox{TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ)};
    int32_t m_nMoveAnim = -1;
    int32_t m_nWaitAnim = -1;
    // >= 0: turning time in ms; < 0: minus a turning speed in arc-minutes per second.
    int32_t m_nRotation = 300;
    int32_t m_nZTolerance = 50;
    int32_t m_nStepLen = 0;
    // World units per second; 0 stands still, -1 moves at once.
    int32_t m_nSpeed = 0;
    // Playback rate of the move animation in thousandths.
    int32_t m_nMoveSpeed = 1000;
    int32_t m_nStepEndTime = 0;
    int32_t m_nMaxSleepTime = 4000;
    TAV::Point m_ptSidestep = TAV::ptInvalidPos;
    int32_t m_nCollisionRadius = 0;
    int32_t m_nDestlockRadius = 0;

    bool IsValidPath() const { return (m_uFlags & nPathValid) != 0; }
};

}  // namespace ORB
