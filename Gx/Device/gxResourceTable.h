// The table behind a back end's resource handles: typed entries, a free list reused last-released-first, growth by 64 entries.
#pragma once
#include <cstdint>

namespace GX {

// A handle is an index into the table. Free entries are chained through their object word; the
// table never shrinks, so a handle stays valid until it is released. Render thread only.
class ResourceTable {
public:
    static constexpr int32_t kGrowth = 64;

    ResourceTable() = default;
    ~ResourceTable();
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // Takes the most recently released entry, else grows the table by kGrowth entries chained
    // in index order and takes the first new one. -1 when the table cannot grow.
    int32_t Add(int32_t nType, void* pObject);
    // Frees the entry, which becomes the next one handed out. False, changing nothing, for a
    // handle out of range or already free.
    bool Remove(int32_t nHandle);

    // The entry's type; 0 for a free entry or a handle out of range.
    int32_t GetType(int32_t nHandle) const;
    // The entry's object when the handle is in use and (with a type) of that type; else null.
    void* Get(int32_t nHandle) const;
    void* Get(int32_t nHandle, int32_t nType) const;
    template <class T>
    T* Get(int32_t nHandle, int32_t nType) const
    {
        return static_cast<T*>(Get(nHandle, nType));
    }
    // Replaces the object of an entry in use (a back end re-creating it under the same handle);
    // false for a bad handle.
    bool SetObject(int32_t nHandle, void* pObject);

    // Entries, free ones included: handles run from 0 to Size() - 1.
    int32_t Size() const { return m_nSize; }
    // Entries of a type.
    int32_t Count(int32_t nType) const;

private:
    struct Entry {
        int32_t m_nType;
        // The object while in use; the next free index (-1 at the end) while free.
        union {
            void* m_pObject;
            int32_t m_nNextFree;
        };
    };
    bool InUse(int32_t nHandle) const { return nHandle >= 0 && nHandle < m_nSize && m_pEntries[nHandle].m_nType != 0; }

    Entry* m_pEntries = nullptr;
    int32_t m_nSize = 0;
    int32_t m_nFreeHead = -1;
};

}  // namespace GX
