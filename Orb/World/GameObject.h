// Game objects: the object, declared once with its fields and its methods grouped by topic (each topic defined in its GameObject_<topic>.cpp), and the object free functions.
#pragma once

#include "Orb/World/GameObject_Core.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crVecMath.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

struct lua_State;

namespace ORB {

class LookatTarget;

// A thing placed in the world. Lives in the engine object pool with its component blocks right
// after it (attach, then custom data or road, then path, each only when its class flag is set):
// the object stays one standard-layout record, its blocks are found at this + sizeof(GameObject),
// and the map turns pool offsets straight back into objects.
struct GameObject {
    TAV::Point m_ptPos = TAV::ptInvalidPos;
    int16_t m_axis[3] = {0, 0, 4096};
    int16_t m_angle = 0;
    // The map entry that holds the object (chunk number x 8 + entry; 0: none), kept by the map
    // so that removal needs no search. Sits in the padding before m_pClass: the object's size, and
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
    // The map slot that last took the object in (its number; 0: none), kept beside m_mapEntry so
    // that removal tells an entry of another slot without reading the chunk's bookkeeping. In the
    // padding before m_pEntity.
    uint32_t m_mapSlot = 0;
    Entity* m_pEntity = nullptr;
    Handle m_handle = 0;
    uint16_t m_userData = 0;
    uint16_t m_collection = 0;
    uint16_t m_scale = 100;
    int16_t m_state = -1;
    uint16_t m_fadeDist = 0;
    TAV::SharedField<uint8_t> m_extra[2] = {100, 100};

    // Life cycle: GameObject.cpp.

    // A live object of the class at ptPos, in memory from Allocate; inserted into the current
    // realm's map.
    GameObject(ClassRecord* pClass, const TAV::Point& ptPos);
    // The loading construction: an empty record of the class with its blocks initialised, no
    // handle, not in the map, state 0.
    struct ForLoad {};
    GameObject(ForLoad, ClassRecord* pClass);
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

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

    // Component blocks, extension record and flags: GameObject.cpp.

    bool IsLive() const { return (m_enumFlags & efLive) != 0; }

    ComponentAttach* GetComponentAttach();
    ComponentCustomData* GetComponentCustomData();
    inline ComponentRoad* GetComponentRoad();
    ComponentPath* GetComponentPath();

    // The object's own extension record, made on first call; null (object left on the shared
    // record) when the pool is exhausted.
    GameObjectEx* GetExForWrite();
    bool HasOwnEx() const { return m_pEx != &g_DefaultGameObjectEx && m_pEx; }
    int32_t GetEffectiveScale();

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
    // True when the object's script property (its table's field, class fields included) is
    // neither nil nor false; false without a script state or a script table.
    bool GetPropertyBool(TAV::StrID name);

    // Transitions, visual state, visual position and object space: GameObject_Visual.cpp.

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
    // The state's movement over a phase span, scaled by m_scale x nPercent / 100, mirrored with
    // the object; zero without an entity.
    TAV::Point GetStepVector(int nState, int32_t nPhase, int32_t nSpan, int32_t nPercent);
    TAV::Point MirrorLocal(const TAV::Point& pt);
    // border <= x < width - border and likewise y, on the current realm's terrain.
    static bool IsInsideMap(int32_t nBorder, const TAV::Point& pt);

    // Spots and attaches: GameObject_Spots.cpp.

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
    // World position, angle and axis of one of the object's spots (-1: the object itself).
    void GetSpotLoc(int32_t nSpot, TAV::Point& pos, int32_t& nAngle, TAV::Point& axis);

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
    // The parent's spot this object hangs at, as attaching stored it; 0 for a root object
    // (efRoot) and for a class without the attach component.
    int32_t GetAttachSpot();

    // Surfaces: GameObject_Surfaces.cpp, applied to the world in GameObject_ApplySurfaces.cpp.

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

    // Picking along a segment: GameObject_Ray.cpp.

    // Picks the object along the segment from -> to (world units). A non-negative fLimit2 is the
    // squared distance from `from` beyond which nothing counts; a negative one takes the ground
    // crossing of the ray from `from` towards `to` (1e21 when it meets no ground). bWalkOnly tests
    // the walk triangles alone; otherwise the collision spheres, boxes and triangles, the nearest
    // hit before the limit winning, and an object without any of them is hit at its box. hit gets
    // the point (also the box entry on a miss past the box).
    bool IntersectRay(const TAV::Point& from, const TAV::Point& to, TAV::Point& hit, bool bWalkOnly,
                      float fLimit2 = -1.0f);

    // Appearance: GameObject_Appearance.cpp.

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

    // The distance-fade values m_fadeDist and efVisibleAfterFCR from the entity's fade range, the
    // parent's fade and the scale; then the same for every attached child.
    void GenerateFadeDistances();

    // Property overrides: GameObject_Overrides.cpp.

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

    // Attached children following their parent: GameObject_Follow.cpp.

    // After this object's transform was set: the attached children follow the new position P,
    // angle and axis, over what remains of the running transitions from nTime.
    void MoveAttachedChildren(int32_t nTime, const TAV::Point& pos, int32_t nAngle, const TAV::Point& axis);
    // After the entity or state changed from pOld: each attached child takes the least-used
    // spot of the same name in nState of pNew, else the first "origin" spot, else no spot (-1).
    void ReassignAttachSpots(int nState, Entity* pNew, Entity* pOld);

    // Mutations: GameObject_Mutate.cpp.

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

    // Animation: GameObject_Anim.cpp.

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

    // Sound: GameObject_Sound.cpp.

    // The object's sound (cfAudible classes only): a bank's picked file, or the named file of the
    // named sound type; anything that cannot play stops the sound instead.
    void SetSound(TAV::StrID sound, TAV::StrID type, int32_t nVolume, int32_t nFadeTime, bool bLoop);
    void StopSound();

    // Persistence: GameObject_Persist.cpp.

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
    // The rest of the form after the class name. bUnshared: a reader's object that no other
    // thread can see yet (just made by CreateForLoad), whose shared fields are then set with
    // plain stores rather than locked read-modify-writes, which would wait for every store
    // before them to reach memory.
    const char* PersistFields(TAV::IPersistStream* pStream, bool bUnshared = false);

    // Look-at targets: Lookat.cpp.

    // Find takes no lock: a caller changing the target holds g_LookatLock. With bCreate a missing
    // target is appended with the entity's default axes (the look-at data and the object's own
    // extension record made as needed); null when not found, or when the extension record cannot
    // be made. The setters take the lock; pt in world units.
    static LookatTarget* FindLookatTarget(GameObject* pObject, TAV::StrID name, bool bCreate);
    static void SetLookatTarget(GameObject* pObject, TAV::StrID name, int32_t nDuration, const TAV::Point& pt);
    static void SetLookatTargetObject(GameObject* pObject, TAV::StrID name, int32_t nSpot, int32_t nDuration,
                                      GameObject* pOther);

private:
    void InitComponents();
    void ChooseState();
    void TakeOutOfMap();
    const char* PersistPathBlock(TAV::IPersistStream* pStream, ComponentPath* pPath, bool bScratch);
};

// The component blocks follow sizeof(GameObject) and the map keeps pool offsets of objects.
static_assert(std::is_standard_layout_v<GameObject>);
static_assert(sizeof(GameObject) == 96);
static_assert(offsetof(GameObject, m_mapEntry) == 20 && offsetof(GameObject, m_pClass) == 24);
static_assert(offsetof(GameObject, m_pRenderObj) == 32 && offsetof(GameObject, m_pEx) == 40);
static_assert(offsetof(GameObject, m_color) == 48 && offsetof(GameObject, m_gameFlags) == 56);
static_assert(offsetof(GameObject, m_enumFlags) == 60 && offsetof(GameObject, m_pEntity) == 72);
static_assert(offsetof(GameObject, m_mapSlot) == 68);
static_assert(offsetof(GameObject, m_handle) == 80 && offsetof(GameObject, m_extra) == 94);

// Block placement: attach, then custom data or road (they share one place), then path.
namespace ObjectBlocks {
constexpr size_t Align8(size_t n)
{
    return (n + 7) & ~size_t(7);
}
constexpr size_t kCoreSize = Align8(sizeof(GameObject));
constexpr size_t AttachEnd(uint32_t uFlags)
{
    return kCoreSize + ((uFlags & cfComponentAttach) ? Align8(sizeof(ComponentAttach)) : 0);
}
}  // namespace ObjectBlocks

// Inline: the road searches ask it for every neighbour they look at.
inline ComponentRoad* GameObject::GetComponentRoad()
{
    return (m_classFlags & cfComponentRoad) && !(m_classFlags & cfComponentCustomData)
               ? reinterpret_cast<ComponentRoad*>(reinterpret_cast<char*>(this) + ObjectBlocks::AttachEnd(m_classFlags))
               : nullptr;
}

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

