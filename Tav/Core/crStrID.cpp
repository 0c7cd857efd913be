// The interned-name pool: a hash set of pooled texts over a 1 MB arena and further blocks taken when it is full.
#include "Tav/Core/crStrID.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"

namespace TAV {

// Constant-initialised, so a StrID made by any static constructor finds it.
std::atomic<const char*> Detail::g_szEmptyStrIDText{nullptr};

namespace {
struct TextHash {
    size_t operator()(const char* sz) const { return StrIDHash(sz); }
};
struct TextEqual {
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) == 0; }
};
using TextSet = std::unordered_set<const char*, TextHash, TextEqual, StdAlloc<const char*>>;

// A block taken once the blocks before it are full; its texts follow the header. Blocks never
// move, so a pooled text keeps its address for the life of the pool.
struct PoolBlock {
    PoolBlock* m_pPrev;
    ArenaAlloc m_Arena;
};

struct StringPool {
    TextSet* m_pSet = nullptr;
    void* m_pBuffer = nullptr;
    ArenaAlloc* m_pArena = nullptr;
    PoolBlock* m_pLastBlock = nullptr;  // newest further block, null while the first has room
    const char* m_szEmpty = nullptr;
};

StringPool s_Pool;
// Constant-initialised, so interning from any static constructor finds it ready.
std::mutex s_PoolLock;

// Room for uSize bytes in the newest block, or in a new block of at least the first one's size;
// null when that allocation fails. Caller holds s_PoolLock.
void* AllocText(uint32_t uSize)
{
    ArenaAlloc* pArena = s_Pool.m_pLastBlock ? &s_Pool.m_pLastBlock->m_Arena : s_Pool.m_pArena;
    if (void* p = pArena->Alloc(uSize))
        return p;
    const uint32_t uCapacity = uSize > ArenaAlloc::kStrIDArenaSize ? uSize : ArenaAlloc::kStrIDArenaSize;
    if (uCapacity > UINT32_MAX - sizeof(PoolBlock))
        return nullptr;
    uint8_t* pRaw = static_cast<uint8_t*>(MemAlloc(sizeof(PoolBlock) + uCapacity));
    if (!pRaw)
        return nullptr;
    s_Pool.m_pLastBlock = ::new (pRaw) PoolBlock{s_Pool.m_pLastBlock, ArenaAlloc(pRaw + sizeof(PoolBlock), uCapacity)};
    return s_Pool.m_pLastBlock->m_Arena.Alloc(uSize);
}

// Caller holds s_PoolLock.
const char* AddText(const char* sz)
{
    auto it = s_Pool.m_pSet->find(sz);
    if (it != s_Pool.m_pSet->end())
        return *it;
    size_t uLen = strlen(sz);
    void* p = uLen < UINT32_MAX ? AllocText(static_cast<uint32_t>(uLen + 1)) : nullptr;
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
    s_Pool.m_szEmpty = AddText("");
    Detail::g_szEmptyStrIDText.store(s_Pool.m_szEmpty, std::memory_order_release);
}
}  // namespace

uint32_t StrIDHash(const char* sz)
{
    uint32_t h = 0;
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

void DoneStringPool()
{
    std::lock_guard<std::mutex> lock(s_PoolLock);
    Detail::g_szEmptyStrIDText.store(nullptr, std::memory_order_release);
    Delete(s_Pool.m_pSet);
    Delete(s_Pool.m_pArena);
    MemFree(s_Pool.m_pBuffer);
    while (PoolBlock* pBlock = s_Pool.m_pLastBlock) {
        s_Pool.m_pLastBlock = pBlock->m_pPrev;
        pBlock->~PoolBlock();
        MemFree(pBlock);
    }
    s_Pool = StringPool();
}

void ForEachStrID(const std::function<void(const char*)>& fn)
{
    std::lock_guard<std::mutex> lock(s_PoolLock);
    if (s_Pool.m_pSet)
        for (const char* sz : *s_Pool.m_pSet)
            fn(sz);
}

uint32_t GetStringPoolBytes()
{
    std::lock_guard<std::mutex> lock(s_PoolLock);
    uint32_t uUsed = s_Pool.m_pArena ? s_Pool.m_pArena->GetUsed() : 0;
    for (const PoolBlock* pBlock = s_Pool.m_pLastBlock; pBlock; pBlock = pBlock->m_pPrev)
        uUsed += pBlock->m_Arena.GetUsed();
    return uUsed;
}

}  // namespace TAV
