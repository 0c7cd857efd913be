// Object collections: relations along the collection chain, roots, the locked collection, sub-collections and enumerating a collection's objects.
#pragma once

#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ORB {

struct GameObject;

// The collection the editor has locked (0 when none), as the field that locking and unlocking
// write: the editor slot's (EngineServices).
uint16_t& LockedCollection();

// The chain object -> collection -> parent collection runs through the script table
// Collections (index -> table whose native object's m_collection is the parent). A walk stops
// at an index it has already seen, so a chain that loops back counts as reaching nothing.

// 0 unrelated, 1 the object's own collection is nCollection, 2 nCollection is an ancestor (or
// 0 for an object in any collection).
int GetCollectionRelation(const GameObject* pObject, uint16_t nCollection);
// The ancestor just below the top level or the locked collection; 0 for 0, for a broken chain
// or a loop.
uint16_t GetCollectionRoot(uint16_t nCollection);
// True when no collection is locked or the object lies in the locked one.
bool IsInLockedCollection(const GameObject* pObject);
// Appends the indices of the collections inside nCollection; the number appended.
int GetSubCollections(uint16_t nCollection, std::vector<uint16_t>& out);
// True when the walk up from nCollection comes back to an index it has already passed.
bool CollectionChainLoops(uint16_t nCollection);

struct CollectionQuery {
    uint16_t m_nCollection = 0;
    bool m_bSubCollections = false;
    bool m_bAttached = false;
    TAV::StrID m_class;  // empty: any class
};
// Calls fn with every matching live object of the current realm's map; fn returns false to stop.
void EnumCollectionObjects(const CollectionQuery& query, const std::function<bool(GameObject*)>& fn);

}  // namespace ORB
