// Tests of grid objects: buffer sizes, alignment and zero fill, creation limits and failures, cell conversions, comparison, cloning, sampling, persistence and the lent heap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Orb/Script/ScriptServices.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "support/FloatBits.h"

using ORB::BaseGrid;

namespace {

using TEST::kNaN;

// The current allocator for one test: hands out blocks 8 bytes past a 16-byte boundary, filled
// with 0xCD, records the sizes asked for and can be told to fail.
class FakeAllocator : public TAV::IAllocator {
public:
    std::vector<uint32_t> m_sizes;
    int m_nFailAfter = -1;  // allocations left before every further one fails; −1 never
    std::map<void*, std::pair<void*, uint32_t>> m_blocks;  // block → raw allocation, size

    void* Alloc(uint32_t uSize) override
    {
        m_sizes.push_back(uSize);
        if (m_nFailAfter == 0)
            return nullptr;
        if (m_nFailAfter > 0)
            --m_nFailAfter;
        void* pRaw = std::aligned_alloc(16, (size_t(uSize) + 8 + 15) / 16 * 16 + 16);
        uint8_t* p = static_cast<uint8_t*>(pRaw) + 8;
        std::memset(p, 0xCD, uSize);
        m_blocks[p] = {pRaw, uSize};
        return p;
    }
    void Free(void* p) override
    {
        if (!p)
            return;
        auto it = m_blocks.find(p);
        ASSERT_NE(it, m_blocks.end());
        std::free(it->second.first);
        m_blocks.erase(it);
    }
    uint32_t GetSize(void* p) override { return p ? m_blocks.at(p).second : 0; }
    void* Realloc(void* p, uint32_t uSize) override
    {
        void* pNew = Alloc(uSize);
        if (pNew && p) {
            std::memcpy(pNew, p, std::min(uSize, GetSize(p)));
            Free(p);
        }
        return pNew;
    }
};

class Grid : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAV::MemFree(TAV::MemAlloc(1));  // installs the standard allocator when none is current
        m_pSaved = TAV::g_pAllocator;
        TAV::g_pAllocator = &m_alloc;
    }
    void TearDown() override
    {
        TAV::g_pAllocator = m_pSaved;
        EXPECT_TRUE(m_alloc.m_blocks.empty()) << "leaked grid memory";
    }
    FakeAllocator m_alloc;
    TAV::IAllocator* m_pSaved = nullptr;
};

using GridPtr = std::unique_ptr<BaseGrid>;

}  // namespace

TEST_F(Grid, BufferSizesAlignmentAndZeroFill)
{
    const struct { int32_t nPacking, nSide; uint32_t uPayload, uBlock; } cases[] = {
        {0, 1, 1, 5}, {1, 1, 1, 16}, {2, 1, 2, 32}, {3, 1, 4, 80},
        {0, 0, 0, 4}, {3, 0, 0, 16}, {0, 3, 2, 6}, {1, 5, 25, 32}, {2, 5, 50, 64}, {3, 5, 100, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "packing " << c.nPacking << " side " << c.nSide);
        m_alloc.m_sizes.clear();
        GridPtr pGrid(ORB::CreateGrid(c.nPacking, c.nSide));
        ASSERT_TRUE(pGrid);
        EXPECT_EQ(pGrid->m_uBufferSize, c.uPayload);
        ASSERT_EQ(m_alloc.m_sizes.size(), 2u);  // the object, then the block
        EXPECT_EQ(m_alloc.m_sizes[1], c.uBlock);
        const uint8_t* pBlock = static_cast<const uint8_t*>(pGrid->m_pAlloc);
        EXPECT_EQ(std::count(pBlock, pBlock + c.uBlock, 0), int(c.uBlock));
        if (c.nPacking == 3) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pGrid->m_pData) % 16, 0u);
            EXPECT_EQ(static_cast<uint8_t*>(pGrid->m_pData), static_cast<uint8_t*>(pGrid->m_pAlloc) + 8);
        } else {
            EXPECT_EQ(pGrid->m_pData, pGrid->m_pAlloc);
        }
        EXPECT_EQ(pGrid->GetPacking(), c.nPacking);
        EXPECT_EQ(pGrid->GetSize(), uint32_t(c.nSide));
    }
    // Side 0 of the byte packings asks for no block at all.
    m_alloc.m_sizes.clear();
    GridPtr pEmpty(ORB::CreateGrid(1, 0));
    ASSERT_TRUE(pEmpty);
    EXPECT_EQ(m_alloc.m_sizes.size(), 1u);
}

TEST_F(Grid, CreationLimitsAndFailures)
{
    // Sides outside 0..32767 are refused before anything is allocated.
    for (int32_t nSide : {-1, 32768, 65536, INT32_MAX, INT32_MIN}) {
        m_alloc.m_sizes.clear();
        EXPECT_EQ(ORB::CreateGrid(0, nSide), nullptr) << nSide;
        EXPECT_EQ(ORB::CreateGridByBits(32, nSide), nullptr) << nSide;
        EXPECT_TRUE(m_alloc.m_sizes.empty());
    }
    EXPECT_EQ(ORB::CreateGrid(4, 3), nullptr);
    EXPECT_EQ(ORB::CreateGrid(-1, 3), nullptr);
    for (int32_t nBits : {0, 1, 2, 4, 64}) {
        GridPtr pGrid(ORB::CreateGridByBits(nBits, 2));
        EXPECT_EQ(pGrid->m_packing, TAV::UInt1) << nBits;
    }
    const struct { int32_t nBits; int32_t nPacking; uint32_t uTag; } bits[] = {
        {8, 1, 0x786D3038}, {16, 2, 0x786D3136}, {32, 3, 0x786D3332}, {1, 0, 0x786D3031}};
    for (const auto& b : bits) {
        GridPtr pGrid(ORB::CreateGridByBits(b.nBits, 2));
        EXPECT_EQ(pGrid->m_packing, b.nPacking);
        EXPECT_EQ(pGrid->GetClassTag(), b.uTag);
        EXPECT_EQ(pGrid->GetBitsPerCell(), b.nBits);
        EXPECT_EQ(ORB::GridTagForBits(b.nBits), b.uTag);
    }
    EXPECT_EQ(ORB::GridTagForBits(4), 0x786D3F3Fu);
    // Out of memory for the object, then for the buffer: null, nothing leaked.
    m_alloc.m_nFailAfter = 0;
    EXPECT_EQ(ORB::CreateGrid(2, 4), nullptr);
    m_alloc.m_nFailAfter = 1;
    EXPECT_EQ(ORB::CreateGrid(2, 4), nullptr);
    m_alloc.m_nFailAfter = -1;
    GridPtr pGrid(ORB::CreateGrid(2, 4));
    m_alloc.m_nFailAfter = 1;
    EXPECT_EQ(pGrid->Clone(), nullptr);
    m_alloc.m_nFailAfter = -1;
}

TEST_F(Grid, CellConversions)
{
    GridPtr pBits(ORB::CreateGrid(0, 3)), pInt8(ORB::CreateGrid(1, 2)), pInt16(ORB::CreateGrid(2, 2)),
        pFloat(ORB::CreateGrid(3, 2));
    const struct {
        BaseGrid* pGrid;
        int nOp;  // 0 SetInt, 1 SetFloat, 2 AddInt, 3 AddFloat
        float fValue;
        int32_t nInt;
        float fFloat;
    } cases[] = {
        {pInt8.get(), 0, 200, -56, -56.0f},
        {pInt8.get(), 1, 300.7f, 44, 44.0f},
        {pInt8.get(), 2, 100, -112, -112.0f},
        {pInt16.get(), 0, 40000, -25536, -25536.0f},
        {pInt16.get(), 0, 32767, 32767, 32767.0f},
        {pInt16.get(), 2, 1, -32768, -32768.0f},
        {pBits.get(), 0, 256, 1, 1.0f},
        {pBits.get(), 0, 0, 0, 0.0f},
        {pBits.get(), 1, -0.5f, 1, 1.0f},
        {pBits.get(), 1, -0.0f, 0, 0.0f},
        {pBits.get(), 3, kNaN, 1, 1.0f},
        {pBits.get(), 2, 0, 1, 1.0f},
        {pFloat.get(), 0, 7, 7, 7.0f},
        {pFloat.get(), 3, -9.75f, -2, -2.75f},
        {pFloat.get(), 1, kNaN, INT32_MIN, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "packing " << c.pGrid->m_packing << " op " << c.nOp << " " << c.fValue);
        switch (c.nOp) {
        case 0: c.pGrid->SetInt(0, int32_t(c.fValue)); break;
        case 1: c.pGrid->SetFloat(0, c.fValue); break;
        case 2: c.pGrid->AddInt(0, int32_t(c.fValue)); break;
        case 3: c.pGrid->AddFloat(0, c.fValue); break;
        }
        EXPECT_EQ(c.pGrid->GetInt(0), c.nInt);
        if (std::isnan(c.fFloat))
            EXPECT_TRUE(std::isnan(c.pGrid->GetFloat(0)));
        else
            EXPECT_EQ(c.pGrid->GetFloat(0), c.fFloat);
    }
    // Side 3: cell 8 is bit 0 of byte 1.
    pBits->SetInt(8, 1);
    EXPECT_EQ(static_cast<uint8_t*>(pBits->m_pData)[1], 0x01);
}

TEST_F(Grid, SixteenCellBlocks)
{
    alignas(16) float aIn[16] = {-1.5f, -1.5f, 300.0f, kNaN, 2.5f, 3.5f, -40000.0f, 0.5f,
                                 1.0f, -0.0f, 0.25f, -3.0f, 0.0f, 0.0f, 0.0f, 7.0f};
    alignas(16) float aOut[16];
    GridPtr pInt8(ORB::CreateGrid(1, 4)), pInt16(ORB::CreateGrid(2, 4)), pBits(ORB::CreateGrid(0, 4));
    pInt8->Pack16(0, aIn);
    EXPECT_EQ(std::vector<int8_t>(static_cast<int8_t*>(pInt8->m_pData), static_cast<int8_t*>(pInt8->m_pData) + 8),
              (std::vector<int8_t>{-1, -1, 127, -127, 2, 3, -127, 0}));
    pInt16->Pack16(0, aIn);
    pInt16->Unpack16(0, aOut);
    EXPECT_EQ(std::vector<float>(aOut + 4, aOut + 8), (std::vector<float>{2, 4, -32767, 0}));
    pBits->Pack16(0, aIn);
    EXPECT_EQ(static_cast<uint8_t*>(pBits->m_pData)[0], 0b10110100);
    EXPECT_EQ(static_cast<uint8_t*>(pBits->m_pData)[1], 0b10000101);
    pBits->Unpack16(0, aOut);
    EXPECT_EQ(aOut[2], 1.0f);
    EXPECT_EQ(aOut[3], 0.0f);
    // Four cells of a bit grid change only their own nibble.
    pBits->Pack4(4, ORB::GridLanes::Splat(0.0f));
    EXPECT_EQ(static_cast<uint8_t*>(pBits->m_pData)[0], 0b00000100);
}

TEST_F(Grid, AllEqualAndEquals)
{
    GridPtr pBits(ORB::CreateGrid(0, 3)), pInt8(ORB::CreateGrid(1, 3)), pFloat(ORB::CreateGrid(3, 3));
    for (uint32_t i = 0; i < 9; ++i) {
        pBits->SetInt(i, 1);
        pInt8->SetInt(i, -1);
        pFloat->SetFloat(i, 1.0f / 3.0f);
    }
    EXPECT_FALSE(pBits->AllEqual(2, 1));
    EXPECT_FALSE(pBits->AllEqual(-1, 1));
    EXPECT_TRUE(pBits->AllEqual(1, 7));
    EXPECT_TRUE(pInt8->AllEqual(-1, 1));
    EXPECT_TRUE(pInt8->AllEqual(255, 1));  // the low byte
    EXPECT_TRUE(pFloat->AllEqual(1, 3));
    GridPtr pEmpty(ORB::CreateGrid(2, 0)), pEmpty2(ORB::CreateGrid(2, 0));
    EXPECT_TRUE(pEmpty->AllEqual(0, 1));
    EXPECT_TRUE(pEmpty->Equals(pEmpty2.get()));

    GridPtr pClone(pFloat->Clone());
    EXPECT_EQ(pClone->m_nLuaRefs, 0);
    EXPECT_TRUE(pClone->Equals(pFloat.get()));
    pClone->SetFloat(4, -0.0f);
    pFloat->SetFloat(4, 0.0f);
    EXPECT_FALSE(pClone->Equals(pFloat.get()));
    GridPtr pBits2(ORB::CreateGrid(0, 3)), pInt8b(ORB::CreateGrid(1, 3));
    EXPECT_FALSE(pBits2->Equals(pInt8b.get()));
}

TEST_F(Grid, Sampling)
{
    GridPtr pInt(ORB::CreateGrid(2, 2)), pFloat(ORB::CreateGrid(3, 2));
    const int32_t aCells[4] = {0, 100, 200, 400};
    for (uint32_t i = 0; i < 4; ++i) {
        pInt->SetInt(i, aCells[i]);
        pFloat->SetFloat(i, float(aCells[i]));
    }
    EXPECT_EQ(pInt->SampleFixed(8192, 8192, -5), 400);
    EXPECT_EQ(pInt->SampleFixed(-8192, 0, -5), -5);
    EXPECT_EQ(pInt->SampleFixed(-1, 0, -5), 0);  // fx = −1: (100 × −1) / 8192 truncates to 0
    EXPECT_EQ(pInt->SampleFixed(4096, 4096, -5), 175);
    EXPECT_EQ(pInt->SampleFixed(4096, 8192, -5), 300);
    EXPECT_EQ(pFloat->Sample(0.5f, 0.5f, -5.0f), 175.0f);
    EXPECT_EQ(pFloat->Sample(1.0f, 0.5f, -5.0f), 250.0f);
    EXPECT_EQ(pFloat->Sample(kNaN, 0.0f, -5.0f), -5.0f);
    EXPECT_EQ(pFloat->Sample(2.0f, 0.0f, -5.0f), -5.0f);
}

TEST_F(Grid, PersistRoundTripAndBadSide)
{
    GridPtr pGrid(ORB::CreateGrid(2, 3));
    for (uint32_t i = 0; i < 9; ++i)
        pGrid->SetInt(i, int32_t(i * 1000) - 4000);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 64);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, 0x786D3136, 1), nullptr);
        TAV::IPersistent* pObject = pGrid.get();
        ASSERT_EQ(pStream->PersistObject(pObject), nullptr);
    }
    const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
    ASSERT_EQ(pBlock->GetSize(), 12u + 4 + 4 + 4 + 18);
    EXPECT_EQ(std::memcmp(p + 12, "61mx", 4), 0);
    EXPECT_EQ(p[16], 3);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, 0x786D3136), nullptr);
        TAV::IPersistent* pObject = nullptr;
        ASSERT_EQ(pStream->PersistObject(pObject), nullptr);
        GridPtr pRead(dynamic_cast<BaseGrid*>(pObject));
        ASSERT_TRUE(pRead);
        EXPECT_TRUE(pRead->Equals(pGrid.get()));
    }
    // A side beyond the limit is refused, not allocated short.
    std::vector<uint8_t> bytes(p, p + pBlock->GetSize());
    bytes[16] = 0x00;
    bytes[17] = 0x80;  // 32768
    TAV::RefPtr<TAV::IBlock> pBad;
    TAV::CreateMemBlock(pBad, 64);
    ASSERT_EQ(pBad->SetSize(uint32_t(bytes.size())), nullptr);
    std::memcpy(pBad->GetData(), bytes.data(), bytes.size());
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBad, 0x786D3136), nullptr);
    TAV::IPersistent* pObject = nullptr;
    EXPECT_NE(pStream->PersistObject(pObject), nullptr);
    delete pObject;
}

TEST_F(Grid, FactoryCreatesEmptyGrids)
{
    for (uint32_t uTag : {0x786D3031u, 0x786D3038u, 0x786D3136u, 0x786D3332u}) {
        GridPtr pGrid(dynamic_cast<BaseGrid*>(TAV::GetPersistFactory()->Create(uTag)));
        ASSERT_TRUE(pGrid);
        EXPECT_EQ(pGrid->GetClassTag(), uTag);
        EXPECT_EQ(pGrid->m_pAlloc, nullptr);
        EXPECT_EQ(pGrid->m_uSize, 0u);
    }
}

namespace {
alignas(16) uint8_t s_aLent[64 * 1024];
ORB::GridLentHeap s_lent;
bool s_bLending = false;
class LendingTextures final : public ORB::ITextureTable {
public:
    bool GetLentHeap(ORB::GridLentHeap& heap) override
    {
        if (s_bLending)
            heap = s_lent;
        return s_bLending;
    }
};
}  // namespace

TEST_F(Grid, LentHeap)
{
    s_lent.m_hHeap = TAV::tlsf_create_with_pool(s_aLent, sizeof(s_aLent));
    s_lent.m_pStart = s_aLent;
    s_lent.m_uSize = sizeof(s_aLent);
    LendingTextures textures;
    ORB::GetScriptServices().SetTextureTable(&textures);
    ORB::g_bGridUseDtmMemory = true;
    {
        GridPtr pOrdinary(ORB::CreateGrid(3, 4));  // no heap lent yet
        EXPECT_FALSE(pOrdinary->m_bDtmMemory);
        s_bLending = true;
        GridPtr pLent(ORB::CreateGrid(3, 4));
        EXPECT_TRUE(pLent->m_bDtmMemory);
        EXPECT_GE(static_cast<uint8_t*>(pLent->m_pAlloc), s_aLent);
        EXPECT_LT(static_cast<uint8_t*>(pLent->m_pAlloc), s_aLent + sizeof(s_aLent));
        EXPECT_EQ(pLent->GetFloat(15), 0.0f);
        // An exhausted lent heap falls back to ordinary memory.
        GridPtr pBig(ORB::CreateGrid(3, 200));
        EXPECT_FALSE(pBig->m_bDtmMemory);
        GridPtr pClone(pLent->Clone());
        EXPECT_TRUE(pClone->m_bDtmMemory);
    }
    s_bLending = false;
    ORB::g_bGridUseDtmMemory = false;
    ORB::GetScriptServices().SetTextureTable(nullptr);
}

namespace {

// A record stream: 12-byte header (or none when uTag is 0) and the words and bytes given.
TAV::RefPtr<TAV::IBlock> RecordBlock(const std::vector<uint8_t>& bytes)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 64);
    EXPECT_EQ(pBlock->SetSize(uint32_t(bytes.size())), nullptr);
    if (!bytes.empty())
        std::memcpy(pBlock->GetData(), bytes.data(), bytes.size());
    return pBlock;
}

void Append32(std::vector<uint8_t>& v, uint32_t u, bool bSwapped = false)
{
    for (int k = 0; k < 4; ++k)
        v.push_back(uint8_t(bSwapped ? u >> (24 - 8 * k) : u >> (8 * k)));
}

}  // namespace

TEST_F(Grid, PersistGridRefReadsHeadersAndRefusesBadRecords)
{
    const uint32_t kTag8 = 0x786D3038;
    struct Case {
        const char* szName;
        std::vector<uint8_t> bytes;
        bool bLoads;
        uint32_t uExpectedTag = 0x786D3038;
    };
    auto header = [&](bool bSwapped) {
        std::vector<uint8_t> v;
        Append32(v, kTag8, bSwapped);
        Append32(v, 1, bSwapped);
        Append32(v, 1, bSwapped);
        Append32(v, kTag8, bSwapped);
        return v;
    };
    // Side 2, empty name, four Int8 cells 1..4, in each header form.
    std::vector<uint8_t> plain = header(false), swapped = header(true), pers, legacy;
    Append32(plain, 2);
    Append32(plain, 0);
    Append32(swapped, 2, true);
    Append32(swapped, 0, true);
    Append32(pers, TAV::kTagPers);
    Append32(pers, 7);
    Append32(pers, 9);
    Append32(legacy, kTag8);
    Append32(legacy, 2);
    Append32(legacy, 0);  // the legacy word
    legacy.insert(legacy.end(), {0, 0});  // the legacy short
    Append32(legacy, 3);
    legacy.insert(legacy.end(), {'a', 'b', 'c'});  // a name, skipped
    for (auto* p : {&plain, &swapped, &legacy})
        p->insert(p->end(), {1, 2, 3, 4});
    pers.insert(pers.end(), legacy.begin(), legacy.end());
    std::vector<uint8_t> bigName = header(false), bigSide = header(false), nullRef = header(false);
    Append32(bigName, 2);
    Append32(bigName, 0xFFFFFFF0u);
    bigName.insert(bigName.end(), {1, 2, 3, 4});
    Append32(bigSide, 30000);
    Append32(bigSide, 0);
    bigSide.insert(bigSide.end(), {1, 2, 3, 4});
    nullRef.resize(12);
    Append32(nullRef, TAV::kTagNull);
    const Case cases[] = {
        {"plain", plain, true},
        {"byte-swapped", swapped, true},
        {"PERS with legacy fields", pers, true},
        {"headerless legacy", legacy, true, TAV::ClassTag("othr")},
        {"name past the end", bigName, false},
        {"cells past the end", bigSide, false},
        {"cells cut short", std::vector<uint8_t>(plain.begin(), plain.end() - 1), false},
        {"null reference", nullRef, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, RecordBlock(c.bytes), c.uExpectedTag), nullptr);
        BaseGrid* pRead = reinterpret_cast<BaseGrid*>(1);
        const char* szErr = ORB::PersistGridRef(pStream.Get(), pRead);
        GridPtr pHeld(pRead);
        EXPECT_EQ(szErr == nullptr, c.bLoads) << (szErr ? szErr : "");
        if (!c.bLoads || c.bytes.size() == 16) {
            EXPECT_EQ(pRead, nullptr);
            continue;
        }
        ASSERT_TRUE(pRead);
        EXPECT_EQ(pRead->m_uSize, 2u);
        EXPECT_EQ(pRead->GetInt(3), 4);
        EXPECT_EQ(pRead->m_nLuaRefs, 0);
    }
}

// Large buffers come back from the pool with whatever the last grid left there: a new grid must
// still read as zeros, and one made for overwriting must have zero padding and zero bits past
// its last cell, so that payload comparisons and saved bytes match a cleared grid's.
TEST(GridPool, ReusedBlocksStartClean)
{
    for (int32_t nPacking : {0, 1, 2, 3}) {
        SCOPED_TRACE(nPacking);
        const int32_t nSide = nPacking == 0 ? 1501 : 513;  // 1501² bits: the last byte is partly used
        const size_t uCells = size_t(nSide) * size_t(nSide);
        // The block sizes of the buffer layout: whole 16-cell blocks (Float32: plus the alignment).
        const size_t uBlock = nPacking == 0   ? (uCells + 7) / 8 + 4
                              : nPacking == 1 ? (uCells + 15) / 16 * 16
                              : nPacking == 2 ? (2 * uCells + 31) / 32 * 32
                                              : (4 * uCells + 63) / 64 * 64 + 16;
        GridPtr pDirty(ORB::CreateGrid(nPacking, nSide));
        ASSERT_TRUE(pDirty);
        void* pBlock = pDirty->m_pAlloc;
        std::memset(pBlock, 0xA5, uBlock);
        pDirty.reset();
        GridPtr pClean(ORB::CreateGrid(nPacking, nSide));
        ASSERT_TRUE(pClean);
        EXPECT_EQ(pClean->m_pAlloc, pBlock) << "the pool did not hand the block out again";
        EXPECT_TRUE(pClean->AllEqual(0, 1));
        std::memset(pClean->m_pAlloc, 0xA5, uBlock);
        pClean.reset();
        GridPtr pOver(ORB::CreateGridForOverwrite(nPacking, nSide));
        ASSERT_TRUE(pOver);
        const uint8_t* pStart = static_cast<const uint8_t*>(pOver->m_pAlloc);
        const uint8_t* pEnd = static_cast<const uint8_t*>(pOver->m_pData) + pOver->m_uBufferSize;
        if (nPacking == 0) {
            EXPECT_EQ(pEnd[-1], 0) << "bits past the last cell";
        }
        for (const uint8_t* p = pEnd; p < pStart + uBlock; ++p)
            ASSERT_EQ(*p, 0) << "padding byte " << (p - pEnd);
        for (const uint8_t* p = pStart; p < static_cast<const uint8_t*>(pOver->m_pData); ++p)
            ASSERT_EQ(*p, 0) << "alignment byte " << (p - pStart);
    }
}

// Blocks of every size the pool takes, up to half its limit, come from the pool and are handed
// out again after a free without a new region. Each case has a pool of its own, so what other
// tests left in the grids' shared pool cannot change the outcome.
TEST(GridPool, LargeBlocksAreServedAndReused)
{
    constexpr size_t kMB = size_t(1) << 20;
    for (size_t uBytes : {size_t(31.6 * kMB), 32 * kMB, 33 * kMB, 64 * kMB}) {
        SCOPED_TRACE(uBytes);
        ORB::GridBlockPool pool;
        void* p = pool.Alloc(uBytes);
        ASSERT_NE(p, nullptr);
        const ORB::GridPoolState first = pool.State();
        EXPECT_EQ(first.m_nRegions, 1);
        // One region sized for the block: its list's rounding (1/32) and whole megabytes.
        EXPECT_LE(first.m_uRegionBytes, uBytes + uBytes / 16 + kMB);
        EXPECT_GE(first.m_uUsedBytes, uBytes);
        std::memset(p, 0x5A, uBytes);  // the whole block is the caller's
        ASSERT_TRUE(pool.Free(p));
        EXPECT_EQ(pool.State().m_uUsedBytes, 0u);
        for (int i = 0; i < 3; ++i) {
            void* q = pool.Alloc(uBytes);
            EXPECT_EQ(q, p) << "the freed block was not handed out again";
            EXPECT_EQ(pool.State().m_uRegionBytes, first.m_uRegionBytes);
            EXPECT_TRUE(pool.Free(q));
        }
    }
    // The grids' own pool serves such a block too (it may come from a region already there).
    void* p = ORB::GridPoolAlloc(33 * kMB);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(ORB::GridPoolFree(p));
}

// A freed block whose neighbours are still in use cannot merge with them: a request of the same
// size must still find it, not grow a new region.
TEST(GridPool, AFreedBlockBetweenBlocksInUseIsFoundAgain)
{
    constexpr size_t kMB = size_t(1) << 20;
    for (size_t uBlock : {size_t(256 * 1024 + 8), 5 * kMB, size_t(10.5 * kMB), 12 * kMB, 33 * kMB}) {
        SCOPED_TRACE(uBlock);
        ORB::GridBlockPool pool;
        void* a = pool.Alloc(uBlock);
        void* b = pool.Alloc(uBlock);
        void* c = pool.Alloc(uBlock);
        ASSERT_TRUE(a && b && c);
        const ORB::GridPoolState held = pool.State();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(pool.Free(b));
            void* again = pool.Alloc(uBlock);
            EXPECT_EQ(again, b) << "the freed block was passed over";
            EXPECT_EQ(pool.State().m_nRegions, held.m_nRegions);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(again) % 16, 0u);
            std::memset(again, 0x5A, uBlock);
            b = again;
        }
        for (void* p : {a, b, c})
            EXPECT_TRUE(pool.Free(p));
        EXPECT_EQ(pool.State().m_uUsedBytes, 0u);
    }
}

// A new region is made only when none of the regions has room for the block; freed blocks are
// used again before any growth; at the limit the pool says no instead of growing past it.
TEST(GridPool, NewRegionOnlyWhenTheOthersAreFull)
{
    constexpr size_t kMB = size_t(1) << 20;
    for (size_t uBlock : {12 * kMB, 5 * kMB, size_t(10.5 * kMB)}) {
        SCOPED_TRACE(uBlock);
        ORB::GridBlockPool pool(128 * kMB);
        std::vector<void*> held;
        ORB::GridPoolState state = pool.State();
        for (;;) {
            void* p = pool.Alloc(uBlock);
            const ORB::GridPoolState next = pool.State();
            if (!p) {
                // Refused only when another region would pass the limit.
                EXPECT_GT(next.m_uRegionBytes + 32 * kMB, 128 * kMB);
                EXPECT_EQ(next.m_uRegionBytes, state.m_uRegionBytes);
                break;
            }
            held.push_back(p);
            if (next.m_nRegions != state.m_nRegions && state.m_nRegions > 0) {
                EXPECT_EQ(next.m_nRegions, state.m_nRegions + 1);
                // Each region had less free than a block and its list rounding (1/32) need.
                const size_t uFree = state.m_uRegionBytes - state.m_uUsedBytes;
                EXPECT_LT(uFree, size_t(state.m_nRegions) * (uBlock + uBlock / 16)) << "grew with room left";
            }
            state = next;
        }
        EXPECT_EQ(state.m_nRegions, 4);
        EXPECT_GE(held.size(), size_t(4 * ((32 * kMB) / (uBlock + uBlock / 16))));
        // Freed blocks are taken again without growth.
        for (void* p : held)
            EXPECT_TRUE(pool.Free(p));
        for (void*& p : held) {
            p = pool.Alloc(uBlock);
            EXPECT_NE(p, nullptr);
        }
        EXPECT_EQ(pool.State().m_uRegionBytes, state.m_uRegionBytes);
        int x = 0;
        EXPECT_FALSE(pool.Free(&x)) << "a pointer outside the pool";
        for (void* p : held)
            EXPECT_TRUE(pool.Free(p));
        EXPECT_EQ(pool.State().m_uUsedBytes, 0u) << "blocks left in the pool";
    }
}

// At the limit, regions none of whose blocks are in use give way to the region a larger block
// needs (a pool that served 32 MB grids now serving 64 MB ones); a region with a block in use
// stays, and when the regions in use leave no room the pool refuses.
TEST(GridPool, FreeRegionsGiveWayToALargerBlockAtTheLimit)
{
    constexpr size_t kMB = size_t(1) << 20;
    struct Case {
        int nHeld;  // of the four 20 MB blocks (one region each), how many stay in use
        bool bServed;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{4, false}}) {
        SCOPED_TRACE(c.nHeld);
        ORB::GridBlockPool pool(128 * kMB);
        std::vector<void*> small;
        for (int i = 0; i < 4; ++i) {
            small.push_back(pool.Alloc(20 * kMB));
            ASSERT_NE(small.back(), nullptr);
            std::memset(small.back(), 0x20 + i, 20 * kMB);
        }
        ASSERT_EQ(pool.State().m_nRegions, 4);
        for (int i = c.nHeld; i < 4; ++i)
            EXPECT_TRUE(pool.Free(small[size_t(i)]));
        const ORB::GridPoolState before = pool.State();
        void* pLarge = pool.Alloc(64 * kMB);
        const ORB::GridPoolState after = pool.State();
        EXPECT_LE(after.m_uRegionBytes, 128 * kMB);
        // Only regions with no block in use were given back.
        EXPECT_GE(after.m_nRegions, c.nHeld + (pLarge ? 1 : 0));
        EXPECT_LE(after.m_nRegions, before.m_nRegions + 1);
        if (c.bServed) {
            ASSERT_NE(pLarge, nullptr);
            std::memset(pLarge, 0x5A, 64 * kMB);
            EXPECT_TRUE(pool.Free(pLarge));
        } else {
            EXPECT_EQ(pLarge, nullptr);
            EXPECT_LE(after.m_uRegionBytes, before.m_uRegionBytes);
        }
        // The blocks still in use kept their bytes and go back to the pool.
        for (int i = 0; i < c.nHeld; ++i) {
            const auto* p = static_cast<const uint8_t*>(small[size_t(i)]);
            EXPECT_EQ(p[0], 0x20 + i);
            EXPECT_EQ(p[20 * kMB - 1], 0x20 + i);
            EXPECT_TRUE(pool.Free(small[size_t(i)]));
        }
        EXPECT_EQ(pool.State().m_uUsedBytes, 0u);
    }
}
