// Attachment, spot placement and look-at methods of game objects.
#include "Orb/ScriptApi/ObjectAttach.h"

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/World/Lookat.h"
#include "Orb/World/Realm.h"
#include "lua.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace ORB {

namespace {

using TAV::Point;

// Factor for the whole-degree angles that scripts pass to SetLookatConstraints; the target stores
// them as float radians, so 180 becomes about 3.14159.
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// May be null for an object that has no attach component; the helpers that start from an arbitrary
// object test for that before following a link.
ComponentAttach* Attach(GameObject* p)
{
    return p->GetComponentAttach();
}

// Start of the child chain: m_pFirstChild here, then m_pNextSibling through NextSibling until
// null. An object without the component reads as one without children, so the loops built on this
// pair need no check of their own.
GameObject* FirstChild(GameObject* p)
{
    const ComponentAttach* pAttach = Attach(p);
    return pAttach ? pAttach->m_pFirstChild : nullptr;
}

// Call it only with an object reached through FirstChild or NextSibling: the component is
// dereferenced without a null test, on the ground that a linked child has one.
GameObject* NextSibling(GameObject* p)
{
    return Attach(p)->m_pNextSibling;
}

// The parent while the object hangs at one: an object marked as a root has none.
GameObject* ParentOf(GameObject* p)
{
    const ComponentAttach* pAttach = Attach(p);
    // The efRoot test comes on top of the stored pointer, so a root answers null even if m_pParent
    // is set.
    return pAttach && !(p->m_enumFlags & efRoot) ? pAttach->m_pParent : nullptr;
}

// True when pObject is pAncestor or hangs somewhere below it. The walk stops after as many steps
// as the pool could hold objects, so a damaged chain cannot keep it going.
bool IsSelfOrBelow(GameObject* pObject, GameObject* pAncestor)
{
    for (int n = 0; pObject && n < 1 << 20; ++n) {
        if (pObject == pAncestor)
            return true;
        // Climbs by the raw m_pParent and not by ParentOf, so a link above an object marked as
        // root still counts as ancestry.
        const ComponentAttach* pAttach = Attach(pObject);
        pObject = pAttach ? pAttach->m_pParent : nullptr;
    }
    // Reached when the chain ends without meeting pAncestor, and also when the step limit runs
    // out.
    return false;
}

// A child passes the filter when its class is the named class or derives from it, or when its
// particle system has that name.
bool PassesClassFilter(GameObject* pChild, TAV::StrID name)
{
    // The exact name is compared first, so the class manager is asked only when it differs. A
    // child without a class skips both tests and can still pass by its particle system.
    if (pChild->m_pClass &&
        (pChild->m_pClass->m_Name == name || ClassManagerIsKindOf(pChild->m_pClass->m_Name, name)))
        return true;
    return pChild->GetParSystem() == name;
}

// Counterpart of PassesClassFilter for a list of names. It looks at classes only: a particle
// system name in the list matches nothing, and a child without a class never passes.
bool PassesAnyClass(GameObject* pChild, const ClassList& names)
{
    if (!pChild->m_pClass)
        return false;
    const TAV::StrID cls = pChild->m_pClass->m_Name;
    return std::find(names.begin(), names.end(), cls) != names.end() || ClassManagerIsKindOfAny(cls, names);
}

// Places obj at a spot of parent without attaching it: position, axis, angle and scale are copied
// once, so later moves of the parent do not carry it along. Without a spot argument, -1 is handed
// to the spot queries.
void SetAtSpot(ObjArg obj, ObjArg parent, std::optional<int32_t> spot, std::optional<bool> onGround)
{
    const int32_t nSpot = spot.value_or(-1);
    // Detaching comes first, so that the values set below apply to an object that no longer hangs
    // at a parent.
    obj->DetachFromParent();
    Point pos = parent->GetSpotPos(nSpot);
    // Either source is enough: passing false for onGround does not keep the spot's height when the
    // parent itself carries gofOnGround.
    if (onGround.value_or(false) || (parent->m_gameFlags & gofOnGround))
        pos.z = TAV::nInvalidZ;
    // One reading of the object's own time serves position, axis and angle, so the three changes
    // share the same start.
    const int32_t nNow = obj->GetTime();
    obj->SetPos(pos, nNow, 0);
    int32_t nAngle = 0;
    Point axis;
    parent->GetSpotRotation(nSpot, nAngle, axis);
    obj->SetAxis(axis, nNow, 0);
    obj->SetAngle(nAngle, nNow, 0);
    obj->SetScale(parent->GetSpotScale(nSpot));
}

// Walks the whole chain on each call, so the cost grows with the number of children. Only direct
// children count, not their own attaches.
int32_t GetNumAttaches(ObjArg obj)
{
    int32_t n = 0;
    for (GameObject* p = FirstChild(obj); p; p = NextSibling(p))
        ++n;
    return n;
}

int32_t GetAttachSpot(ObjArg obj)
{
    return obj->GetAttachSpot();
}

// Tests the class flag alone, so it tells whether the object's class supports attaching, not
// whether the object hangs anywhere now.
bool CanAttach(ObjArg obj)
{
    return (obj->m_classFlags & cfComponentAttach) != 0;
}

void SetAttachOffset(ObjArg obj, Point pt)
{
    obj->SetAttachOffset(pt);
}

void SetAttachAxis(ObjArg obj, Point axis)
{
    obj->SetAttachAxis(axis);
}

void SetAttachAngle(ObjArg obj, int32_t nAngle)
{
    obj->SetAttachAngle(nAngle);
}

// Null both for an object without the attach component and for one that has it but no offset
// block; the three getters below answer with defaults in either case. The block's seven values are
// position in 0 to 2, axis in 3 to 5 and angle in 6.
const AttachOffset* OffsetOf(GameObject* p)
{
    const ComponentAttach* pAttach = Attach(p);
    return pAttach ? pAttach->m_pOffset : nullptr;
}

Point GetOffsetPos(ObjArg obj)
{
    const AttachOffset* p = OffsetOf(obj);
    return p ? Point(p->m_values[0], p->m_values[1], p->m_values[2]) : Point(0, 0, 0);
}

Point GetOffsetAxis(ObjArg obj)
{
    const AttachOffset* p = OffsetOf(obj);
    // The default axis points along z instead of being zero, so together with the default angle 0
    // it describes no rotation about a valid axis.
    return p ? Point(p->m_values[3], p->m_values[4], p->m_values[5]) : Point(0, 0, 4096);
}

int32_t GetOffsetAngle(ObjArg obj)
{
    const AttachOffset* p = OffsetOf(obj);
    return p ? p->m_values[6] : 0;
}

// A script vector in hundredths as a unit float vector; a (nearly) zero one stays zero.
void StoreAxis(const Point& axis, float out[3])
{
    // A point without a z counts as lying flat, so its invalid-z marker never enters the length.
    const float v[3] = {float(axis.x) * 0.01f, float(axis.y) * 0.01f,
                        axis.HasZ() ? float(axis.z) * 0.01f : 0.0f};
    const float f2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Guards the division for a zero vector. A single component of 1 already gives a squared
    // length of 0.0001, far above the limit. Example: (300, 400) without z becomes (3, 4, 0), f2
    // is 25, f is 0.2 and the result is (0.6, 0.8, 0).
    const float f = f2 <= 1e-9f ? 0.0f : 1.0f / std::sqrt(f2);
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] * f;
}

void SetLookatAxes(ObjArg obj, const char* szName, Point look, Point up)
{
    // Held from the lookup to the last write, because the pointer found is used after the call
    // returns. Whoever takes the same lock sees both axes and the changed mark together.
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    // The last argument is true in the two setters and false in RemoveLookatTarget and
    // IsLookAtTargetSet; the result is tested for null in either case.
    if (LookatTarget* pTarget = GameObject::FindLookatTarget(obj, TAV::StrID(szName), true)) {
        StoreAxis(up, pTarget->m_Up);
        StoreAxis(look, pTarget->m_Look);
        pTarget->m_bChanged = 1;
    }
}

// The angles come in the order min, max, min, max and are stored as given, neither sorted nor
// clamped. Example: -90, 90, -45, 45 gives about -1.571, 1.571, -0.785 and 0.785.
void SetLookatConstraints(ObjArg obj, const char* szName, int32_t a1, int32_t a2, int32_t a3, int32_t a4)
{
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    if (LookatTarget* pTarget = GameObject::FindLookatTarget(obj, TAV::StrID(szName), true)) {
        pTarget->m_fMin1 = float(a1) * kDegreesToRadians;
        pTarget->m_fMax1 = float(a2) * kDegreesToRadians;
        pTarget->m_fMin2 = float(a3) * kDegreesToRadians;
        pTarget->m_fMax2 = float(a4) * kDegreesToRadians;
        pTarget->m_bChanged = 1;
    }
}

void RemoveLookatTarget(ObjArg obj, const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    // The entry is only marked, not unlinked or freed here. A name that is not found is silently
    // ignored.
    if (LookatTarget* pTarget = GameObject::FindLookatTarget(obj, TAV::StrID(szName), false))
        pTarget->m_bRemoveRequested = 1;
}

bool IsLookAtTargetSet(ObjArg obj, const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    return GameObject::FindLookatTarget(obj, TAV::StrID(szName), false) != nullptr;
}

}  // namespace

int l_AttachObject(lua_State* L)
{
    ObjArg parent, child;
    int32_t nSpot = -1;
    if (LuaArgs args = ReadLuaArgsOpt<ObjArg, ObjArg, int>(L, 2, parent, child, nSpot); args.m_szError)
        return LuaFail(L, "ORB::l_AttachObject", args.m_szError, ObjNeutral::InvalidParameter);
    // Attaching would close a loop in the parent links if the child were already above the parent.
    // Example: with B attached to A, B:Attach(A) climbs from B to A, meets the child and is
    // refused.
    if (IsSelfOrBelow(parent, child)) {
        // Called for its report alone; the result the script gets is the text pushed next.
        LuaFail(L, "ORB::l_AttachObject", "the parent is the child or hangs below it", LuaNeutral::Nothing);
        return LuaPushString(L, "Failed");
    }
    // A null return means success; any other is the reason as text, which goes to the script
    // unchanged.
    if (const char* szErr = GameObject::Attach(child, parent, nSpot))
        return LuaPushString(L, szErr);
    return LuaPushNil(L);
}

int l_DetachObject(lua_State* L)
{
    ObjArg obj;
    if (LuaArgs args = ReadLuaArgs<ObjArg>(L, obj); args.m_szError)
        return LuaFail(L, "ORB::l_DetachObject", args.m_szError, LuaNeutral::Nil);
    obj->DetachFromParent();
    return 0;
}

int l_GetAttach(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    if (LuaArgs args = ReadLuaArgs<ObjArg, LuaSkip>(L, obj, LuaSkip{}); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // The actual type decides, not convertibility: lua_isnumber would also accept a string such as
    // "2", which here is taken as a name.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const int32_t nIndex = int32_t(lua_tointeger(L, 2));
        int32_t n = 0;
        // Counts from 1, so index 2 of three children yields the second. Zero, a negative index or
        // one past the end finds no match and gives no result at all, not nil.
        for (GameObject* p = FirstChild(obj); p; p = NextSibling(p))
            if (++n == nIndex) {
                LuaPushObject(L, p);
                return 1;
            }
        return 0;
    }
    TAV::StrID name;
    if (const char* szErr = LuaGetInternedString(2, L, name))
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    int nPushed = 0;
    for (GameObject* p = FirstChild(obj); p; p = NextSibling(p))
        if (PassesClassFilter(p, name)) {
            // Lua guarantees a C function only 20 free stack slots, and an object can have more
            // matching children than that, so room is requested before each push.
            lua_checkstack(L, 1);
            LuaPushObject(L, p);
            ++nPushed;
        }
    return nPushed;
}

int l_GetAttaches(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    // The second argument may be absent, so its type is left unread here and sorted out below; a
    // third argument is refused.
    if (LuaArgs args = ReadLuaArgsOpt<ObjArg, LuaSkip>(L, 1, obj, LuaSkip{}); args.m_szError || lua_gettop(L) > 2)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    std::vector<GameObject*> children;
    if (lua_gettop(L) == 1) {
        for (GameObject* p = FirstChild(obj); p; p = NextSibling(p))
            children.push_back(p);
    } else if (lua_istable(L, 2)) {
        // An array of names goes through PassesAnyClass, so unlike a single name it does not
        // select by particle system.
        ClassList names;
        LuaReadNameArray(L, 2, names);
        for (GameObject* p = FirstChild(obj); p; p = NextSibling(p))
            if (PassesAnyClass(p, names))
                children.push_back(p);
    } else {
        TAV::StrID name;
        if (const char* szErr = LuaGetInternedString(2, L, name))
            return LuaFail(L, szLabel, szErr, LuaNeutral::False);
        for (GameObject* p = FirstChild(obj); p; p = NextSibling(p))
            if (PassesClassFilter(p, name))
                children.push_back(p);
    }
    LuaPushObjectList(L, children);
    return 1;
}

int l_DestroyAttaches(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    ClassNameArg cls;
    if (LuaArgs args = ReadLuaArgsOpt<ObjArg, ClassNameArg>(L, 1, obj, cls); args.m_szError || lua_gettop(L) > 2)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    // The argument count, not the content of cls, tells whether a filter was given; without one,
    // cls is never read and every direct child goes.
    const bool bFilter = lua_gettop(L) == 2;
    // Declared before the loop so that it stays in force across all detaches and destroys and ends
    // only when the function returns.
    RealmDeferral deferral;
    for (GameObject* p = FirstChild(obj); p;) {
        // The next sibling first: destroying the child unlinks it.
        GameObject* pNext = NextSibling(p);
        if (!bFilter || PassesClassFilter(p, cls.m_id)) {
            // Detached from obj before being destroyed, so the child is already out of the chain
            // when its destruction runs.
            p->Detach(obj);
            p->Destroy(true, L);
        }
        p = pNext;
    }
    return 0;
}

int l_GetParent(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    if (LuaArgs args = ReadLuaArgs<ObjArg>(L, obj); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    LuaPushObject(L, ParentOf(obj));
    return 1;
}

int l_SetLookatTarget(lua_State* L, const char* szLabel)
{
    // (obj, name, object, spot, time) follows a spot of another object; (obj, name, point, time)
    // a fixed point.
    ObjArg obj;
    const char* szName = nullptr;
    // The count alone selects the form: exactly four arguments mean a fixed point, and any other
    // count is read as the five-argument object form, where a wrong count or type is reported.
    if (lua_gettop(L) == 4) {
        Point pt;
        int32_t nTime = 0;
        if (LuaArgs args = ReadLuaArgs<ObjArg, const char*, Point, int>(L, obj, szName, pt, nTime); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
        GameObject::SetLookatTarget(obj, TAV::StrID(szName), nTime, pt);
        return 0;
    }
    GameObject* pOther = nullptr;
    EntitySpotArg spot;
    int32_t nTime = 0;
    if (LuaArgs args = ReadLuaArgs<ObjArg, const char*, GameObject*, EntitySpotArg, int>(L, obj, szName, pOther,
                                                                                        spot, nTime);
        args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    GameObject::SetLookatTargetObject(obj, TAV::StrID(szName), spot.m_nSpot, nTime, pOther);
    return 0;
}

// Functions that take a szLabel do not have the plain lua_CFunction signature and are wrapped by
// LuaHand; Attach and Detach have it and are listed directly. The closing null pair ends the list,
// as luaL_Reg arrays require.
const luaL_Reg g_ObjectAttachMethods[] = {
    {"Attach", l_AttachObject},
    {"Detach", l_DetachObject},
    LuaFn<"SetAtSpot", SetAtSpot, ObjNeutral::InvalidParameter>,
    LuaFn<"GetNumAttaches", GetNumAttaches, LuaNeutral::Zero>,
    LuaHand<"GetAttach", l_GetAttach>,
    LuaFn<"GetAttachSpot", GetAttachSpot, ObjNeutral::MinusOne>,
    LuaHand<"GetAttaches", l_GetAttaches>,
    LuaHand<"DestroyAttaches", l_DestroyAttaches>,
    LuaFn<"CanAttach", CanAttach, LuaNeutral::False>,
    LuaHand<"GetParent", l_GetParent>,
    LuaFn<"SetAttachOffset", SetAttachOffset, LuaNeutral::Zero>,
    LuaFn<"SetAttachAxis", SetAttachAxis, LuaNeutral::Zero>,
    LuaFn<"SetAttachAngle", SetAttachAngle, LuaNeutral::Zero>,
    LuaFn<"GetOffsetPos", GetOffsetPos, ObjNeutral::ZeroPoint>,
    LuaFn<"GetOffsetAxis", GetOffsetAxis, ObjNeutral::ZeroPoint>,
    LuaFn<"GetOffsetAngle", GetOffsetAngle, LuaNeutral::Zero>,
    LuaHand<"SetLookatTarget", l_SetLookatTarget>,
    LuaFn<"SetLookatAxes", SetLookatAxes, LuaNeutral::False>,
    LuaFn<"RemoveLookatTarget", RemoveLookatTarget, LuaNeutral::False>,
    LuaFn<"SetLookatConstraints", SetLookatConstraints, LuaNeutral::False>,
    LuaFn<"IsLookAtTargetSet", IsLookAtTargetSet, LuaNeutral::False>,
    {nullptr, nullptr}};

}  // namespace ORB
