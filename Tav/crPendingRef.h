// Stand-in for the reference-counting and interned-name unit until it lands; to be replaced.
#pragma once

#include "Tav/crAlloc.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace TAV {

// Provides intrusive reference counting and interned names. RefPtr calls AddRef when it takes an
// object and Release when it lets go; the Release that brings the count to zero runs
// OnFinalRelease and then Destroy. One mutex serves the counts of all RefCounted objects. StrID is
// separate: it keeps a pointer into a pool of unique texts.
class RefCounted : public MemObject
{
public:
    virtual ~RefCounted() = default;
    virtual void OnFinalRelease() {}
    virtual void Destroy() { delete this; }
    void AddRef()
    {
        std::lock_guard<std::mutex> lock(Lock());
        ++m_nRefCount;
    }
    void Release()
    {
        bool bZero;
        {
            std::lock_guard<std::mutex> lock(Lock());
            bZero = --m_nRefCount == 0;
            // OnFinalRelease runs with the shared lock held, so an override must not call AddRef
            // or Release on any object. Destroy runs after unlocking, so a destructor may release
            // others.
            if (bZero)
                OnFinalRelease();
        }
        if (bZero)
            Destroy();
    }
    int32_t GetRefCount() const { return m_nRefCount; }

private:
    static std::mutex& Lock()
    {
        static std::mutex s_lock;
        return s_lock;
    }
    int32_t m_nRefCount = 0;
};

template <class T>
class RefPtr
{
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
    RefPtr& operator=(T* p)
    {
        // Taking the new reference first keeps the object alive when p is already held: the count
        // goes 1, 2, 1.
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
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    void Reset()
    {
        // The member is cleared before Release, so code run by the destruction finds this pointer
        // already null.
        T* pOld = m_p;
        m_p = nullptr;
        if (pOld)
            pOld->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

class StrID
{
public:
    StrID() : m_sz(Intern("")) {}
    explicit StrID(const char* sz) : m_sz(Intern(sz ? sz : "")) {}
    const char* c_str() const { return m_sz; }
    bool operator==(const StrID& o) const { return m_sz == o.m_sz; }
    bool operator!=(const StrID& o) const { return m_sz != o.m_sz; }

private:
    static const char* Intern(const char* sz)
    {
        static std::mutex s_lock;
        static std::unordered_set<std::string> s_pool;
        std::lock_guard<std::mutex> lock(s_lock);
        // Set elements do not move on rehash and none are erased, so the pointer stays valid.
        return s_pool.emplace(sz).first->c_str();
    }
    const char* m_sz;
};

inline StrID InternString(const char* sz)
{
    return StrID(sz);
}

} // namespace TAV
