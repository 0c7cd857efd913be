// The interned-name pool: a hash set of pooled texts over a 1 MB arena.
#include "Tav/crStrID.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "Tav/crAlloc.h"
#include "Tav/crDebug.h"

namespace TAV {

namespace {
// Keeps one pooled copy of each distinct text, so equal texts yield the same pointer. InternString
// creates the pool if needed, looks the text up by StrIDHash and strcmp, and copies a new one into
// the arena, while the set stores its address. s_PoolLock guards all of this state.
struct TextHash {
    size_t operator()(const char* sz) const { return StrIDHash(sz); }
};
struct TextEqual {
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) == 0; }
};
using TextSet = std::unordered_set<const char*, TextHash, TextEqual, StdAlloc<const char*>>;

struct StringPool {
    TextSet* m_pSet = nullptr;
    void* m_pBuffer = nullptr;
    ArenaAlloc* m_pArena = nullptr;
    const char* m_szEmpty = nullptr;
};

StringPool s_Pool;
// Constant-initialised, so interning from any static constructor finds it ready.
std::mutex s_PoolLock;

// Caller holds s_PoolLock.
const char* AddText(const char* sz)
{
    auto it = s_Pool.m_pSet->find(sz);
    if (it != s_Pool.m_pSet->end())
        return *it;
    size_t uLen = strlen(sz);
    // The length limit keeps uLen + 1 from wrapping to 0 in the 32-bit cast.
    void* p = uLen < UINT32_MAX ? s_Pool.m_pArena->Alloc(static_cast<uint32_t>(uLen + 1)) : nullptr;
    if (!p) {
        // Handing out a non-unique or dangling name would silently break every comparison.
        g_LogSystem.Printf("Out of StrID memory");
        g_LogSystem.Printf("Attempting to allocate new StrID of length %d '%s'", int(uLen), sz);
        Debug::FlushLog();
        abort();
    }
    memcpy(p, sz, uLen + 1);
    const char* szPooled = static_cast<const char*>(p);
    s_Pool.m_pSet->insert(szPooled);
    return szPooled;
}

// Caller holds s_PoolLock.
void CreatePoolLocked()
{
    if (s_Pool.m_pSet)
        return;
    s_Pool.m_pBuffer = MemAlloc(ArenaAlloc::kStrIDArenaSize);
    s_Pool.m_pArena = s_Pool.m_pBuffer ? ArenaAlloc::Create(s_Pool.m_pBuffer) : nullptr;
    if (!s_Pool.m_pArena) {
        fputs("Out of StrID memory\n", stderr);
        abort();
    }
    s_Pool.m_pSet = New<TextSet>();
    // AddText needs both the set and the arena, so the empty text comes last; null and "" then
    // share this pointer.
    s_Pool.m_szEmpty = AddText("");
}
}  // namespace

uint32_t StrIDHash(const char* sz)
{
    uint32_t h = 0;
    // Sign extension is explicit, so the hash does not depend on whether char is signed. "ab"
    // gives 5 * 97 + 98 = 583.
    for (; *sz; ++sz)
        h = 5 * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*sz)));
    return h;
}

void InitStringPool()
{
    std::lock_guard<std::mutex> lock(s_PoolLock);
    CreatePoolLocked();
}

StrID InternString(const char* sz)
{
    std::lock_guard<std::mutex> lock(s_PoolLock);
    CreatePoolLocked();
    return StrID(sz ? AddText(sz) : s_Pool.m_szEmpty, StrID::Pooled());
}

StrID::StrID() : StrID(InternString(nullptr)) {}

void DoneStringPool()
{
    std::lock_guard<std::mutex> lock(s_PoolLock);
    // The set refers to texts in the arena, and the arena works on the buffer, so they go in that
    // order. Names handed out earlier dangle afterwards; a later InternString builds a new pool.
    Delete(s_Pool.m_pSet);
    Delete(s_Pool.m_pArena);
    MemFree(s_Pool.m_pBuffer);
    s_Pool = StringPool();
}

void ForEachStrID(const std::function<void(const char*)>& fn)
{
    // The lock is held throughout, so fn must not intern or default-construct a StrID.
    std::lock_guard<std::mutex> lock(s_PoolLock);
    if (s_Pool.m_pSet)
        for (const char* sz : *s_Pool.m_pSet)
            fn(sz);
}

uint32_t GetStringPoolBytes()
{
    std::lock_guard<std::mutex> lock(s_PoolLock);
    return s_Pool.m_pArena ? s_Pool.m_pArena->GetUsed() : 0;
}

}  // namespace TAV
