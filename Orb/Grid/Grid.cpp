// Grid objects: buffer sizes and sources, the per-packing cell operations, cloning, comparison, sampling, persistence and the class registrations.
#include "Orb/Grid/Grid.h"

#include <cstring>
#include <mutex>
#include <new>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

#include "Orb/Grid/GridDispatch_Local.h"
#include "Orb/Grid/GridKernels.h"
#include "Orb/Script/ScriptServices.h"
#include "Tav/Core/crError.h"

namespace ORB {

bool g_bGridUseDtmMemory = false;

bool GetGridLentHeap(GridLentHeap& heap)
{
    heap = {};
    return GetScriptServices().TextureTable().GetLentHeap(heap) && heap.m_pStart && heap.m_uSize && heap.m_hHeap;
}

namespace {

size_t RoundUp(size_t v, size_t uTo) { return (v + uTo - 1) / uTo * uTo; }

// Payload and block sizes of a side, in size_t so no product wraps.
void BufferSizes(TAV::EPacking packing, uint32_t uSide, size_t& uPayload, size_t& uBlock)
{
    size_t uCells = size_t(uSide) * uSide;
    switch (packing) {
    case TAV::UInt1:
        uPayload = (uCells + 7) / 8;
        uBlock = uPayload + 4;  // Pack16/Unpack16 of the last block reach two bytes past the payload
        break;
    case TAV::Int8:
        uPayload = uCells;
        uBlock = RoundUp(uCells, 16);
        break;
    case TAV::Int16:
        uPayload = 2 * uCells;
        uBlock = RoundUp(2 * uCells, 32);
        break;
    case TAV::Float32:
        uPayload = 4 * uCells;
        uBlock = RoundUp(4 * uCells, 64) + 16;  // whole blocks plus the alignment of m_pData
        break;
    }
}

}  // namespace

namespace {

// Under the address sanitizer every pool block gets a poisoned zone before and after it, so a
// kernel running past its buffer is caught as it would be on the sanitizer's own heap.
#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_GRID_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_GRID_POOL_ASAN 1
#endif
#endif
#ifdef ENGINE_GRID_POOL_ASAN
constexpr size_t kPoolRedZone = 64;
#define POOL_POISON(p, n) __asan_poison_memory_region((p), (n))
#define POOL_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
constexpr size_t kPoolRedZone = 0;
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

GridBlockPool& GetGridPool()
{
    static GridBlockPool* s_pPool = new GridBlockPool;  // never destroyed: grids may die after static destruction
    return *s_pPool;
}

bool IsStandardAllocator()
{
    TAV::GetAllocator();
    return dynamic_cast<TAV::CStdAllocator*>(TAV::g_pAllocator) != nullptr;
}

}  // namespace

GridBlockPool::~GridBlockPool()
{
    for (int i = 0; i < m_nRegions; ++i)
        TAV::MemFree(m_aRegions[i].m_pStart);
    TAV::MemFree(m_hHeap);
}

bool GridBlockPool::Owns(const void* p) const
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (int i = 0; i < m_nRegions; ++i)
        if (b >= m_aRegions[i].m_pStart && b < m_aRegions[i].m_pStart + m_aRegions[i].m_uSize)
            return true;
    return false;
}

// A new region whose one free block a request of uBytes (a list's lower bound, see Alloc) finds:
// 32 MB unless the request needs more.
bool GridBlockPool::Grow(size_t uBytes)
{
    constexpr size_t kRegion = size_t(32) << 20, kStep = size_t(1) << 20;
    const size_t uNeed = TAV::TlsfSearchFloor(uBytes) + TAV::tlsf_pool_overhead();
    const size_t uWant = uNeed > kRegion ? (uNeed + kStep - 1) / kStep * kStep : kRegion;
    if (!MakeRoom(uWant))
        return false;
    if (!m_hHeap) {
        void* pControl = TAV::MemAlloc(TAV::tlsf_size());
        m_hHeap = pControl ? TAV::tlsf_create(pControl) : nullptr;
        if (!m_hHeap) {
            TAV::MemFree(pControl);
            return false;
        }
    }
    void* pRegion = TAV::MemAlloc(uWant);
    if (!pRegion)
        return false;
    // Every page is touched now, once: the blocks handed out later never fault.
    for (size_t i = 0; i < uWant; i += 4096)
        static_cast<volatile uint8_t*>(pRegion)[i] = 0;
    if (!TAV::tlsf_add_pool(m_hHeap, pRegion, uWant)) {
        TAV::MemFree(pRegion);
        return false;
    }
    m_aRegions[m_nRegions++] = {static_cast<uint8_t*>(pRegion), uWant};
    m_uTotal += uWant;
    return true;
}

// Room under the limit (and in the region table) for a region of uWant bytes, giving back to the
// allocator regions none of whose blocks are in use when the limit would be passed: a pool that
// served blocks of one size and now serves larger ones is not left holding the old regions.
bool GridBlockPool::MakeRoom(size_t uWant)
{
    for (int i = m_nRegions - 1; i >= 0; --i) {
        if (m_nRegions < int(std::size(m_aRegions)) && m_uTotal + uWant <= m_uMaxBytes)
            return true;
        if (!TAV::tlsf_remove_pool(m_hHeap, m_aRegions[i].m_pStart))
            continue;
        TAV::MemFree(m_aRegions[i].m_pStart);
        m_uTotal -= m_aRegions[i].m_uSize;
        m_aRegions[i] = m_aRegions[--m_nRegions];
    }
    return m_nRegions < int(std::size(m_aRegions)) && m_uTotal + uWant <= m_uMaxBytes;
}

// The heap searches from the list above a request's own unless the request is a list's lower
// bound, so a block of any other size, once freed, would never be found by the same request
// again and each such request would grow a new region. Every block is therefore asked for at
// its list's lower bound, with room to align the caller's block to 16 bytes; the word before
// that block holds its distance from the heap's block.
void* GridBlockPool::Alloc(size_t uBytes)
{
    if (uBytes < kGridPoolMinBytes || uBytes > m_uMaxBytes / 2 || !IsStandardAllocator())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_Lock);
    const size_t uBlock = TAV::TlsfSearchFloor(uBytes + 2 * kPoolRedZone + 16);
    void* p = m_hHeap ? TAV::tlsf_malloc(m_hHeap, uBlock) : nullptr;
    if (!p && Grow(uBlock))
        p = TAV::tlsf_malloc(m_hHeap, uBlock);
    if (!p)
        return nullptr;
    m_uUsed += TAV::tlsf_block_size(p);
    uint8_t* pStart = static_cast<uint8_t*>(p);
    uint8_t* pAligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pStart) + 8 + 15) & ~uintptr_t(15));
    const uint64_t uOffset = uint64_t(pAligned - pStart);
    std::memcpy(pAligned - 8, &uOffset, sizeof(uOffset));
    uint8_t* pUser = pAligned + kPoolRedZone;
    POOL_POISON(pAligned, kPoolRedZone);
    POOL_POISON(pUser + uBytes, kPoolRedZone);
    return pUser;
}

bool GridBlockPool::Free(void* p)
{
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!Owns(p))
        return false;
    uint8_t* pAligned = static_cast<uint8_t*>(p) - kPoolRedZone;
    uint64_t uOffset = 0;
    std::memcpy(&uOffset, pAligned - 8, sizeof(uOffset));
    uint8_t* pStart = pAligned - uOffset;
    POOL_UNPOISON(pStart, TAV::tlsf_block_size(pStart));
    m_uUsed -= TAV::tlsf_block_size(pStart);
    TAV::tlsf_free(m_hHeap, pStart);
    return true;
}

GridPoolState GridBlockPool::State()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return {m_uTotal, m_uUsed, m_nRegions};
}

void* GridPoolAlloc(size_t uBytes) { return GetGridPool().Alloc(uBytes); }

bool GridPoolFree(void* p) { return GetGridPool().Free(p); }

GridPoolState GetGridPoolState() { return GetGridPool().State(); }

bool BaseGrid::AllocBuffer(bool bZero)
{
    size_t uPayload = 0, uBlock = 0;
    BufferSizes(m_packing, m_uSize, uPayload, uBlock);
    m_pAlloc = m_pData = nullptr;
    m_uBufferSize = 0;
    m_bDtmMemory = false;
    if (uBlock > UINT32_MAX)
        return false;
    void* pBlock = nullptr;
    GridLentHeap heap;
    if (g_bGridUseDtmMemory && GetGridLentHeap(heap)) {
        // A full lent heap is no error: the grid then lives in ordinary memory.
        std::unique_lock<std::recursive_mutex> lock;
        if (heap.m_pLock)
            lock = std::unique_lock<std::recursive_mutex>(*heap.m_pLock);
        pBlock = TAV::tlsf_memalign(heap.m_hHeap, 16, uBlock);
        m_bDtmMemory = pBlock != nullptr;
    }
    if (!pBlock && uBlock)
        pBlock = GridPoolAlloc(uBlock);
    if (!pBlock && uBlock) {
        pBlock = TAV::MemAlloc(uBlock);
        if (!pBlock)
            return false;
    }
    m_pAlloc = pBlock;
    m_pData = pBlock;
    if (m_packing == TAV::Float32 && pBlock)
        m_pData = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(pBlock) + 15) & ~uintptr_t(15));
    if (pBlock && bZero) {
        std::memset(pBlock, 0, uBlock);
    } else if (pBlock) {
        // The bytes no cell store reaches: the alignment gap, the padding, and the last payload
        // bytes, which hold the bits past the last cell of a bit grid.
        uint8_t* pStart = static_cast<uint8_t*>(pBlock);
        uint8_t* pTail = static_cast<uint8_t*>(m_pData) + (uPayload > 8 ? uPayload - 8 : 0);
        std::memset(pStart, 0, size_t(static_cast<uint8_t*>(m_pData) - pStart));
        std::memset(pTail, 0, size_t(pStart + uBlock - pTail));
    }
    m_uBufferSize = uint32_t(uPayload);
    return true;
}

void BaseGrid::FreeBuffer()
{
    if (!m_pAlloc)
        return;
    if (m_bDtmMemory) {
        GridLentHeap heap;
        uint8_t* p = static_cast<uint8_t*>(m_pAlloc);
        if (GetGridLentHeap(heap) && p >= heap.m_pStart && p < heap.m_pStart + heap.m_uSize) {
            std::unique_lock<std::recursive_mutex> lock;
            if (heap.m_pLock)
                lock = std::unique_lock<std::recursive_mutex>(*heap.m_pLock);
            TAV::tlsf_free(heap.m_hHeap, m_pAlloc);
        }
    } else if (!GridPoolFree(m_pAlloc)) {
        TAV::MemFree(m_pAlloc);
    }
    m_pAlloc = m_pData = nullptr;
    m_uBufferSize = 0;
}

BaseGrid::~BaseGrid() { FreeBuffer(); }

const char* BaseGrid::Persist(TAV::IPersistStream* pStream)
{
    bool bWriting = pStream->IsWriting() != 0;
    uint32_t uSide = m_uSize;
    if (const char* szErr = pStream->Persist(uSide))
        return szErr;
    if (pStream->m_uVersion == 0) {
        uint32_t uLegacy = 0;
        if (const char* szErr = pStream->Persist(uLegacy))
            return szErr;
        if (!bWriting) {
            uint16_t uLegacyShort = 0;
            if (const char* szErr = pStream->Persist(uLegacyShort))
                return szErr;
        }
    }
    uint32_t uNameLength = 0;
    if (const char* szErr = pStream->Persist(uNameLength))
        return szErr;
    if (bWriting)
        return pStream->PersistRaw(m_pData, m_uBufferSize);
    // Lengths come from untrusted data: each is held against the bytes left before it is used,
    // so a damaged record allocates nothing and a cut one fails instead of loading zeros.
    if (uNameLength > pStream->GetBytesLeft())
        return TAV::FormatError(TAV::g_szErrPersist, "grid name of %u bytes past the end of the data", uNameLength);
    for (uint8_t aSkip[256]; uNameLength;) {
        uint32_t uChunk = uNameLength < sizeof(aSkip) ? uNameLength : uint32_t(sizeof(aSkip));
        if (const char* szErr = pStream->PersistRaw(aSkip, uChunk))
            return szErr;
        uNameLength -= uChunk;
    }
    if (uSide > uint32_t(kGridMaxSide))
        return TAV::FormatError(TAV::g_szErrPersist, "grid side %u above %d", uSide, kGridMaxSide);
    if (GridPayloadSize(m_packing, uSide) > pStream->GetBytesLeft())
        return TAV::FormatError(TAV::g_szErrPersist, "grid cells of side %u past the end of the data", uSide);
    m_nLuaRefs = 0;
    FreeBuffer();
    m_uSize = uSide;
    if (!AllocBuffer())
        return TAV::FormatError(TAV::g_szErrAllocation, "grid of side %u", uSide);
    return pStream->PersistRaw(m_pData, m_uBufferSize);
}

const char* PersistGridRef(TAV::IPersistStream* pStream, BaseGrid*& pGrid)
{
    if (pStream->IsWriting()) {
        TAV::IPersistent* pObject = pGrid;
        return pStream->PersistObject(pObject);
    }
    TAV::IPersistent* pObject = nullptr;
    const char* szErr = pStream->PersistObject(pObject);
    pGrid = szErr ? nullptr : dynamic_cast<BaseGrid*>(pObject);
    // A failed read leaves a new object that nobody else holds. An object of another class is
    // left alone: it may be a back-reference to an object that its reader owns.
    if (szErr)
        delete pObject;
    return szErr;
}

uint64_t GridPayloadSize(TAV::EPacking packing, uint32_t uSide)
{
    size_t uPayload = 0, uBlock = 0;
    BufferSizes(packing, uSide, uPayload, uBlock);
    return uPayload;
}

bool BaseGrid::Equals(const BaseGrid* pOther) const
{
    return pOther && m_packing == pOther->m_packing && m_uBufferSize == pOther->m_uBufferSize &&
           (m_uBufferSize == 0 || std::memcmp(m_pData, pOther->m_pData, m_uBufferSize) == 0);
}

GridLanes BaseGrid::Unpack4(uint32_t i) const
{
    switch (m_packing) {
    case TAV::UInt1: return GridLoad4<TAV::UInt1>(m_pData, i);
    case TAV::Int8: return GridLoad4<TAV::Int8>(m_pData, i);
    case TAV::Int16: return GridLoad4<TAV::Int16>(m_pData, i);
    case TAV::Float32: return GridLoad4<TAV::Float32>(m_pData, i);
    }
    return GridLanes::Zero();
}

void BaseGrid::Pack4(uint32_t i, GridLanes lanes)
{
    switch (m_packing) {
    case TAV::UInt1: GridStore4<TAV::UInt1>(m_pData, i, lanes); break;
    case TAV::Int8: GridStore4<TAV::Int8>(m_pData, i, lanes); break;
    case TAV::Int16: GridStore4<TAV::Int16>(m_pData, i, lanes); break;
    case TAV::Float32: GridStore4<TAV::Float32>(m_pData, i, lanes); break;
    }
}

int32_t BaseGrid::SampleFixed(int32_t x, int32_t y, int32_t nDefault) const
{
    int32_t ix = x / 8192, iy = y / 8192;
    int32_t fx = x - 8192 * ix, fy = y - 8192 * iy;
    int32_t n = int32_t(m_uSize);
    if (ix < 0 || iy < 0 || ix >= n || iy >= n)
        return nDefault;
    auto cell = [&](int32_t cx, int32_t cy) { return GetInt(uint32_t(cx) + uint32_t(cy) * m_uSize); };
    int32_t v = cell(ix, iy);
    bool bRight = ix < n - 1, bDown = iy < n - 1;
    if (bRight && bDown) {
        int32_t vR = cell(ix + 1, iy), vD = cell(ix, iy + 1), vRD = cell(ix + 1, iy + 1);
        int64_t nCross = int64_t(v - vR - vD + vRD) * (int64_t(fx) * fy);
        return v + ((vD - v) * fy + (vR - v) * fx) / 8192 + int32_t(nCross / (int64_t(1) << 26));
    }
    if (bRight)
        return v + ((cell(ix + 1, iy) - v) * fx) / 8192;
    if (bDown)
        return v + ((cell(ix, iy + 1) - v) * fy) / 8192;
    return v;
}

float BaseGrid::Sample(float x, float y, float fDefault) const
{
    // A NaN position counts as negative.
    int32_t ix = x == x ? GridTruncate(x) : -1;
    int32_t iy = y == y ? GridTruncate(y) : -1;
    int32_t n = int32_t(m_uSize);
    if (ix < 0 || iy < 0 || ix >= n || iy >= n)
        return fDefault;
    const float* c = static_cast<const float*>(m_pData);
    auto cell = [&](int32_t cx, int32_t cy) { return c[size_t(cx) + size_t(cy) * m_uSize]; };
    float fx = x - float(ix), fy = y - float(iy);
    float v = cell(ix, iy);
    bool bRight = ix < n - 1, bDown = iy < n - 1;
    if (bRight && bDown) {
        float vR = cell(ix + 1, iy), vD = cell(ix, iy + 1), vRD = cell(ix + 1, iy + 1);
        return ((((vRD - vD) - vR) + v) * (fy * fx) + ((vD - v) * fy + (vR - v) * fx)) + v;
    }
    if (bRight)
        return (cell(ix + 1, iy) - v) * fx + v;
    if (bDown)
        return (cell(ix, iy + 1) - v) * fy + v;
    return v;
}

template <int N>
uint32_t CXMGrid<N>::GetClassTag() const
{
    static constexpr uint32_t aTags[4] = {0x786D3031, 0x786D3038, 0x786D3136, 0x786D3332};
    return aTags[N];
}

template <int N>
int32_t CXMGrid<N>::GetBitsPerCell() const
{
    static constexpr int32_t aBits[4] = {1, 8, 16, 32};
    return aBits[N];
}

template <int N>
void CXMGrid<N>::Unpack16(uint32_t i, float* pOut) const
{
    for (uint32_t k = 0; k < 16; k += 4)
        Unpack4(i + k).Store(pOut + k);
}

template <int N>
void CXMGrid<N>::Pack16(uint32_t i, const float* pIn)
{
    for (uint32_t k = 0; k < 16; k += 4)
        Pack4(i + k, GridLanes::Load(pIn + k));
}

template <int N>
float CXMGrid<N>::GetFloat(uint32_t i) const
{
    if constexpr (N == TAV::Float32)
        return static_cast<const float*>(m_pData)[i];
    else
        return float(GridCellGet(TAV::EPacking(N), m_pData, i));
}

template <int N>
int32_t CXMGrid<N>::GetInt(uint32_t i) const
{
    return GridCellGet(TAV::EPacking(N), m_pData, i);
}

namespace {
// Neither +0.0 nor −0.0 (NaN counts as set).
bool IsNonZero(float v) { return !(v == 0.0f); }

// The integer a float stands for in a cell of packing N (not Float32): set or not for a bit,
// else the grid library's truncation.
template <int N>
int32_t IntCellOf(float v)
{
    if constexpr (N == TAV::UInt1)
        return IsNonZero(v);
    else
        return GridTruncate(v);
}
}  // namespace

template <int N>
void CXMGrid<N>::SetFloat(uint32_t i, float v)
{
    if constexpr (N == TAV::Float32)
        static_cast<float*>(m_pData)[i] = v;
    else
        GridCellSet(TAV::EPacking(N), m_pData, i, IntCellOf<N>(v));
}

template <int N>
void CXMGrid<N>::SetInt(uint32_t i, int32_t v)
{
    GridCellSet(TAV::EPacking(N), m_pData, i, v);
}

template <int N>
void CXMGrid<N>::AddFloat(uint32_t i, float v)
{
    if constexpr (N == TAV::Float32)
        static_cast<float*>(m_pData)[i] += v;
    else
        GridCellAdd(TAV::EPacking(N), m_pData, i, IntCellOf<N>(v));
}

template <int N>
void CXMGrid<N>::AddInt(uint32_t i, int32_t v)
{
    GridCellAdd(TAV::EPacking(N), m_pData, i, v);
}

template <int N>
BaseGrid* CXMGrid<N>::Clone() const
{
    BaseGrid* pClone = CreateGridForOverwrite(N, int32_t(m_uSize));
    if (pClone && pClone->m_uBufferSize == m_uBufferSize && m_uBufferSize)
        std::memcpy(pClone->m_pData, m_pData, m_uBufferSize);
    return pClone;
}

template <int N>
bool CXMGrid<N>::AllEqual(int32_t nNum, int32_t nDen) const
{
    uint32_t uCells = m_uSize * m_uSize;
    if constexpr (N == TAV::UInt1) {
        if (uint32_t(nNum) > 1)
            return false;
        for (uint32_t i = 0; i < uCells; ++i)
            if (GetBitCell(i, m_pData) != nNum)
                return false;
    } else if constexpr (N == TAV::Float32) {
        float f = float(nNum) / float(nDen);
        const float* c = static_cast<const float*>(m_pData);
        for (uint32_t i = 0; i < uCells; ++i)
            if (!(c[i] == f))
                return false;
    } else {
        // The value truncated to the cell's width, compared with the sign-extended cell.
        int32_t nValue = N == TAV::Int8 ? int32_t(int8_t(nNum)) : int32_t(int16_t(nNum));
        for (uint32_t i = 0; i < uCells; ++i)
            if (GridCellGet(TAV::EPacking(N), m_pData, i) != nValue)
                return false;
    }
    return true;
}

template class CXMGrid<0>;
template class CXMGrid<1>;
template class CXMGrid<2>;
template class CXMGrid<3>;

namespace {

template <int N>
BaseGrid* NewGrid(uint32_t uSide, bool bZero)
{
    try {
        BaseGrid* pGrid = new CXMGrid<N>(uSide, bZero);
        if (!pGrid->m_pAlloc && pGrid->m_uBufferSize == 0 && uSide != 0) {
            delete pGrid;  // the buffer could not be obtained
            return nullptr;
        }
        return pGrid;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BaseGrid* NewGridOfPacking(int32_t nPacking, int32_t nSide, bool bZero)
{
    // A side beyond the limit would overflow the 32-bit sizes and yield a short buffer.
    if (nSide < 0 || nSide > kGridMaxSide)
        return nullptr;
    switch (nPacking) {
    case TAV::UInt1: return NewGrid<0>(uint32_t(nSide), bZero);
    case TAV::Int8: return NewGrid<1>(uint32_t(nSide), bZero);
    case TAV::Int16: return NewGrid<2>(uint32_t(nSide), bZero);
    case TAV::Float32: return NewGrid<3>(uint32_t(nSide), bZero);
    default: return nullptr;
    }
}

}  // namespace

BaseGrid* CreateGrid(int32_t nPacking, int32_t nSide) { return NewGridOfPacking(nPacking, nSide, true); }

BaseGrid* CreateGridForOverwrite(int32_t nPacking, int32_t nSide) { return NewGridOfPacking(nPacking, nSide, false); }

BaseGrid* CreateGridByBits(int32_t nBits, int32_t nSide)
{
    switch (nBits) {
    case 32: return CreateGrid(TAV::Float32, nSide);
    case 16: return CreateGrid(TAV::Int16, nSide);
    case 8: return CreateGrid(TAV::Int8, nSide);
    default: return CreateGrid(TAV::UInt1, nSide);
    }
}

uint32_t GridTagForBits(int32_t nBits)
{
    switch (nBits) {
    case 1: return 0x786D3031;
    case 8: return 0x786D3038;
    case 16: return 0x786D3136;
    case 32: return 0x786D3332;
    default: return 0x786D3F3F;
    }
}

template <int N>
TAV::IPersistent* CreateEmptyGrid()
{
    return new CXMGrid<N>(typename CXMGrid<N>::Empty{});
}
template TAV::IPersistent* CreateEmptyGrid<0>();
template TAV::IPersistent* CreateEmptyGrid<1>();
template TAV::IPersistent* CreateEmptyGrid<2>();
template TAV::IPersistent* CreateEmptyGrid<3>();

namespace {

// The factory learns each class's tag from a bufferless temporary.
template <int N>
struct GridClassRegistrar {
    GridClassRegistrar()
    {
        CXMGrid<N> temporary{typename CXMGrid<N>::Empty{}};
        TAV::GetPersistFactory()->Register(temporary.GetClassTag(), &CreateEmptyGrid<N>);
    }
};
GridClassRegistrar<0> s_RegisterXm01;
GridClassRegistrar<1> s_RegisterXm08;
GridClassRegistrar<2> s_RegisterXm16;
GridClassRegistrar<3> s_RegisterXm32;

}  // namespace

}  // namespace ORB
