// Handle lists: long-lived object collections that hold handles, skip and zero stale entries, and persist with the handle pool.
#pragma once

#include "Orb/World/HandlePool.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crPersist.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace ORB {

constexpr uint32_t kObjListTag = TAV::ClassTag("obls");

class ObjList : public TAV::IPersistent {
public:
    // Walks the entries that resolve; a stale entry met on the way (index out of range or
    // generation mismatch) is set to 0.
    class iterator {
    public:
        iterator(ObjList* pList, size_t uPos) : m_pList(pList), m_uPos(uPos) {}
        // The object of the entry, none when it no longer resolves (a stale entry becomes 0).
        GameObject* operator*() const;
        iterator& operator++();
        bool operator==(const iterator& o) const { return m_pList == o.m_pList && m_uPos == o.m_uPos; }
        bool operator!=(const iterator& o) const { return !(*this == o); }
        size_t Position() const { return m_uPos; }

    private:
        friend class ObjList;
        void SkipUnresolved();
        ObjList* m_pList;
        size_t m_uPos;
    };

    ObjList() = default;

    void Append(Handle h) { m_Handles.push_back(h); }
    void Clear() { std::deque<Handle>().swap(m_Handles); }
    // Every entry, stale and zeroed ones included.
    size_t size() const { return m_Handles.size(); }
    Handle operator[](size_t i) const { return m_Handles[i]; }

    iterator begin();
    iterator end() { return iterator(this, m_Handles.size()); }

    // The mean visual position (each object at its own clock) of the objects that resolve,
    // summed in 64 bits and divided truncating; (0, 0, 0) when none does.
    TAV::Point GetCenter();

    // Count, then each handle; a writer writes 0 for a stale entry. A reader empties the list,
    // sets each read handle's slot generation to the handle's low byte (0 for an index out of
    // range) and appends it. The objects come back through the map and the handle pool.
    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return kObjListTag; }

    // The sum over the list's objects of the braid step of each object's handle (an object whose
    // handle no longer matches its slot gets handle 0 first); 0 for no list.
    static uint32_t HandleChecksum(ObjList* pList);

private:
    std::deque<Handle> m_Handles;
};

// The mean visual position of the objects, every element counted; (0, 0, 0) for none.
TAV::Point GetObjectsCenter(const std::vector<GameObject*>& objects);

}  // namespace ORB
