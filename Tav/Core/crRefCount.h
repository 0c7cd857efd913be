// Intrusive reference counting under one process-wide lock, and the pointer that holds a reference.
#pragma once
#include <cstdint>
#include <mutex>

#include "Tav/Core/crAlloc.h"

namespace TAV {

// The one lock of every count change of every object. Null until the static initialiser of
// this unit runs; count changes before that take no lock (only one thread exists then).
// Recursive: owners of caches take it around their own list walks and may release inside.
extern std::recursive_mutex* g_csRefCount;

// Holds g_csRefCount for a scope (nothing before it exists), for structures that share the
// reference-count lock.
class RefCountLock
{
public:
    RefCountLock()
    {
        if (g_csRefCount)
            g_csRefCount->lock();
    }
    ~RefCountLock()
    {
        if (g_csRefCount)
            g_csRefCount->unlock();
    }
    RefCountLock(const RefCountLock&) = delete;
    RefCountLock& operator=(const RefCountLock&) = delete;
};
// Creates g_csRefCount from the current allocator; called once at static construction.
void CreateRefCountLock();

// Base of shared objects. A new object has count 0: its creator takes the first reference.
class RefCounted : public MemObject {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) {}  // a copy is a new object with its own count
    RefCounted& operator=(const RefCounted&) { return *this; }
    virtual ~RefCounted() = default;

    // Runs with g_csRefCount held, right after the count reached 0: an object that sits in a
    // cache unlinks itself here, while no other thread can take a new reference. Must not take
    // other locks that may be held while references are taken.
    virtual void OnFinalRelease() {}
    // Runs after the lock is released; deletes the object through the current allocator.
    virtual void Destroy() { delete this; }

    void AddRef();
    // A release below zero is a programmer error: it is logged and ignored (the object is not
    // destroyed a second time).
    void Release();
    int32_t GetRefCount() const { return m_nRefCount; }

private:
    int32_t m_nRefCount = 0;
};

// Holds one reference to a T (a RefCounted, possibly through a virtual base); null allowed.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.m_p) {}
    template <class U>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.Get())
    {
    }
    RefPtr(RefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~RefPtr() { Reset(); }

    // The new object gains its reference before the old one loses its own, so assigning the
    // object already held is safe.
    RefPtr& operator=(T* p)
    {
        if (p)
            p->AddRef();
        T* pOld = m_p;
        m_p = p;
        if (pOld)
            pOld->Release();
        return *this;
    }
    RefPtr& operator=(const RefPtr& o) { return *this = o.m_p; }
    RefPtr& operator=(RefPtr&& o) noexcept
    {
        if (this != &o) {
            T* pOld = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (pOld)
                pOld->Release();
        }
        return *this;
    }

    // Releases the held object and leaves the pointer null.
    void Reset()
    {
        T* pOld = m_p;
        m_p = nullptr;
        if (pOld)
            pOld->Release();
    }
    // The same release for an interface whose RefCounted part is a virtual base.
    void ReleaseVirtual() { Reset(); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const RefPtr& o) const { return m_p == o.m_p; }
    bool operator==(const T* p) const { return m_p == p; }

private:
    T* m_p = nullptr;
};

}  // namespace TAV
