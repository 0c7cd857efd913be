// Interned names: one pooled copy of each text, so names compare, hash and copy as pointers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace TAV {

class StrID;
// The StrID of a text; null gives the empty StrID. Interning is locked; texts stay pooled, at
// fixed addresses, until DoneStringPool. When the 1 MB arena is full the pool takes further
// blocks; only a failed allocation is fatal (logged, then the process ends).
StrID InternString(const char* sz);
// Creates the pool when it does not exist yet.
void InitStringPool();
// Shut-down: frees the pool; every StrID then dangles and a later interning builds a new pool.
void DoneStringPool();
// The pool's hash of a text: h = 5h + c over its bytes taken as signed.
uint32_t StrIDHash(const char* sz);
// Calls fn for every pooled text, under the pool lock (fn must not intern).
void ForEachStrID(const std::function<void(const char*)>& fn);
// Bytes of the pool's blocks in use, terminators included.
uint32_t GetStringPoolBytes();

namespace Detail {
// The pool's empty text once the pool exists, else null. Empty names are made all the time (each
// object a saved game reads starts a few): they take neither the lock nor a call.
extern std::atomic<const char*> g_szEmptyStrIDText;
}  // namespace Detail

class StrID {
public:
    // The empty StrID, never null.
    StrID()
    {
        const char* sz = Detail::g_szEmptyStrIDText.load(std::memory_order_acquire);
        m_sz = sz ? sz : InternString(nullptr).m_sz;
    }
    explicit StrID(const char* sz) : StrID(InternString(sz)) {}

    const char* c_str() const { return m_sz; }
    bool IsEmpty() const { return m_sz[0] == 0; }
    bool operator==(const StrID& o) const { return m_sz == o.m_sz; }
    bool operator!=(const StrID& o) const { return m_sz != o.m_sz; }
    // Pointer order: stable within a run, not alphabetical.
    bool operator<(const StrID& o) const { return std::less<const char*>()(m_sz, o.m_sz); }

private:
    friend StrID InternString(const char* sz);
    struct Pooled {};
    StrID(const char* sz, Pooled) : m_sz(sz) {}
    const char* m_sz;
};

}  // namespace TAV

template <>
struct std::hash<TAV::StrID> {
    size_t operator()(const TAV::StrID& s) const noexcept { return std::hash<const char*>()(s.c_str()); }
};
