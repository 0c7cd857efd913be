// Tests of the memory blocks: growth, bounds, fixed and sizeable caller-owned blocks, moves, copies.
#include "Tav/FS/fsBlock.h"

#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Checks memory blocks that own their storage and blocks laid over a caller's buffer. Calls that
// can fail return null on success and an error constant otherwise, so the tests compare that
// pointer first and then the sizes and bytes. Expected contents are kept in a separate vector that
// goes through the same change by plain means, such as memmove. A refused call must leave both
// size and contents as they were.
TEST(fsBlock, CapacityFollowsAllocationStep)
{
    struct Step
    {
        uint32_t uSize;
        uint32_t uCapacity;
    };
    // The steps run in order on one block. Capacity is rounded up to a multiple of 256, so 257
    // gives 512; shrinking to 10 keeps those 512, and only size 0 gives the memory up, after which
    // 3 starts again at 256.
    const Step steps[] = {{1, 256}, {257, 512}, {10, 512}, {513, 768}, {0, 0}, {3, 256}};
    TAV::RefPtr<TAV::CMemBlock> pBlock(new TAV::CMemBlock(256));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.uSize);
        ASSERT_EQ(pBlock->SetSize(s.uSize), nullptr);
        EXPECT_EQ(pBlock->GetSize(), s.uSize);
        EXPECT_EQ(pBlock->GetCapacity(), s.uCapacity);
        EXPECT_EQ(pBlock->GetData() == nullptr, s.uSize == 0);
    }
}

TEST(fsBlock, GrowingKeepsBytes)
{
    // A step of 4 makes the block outgrow its capacity again and again on the way to 5000 bytes,
    // so lost bytes at any growth would show.
    TAV::RefPtr<TAV::CMemBlock> pBlock(new TAV::CMemBlock(4));
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < 5000; ++i) {
        // The size is raised first because Write does not extend a block.
        ASSERT_EQ(pBlock->SetSize(i + 1), nullptr);
        uint8_t b = uint8_t(i * 7);
        ASSERT_EQ(pBlock->Write(i, &b, 1), nullptr);
        expected.push_back(b);
    }
    EXPECT_EQ(memcmp(pBlock->GetData(), expected.data(), expected.size()), 0);
}

TEST(fsBlock, BoundsOfReadAndWrite)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    ASSERT_EQ(pBlock->SetSize(100), nullptr);
    uint8_t buffer[200] = {};
    struct Case
    {
        bool bWrite;
        uint32_t uOffset, uCount;
        bool bOk;
    };
    // An offset equal to the size is valid for zero bytes, but 101 is refused even then. In 32
    // bits 50 + 0xFFFFFFF0 wraps to 34, which would pass a check that simply compared the sum with
    // 100.
    const Case cases[] = {
        {false, 100, 0, true},  {false, 101, 0, false}, {false, 0, 100, true},
        {false, 1, 100, false}, {false, 50, 0xFFFFFFF0u, false},
        {true, 100, 0, true},   {true, 99, 2, false},   {true, 0, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bWrite << " " << c.uOffset << " " << c.uCount);
        const char* szErr = c.bWrite ? pBlock->Write(c.uOffset, buffer, c.uCount)
                                     : pBlock->Read(c.uOffset, buffer, c.uCount);
        EXPECT_EQ(szErr == nullptr, c.bOk);
        if (!c.bOk) {
            EXPECT_EQ(szErr, TAV::g_szErrBlock);
            EXPECT_NE(strstr(TAV::GetThreadErrorText(), c.bWrite ? "block size is exceeded"
                                                                 : "boundary check error"),
                      nullptr);
        }
        EXPECT_EQ(pBlock->GetSize(), 100u);  // Write never grows
    }
}

TEST(fsBlock, StaticBlocks)
{
    uint8_t memory[100];
    // Each byte holds its own index, so a value read back tells which offset it came from.
    std::iota(memory, memory + 100, 0);
    TAV::RefPtr<TAV::IBlock> pFixed;
    TAV::CreateStaticMemBlock(pFixed, memory, 100);
    // Setting the size it already has is accepted; any other size, even a smaller one, is refused.
    EXPECT_EQ(pFixed->SetSize(100), nullptr);
    EXPECT_EQ(pFixed->SetSize(99), TAV::g_szErrNotSizable);
    EXPECT_STREQ(TAV::g_szErrNotSizable, "Memory block is not sizable");
    EXPECT_EQ(pFixed->GetData(), memory);

    TAV::RefPtr<TAV::IBlock> pSizeable;
    TAV::CreateStaticMemBlockSizeable(pSizeable, memory, 100);
    // The sizeable block starts empty, and the 100 bytes given are its capacity.
    EXPECT_EQ(pSizeable->GetSize(), 0u);
    ASSERT_EQ(pSizeable->SetSize(10), nullptr);
    uint8_t buffer[50];
    // The range 40 to 90 lies beyond the size of 10 but within the capacity of 100.
    EXPECT_EQ(pSizeable->Read(40, buffer, 50), nullptr);  // bounded by the capacity
    EXPECT_EQ(buffer[0], 40);
    EXPECT_EQ(pSizeable->GetSize(), 10u);
    EXPECT_EQ(pSizeable->SetSize(101), TAV::g_szErrBlock);
    EXPECT_EQ(pSizeable->GetSize(), 10u);
    EXPECT_EQ(pSizeable->SetSize(100), nullptr);
    // Both blocks are released before the last check, so that it also covers what their
    // destruction does to the caller's memory.
    pFixed.Reset();
    pSizeable.Reset();
    EXPECT_EQ(memory[99], 99);  // never freed nor touched
}

TEST(fsBlock, MoveEqualsMemmove)
{
    struct Case
    {
        uint32_t uDest, uSource, uCount;
        bool bOk;
    };
    // Moves ending exactly at 200 are allowed: 100 + 100 passes, while 101 + 100 and 150 + 51 both
    // reach 201 and fail, one at the destination and one at the source.
    const Case cases[] = {{10, 0, 100, true},        {0, 10, 100, true},  {0, 0, 200, true},
                          {100, 0, 100, true},       {101, 0, 100, false}, {0, 150, 51, false},
                          {5, 5, 0, true},           {0, 70000, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.uDest << " " << c.uSource << " " << c.uCount);
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        ASSERT_EQ(pBlock->SetSize(200), nullptr);
        uint8_t* p = static_cast<uint8_t*>(pBlock->GetData());
        std::iota(p, p + 200, 0);
        std::vector<uint8_t> expected(p, p + 200);
        // For a refused move the expected bytes stay as they are, so the comparison below also
        // proves that nothing was moved in part.
        if (c.bOk)
            memmove(expected.data() + c.uDest, expected.data() + c.uSource, c.uCount);
        EXPECT_EQ(pBlock->Move(c.uDest, c.uSource, c.uCount) == nullptr, c.bOk);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 200), expected);
    }
    // Longer than the 64 KB buffer, overlapping both ways.
    for (bool bUp : {true, false}) {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        ASSERT_EQ(pBlock->SetSize(200000), nullptr);
        // 50000 distinct 32-bit values fill the 200000 bytes; single bytes would repeat every 256
        // and could hide a misplaced piece.
        uint32_t* p = static_cast<uint32_t*>(pBlock->GetData());
        std::iota(p, p + 50000, 0u);
        std::vector<uint32_t> expected(p, p + 50000);
        // Source and destination lie 4000 bytes apart and overlap for 146000. Copied in pieces, a
        // move up has to begin with the last piece and a move down with the first, or source bytes
        // would be overwritten before they are read.
        uint32_t uDest = bUp ? 4000 : 0, uSource = bUp ? 0 : 4000;
        memmove(reinterpret_cast<uint8_t*>(expected.data()) + uDest,
                reinterpret_cast<uint8_t*>(expected.data()) + uSource, 150000);
        ASSERT_EQ(pBlock->Move(uDest, uSource, 150000), nullptr);
        EXPECT_EQ(std::vector<uint32_t>(p, p + 50000), expected);
    }
}

TEST(fsBlock, CopyAndCopyBlock)
{
    std::vector<uint8_t> source(3 * 1048576 + 17);
    // i * 31 alone repeats every 256 bytes; the shifted term changes the pattern every 4096, so
    // neighbouring stretches differ. The 17 extra bytes leave an uneven tail to copy.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 31 + (i >> 12));
    TAV::RefPtr<TAV::IBlock> pSource, pDest;
    TAV::CreateStaticMemBlock(pSource, source.data(), uint32_t(source.size()));
    TAV::CreateMemBlock(pDest, 256);
    // The destination begins with a different size, so CopyBlock has to set it as well as copy the
    // bytes.
    ASSERT_EQ(pDest->SetSize(10), nullptr);
    ASSERT_EQ(TAV::CopyBlock(pSource, pDest), nullptr);
    ASSERT_EQ(pDest->GetSize(), source.size());
    EXPECT_EQ(memcmp(pDest->GetData(), source.data(), source.size()), 0);

    // The argument is both input and output: it goes in as a second reference to the source and
    // comes back holding a new block, while pSource keeps the old one.
    TAV::RefPtr<TAV::IBlock> pCopy = pSource;
    ASSERT_EQ(TAV::CreateMemBlockCopy(pCopy), nullptr);
    EXPECT_NE(pCopy.Get(), pSource.Get());
    ASSERT_EQ(pCopy->GetSize(), source.size());
    EXPECT_EQ(memcmp(pCopy->GetData(), source.data(), source.size()), 0);

    TAV::RefPtr<TAV::IBlock> pEmpty;
    TAV::CreateMemBlock(pEmpty, 256);
    // Copying an empty block is no error and cuts the destination from 3145745 bytes to 0.
    EXPECT_EQ(TAV::CopyBlock(pEmpty, pDest), nullptr);
    EXPECT_EQ(pDest->GetSize(), 0u);
}

} // namespace
