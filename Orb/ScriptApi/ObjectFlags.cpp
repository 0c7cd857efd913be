// Flag methods, class-flag queries, persistent flag toggles and the collection functions of the object scripts.
#include "Orb/ScriptApi/ObjectFlags.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/ScriptApi/ObjectPlace.h"
#include "Orb/ScriptLib/luaQuaternion.h"
#include "Orb/World/Collections.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crPoint.h"
#include "lua.h"

#include <cmath>
#include <optional>
#include <set>

namespace ORB {

namespace {

using TAV::Point;

// Fifth entry of g_aPersistentEnumFlags, so bit 4 of a saved enum word stands for it.
constexpr uint32_t efCameraMakeTransparent = 0x20;

// The reason ClearEnumFlags reports when the mask contains efLive.
const char g_szKeepAlive[] = "!(flags & efAlive)";
// Shared by the collection functions that test CollectionChainLoops before they follow parents.
const char g_szCollectionLoop[] = "the parent chain of Collections loops";

// A collection index argument: a number, kept as its low 16 bits.
struct CollectionArg {
    // Unsigned, although the reader delivers a signed short: an argument of -1 is held as 65535.
    uint16_t m_n = 0;
};

}  // namespace

// Lets ReadLuaArgs take a CollectionArg in its list like any other argument type.
template <>
struct LuaArgTraits<CollectionArg> {
    using Dest = CollectionArg;
    // Null means success; otherwise the reason is returned and d keeps its former value.
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        int16_t n = 0;
        if (const char* szErr = LuaGetShort(i, L, n))
            return szErr;
        d.m_n = uint16_t(n);
        return nullptr;
    }
};

// The position in these two arrays is the saved format: bit i of a saved word means entry i, both
// for FlagDiffs, which builds the word, and for TogglePersistentFlags, which applies it.
// Reordering or inserting entries would change the meaning of maps already saved; gofMirrored, for
// instance, is entry 1 and is saved as 2.
const uint32_t g_aPersistentGameFlags[2] = {gofOccludes, gofMirrored};
const uint32_t g_aPersistentEnumFlags[6] = {efWalkable, efBlockPass, efCollision, efVisible, efCameraMakeTransparent,
                                            efCameraRepulse};

// The counterpart of the two diff functions: each set bit flips one flag, so an object in its
// default state gets the saved state back. It must run once per object, as a second call with the
// same words undoes the first. Game bits above the second and enum bits above the sixth are
// ignored.
void TogglePersistentFlags(GameObject* pObject, uint32_t uGameBits, uint32_t uEnumBits)
{
    for (int i = 0; i < 2; ++i) {
        if (!(uGameBits & (1u << i)))
            continue;
        const uint32_t uFlag = g_aPersistentGameFlags[i];
        // The flip goes through the object's own set and clear operations instead of an XOR on the
        // word.
        if (pObject->m_gameFlags & uFlag)
            pObject->ClearGameFlags(uFlag);
        else
            pObject->SetGameFlags(uFlag);
    }
    bool bAny = false;
    for (int i = 0; i < 6; ++i) {
        if (!(uEnumBits & (1u << i)))
            continue;
        bAny = true;
        const uint32_t uFlag = g_aPersistentEnumFlags[i];
        if (pObject->m_enumFlags & uFlag)
            pObject->ClearEnumFlags(uFlag);
        else
            pObject->SetEnumFlags(uFlag);
    }
    // Done once after the loop, however many enum flags were flipped; game bits alone do not lead
    // here.
    if (bAny)
        pObject->InvalidateSurfaces();
}

namespace {

// The XOR leaves a 1 wherever the two words differ, in either direction. If the object has only
// gofOccludes and the default only gofMirrored, both entries differ and the result is 3.
template <size_t N>
uint32_t FlagDiffs(uint32_t uFlags, uint32_t uDefault, const uint32_t (&aFlags)[N])
{
    uint32_t uBits = 0;
    for (size_t i = 0; i < N; ++i)
        if ((uFlags ^ uDefault) & aFlags[i])
            uBits |= 1u << i;
    return uBits;
}

}  // namespace

// An object without a class is compared with 0, so each persistent flag it has set counts as a
// difference.
uint32_t PersistentGameFlagDiffs(const GameObject* pObject)
{
    return FlagDiffs(pObject->m_gameFlags, pObject->m_pClass ? pObject->m_pClass->m_uGameFlags : 0,
                     g_aPersistentGameFlags);
}

uint32_t PersistentEnumFlagDiffs(const GameObject* pObject)
{
    // The default is what a new object of the class starts with: the class's walkable,
    // block-pass and collision flags only where its entity has such surfaces. Against the bare
    // class word, an object whose entity lacks them would save a difference that the reader's
    // toggle turns into the flag, and every further save would change the map.
    uint32_t uSet = 0, uClear = 0;
    pObject->GetSurfaceEnumFlags(uSet, uClear);
    // The clearing comes before the setting, so a bit present in both words ends up set. A class
    // word of 5 with uClear 4 and uSet 2 gives (5 & ~4) | 2 = 3.
    const uint32_t uDefault = ((pObject->m_pClass ? pObject->m_pClass->m_uEnumFlags : 0) & ~uClear) | uSet;
    return FlagDiffs(pObject->m_enumFlags, uDefault, g_aPersistentEnumFlags);
}

namespace {

// GetGameFlags, GetEnumFlags and GetClassFlags: (obj) or (obj, mask), nothing else.
template <class Word>
int GetFlags(lua_State* L, const char* szLabel, Word GameObject::*pWord)
{
    ObjArg obj;
    int32_t nMask = -1;
    // With a single argument nMask stays -1, which has every bit set and so returns the whole
    // word.
    LuaArgs args = lua_gettop(L) == 1 ? ReadLuaArgs<ObjArg>(L, obj) : ReadLuaArgs<ObjArg, int>(L, obj, nMask);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    // Masking is done unsigned and the result goes out as a signed integer: a word of 0x80000001
    // without a mask reaches the script as -2147483647.
    return LuaPushInt(L, int32_t(uint32_t(obj.m_p->*pWord) & uint32_t(nMask)));
}

// The flag setters and clearers scripts call as (obj, flags): the object's own operation on the bits.
template <void (GameObject::*pfnApply)(uint32_t)>
void ApplyFlags(ObjArg obj, int32_t nFlags)
{
    (obj.m_p->*pfnApply)(uint32_t(nFlags));
}

// A mask containing efLive is refused as a whole: its other bits are not cleared either, and the
// script gets the failure instead.
LuaResult<> ClearEnumFlags(ObjArg obj, int32_t nFlags)
{
    if (uint32_t(nFlags) & efLive)
        return LuaFailure{g_szKeepAlive};
    obj->ClearEnumFlags(uint32_t(nFlags));
    return {};
}

// Only the low 16 bits are kept, so 65537 is stored as 1 and -1 as 65535. Whether such a
// collection exists is not tested here.
void SetCollectionIndex(ObjArg obj, int32_t nIndex)
{
    obj->m_collection = uint16_t(nIndex);
}

// Widened from 16 unsigned bits, so the answer is never negative: an index set as -1 reads back as
// 65535.
int32_t GetCollectionIndex(ObjArg obj)
{
    return obj->m_collection;
}

// The member pointer selects which of the three class words is masked. An unknown class answers 0,
// which a script cannot tell from a class with none of the asked bits.
int32_t ClassFlags(ClassNameArg cls, int32_t nMask, uint32_t ClassRecord::*pWord)
{
    const ClassRecord* pClass = FindClassRecord(cls.m_id);
    return pClass ? int32_t(pClass->*pWord & uint32_t(nMask)) : 0;
}

int32_t GetClassEnumFlags(ClassNameArg cls, int32_t nMask)
{
    return ClassFlags(cls, nMask, &ClassRecord::m_uEnumFlags);
}

int32_t GetClassGameFlags(ClassNameArg cls, int32_t nMask)
{
    return ClassFlags(cls, nMask, &ClassRecord::m_uGameFlags);
}

int32_t GetClassClassFlags(ClassNameArg cls, int32_t nMask)
{
    return ClassFlags(cls, nMask, &ClassRecord::m_uClassFlags);
}

LuaResult<int32_t> CollectionRoot(CollectionArg c)
{
    // Tested first, because a chain that loops has no root to arrive at.
    if (CollectionChainLoops(c.m_n))
        return LuaFailure{g_szCollectionLoop};
    return int32_t(ORB::GetCollectionRoot(c.m_n));
}

// Objects with and without a position are collected by separate calls, and both are needed for the
// full set. Without a realm or a map the result is empty. The vector holds plain pointers and owns
// nothing.
std::vector<GameObject*> MapObjects()
{
    std::vector<GameObject*> objects;
    const Realm* pRealm = GameSession::GetRealm();
    if (pRealm && pRealm->m_pMap) {
        pRealm->m_pMap->CollectAll(objects, 0, 0xFFFFFFFF);
        pRealm->m_pMap->CollectWithoutPos(objects, 0, 0xFFFFFFFF);
    }
    return objects;
}

// For a unit quaternion this is the inverse rotation, which is how l_MatchRotation uses it. v[0]
// is the scalar part and keeps its sign.
TAV::Quat Conjugate(const TAV::Quat& q)
{
    return TAV::Quat{{q.v[0], -q.v[1], -q.v[2], -q.v[3]}};
}

// The stored rotation, resolved through the parent's spot for an attached object.
TAV::Quat StoredRotation(GameObject* p)
{
    TAV::Quat q;
    TAV::AxisAngleToQuat(p->GetAngle(), q, p->GetAxis());
    return q;
}

// Measured between visual positions, with the fraction dropped.
int32_t Distance(GameObject* a, GameObject* b)
{
    return int32_t(TAV::Sqrt64(Point::Dist2(a->GetVisualPos(), b->GetVisualPos())));
}

// Two different records with the same name count as one class. Two objects without a class match
// each other, but an object without one does not match an object that has one.
bool SameClass(GameObject* a, GameObject* b)
{
    return a->m_pClass == b->m_pClass || (a->m_pClass && b->m_pClass && a->m_pClass->m_Name == b->m_pClass->m_Name);
}

}  // namespace

int l_GetGameFlags(lua_State* L, const char* szLabel)
{
    return GetFlags(L, szLabel, &GameObject::m_gameFlags);
}

int l_GetEnumFlags(lua_State* L, const char* szLabel)
{
    return GetFlags(L, szLabel, &GameObject::m_enumFlags);
}

int l_GetClassFlags(lua_State* L, const char* szLabel)
{
    return GetFlags(L, szLabel, &GameObject::m_classFlags);
}

int l_GetCollectionRelation(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    CollectionArg c;
    if (LuaArgs args = ReadLuaArgs<ObjArg, CollectionArg>(L, obj, c); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // The chain tested is the object's own, since the relation is looked for from the object's
    // collection upwards.
    if (CollectionChainLoops(obj->m_collection))
        return LuaFail(L, szLabel, g_szCollectionLoop, LuaNeutral::Nil);
    switch (GetCollectionRelation(obj, c.m_n)) {
    case 1:
        return LuaPushString(L, "child");
    case 2:
        return LuaPushString(L, "sub");
    default:
        // Any other relation answers false, while both strings count as true in Lua, so a script
        // can use the result directly as a condition.
        return LuaPushBool(L, false);
    }
}

// Works on the object placed last, so a script has to call it right after placing that object.
// Both words fall back to 0, which flips nothing; (2, 1) flips gofMirrored and efWalkable.
int l_OverridePersistentFlags(lua_State* L)
{
    if (GameObject* pObject = LastPlacedObject())
        TogglePersistentFlags(pObject, uint32_t(LuaNumberOr(L, 1, 0)), uint32_t(LuaNumberOr(L, 2, 0)));
    return 0;
}

// Also tied to the object placed last: another placement in between would send the index to the
// wrong object. With no such object the call does nothing.
int l_SetSavedCollection(lua_State* L)
{
    if (GameObject* pObject = LastPlacedObject())
        pObject->m_collection = uint16_t(LuaNumberOr(L, 1, 0));
    return 0;
}

int l_GetSubCollections(lua_State* L, const char* szLabel)
{
    CollectionArg c;
    if (LuaArgs args = ReadLuaArgs<CollectionArg>(L, c); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    if (CollectionChainLoops(c.m_n))
        return LuaFail(L, szLabel, g_szCollectionLoop, LuaNeutral::False);
    std::vector<uint16_t> subs;
    GetSubCollections(c.m_n, subs);
    // Copied into wider integers because LuaPushIntVector takes those; the indices stay unsigned
    // on the way.
    std::vector<int32_t> values(subs.begin(), subs.end());
    return LuaPushIntVector(L, values);
}

// Works as a switch on a single shared index: naming the locked collection again unlocks it, and
// naming another replaces it. The answer is the index locked after the call, 0 for none.
int l_LockCollection(lua_State* L)
{
    if (lua_gettop(L) != 1 || !(lua_istable(L, 1) || lua_isnil(L, 1)))
        return LuaFail(L, "ORB::l_LockCollection", g_szLuaArgMismatch, LuaNeutral::Nil);
    // A nil collection reads as index 0: it unlocks, or keeps nothing locked.
    int32_t nIndex = 0;
    if (lua_istable(L, 1)) {
        lua_getfield(L, 1, "Index");
        // The field lies on top of the stack, hence -1, and the pop that follows restores the
        // stack.
        nIndex = LuaNumberOr(L, -1, 0);
        lua_pop(L, 1);
    }
    // A reference, so the assignment changes the shared index that l_GetLockedCollectionIndex
    // reads and l_UnlockAllCollections resets.
    uint16_t& nLocked = LockedCollection();
    // With 5 locked, index 5 gives 0, index 7 gives 7 and nil gives 0.
    nLocked = uint16_t(nIndex) == nLocked ? 0 : uint16_t(nIndex);
    return LuaPushInt(L, nLocked);
}

int l_GetLockedCollectionIndex(lua_State* L)
{
    return LuaPushInt(L, LockedCollection());
}

// Collections count as valid here when at least one object on the map belongs to them. The table
// has the indices as keys and true as values: objects in collections 3, 3 and 8 give {[3]=true,
// [8]=true}.
int l_GetValidCollections(lua_State* L)
{
    const Realm* pRealm = GameSession::GetRealm();
    // Without a map nothing is returned at all, not an empty table.
    if (!pRealm || !pRealm->m_pMap)
        return 0;
    std::set<uint16_t> indices;
    for (GameObject* p : MapObjects())
        if (p->m_collection)
            indices.insert(p->m_collection);
    // The size is given for the hash part, as the indices are keys with gaps and not a sequence.
    lua_createtable(L, 0, int(indices.size()));
    for (uint16_t n : indices) {
        lua_pushboolean(L, 1);
        // Takes the value off the stack, so the table is on top again for the next round and for
        // the return.
        lua_rawseti(L, -2, n);
    }
    return 1;
}

int l_UnlockAllCollections(lua_State*)
{
    LockedCollection() = 0;
    return 0;
}

// Looks for a pair of objects in the first array and a pair in the second that agree in classes,
// distance and relative rotation, and returns the rotation that turns the first group's object
// into its counterpart. The first match in loop order wins. Bad arguments, arrays of fewer than
// two objects and a failed search all return no value.
int l_MatchRotation(lua_State* L)
{
    std::vector<GameObject*> a, b;
    if (lua_gettop(L) != 2 || !LuaReadObjectArray(L, 1, a) || !LuaReadObjectArray(L, 2, b))
        return 0;
    if (a.size() < 2 || b.size() < 2)
        return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const TAV::Quat qA1 = a[i]->GetRotationQuat();
        for (size_t j = i + 1; j < a.size(); ++j) {
            const int32_t dA = Distance(a[i], a[j]);
            // The rotation from one object of the pair to the other. A turn shared by the whole
            // group cancels out, so this can be compared with the same product from the second
            // array.
            const TAV::Quat rA = TAV::QuatProduct(Conjugate(qA1), StoredRotation(a[j]));
            for (size_t k = 0; k < b.size(); ++k)
                for (size_t m = k + 1; m < b.size(); ++m) {
                    // The second pair is visited only with k < m, so both ways of assigning its
                    // objects have to be considered. When all four objects share a class, both
                    // hold. This cheap test comes before the distances and the quaternion
                    // products.
                    const bool bInOrder = SameClass(a[i], b[k]) && SameClass(a[j], b[m]);
                    const bool bCrossed = SameClass(a[i], b[m]) && SameClass(a[j], b[k]);
                    if (!bInOrder && !bCrossed)
                        continue;
                    // Some slack absorbs the rounding of positions: a difference of 5 becomes 0.05
                    // and passes, one of 20 becomes 0.2 and fails.
                    const float fDiff = float(dA - Distance(b[k], b[m])) * 0.01f;
                    if (!(fDiff > -0.1f && fDiff < 0.1f))
                        continue;
                    // Pass 0 tries the pair in order, pass 1 with its objects exchanged, each only
                    // if its classes agree. The exchange matters because it reverses the relative
                    // rotation.
                    for (int nPass = 0; nPass < 2; ++nPass) {
                        const bool bCross = nPass == 1;
                        if (bCross ? !bCrossed : !bInOrder)
                            continue;
                        GameObject* pFrom = bCross ? b[m] : b[k];
                        GameObject* pTo = bCross ? b[k] : b[m];
                        const TAV::Quat rB = TAV::QuatProduct(Conjugate(StoredRotation(pFrom)), StoredRotation(pTo));
                        float fDot = 0;
                        for (int n = 0; n < 4; ++n)
                            fDot += rA.v[n] * rB.v[n];
                        // A quaternion and its negative describe the same rotation, hence the
                        // absolute value. For unit quaternions, 0.99 allows the two relative
                        // rotations to differ by about 16 degrees.
                        if (std::fabs(fDot) <= 0.99f)
                            continue;
                        // Undoes the rotation of a[i], then applies that of its counterpart.
                        TAV::Quat q = TAV::QuatProduct(StoredRotation(pFrom), Conjugate(qA1));
                        float fLen2 = 0;
                        for (float f : q.v)
                            fLen2 += f * f;
                        // Rounding in the products can move the length away from 1; it is
                        // corrected only beyond a millionth in the squared length. A squared
                        // length of 1.21 would divide each component by 1.1.
                        if (fLen2 < 0.999999f || fLen2 > 1.000001f) {
                            const float fLen = std::sqrt(fLen2);
                            for (float& f : q.v)
                                f /= fLen;
                        }
                        LuaPushQuaternion(L, q);
                        return 1;
                    }
                }
        }
    }
    return 0;
}

// LuaBind rows spell out the label used in error reports because it differs from the script name:
// a bad call of SetGameFlags reports ORB::l_SetFlags. ClearEnumFlags has its own function for the
// efLive test, while the other setters and clearers share ApplyFlags.
const luaL_Reg g_ObjectFlagsMethods[] = {
    LuaHand<"GetGameFlags", l_GetGameFlags>,
    LuaBind<"SetGameFlags", ApplyFlags<&GameObject::SetGameFlags>, "ORB::l_SetFlags", LuaNeutral::Nil>,
    LuaBind<"SetHierarchyGameFlags", ApplyFlags<&GameObject::SetHierarchyGameFlags>, "ORB::l_SetHierarchyFlags",
            LuaNeutral::Nil>,
    LuaBind<"ClearGameFlags", ApplyFlags<&GameObject::ClearGameFlags>, "ORB::l_ClearFlags", LuaNeutral::Nil>,
    LuaBind<"ClearHierarchyGameFlags", ApplyFlags<&GameObject::ClearHierarchyGameFlags>, "ORB::l_ClearHierarchyFlags",
            LuaNeutral::Nil>,
    LuaHand<"GetEnumFlags", l_GetEnumFlags>,
    LuaFn<"SetEnumFlags", ApplyFlags<&GameObject::SetEnumFlags>, LuaNeutral::Nil>,
    LuaFn<"SetHierarchyEnumFlags", ApplyFlags<&GameObject::SetHierarchyEnumFlags>, LuaNeutral::Nil>,
    LuaFn<"ClearEnumFlags", ClearEnumFlags, LuaNeutral::Nil>,
    LuaFn<"ClearHierarchyEnumFlags", ApplyFlags<&GameObject::ClearHierarchyEnumFlags>, LuaNeutral::Nil>,
    LuaHand<"GetClassFlags", l_GetClassFlags>,
    LuaBind<"_SetCollectionIndex", SetCollectionIndex, "ORB::l_SetCollectionIndex", LuaNeutral::Nil>,
    LuaFn<"GetCollectionIndex", GetCollectionIndex, LuaNeutral::Nil>,
    LuaHand<"GetCollectionRelation", l_GetCollectionRelation>,
    {nullptr, nullptr}};

// Rows in plain braces register the Lua function directly, so those functions check their own
// arguments and choose their own answer on failure.
const luaL_Reg g_ObjectFlagsCollectionFuncs[] = {
    LuaHand<"GetSubCollections", l_GetSubCollections>,
    LuaBind<"GetRoot", CollectionRoot, "ORB::l_GetCollectionRoot", LuaNeutral::Nil>,
    {"_Lock", l_LockCollection},
    {"GetLockedCollectionIndex", l_GetLockedCollectionIndex},
    {"GetValidCollections", l_GetValidCollections},
    {"MatchRotation", l_MatchRotation},
    {nullptr, nullptr}};

// The first two act on the object placed last; the class queries answer 0 for a bad argument list,
// as they do for an unknown class.
const luaL_Reg g_ObjectFlagsGlobals[] = {
    {"SetSavedCollection", l_SetSavedCollection},
    {"OverridePersistentFlags", l_OverridePersistentFlags},
    LuaFn<"GetClassEnumFlags", GetClassEnumFlags, LuaNeutral::Zero>,
    LuaFn<"GetClassGameFlags", GetClassGameFlags, LuaNeutral::Zero>,
    LuaFn<"GetClassClassFlags", GetClassClassFlags, LuaNeutral::Zero>,
    {nullptr, nullptr}};

}  // namespace ORB
