// Object collections: the chain walk through the script table Collections and the queries over it.
#include "Orb/World/Collections.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"

#include <algorithm>

extern "C" {
#include "lua.h"
}

namespace ORB {

namespace {

// The native object of Collections[nIndex] (a raw read); null for none.
GameObject* CollectionObject(uint16_t nIndex)
{
    // Without a script state there are no collections, so a walk simply ends here.
    lua_State* L = g_pLuaState;
    if (!L)
        return nullptr;
    // The saved top lets one lua_settop at the end drop whatever was pushed, whether or not the
    // table and the entry exist.
    const int nTop = lua_gettop(L);
    GameObject* pObject = nullptr;
    lua_getglobal(L, "Collections");
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, nIndex);
        if (lua_istable(L, -1))
            pObject = GetCObjectFromTable(L, -1);
    }
    lua_settop(L, nTop);
    return pObject;
}

// Walks up from nStart: calls fn with each parent index until fn returns true (the walk's answer)
// or the chain breaks or loops (false; *pbLooped tells the loop).
template <class Fn>
bool WalkUp(uint16_t nStart, Fn fn, bool* pbLooped = nullptr)
{
    // The start index counts as seen, so a collection that is its own parent is already a loop.
    // With 5 under 7 and 7 under 5, a walk from 5 visits parent 7 and then stops at 5.
    std::vector<uint16_t> seen{nStart};
    for (uint16_t n = nStart;;) {
        GameObject* pCollection = CollectionObject(n);
        if (!pCollection)
            return false;
        const uint16_t nParent = pCollection->m_collection;
        // The loop test comes before fn, so fn is not asked about an index already passed.
        if (std::find(seen.begin(), seen.end(), nParent) != seen.end()) {
            if (pbLooped)
                *pbLooped = true;
            return false;
        }
        // fn also gets parent 0, before the walk ends on it; GetCollectionRoot relies on this to
        // recognise the top level.
        if (fn(n, nParent))
            return true;
        if (nParent == 0)
            return false;
        seen.push_back(nParent);
        n = nParent;
    }
}

}  // namespace

uint16_t& LockedCollection()
{
    return GetEngineServices().Editor().LockedCollection();
}

int GetCollectionRelation(const GameObject* pObject, uint16_t nCollection)
{
    if (pObject->m_collection == 0)
        return 0;
    if (pObject->m_collection == nCollection)
        return 1;
    // Index 0 stands for the top level, above any collection, so no walk is needed, even if the
    // object's chain is broken.
    if (nCollection == 0)
        return 2;
    // The walk starts at the object's own collection, whose index was compared above, and so tests
    // only the collections further up.
    return WalkUp(pObject->m_collection, [&](uint16_t, uint16_t nParent) { return nParent == nCollection; }) ? 2 : 0;
}

uint16_t GetCollectionRoot(uint16_t nCollection)
{
    const uint16_t nLocked = LockedCollection();
    // The locked collection is its own root, as the walk would otherwise climb past it.
    if (nCollection == 0 || nCollection == nLocked)
        return nCollection;
    // Stays 0 unless the callback accepts an index, which is how a broken or looping chain yields
    // 0.
    uint16_t nRoot = 0;
    // Stops at the first n whose parent is 0 or the locked collection. For 3 under 8 under 2 under
    // 0 the root of 3 is 2; with 2 locked it is 8. A locked collection that is not on the chain
    // has no effect.
    WalkUp(nCollection, [&](uint16_t n, uint16_t nParent) {
        if (nParent != 0 && nParent != nLocked)
            return false;
        nRoot = n;
        return true;
    });
    return nRoot;
}

bool IsInLockedCollection(const GameObject* pObject)
{
    const uint16_t nLocked = LockedCollection();
    return nLocked == 0 || GetCollectionRelation(pObject, nLocked) != 0;
}

int GetSubCollections(uint16_t nCollection, std::vector<uint16_t>& out)
{
    lua_State* L = g_pLuaState;
    if (nCollection == 0 || !L)
        return 0;
    const int nTop = lua_gettop(L);
    int nCount = 0;
    lua_getglobal(L, "Collections");
    if (lua_istable(L, -1)) {
        // The absolute index stays valid while lua_next pushes and pops keys and values above the
        // table.
        const int nTable = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, nTable)) {
            GameObject* pObject = lua_istable(L, -1) ? GetCObjectFromTable(L, -1) : nullptr;
            if (!pObject)
                break;
            // The relation is taken from the entry's own native object, so direct children give 1
            // and deeper ones 2. nCollection itself is not listed unless its chain leads back to
            // it.
            if (GetCollectionRelation(pObject, nCollection) != 0) {
                // A numeric string key counts by its number; any other key as 0.
                out.push_back(lua_type(L, -2) == LUA_TNUMBER || lua_isnumber(L, -2) ? uint16_t(lua_tointeger(L, -2))
                                                                                      : uint16_t(0));
                ++nCount;
            }
            // Only the value goes; lua_next needs the key left on top to find the following entry.
            lua_pop(L, 1);
        }
    }
    // Also clears the key and value that remain when the loop is left early.
    lua_settop(L, nTop);
    return nCount;
}

bool CollectionChainLoops(uint16_t nCollection)
{
    bool bLooped = false;
    // The callback never accepts, so the walk can end only at the top, at a break or at a loop,
    // and just the loop sets the flag.
    if (nCollection != 0)
        WalkUp(nCollection, [](uint16_t, uint16_t) { return false; }, &bLooped);
    return bLooped;
}

void EnumCollectionObjects(const CollectionQuery& query, const std::function<bool(GameObject*)>& fn)
{
    Realm* pRealm = GameSession::GetRealm();
    if (query.m_nCollection == 0 || !pRealm || !pRealm->m_pMap)
        return;
    // The nested indices are gathered once, before the objects, so the chains are not walked again
    // for each object.
    std::vector<uint16_t> subs;
    if (query.m_bSubCollections)
        GetSubCollections(query.m_nCollection, subs);
    // Both collections finish before the first fn call, so the callback does not run in the middle
    // of the map's own traversal.
    MapObjectList objects;
    pRealm->m_pMap->CollectAll(objects, 0, 0xFFFFFFFF);
    pRealm->m_pMap->CollectWithoutPos(objects, 0, 0xFFFFFFFF);
    for (GameObject* pObject : objects) {
        // Unless attached objects are wanted, one with a parent is skipped. An object flagged
        // efRoot passes without this test, and one without an attach component or parent counts as
        // free-standing.
        if (!query.m_bAttached && !(pObject->m_enumFlags & efRoot)) {
            const ComponentAttach* pAttach = pObject->GetComponentAttach();
            if (pAttach && pAttach->m_pParent)
                continue;
        }
        const bool bMember = pObject->m_collection == query.m_nCollection ||
                             (query.m_bSubCollections &&
                              std::find(subs.begin(), subs.end(), pObject->m_collection) != subs.end());
        if (!bMember)
            continue;
        // An object without a class fails any class filter. The name comparison comes first and
        // spares the hierarchy look-up for an exact match.
        if (!query.m_class.IsEmpty() &&
            !(pObject->m_pClass && (pObject->m_pClass->m_Name == query.m_class ||
                                    ClassManagerIsKindOf(pObject->m_pClass->m_Name, query.m_class))))
            continue;
        if (!fn(pObject))
            return;
    }
}

}  // namespace ORB
