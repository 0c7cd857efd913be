// Game objects: the object with its life cycle, the engine object pool's free functions and the pool offsets; its topics sit in the GameObject_*.h chain it includes.
#pragma once

#include "Orb/World/GameObject_Persist.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

struct lua_State;

namespace ORB {

class LookatTarget;

// A thing placed in the world. Lives in the engine object pool with its component blocks right
// after it (attach, then custom data or road, then path, each only when its class flag is set).
struct GameObject : GameObjectPersist {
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

    // Look-at targets (Lookat.cpp). Find takes no lock: a caller changing the target holds
    // g_LookatLock. With bCreate a missing target is appended with the entity's default axes (the
    // look-at data and the object's own extension record made as needed); null when not found, or
    // when the extension record cannot be made. The setters take the lock; pt in world units.
    static LookatTarget* FindLookatTarget(GameObject* pObject, TAV::StrID name, bool bCreate);
    static void SetLookatTarget(GameObject* pObject, TAV::StrID name, int32_t nDuration, const TAV::Point& pt);
    static void SetLookatTargetObject(GameObject* pObject, TAV::StrID name, int32_t nSpot, int32_t nDuration,
                                      GameObject* pOther);

private:
    void InitComponents();
    void ChooseState();
    void TakeOutOfMap();
};

inline GameObject* GameObjectCore::Self()
{
    return static_cast<GameObject*>(this);
}

inline const GameObject* GameObjectCore::Self() const
{
    return static_cast<const GameObject*>(this);
}

// The topic bases hold no data: an object is still laid out as one standard-layout record (the
// component blocks follow sizeof(GameObject), the map keeps pool offsets of objects).
static_assert(std::is_standard_layout_v<GameObject>);
static_assert(sizeof(GameObject) == sizeof(GameObjectCore) && sizeof(GameObject) == 96);
static_assert(offsetof(GameObjectCore, m_mapEntry) == 20 && offsetof(GameObjectCore, m_pClass) == 24);
static_assert(offsetof(GameObjectCore, m_pRenderObj) == 32 && offsetof(GameObjectCore, m_pEx) == 40);
static_assert(offsetof(GameObjectCore, m_color) == 48 && offsetof(GameObjectCore, m_gameFlags) == 56);
static_assert(offsetof(GameObjectCore, m_enumFlags) == 60 && offsetof(GameObjectCore, m_pEntity) == 72);
static_assert(offsetof(GameObjectCore, m_mapSlot) == 68);
static_assert(offsetof(GameObjectCore, m_handle) == 80 && offsetof(GameObjectCore, m_extra) == 94);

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
