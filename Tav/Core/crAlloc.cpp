// The current allocator, its run-time heap default and the arena and pool allocators.
#include "Tav/Core/crAlloc.h"

#include <cstdlib>
#include <cstring>

#include "Platform/PlatformMemory.h"

namespace TAV {

IAllocator* g_pAllocator = nullptr;
std::atomic<bool> g_bGoingDown{false};
bool g_bDumpMemLeaks = false;

void* MemObject::operator new(size_t uSize)
{
    if (void* p = MemAlloc(uSize))
        return p;
    throw std::bad_alloc();
}

void* MemObject::operator new[](size_t uSize)
{
    return operator new(uSize);
}

void MemObject::operator delete(void* p) noexcept
{
    MemFree(p);
}

void MemObject::operator delete[](void* p) noexcept
{
    MemFree(p);
}

void* IAllocator::Resize(void* p, uint32_t uSize)
{
    if (!p)
        return Alloc(uSize);
    uint32_t uOld = GetSize(p);
    if (uOld >= uSize)
        return p;
    void* pNew = Alloc(uSize);
    if (!pNew)
        return nullptr;
    memcpy(pNew, p, uOld);
    Free(p);
    return pNew;
}

void* CStdAllocator::Alloc(uint32_t uSize)
{
    return malloc(uSize);
}

void CStdAllocator::Free(void* p)
{
    free(p);
}

uint32_t CStdAllocator::GetSize(void* p)
{
    size_t u = PLAT::HeapBlockSize(p);
    return u > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(u);
}

void* CStdAllocator::Realloc(void* p, uint32_t uSize)
{
    return realloc(p, uSize);
}

void GetAllocator()
{
    if (g_pAllocator)
        return;
    // Constructed on first use and never destroyed: blocks freed by static destructors after
    // the end of main still need it.
    alignas(CStdAllocator) static unsigned char s_Storage[sizeof(CStdAllocator)];
    static CStdAllocator* s_pStd = ::new (s_Storage) CStdAllocator();
    g_pAllocator = s_pStd;
    g_pAllocator->BeginLeakCheck();
}

void* MemAlloc(size_t uSize)
{
    if (uSize > UINT32_MAX)
        return nullptr;
    if (!g_pAllocator)
        GetAllocator();
    return g_pAllocator->Alloc(static_cast<uint32_t>(uSize));
}

void MemFree(void* p)
{
    if (p && g_pAllocator)
        g_pAllocator->Free(p);
}

void* MemRealloc(void* p, size_t uSize)
{
    if (uSize > UINT32_MAX)
        return nullptr;
    if (!g_pAllocator)
        GetAllocator();
    return g_pAllocator->Realloc(p, static_cast<uint32_t>(uSize));
}

namespace {
// Installs the default allocator during static construction and, at static destruction, ends
// the leak check unless the process is going down after a crash or an abort.
struct AllocatorHook {
    AllocatorHook() { GetAllocator(); }
    ~AllocatorHook()
    {
        if (!g_pAllocator || g_bGoingDown.load())
            return;
        g_pAllocator->EndLeakCheck();
        if (g_bDumpMemLeaks)
            g_pAllocator->DumpLeaks();
    }
};
AllocatorHook s_AllocatorHook;
}  // namespace

ArenaAlloc* ArenaAlloc::Create(void* pBuffer)
{
    void* p = MemAlloc(sizeof(ArenaAlloc));
    return p ? ::new (p) ArenaAlloc(pBuffer, kStrIDArenaSize) : nullptr;
}

void* ArenaAlloc::Alloc(uint32_t uSize)
{
    if (uSize > m_uCapacity - m_uUsed)
        return nullptr;
    void* p = m_pBuffer + m_uUsed;
    m_uUsed += uSize;
    ++m_uCount;
    return p;
}

// A chunk starts with its live-block count; its first and last kChunkReserve bytes are never
// handed out. Each block is preceded by the pointer to its chunk.
void* CPoolAllocator::Alloc(uint32_t uSize)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_uRequested += uSize;
    ++m_uAllocs;
    // Rounded to the header size so that every block stays pointer-aligned.
    uint64_t uNeed64 = ((uint64_t(uSize) + kBlockHeader - 1) & ~uint64_t(kBlockHeader - 1)) + kBlockHeader;
    if (uNeed64 + 2 * m_uChunkReserve > UINT32_MAX)
        return nullptr;
    uint32_t uNeed = static_cast<uint32_t>(uNeed64);
    if (!m_pChunk || m_uLeft < uNeed) {
        ++m_uChunksTaken;
        if (uNeed >= m_uChunkSize - 2 * m_uChunkReserve) {
            uint32_t uBytes = uNeed + 2 * m_uChunkReserve;
            auto* pChunk = static_cast<uint8_t*>(MemAlloc(uBytes));
            if (!pChunk)
                return nullptr;
            m_uTaken += uBytes;
            *reinterpret_cast<uint32_t*>(pChunk) = 1;
            *reinterpret_cast<uint8_t**>(pChunk + m_uChunkReserve) = pChunk;
            return pChunk + m_uChunkReserve + kBlockHeader;
        }
        auto* pChunk = static_cast<uint8_t*>(MemAlloc(m_uChunkSize));
        if (!pChunk)
            return nullptr;
        m_uTaken += m_uChunkSize;
        *reinterpret_cast<uint32_t*>(pChunk) = 0;
        m_pChunk = pChunk;
        m_uLeft = m_uChunkSize - 2 * m_uChunkReserve;
        m_pNext = pChunk + m_uChunkReserve;
    }
    *reinterpret_cast<uint8_t**>(m_pNext) = m_pChunk;
    void* p = m_pNext + kBlockHeader;
    m_pNext += uNeed;
    m_uLeft -= uNeed;
    ++*reinterpret_cast<uint32_t*>(m_pChunk);
    return p;
}

void CPoolAllocator::Free(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_uFrees;
    uint8_t* pChunk = *reinterpret_cast<uint8_t**>(static_cast<uint8_t*>(p) - kBlockHeader);
    uint32_t& uLive = *reinterpret_cast<uint32_t*>(pChunk);
    if (--uLive != 0)
        return;
    if (pChunk == m_pChunk) {
        m_pChunk = nullptr;
        m_pNext = nullptr;
        m_uLeft = 0;
    }
    MemFree(pChunk);
    ++m_uChunksReturned;
}

}  // namespace TAV
