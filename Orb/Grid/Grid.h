// Grid objects: the square cell rasters of the four packings, their buffers, creation, cloning, cell access and persistence registration.
#pragma once
#include <cstdint>
#include <mutex>
#include <new>

#include "Orb/Grid/GridLanes.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crPacking.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crTLSF.h"

namespace ORB {

// The largest side any creating path accepts: n × n cells of 4 bytes (and the Float32 block
// with its padding) still fit the 32-bit sizes of the allocator and of the persisted form.
constexpr int32_t kGridMaxSide = 32767;

// A square grid of m_uSize × m_uSize cells, cell (x, y) at index x + y × m_uSize. The buffer
// (m_pAlloc) is zero-filled when obtained and padded so that whole 16-cell blocks (and four-lane
// float groups) up to the first multiple of 16 at or above n × n stay inside it; Float32 data
// (m_pData) is 16-byte aligned. The object comes from the current allocator.
//
// Lifetime: whoever creates a grid owns it until it is pushed to scripts; from then on
// m_nLuaRefs (one per script userdata) decides its end, whatever native code still holds it.
// Not thread-safe: one thread (the script lock's holder, or the exclusive owner) at a time.
class BaseGrid : public TAV::IPersistent, public TAV::MemObject {
public:
    void* m_pAlloc = nullptr;  // the raw block; null when no buffer is held
    void* m_pData = nullptr;   // the first cell
    TAV::EPacking m_packing;
    uint32_t m_uSize = 0;
    uint32_t m_uBufferSize = 0;  // payload bytes; 0 without a buffer
    int32_t m_nLuaRefs = 0;
    bool m_bDtmMemory = false;  // the block came from the texture manager's lent heap

    // Slots 0..2: Persist, GetClassTag and the deleting destructor (FreeBuffer first).
    // Persist reads or writes the grid record (side, empty name, payload); reading reallocates
    // the buffer for the side read and refuses, before allocating, a side above kGridMaxSide and
    // a name or cells longer than the bytes left; a stream ending inside them is an error.
    const char* Persist(TAV::IPersistStream* pStream) override;
    ~BaseGrid() override;

    // Cell operations: i in 0..n×n−1 (16-cell blocks: i a multiple of 16, 16-byte aligned
    // arrays); nothing is checked. Conversions per packing are those of the script cell access.
    virtual void Unpack16(uint32_t i, float* pOut) const = 0;
    virtual void Pack16(uint32_t i, const float* pIn) = 0;
    virtual float GetFloat(uint32_t i) const = 0;
    virtual int32_t GetInt(uint32_t i) const = 0;
    virtual void SetFloat(uint32_t i, float v) = 0;
    virtual void SetInt(uint32_t i, int32_t v) = 0;
    virtual void AddFloat(uint32_t i, float v) = 0;
    virtual void AddInt(uint32_t i, int32_t v) = 0;
    // A new grid of the same packing and side with a copy of the payload; m_nLuaRefs 0. Null
    // when memory runs out.
    virtual BaseGrid* Clone() const = 0;
    virtual int32_t GetBitsPerCell() const = 0;
    // Slots 13..23 (erode, dilate, filter, rotate, frame, outline, orientation, distance,
    // resize, extend, level) belong here, in that order.
    // Whether every cell equals num (bits: num must be 0 or 1; Int8/Int16: num's low bits;
    // Float32: (float)num ÷ (float)den, compared as floats). True for an empty grid.
    virtual bool AllEqual(int32_t nNum, int32_t nDen) const = 0;
    // Same packing, same payload size and byte-identical payloads.
    virtual bool Equals(const BaseGrid* pOther) const;
    virtual uint32_t GetSize() const { return m_uSize; }
    virtual int32_t GetPacking() const { return m_packing; }

    // Computes m_uBufferSize, obtains the zero-filled block (the lent heap first when
    // g_bGridUseDtmMemory is set and a heap is lent, then the grid pool for large blocks) and
    // sets m_pAlloc and m_pData. False, with no buffer held, when memory runs out. Without
    // bZero only the padding and the last eight payload bytes are cleared: for callers that
    // write every cell, which then leave the same bytes as on a zero-filled block.
    bool AllocBuffer(bool bZero = true);
    // Returns the block to where it came from (a lent block only while its heap still lends the
    // region holding it) and clears the buffer fields. Nothing without a buffer.
    void FreeBuffer();

    // Four cells i..i+3 (i a multiple of 4) as floats, or stored from floats; converted as
    // Unpack16 and Pack16.
    GridLanes Unpack4(uint32_t i) const;
    void Pack4(uint32_t i, GridLanes lanes);
    // Bilinear samples: integer packings at a fixed-point position (8192 = one cell), Float32
    // at a float position; nDefault / fDefault outside the grid.
    int32_t SampleFixed(int32_t x, int32_t y, int32_t nDefault) const;
    float Sample(float x, float y, float fDefault) const;

protected:
    BaseGrid(TAV::EPacking packing, uint32_t uSize) : m_packing(packing), m_uSize(uSize) {}
};

// The grid of packing N (0..3). The constructor does not check the side: creating paths go
// through CreateGrid, which refuses sides above kGridMaxSide. The empty form (no buffer, side
// 0) is what persistence reads into.
template <int N>
class CXMGrid final : public BaseGrid {
public:
    struct Empty {};
    explicit CXMGrid(uint32_t uSize, bool bZero = true) : BaseGrid(TAV::EPacking(N), uSize) { AllocBuffer(bZero); }
    explicit CXMGrid(Empty) : BaseGrid(TAV::EPacking(N), 0) {}

    uint32_t GetClassTag() const override;
    void Unpack16(uint32_t i, float* pOut) const override;
    void Pack16(uint32_t i, const float* pIn) override;
    float GetFloat(uint32_t i) const override;
    int32_t GetInt(uint32_t i) const override;
    void SetFloat(uint32_t i, float v) override;
    void SetInt(uint32_t i, int32_t v) override;
    void AddFloat(uint32_t i, float v) override;
    void AddInt(uint32_t i, int32_t v) override;
    BaseGrid* Clone() const override;
    int32_t GetBitsPerCell() const override;
    bool AllEqual(int32_t nNum, int32_t nDen) const override;
};
extern template class CXMGrid<0>;
extern template class CXMGrid<1>;
extern template class CXMGrid<2>;
extern template class CXMGrid<3>;

// A new zero-filled grid of packing 0..3 and side 0..kGridMaxSide from the current allocator;
// null for any other packing or side, or when memory runs out.
BaseGrid* CreateGrid(int32_t nPacking, int32_t nSide);
// CreateGrid for a caller that writes every cell before anyone reads one: the cells start
// undefined (see AllocBuffer).
BaseGrid* CreateGridForOverwrite(int32_t nPacking, int32_t nSide);
// By bits per cell: 32 Float32, 16 Int16, 8 Int8, anything else UInt1.
BaseGrid* CreateGridByBits(int32_t nBits, int32_t nSide);
// 'xm01', 'xm08', 'xm16', 'xm32' for 1, 8, 16, 32 bits; 'xm??' (0x786D3F3F) otherwise.
uint32_t GridTagForBits(int32_t nBits);
// A bufferless side-0 grid of packing N, for persistence to read into.
template <int N>
TAV::IPersistent* CreateEmptyGrid();

// Writes or reads a grid as an object reference of the stream: 'inva' for null, a back-reference
// for a grid already in the stream, else the class tag and the grid record. Reading sets pGrid
// to the new grid (owned by the caller), or null for 'inva' or an object of another class (which
// stays with whoever owns it); on a read error pGrid is null and nothing read is kept.
const char* PersistGridRef(TAV::IPersistStream* pStream, BaseGrid*& pGrid);
// The payload bytes (m_uBufferSize) of a grid of that packing and side.
uint64_t GridPayloadSize(TAV::EPacking packing, uint32_t uSide);

// The grid pool: large grid buffers and kernel scratch arrays come from one TLSF heap over
// regions taken from the current allocator and kept for the life of the process (at most
// kGridPoolMaxBytes; at the limit, regions with no block in use give way to a new one), so
// results made and freed in a loop reuse memory whose pages are mapped instead of faulting in
// and zero-filling fresh pages on every call. It serves only while the
// current allocator is the standard one: a debugging or leak-checking allocator sees every
// block. Thread-safe (one lock). The limit holds four grids of 4096 x 4096 Float32 cells (64 MB
// each, 67 MB with the heap's size classes): two operands, a result kept and a new one.
constexpr size_t kGridPoolMinBytes = 256 * 1024;
constexpr size_t kGridPoolMaxBytes = size_t(320) << 20;
// A 16-aligned block of uBytes, not cleared; null when the pool does not serve the request
// (too small, another allocator, the limit reached): the caller then uses MemAlloc.
void* GridPoolAlloc(size_t uBytes);
// Returns a pool block and true; false, doing nothing, for any other pointer (null included).
bool GridPoolFree(void* p);
// The pool's regions and the bytes of the blocks handed out from them.
struct GridPoolState {
    size_t m_uRegionBytes;
    size_t m_uUsedBytes;
    int m_nRegions;
};
GridPoolState GetGridPoolState();

// A pool of the kind above: one TLSF heap over regions of 32 MB, or of one block's size when a
// block needs more, taken from the current allocator and pre-touched. A region that would pass
// the limit first makes the pool give back regions none of whose blocks are in use. The grids share one
// instance that is never destroyed; another instance returns its regions when destroyed, when
// none of its blocks may be in use any more. Thread-safe (one lock).
class GridBlockPool {
public:
    explicit GridBlockPool(size_t uMaxBytes = kGridPoolMaxBytes) : m_uMaxBytes(uMaxBytes) {}
    ~GridBlockPool();
    GridBlockPool(const GridBlockPool&) = delete;
    GridBlockPool& operator=(const GridBlockPool&) = delete;

    // As GridPoolAlloc and GridPoolFree, over this pool's regions.
    void* Alloc(size_t uBytes);
    bool Free(void* p);
    GridPoolState State();

private:
    struct Region {
        uint8_t* m_pStart;
        size_t m_uSize;
    };
    bool Owns(const void* p) const;
    bool MakeRoom(size_t uWant);
    bool Grow(size_t uBytes);

    std::mutex m_Lock;
    TAV::tlsf_t m_hHeap = nullptr;
    Region m_aRegions[64] = {};
    int m_nRegions = 0;
    size_t m_uTotal = 0;
    size_t m_uUsed = 0;
    size_t m_uMaxBytes;
};

// Scratch cells for a kernel: from the grid pool, else the current allocator; not cleared.
// Throws std::bad_alloc when memory runs out, as the standard containers it replaces did.
template <class T>
class GridScratch {
public:
    explicit GridScratch(size_t uCount)
    {
        const size_t uBytes = uCount * sizeof(T);
        m_p = static_cast<T*>(GridPoolAlloc(uBytes));
        if (!m_p && uBytes)
            m_p = static_cast<T*>(TAV::MemAlloc(uBytes));
        if (!m_p && uBytes)
            throw std::bad_alloc();
    }
    ~GridScratch()
    {
        if (!GridPoolFree(m_p))
            TAV::MemFree(m_p);
    }
    GridScratch(const GridScratch&) = delete;
    GridScratch& operator=(const GridScratch&) = delete;
    T* Data() const { return m_p; }

private:
    T* m_p = nullptr;
};

// Where new buffers come from: false (the current allocator) until GridUseDtmMemory changes it.
extern bool g_bGridUseDtmMemory;

// The texture manager's lent heap: region start, region size and heap, all non-zero when it
// lends one, and the lock that serialises the heap's users (null: the heap has one user).
struct GridLentHeap {
    uint8_t* m_pStart = nullptr;
    size_t m_uSize = 0;
    TAV::tlsf_t m_hHeap = nullptr;
    std::recursive_mutex* m_pLock = nullptr;
};
// The texture table's lent heap (ScriptServices' texture table); false without one.
bool GetGridLentHeap(GridLentHeap& heap);

}  // namespace ORB
