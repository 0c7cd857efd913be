// Game objects: the core record, its component blocks, the shared extension record, the engine object pool and the life cycle.
#pragma once

#include "Orb/World/HandlePool.h"
#include "Orb/World/RenderObj.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crSharedField.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crVecMath.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace TAV {
class IPersistStream;
}

namespace ORB {

struct ClassRecord;
struct Entity;
class LookatTarget;

// Game flags (gof*).
constexpr uint32_t gofEditorSelection = 0x1;
constexpr uint32_t gofEditorCursorObj = 0x2;
constexpr uint32_t gofPermanent = 0x4;
constexpr uint32_t gofAlwaysRenderable = 0x8;
constexpr uint32_t gofOccludes = 0x10;
constexpr uint32_t gofRealTimeAnim = 0x20;
constexpr uint32_t gofTransformChanged = 0x40;  // no script name
constexpr uint32_t gofMoving = 0x80;            // no script name: a move or rotation transition runs
constexpr uint32_t gofMaterialChanged = 0x100;  // no script name
constexpr uint32_t gofBoneTransform = 0x200;
constexpr uint32_t gofSyncState = 0x400;
constexpr uint32_t gofOnGround = 0x800;
constexpr uint32_t gofOnWater = 0x1000;
constexpr uint32_t gofOnSurface = 0x2000;
constexpr uint32_t gofGrassBender = 0x4000;
constexpr uint32_t gofZClip = 0x8000;
constexpr uint32_t gofRimHighlight = 0x10000;
constexpr uint32_t gofAnimated = 0x80000;
constexpr uint32_t gofLookatTarget = 0x100000;
constexpr uint32_t gofLockedOrientation = 0x200000;
constexpr uint32_t gofWhiteColored = 0x400000;
constexpr uint32_t gofMirrored = 0x800000;     // no script name: local y is negated
constexpr uint32_t gofDeposition = 0x1000000;
constexpr uint32_t gofBoneSpot = 0x2000000;    // no script name: hangs on a bone-bound spot of its parent
constexpr uint32_t gofOnSpot = 0x4000000;      // no script name: sits on a spot
constexpr uint32_t gofDirtyVisuals = 0x8000000;
constexpr uint32_t gofVisualAnim = 0x10000000;  // no script name
constexpr uint32_t gofEditorCallback = 0x20000000;
constexpr uint32_t gofSpecialOrientMode = 0x40000000;
constexpr uint32_t gofGameSpecificFlag0 = 0x80000000;
// A change of any of these bits also raises gofTransformChanged / gofDirtyVisuals.
constexpr uint32_t gofTransformMask = 0x42A03800;
constexpr uint32_t gofVisualMask = 0x418003;

// Class flags (cf*).
constexpr uint32_t cfComponentAttach = 0x1;
constexpr uint32_t cfComponentCustomData = 0x2;
constexpr uint32_t cfComponentRoad = 0x4;
constexpr uint32_t cfComponentPath = 0x8;
constexpr uint32_t cfLuaObject = 0x100;
constexpr uint32_t cfBakeInGrass = 0x200;
constexpr uint32_t cfHasBillboard = 0x400;
constexpr uint32_t cfNoHeightSurfs = 0x800;
constexpr uint32_t cfParticles = 0x2000;
constexpr uint32_t cfCodeRenderable = 0x8000;
constexpr uint32_t cfFadeWithParent = 0x20000;
constexpr uint32_t cfLight = 0x10000;
constexpr uint32_t cfSyncObject = 0x80000;
constexpr uint32_t cfNoOrientation = 0x400000;  // walking never turns the object
constexpr uint32_t cfAlphaRefAnim = 0x1000000;
constexpr uint32_t cfAudible = 0x2000000;

// Enum flags (ef*); bit 0 is the live bit.
constexpr uint32_t efLive = 0x1;
constexpr uint32_t efVisibleAfterFCR = 0x2;
constexpr uint32_t efVisible = 0x8;
constexpr uint32_t efCameraRepulse = 0x10;  // the camera keeps clear of it
constexpr uint32_t efResting = 0x80;
constexpr uint32_t efBuilding = 0x100;
constexpr uint32_t efUnit = 0x200;
constexpr uint32_t efPathExecObstacle = 0x400;  // walking units steer around it
constexpr uint32_t efDestlock = 0x800;
constexpr uint32_t efMarker = 0x2000;
constexpr uint32_t efVisibleOnMinimap = 0x40;
constexpr uint32_t efWalkable = 0x4000;
constexpr uint32_t efHasBillboard = 0x8000;
constexpr uint32_t efBlockPass = 0x80000;
constexpr uint32_t efCollision = 0x100000;
constexpr uint32_t efRoad = 0x200000;  // surfaces come from the realm's road system
constexpr uint32_t efRoot = 0x1000000;
// The game rules' flags: construction may clear the object away, construction is blocked by it,
// it is a tree (the construction obstacles read them).
constexpr uint32_t efRemovedByConstruction = 0x20000000;
constexpr uint32_t efBlockConstruction = 0x40000000;
constexpr uint32_t efTree = 0x80000000;
// The enum flags that tell an object's kind: the ones a class may imply for its objects, which map
// queries by class compare. The game's flag registration adds efTree.
extern uint32_t g_uClassEnumFlagsMask;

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

// Built and destroyed by the road system; the world model only reserves its place.
struct ComponentRoad {
    void* m_pData = nullptr;
    int32_t m_values[4] = {};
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

// A thing placed in the world. Lives in the engine object pool with its component blocks right
// after it (attach, then custom data or road, then path, each only when its class flag is set).
struct GameObject {
    TAV::Point m_ptPos = TAV::ptInvalidPos;
    int16_t m_axis[3] = {0, 0, 4096};
    int16_t m_angle = 0;
    // The map entry that holds the object (chunk number x 8 + entry; 0: none), kept by the map
    // so that removal needs no search. Sits in the padding before m_pClass: the core's size, and
    // with it the placement of the component blocks, stays the same.
    uint32_t m_mapEntry = 0;
    ClassRecord* m_pClass = nullptr;
    std::atomic<GX::RenderObj*> m_pRenderObj{nullptr};  // read by the render thread
    GameObjectEx* m_pEx = &g_DefaultGameObjectEx;
    // The colour word, the flags and the view opacities are read by the render thread.
    TAV::SharedField<uint32_t> m_color = 0x64646464;
    int32_t m_zGround = TAV::nInvalidZ;
    TAV::SharedField<uint32_t> m_gameFlags = 0;
    uint32_t m_enumFlags = 0;
    uint32_t m_classFlags = 0;
    Entity* m_pEntity = nullptr;
    Handle m_handle = 0;
    uint16_t m_userData = 0;
    uint16_t m_collection = 0;
    uint16_t m_scale = 100;
    int16_t m_state = -1;
    uint16_t m_fadeDist = 0;
    TAV::SharedField<uint8_t> m_extra[2] = {100, 100};

    // A live object of the class at ptPos, in memory from Allocate; inserted into the current
    // realm's map.
    GameObject(ClassRecord* pClass, const TAV::Point& ptPos);
    // The loading construction: an empty record of the class with its blocks initialised, no
    // handle, not in the map, state 0.
    struct ForLoad {};
    GameObject(ForLoad, ClassRecord* pClass);
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    bool IsLive() const { return (m_enumFlags & efLive) != 0; }

    // Bytes of an object of the class: the core and every block its flags select.
    static size_t GetAllocSize(uint32_t uClassFlags);
    // Uninitialised pool memory for an object of the class; null when exhausted.
    static void* Allocate(const ClassRecord* pClass);
    // Allocate and construct by class name; template classes build their template and call its
    // script method SetTemplateOf. Null for an unknown class or an exhausted pool.
    static GameObject* Create(TAV::StrID className, const TAV::Point& ptPos);
    // Allocate and construct the named class itself.
    static GameObject* CreateNoTemplate(TAV::StrID className, const TAV::Point& ptPos);
    // A copy of pSource of the named class (the source's class when the name is empty): entity,
    // script properties (class method CopyProperties), enum flags, resolved orientation, scale,
    // game flags but the editor selection, state and running transitions. Null for an unknown
    // class or an exhausted pool.
    static GameObject* Clone(GameObject* pSource, TAV::StrID className);

    ComponentAttach* GetComponentAttach();
    ComponentCustomData* GetComponentCustomData();
    ComponentRoad* GetComponentRoad();
    ComponentPath* GetComponentPath();

    // The object's own extension record, made on first call; null (object left on the shared
    // record) when the pool is exhausted.
    GameObjectEx* GetExForWrite();
    bool HasOwnEx() const { return m_pEx != &g_DefaultGameObjectEx && m_pEx; }
    int32_t GetEffectiveScale();

    // Takes a live object out of the world: script side told, detached, out of the map with its
    // attached children, released. Nothing for a dead object or while the realm is missing or
    // closing.
    void Destroy(bool bRunScriptDelete, lua_State* L);
    // Last step of destroying: clears the live bit and hands the object to the map's garbage.
    void Release();
    // Called when the map's garbage lets the object go: returns the handle slot (only when the
    // slot holds this object) and private records. The memory itself is returned by the caller.
    void Free();
    // Free, destruction and return of the memory to the pool.
    static void FreeAndDelete(GameObject* pObject);

    void SetGameFlags(uint32_t uFlags);
    void ClearGameFlags(uint32_t uFlags);
    void SetHierarchyGameFlags(uint32_t uFlags);
    void ClearHierarchyGameFlags(uint32_t uFlags);
    void AddToAlwaysRenderables();
    void RemoveFromAlwaysRenderables();
    // Compare-exchange of the render-object slot; the loser's object (the old one on success, the
    // new one on failure) is detached.
    void SetRenderObject(GX::RenderObj* pExpected, GX::RenderObj* pNew);
    GX::RenderObj* TakeRenderObject();
    void SetExtra(int nIndex, uint8_t uValue);
    // gofMoving follows bRunning (a transition of this object runs) or a non-root object's
    // parent; a change spreads through the attached hierarchy with gofTransformChanged.
    void UpdateMovingFlag(bool bRunning);
    // gofVisualAnim while a colour or opacity transition or an alpha-reference animation runs.
    void UpdateVisualAnimFlag();
    // gofAnimated when the state, or a state on channels 1..8, has an animation file.
    void UpdateAnimatedFlag();
    // The path component's persisted form; waits for a pending path search before writing. After
    // reading, a class above 6 reads as 0, a marker that is not an efDestlock object as none, and
    // a path that was registered is registered again. Nothing without the component.
    const char* PersistComponentPath(TAV::IPersistStream* pStream);
    // Reads a stored path block that the class no longer has, and discards it.
    const char* PersistScratchPath(TAV::IPersistStream* pStream);
    // Splits efWalkable, efBlockPass and efCollision of the class default by the entity's surfaces.
    void GetSurfaceEnumFlags(uint32_t& uSet, uint32_t& uClear) const;

    // Surfaces. Kinds are surface type indices 0..18 (mask bit 1 << kind); only kinds 0..9 have
    // triangle lists. Road objects (efRoad) take every answer from the realm's road system.

    // True when the entity (or the road system) has a surface of a kind in the mask.
    bool HasSurfaces(uint32_t uMask);
    // The object-space box of the current state's surfaces of the mask's kinds and the kinds
    // found; without an entity the empty surface box and 0.
    uint32_t GetSurfacesBBox(TAV::Box& box, uint32_t uMask);
    // GetSurfacesBBox with uMask, or with uSecondMask when that finds nothing and is not 0,
    // carried to world space.
    uint32_t GetWorldSurfacesBBox(TAV::Box& box, uint32_t uMask, uint32_t uSecondMask);
    // Appends the world-space surfaces of one kind (mirrored, scaled, rotated, moved). Nothing
    // for a kind of 10 or more or without surfaces of the kind.
    void BuildSurfaces(int nKind, SurfaceList& out);
    // BuildSurfaces through the surface cache while const.ObjSurfaceCache is not 0; out is
    // expected empty.
    void GetSurfaces(int nKind, SurfaceList& out);
    // Gathers the world-space triangles of the mask's kinds per kind into lists, and grows box by
    // the world box of the surfaces. Walk and road triangles get their type byte plus uCounter,
    // terrain triangles the terrain type their byte maps to, others the type byte. Objects
    // reaching past the map edge drop the triangles with a corner outside the map. With
    // bChildren the attached children follow, uCounter growing by one per child. Returns the
    // number of triangles added; nothing without a realm or a position.
    int CollectSurfaceTriangles(TAV::Box& box, SurfaceTriangleLists& lists, uint32_t uMask, uint8_t& uCounter,
                                bool bChildren);
    // Reports the world area of the object's surfaces to the current realm as changed, with the
    // kinds its pass flags let through, ANDed with uMask; the box grows by *pGrow when given. Only
    // visible objects with efBlockPass or efWalkable report. Always drops the cached surfaces of
    // the object (and of its children with bChildren): a report means the surfaces moved.
    void InvalidateSurfaces(uint32_t uMask = kSurfAll, const TAV::Point* pGrow = nullptr, bool bChildren = true);
    // Applies the object's surfaces of the mask's kinds to the world: the script hash report of
    // synchronised objects, then ApplySurfaceLists with the collected triangles.
    void ApplySurfaces(uint32_t uMask);
    // Applies collected triangles (box: their world box) of the mask's kinds: collision and
    // block-pass triangles block the land and wide-land maps, road triangles mark roads, sail
    // triangles open water, gate triangles open land as gates, terrain triangles paint their
    // types, height triangles mark heights changed; with block-pass triangles and the walk bit,
    // passability is invalidated around the box and walk triangles mark roads.
    void ApplySurfaceLists(const SurfaceTriangleLists& lists, const TAV::Box& box, uint32_t uMask);
    // Picks the object along the segment from -> to (world units). A non-negative fLimit2 is the
    // squared distance from `from` beyond which nothing counts; a negative one takes the ground
    // crossing of the ray from `from` towards `to` (1e21 when it meets no ground). bWalkOnly tests
    // the walk triangles alone; otherwise the collision spheres, boxes and triangles, the nearest
    // hit before the limit winning, and an object without any of them is hit at its box. hit gets
    // the point (also the box entry on a miss past the box).
    bool IntersectRay(const TAV::Point& from, const TAV::Point& to, TAV::Point& hit, bool bWalkOnly,
                      float fLimit2 = -1.0f);

    // Mutations. Each reports the surfaces before and after inside one deferral of the realm's
    // change reports, keeps the map and the transition data, and sends the "NetUpdateHash"
    // report of synchronised objects while config.ORBUpdateHash is set. Times are ms on the
    // object's clock; a negative duration counts as 0.
    void SetPos(const TAV::Point& pt, int32_t nStart, int32_t nDuration);
    void SetPosImmediate(const TAV::Point& pt) { SetPos(pt, GetTime(), 0); }
    // Angles in arc-minutes, normalised into 0..21599.
    void SetAngle(int32_t nAngle, int32_t nStart, int32_t nDuration);
    // The zero vector becomes (0, 0, 4096); any other is scaled to length 4096.
    void SetAxis(const TAV::Point& axis, int32_t nStart, int32_t nDuration);
    void SetScale(int32_t nScale);
    void SetMirrored(bool bMirrored);
    // Attaches this object to pParent at nSpot: "Invalid Parameter" without a child, "Failed"
    // when either lacks the attach component or pParent is this object or one of its
    // descendants; null otherwise (also when already attached there).
    static const char* Attach(GameObject* pChild, GameObject* pParent, int32_t nSpot);
    // Detaches this object from pParent, keeping its world position and orientation.
    void Detach(GameObject* pParent);
    // Clears every transition record of the extension.
    void ClearTransitionData();
    // Adds the rotation (axis, angle) after the current one, set as SetAxis and SetAngle do.
    void Rotate(const TAV::Point& axis, int32_t nAngle, int32_t nTime, int32_t nDuration);
    // Stands the object on a surface normal (unset z: a horizontal normal) turned by nAngle about
    // it, from the object's clock over the duration.
    void SetOrientation(const TAV::Point& normal, int32_t nAngle, int32_t nDuration);
    // Turns the object towards a point: the heading at once, the pitch over the duration.
    // Nothing when the point is where the object is.
    void Face3D(const TAV::Point& target, int32_t nDuration);
    // The rotation of a {w, x, y, z} quaternion, set without transition at nTime.
    void SetRotationQuat(const TAV::Quat& q, int32_t nTime);
    // Enum flags. Gaining or losing efVisible, efWalkable or efBlockPass reports and re-applies
    // the surfaces; a newly set efResting or efDestlock is sent to "NetUpdateHash" (whatever the
    // class). The hierarchy forms do the same down the attached children in one deferral.
    void SetEnumFlags(uint32_t uFlags);
    void ClearEnumFlags(uint32_t uFlags);
    void SetHierarchyEnumFlags(uint32_t uFlags);
    void ClearHierarchyEnumFlags(uint32_t uFlags);
    // Sets the entity (null: none) and lets the attached children find their spots again.
    void SetEntity(Entity* pEntity);
    // The registered entity of the name, else the one named "error", else none; the empty name
    // sets none.
    void ChangeEntity(TAV::StrID name);
    // Detaches from whatever parent the object has.
    void DetachFromParent();
    // Takes the object and its attached children out of their map places to the no-position
    // slot, dropping their transition data. Reports no surfaces.
    void DetachFromMap();
    // Paints the terrain type (0..255) under the object's surface triangles of the mask's kinds,
    // or restores the terrain's own types there for -1. Returns the triangles' world box.
    TAV::Box SetSurfacesTerrainType(uint32_t uMask, int32_t nTerrainType);
    // After this object's transform was set: the attached children follow the new position P,
    // angle and axis, over what remains of the running transitions from nTime.
    void MoveAttachedChildren(int32_t nTime, const TAV::Point& pos, int32_t nAngle, const TAV::Point& axis);
    // After the entity or state changed from pOld: each attached child takes the least-used
    // spot of the same name in nState of pNew, else the first "origin" spot, else no spot (-1).
    void ReassignAttachSpots(int nState, Entity* pNew, Entity* pOld);

    // Transitions and visual state. Times are ms on the object's clock; angles arc-minutes; axes
    // of length 4096; opacity and colour bytes percent. Transition data exists while the
    // extension's previous position is valid (never on the shared default record).

    // The session's real time for gofRealTimeAnim objects, else its game time; 0 without one.
    int32_t GetTime() const;
    bool HasTransitionData() const { return m_pEx && m_pEx->m_ptPrevPos != TAV::ptInvalidPos; }
    int32_t GetOpacity(int32_t nTime) const;
    uint32_t GetColorModifier(int32_t nTime) const;
    // Opacity times the per-index percentage (index 0 or 1; -1 for none) through the non-root
    // attach ancestors; at most 100.
    int32_t GetVisualOpacity(int nIndex, int32_t nTime);
    int32_t GetInterpolatedAngle(int32_t nTime) const;
    TAV::Point GetInterpolatedAxis(int32_t nTime) const;
    // Remaining time of the attach root's transition; 0 when none runs.
    int32_t TimeToPosInterpolationEnd();
    int32_t TimeToAngleInterpolationEnd();
    int32_t TimeToAxisInterpolationEnd();
    // The latest end time of the running position, angle and axis transitions here and on the
    // non-root attach ancestors; 0 without transition data.
    int32_t GetTransitionsEnd();
    // Units per second of the running move (arc and easing included); zero without one, or after
    // its end unless bAfterEnd.
    TAV::Point GetVelocityVector(int32_t nTime, bool bAfterEnd);
    TAV::Point GetVelocity() { return GetVelocityVector(GetTime(), false); }
    // The height the object stands at at pt by its class and ground flags; INT_MAX without a
    // session or realm.
    int32_t ComputeGroundZ(const TAV::Point& pt) const;
    // m_zGround, else the set position z, else ComputeGroundZ at the position; stored.
    int32_t GetGroundZ();
    int32_t GetRadius();
    // True when the object's script property (its table's field, class fields included) is
    // neither nil nor false; false without a script state or a script table.
    bool GetPropertyBool(TAV::StrID name);
    int32_t GetHeight();
    // The mirror flag here or, for a non-root attached object, on its parent (one level).
    bool IsMirrored();
    // The resolved scale while attached, else m_scale.
    int32_t GetAttachParentScale();

    // Visual position and object space.
    // The interpolated (or attach-resolved) position at nTime; clamped to the transition unless
    // bUnclamped. z is the ground height where the object stands on the ground.
    TAV::Point GetVisualPosAt(int32_t nTime, bool bUnclamped = false);
    TAV::Point GetVisualPos() { return GetVisualPosAt(GetTime()); }
    // The same in metres as floats; returns the remaining transition time (0 when none runs).
    int32_t GetVisualPosPrecise(int32_t nTime, float afOut[3]);
    TAV::Point LocalToWorld(const TAV::Point& ptLocal);
    TAV::Box LocalBoxToWorld(const TAV::Box& box);
    void GetBSphere(TAV::Point& centre, int32_t& nRadius);
    // World position, angle and axis of one of the object's spots (-1: the object itself).
    void GetSpotLoc(int32_t nSpot, TAV::Point& pos, int32_t& nAngle, TAV::Point& axis);
    // The state's movement over a phase span, scaled by m_scale x nPercent / 100, mirrored with
    // the object; zero without an entity.
    TAV::Point GetStepVector(int nState, int32_t nPhase, int32_t nSpan, int32_t nPercent);
    TAV::Point MirrorLocal(const TAV::Point& pt);
    // border <= x < width - border and likewise y, on the current realm's terrain.
    static bool IsInsideMap(int32_t nBorder, const TAV::Point& pt);

    // Spots (state is a global state index, type 0x100000 + spot-type number).
    void GetSpotRange(int nState, int32_t nType, int& nFirst, int& nEnd);
    int32_t GetRandomSpot(int nState, int32_t nType);
    int32_t GetRandomSpotSync(int nState, int32_t nType);
    int32_t GetNearestSpot(int nState, int32_t nType, const TAV::Point& pt);
    TAV::Point GetSpotPos(int32_t nSpot);
    void GetSpotRotation(int32_t nSpot, int32_t& nAngle, TAV::Point& axis);
    int32_t GetSpotScale(int32_t nSpot);
    int32_t GetSpotVisualScale(int32_t nSpot);
    void GetSpotTransform(int32_t nSpot, int32_t& nAngle, TAV::Point& axis);
    TAV::Point GetSpotVisualPos(int32_t nSpot);

    // Look-at targets (Lookat.cpp). Find takes no lock: a caller changing the target holds
    // g_LookatLock. With bCreate a missing target is appended with the entity's default axes (the
    // look-at data and the object's own extension record made as needed); null when not found, or
    // when the extension record cannot be made. The setters take the lock; pt in world units.
    static LookatTarget* FindLookatTarget(GameObject* pObject, TAV::StrID name, bool bCreate);
    static void SetLookatTarget(GameObject* pObject, TAV::StrID name, int32_t nDuration, const TAV::Point& pt);
    static void SetLookatTargetObject(GameObject* pObject, TAV::StrID name, int32_t nSpot, int32_t nDuration,
                                      GameObject* pOther);

    // Attach resolution and rotations.
    void UpdateAttachTransform(int32_t nTime, bool bForce);
    int32_t GetAngle();
    TAV::Point GetAxis();
    int32_t GetVisualAngle(int32_t nTime);
    TAV::Point GetVisualAxis(int32_t nTime);
    TAV::Quat GetRotationQuat();
    TAV::Quat GetVisualRotationQuat(int32_t nTime);
    static TAV::Quat GetRotationBetween(GameObject* a, GameObject* b);
    // Resolved scale of this object and, recursively, of its attached children.
    void UpdateResolvedScale();
    void SetAttachAngle(int32_t nAngle);
    void SetAttachAxis(const TAV::Point& axis);
    void SetAttachOffset(const TAV::Point& pt);
    void SetAttachBoneMode(bool bOn);

    // ---- Animation, appearance, overrides and persistence ----
    // (GameObject_Anim.cpp, GameObject_Appearance.cpp, GameObject_Overrides.cpp,
    // GameObject_Persist.cpp.)

    // Writes or reads the persisted form. A reader is handed the object by CreateForLoad, which
    // has read the class name; reading here reads the name again and ignores it.
    const char* Persist(TAV::IPersistStream* pStream);
    // The factory behind a 'gobj' reference: reads the class name and builds the loading
    // construction of that class, or of "UnpersistedMissingClass" when the class is gone (an
    // error when that class is missing too). pObject is null when the pool is exhausted.
    static const char* CreateForLoad(TAV::IPersistStream* pStream, GameObject*& pObject);
    // Field 3 of the form: the handle, written as 0 when it no longer resolves to this object;
    // read and bound to its slot (0 when it cannot be). Only for streams holding the handle pool.
    const char* PersistHandle(TAV::IPersistStream* pStream);
    // The rest of the form after the class name.
    const char* PersistFields(TAV::IPersistStream* pStream);
    // Animation channels: 0 is the base channel (the object's state), 1..8 layered channels.
    // Times are the object's clock; speeds, weights and the modifier percent; phases in the
    // state's animation length L (its duration x 100 / its speed percent). Out-of-range
    // channels, negative speeds, weights or durations are ignored. Objects with gofSyncState pass
    // starts and changes on to attached children with gofSyncState.
    AnimChannel* GetChannelForWrite(int nChannel);
    void SetAnim(int nChannel, int nState, int32_t nFlags, int32_t nSpeed, int32_t nWeight);
    // Changes the state on channel 0, reporting the surface kinds that differ between the states.
    void SetState(int nState, int32_t nFlags, int32_t nSpeed);
    void SetAnimSpeed(int nChannel, int32_t nSpeed, int32_t nDuration);
    void SetAnimWeight(int nChannel, int32_t nWeight, int32_t nDuration);
    void SetAnimPhase(int nChannel, int32_t nPhase);
    void SetAnimStartTime(int nChannel, int32_t nTime);
    void SetAnimMask(int nChannel, int nMask, bool bMaskFlag);
    void SetAnimSpeedModifier(int32_t nValue);
    // -1 when no channel plays the state.
    int FindAnimChannel(int nState) const;
    int GetAnimState(int nChannel) const;
    int32_t GetAnimFlags(int nChannel) const;
    int32_t GetAnimStartTime(int nChannel) const;
    int32_t GetAnimSpeed(int nChannel) const;
    int32_t GetAnimWeight(int nChannel) const;
    int32_t GetAnimPhase(int nChannel) const;
    // L of the state; with bWithSpeed in ms at the base channel's rate (999999999: never).
    int32_t GetAnimDuration(int nState, bool bWithSpeed) const;
    // ms until the end, a phase or the index-th moment (of the type; any type when empty; a
    // negative index counts against the play direction). -1 when there is none, 999999999 when
    // the channel does not move.
    int32_t TimeToAnimEnd(int nChannel) const;
    int32_t TimeToPhase(int nChannel, int32_t nPhase) const;
    int32_t TimeToMoment(int nChannel, int nIndex, TAV::StrID type) const;
    // The type of the index-th upcoming moment; empty when none.
    TAV::StrID TypeOfMoment(int nChannel, int nIndex) const;
    // Stops channel 1..8 (and the same channel of synchronised children).
    void ClearAnim(int nChannel);
    // "s(state,name) m(mask) v(speed) w(weight) b(start) d(length) p(phase) f(flags)", at most 255
    // characters; false for the shared extension record or a missing channel.
    bool GetAnimDebugString(int nChannel, std::string& out) const;

    // Appearance. Fades run from the value shown at now over nTime ms (0 ends a running fade);
    // the extension record is made on first need.
    void SetColorModifier(uint32_t uColor, int32_t nTime, int32_t nNow);
    // Opacity percent in the top byte of m_color; with bChildren the attached children follow.
    void SetOpacity(int32_t nOpacity, int32_t nNow, int32_t nTime, bool bChildren);
    void SetMaterial(TAV::StrID material);
    void SetModulation(uint8_t uModulation);
    // Colorization colour 0..2 (RGB; stored with the top byte 0xFF).
    void SetColorization(int nIndex, uint32_t uColor);
    void SetArcHeight(int32_t nHeight);
    void SetEase(int32_t nEase);
    // Tweak parameter 0..15 (others are ignored); the 16 are made on first use.
    void SetTweakVisualParam(int nIndex, int32_t nValue);
    // The object's sound (cfAudible classes only): a bank's picked file, or the named file of the
    // named sound type; anything that cannot play stops the sound instead.
    void SetSound(TAV::StrID sound, TAV::StrID type, int32_t nVolume, int32_t nFadeTime, bool bLoop);
    void StopSound();

    // Property overrides packed into the custom-data integers (deposition, z clip, alpha
    // reference, particle system). Getters give the fixed defaults for unset bytes.
    int32_t GetCustomData(int nIndex) const;
    bool SetCustomData(int nIndex, int32_t nValue);
    TAV::StrID GetParSystem();
    bool SetParSystem(TAV::StrID name);
    // Value 2 and the type's name ("None" for an empty entry).
    int32_t GetDepositionType(std::string& name);
    void SetDepositionType(const char* szName);
    int32_t GetDepositionScale();
    void SetDepositionScale(int32_t nScale);
    TAV::Point GetDepositionAxis();
    void SetDepositionAxis(const TAV::Point& axis);
    void GetDepositionFade(int32_t& nStart, int32_t& nEnd, int32_t& nCurve);
    void SetDepositionFade(int32_t nStart, int32_t nEnd, int32_t nCurve);
    void GetDepositionAlpha(int32_t& nStart, int32_t& nEnd);
    void SetDepositionAlpha(int32_t nStart, int32_t nEnd);
    void GetDepositionNoise(int32_t& nScale, int32_t& nStart, int32_t& nEnd, int32_t& nCurve);
    void SetDepositionNoise(int32_t nScale, int32_t nStart, int32_t nEnd, int32_t nCurve);
    int32_t GetZClip();
    void SetZClip(int32_t nValue);
    int32_t GetAlphaRef(int32_t nTime);
    void SetAlphaRef(int32_t nValue, int32_t nDuration);

    // The distance-fade values m_fadeDist and efVisibleAfterFCR from the entity's fade range, the
    // parent's fade and the scale; then the same for every attached child.
    void GenerateFadeDistances();

private:
    const char* PersistPathBlock(TAV::IPersistStream* pStream, ComponentPath* pPath, bool bScratch);
    void InitComponents();
    void ChooseState();
    void TakeOutOfMap();
};

// The object of h with Destroy(true, main state); nothing for a stale or zero handle.
void DestroyObjectByHandle(Handle h);
// Turns the objects about the centre (unset z: the ground there) by the {w, x, y, z} quaternion,
// each keeping its place relative to the others; the terrain types under their terrain surfaces
// are restored first. Nothing for an identity quaternion.
void RotateObjectsAroundCenter(const TAV::Quat& q, const std::vector<GameObject*>& objects, const TAV::Point& centre);
// Copies the always-renderable list under its lock.
void CopyAlwaysRenderables(std::vector<GameObject*>& out);
// True when p is an object Allocate gave and Free has not yet returned (script light userdata).
bool IsAllocatedObject(const void* p);

}  // namespace ORB

namespace ORB {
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
}  // namespace ORB
