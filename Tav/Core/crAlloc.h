// The allocator interface, the process-wide current allocator and the arena and pool allocators.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace TAV {

// Base of engine classes whose new and delete go through the current allocator.
struct MemObject {
    // Throws std::bad_alloc when the current allocator has no memory, as new must.
    static void* operator new(size_t uSize);
    static void* operator new[](size_t uSize);
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
};

// Every engine allocation goes through one of these. Sizes are byte counts; blocks are untyped.
// The operations keep their documented order; slots 5, 6 and 8 carry no behaviour anywhere.
class IAllocator : public MemObject {
public:
    // Null when the allocator is out of memory.
    virtual void* Alloc(uint32_t uSize) = 0;
    // Null is ignored.
    virtual void Free(void* p) = 0;
    // Usable bytes of a block; 0 when this allocator cannot tell.
    virtual uint32_t GetSize(void* p) = 0;
    // Native reallocation; null on failure, the old block then stays valid.
    virtual void* Realloc(void* p, uint32_t uSize) = 0;
    // Generic grow: a null block allocates, a block already big enough is returned unchanged,
    // else a new block receives GetSize() bytes of the old one, which is freed. On failure null
    // is returned and the old block is untouched. With GetSize() == 0 the content is lost.
    virtual void* Resize(void* p, uint32_t uSize);
    virtual void* Reserved5(uint32_t, uint32_t, uint32_t) { return nullptr; }
    virtual void Reserved6(uint32_t) {}
    virtual void DumpLeaks() {}
    virtual void Reserved8(uint32_t) {}
    // Bytes currently handed out, for allocators that track them.
    virtual uint32_t GetAllocatedSize() { return 0; }
    virtual void BeginLeakCheck() {}
    virtual void EndLeakCheck() {}
    virtual void DisableLeakDump() {}
    // True when the block's guard words are intact (always for allocators without guards).
    virtual bool CheckBlock(void*) { return true; }
    virtual bool CheckHeap() { return true; }
    virtual ~IAllocator() = default;
};

// The current allocator: null until the first allocation installs CStdAllocator, then fixed
// for the life of the process. Tests may point it at a fake and restore it.
extern IAllocator* g_pAllocator;

// Set by an assert abort and by the crash handler: the process is going down, leak checks and
// further dialogs are skipped.
extern std::atomic<bool> g_bGoingDown;
// When set, the exit hook dumps the leaks of the current allocator.
extern bool g_bDumpMemLeaks;

// Forwards to the run-time heap. One static instance, never destroyed.
class CStdAllocator : public virtual IAllocator {
public:
    void* Alloc(uint32_t uSize) override;
    void Free(void* p) override;
    uint32_t GetSize(void* p) override;
    void* Realloc(void* p, uint32_t uSize) override;
};

// Installs the static CStdAllocator when no allocator is current yet; otherwise does nothing.
// Not locked: the first call happens during static construction, before any second thread.
void GetAllocator();
// The engine's plain front ends. MemAlloc installs the default allocator when needed; sizes
// beyond 32 bits fail with null.
void* MemAlloc(size_t uSize);
void MemFree(void* p);
void* MemRealloc(void* p, size_t uSize);

// Creates a T through the current allocator; null when memory is exhausted.
template <class T, class... Args>
T* New(Args&&... args)
{
    void* p = MemAlloc(sizeof(T));
    return p ? ::new (p) T(std::forward<Args>(args)...) : nullptr;
}
// Destroys an object made by New; null is ignored.
template <class T>
void Delete(T* p)
{
    if (p) {
        p->~T();
        MemFree(p);
    }
}

// Standard-container allocator over the current allocator.
template <class T>
struct StdAlloc {
    using value_type = T;
    StdAlloc() = default;
    template <class U>
    StdAlloc(const StdAlloc<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > UINT32_MAX / sizeof(T))
            throw std::bad_alloc();
        void* p = MemAlloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { MemFree(p); }
    template <class U>
    bool operator==(const StdAlloc<U>&) const noexcept
    {
        return true;
    }
};

// Bump allocator over a buffer it does not own: no alignment, no padding, nothing returned.
// No lock: its user serialises it.
class ArenaAlloc : public virtual IAllocator {
public:
    ArenaAlloc(void* pBuffer, uint32_t uCapacity) : m_pBuffer(static_cast<uint8_t*>(pBuffer)), m_uCapacity(uCapacity) {}
    // The arena of the interned-name pool: 0x100000 bytes over pBuffer, the object itself taken
    // from the current allocator; null when that fails.
    static ArenaAlloc* Create(void* pBuffer);

    // Null once used + size would pass the capacity; a request ending exactly at it succeeds.
    void* Alloc(uint32_t uSize) override;
    void Free(void*) override {}
    uint32_t GetSize(void*) override { return 0; }
    void* Realloc(void*, uint32_t) override { return nullptr; }

    uint32_t GetUsed() const { return m_uUsed; }
    uint32_t GetCapacity() const { return m_uCapacity; }
    uint32_t GetAllocCount() const { return m_uCount; }

    static constexpr uint32_t kStrIDArenaSize = 0x100000;

private:
    uint8_t* m_pBuffer;
    uint32_t m_uUsed = 0;
    uint32_t m_uCapacity;
    uint32_t m_uCount = 0;
};

// Chunked allocator for many small blocks that die together. Chunks of 128 KB come from the
// current allocator; a chunk returns when its last block is freed. Blocks are 8-aligned.
class CPoolAllocator : public virtual IAllocator {
public:
    static constexpr uint32_t kChunkSize = 0x20000;
    static constexpr uint32_t kChunkReserve = 32;
    // Bytes in front of each block: the pointer to its chunk.
    static constexpr uint32_t kBlockHeader = sizeof(void*);

    CPoolAllocator() = default;
    // Chunks still holding live blocks are not returned (their owners die with the process).
    ~CPoolAllocator() override = default;

    // A request whose rounded size + header reaches chunk size - 64 gets a chunk of its own.
    void* Alloc(uint32_t uSize) override;
    void Free(void* p) override;
    uint32_t GetSize(void*) override { return 0; }
    void* Realloc(void*, uint32_t) override { return nullptr; }

    uint32_t GetAllocCount() const { return m_uAllocs; }
    uint32_t GetFreeCount() const { return m_uFrees; }
    uint32_t GetChunksTaken() const { return m_uChunksTaken; }
    uint32_t GetChunksReturned() const { return m_uChunksReturned; }

private:
    uint32_t m_uChunkSize = kChunkSize;
    uint32_t m_uChunkReserve = kChunkReserve;
    uint8_t* m_pChunk = nullptr;
    uint32_t m_uLeft = 0;
    uint8_t* m_pNext = nullptr;
    uint32_t m_uAllocs = 0;
    uint32_t m_uFrees = 0;
    uint32_t m_uRequested = 0;
    uint32_t m_uTaken = 0;
    uint32_t m_uChunksTaken = 0;
    uint32_t m_uChunksReturned = 0;
    std::mutex m_Lock;
};

}  // namespace TAV
