// Tests of the hierarchical bit grid: a bit-vector model under random operations, block kinds, the checksum and persistence with its bad-input checks.
#include "Tav/Persist/crHierarchicalBitGrid.h"

#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Grid = TAV::BitGrid64;

// Writes the grid as the only object of a stream and returns the block.
TAV::RefPtr<TAV::IBlock> WriteGrid(Grid* pGrid)
{
    // The stream is local, so it is released on return, before a caller reads the bytes of the
    // block.
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    TAV::RefPtr<TAV::IPersistStream> pStream;
    EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), 0), nullptr);
    EXPECT_EQ(TAV::PersistBitGridRef(pStream.Get(), pGrid), nullptr);
    return pBlock;
}

const char* ReadGrid(const TAV::RefPtr<TAV::IBlock>& pBlock, Grid*& pGrid)
{
    // Returns the error text or nullptr. The header is checked first, so a bad one leaves pGrid as
    // it was. A grid made here belongs to the caller, who frees it with DeletePersistent.
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")))
        return szErr;
    return TAV::PersistBitGridRef(pStream.Get(), pGrid);
}

std::vector<uint32_t> Words(const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    // The size is counted in whole 32-bit words, which lets the tests below address single fields
    // of the record by index.
    std::vector<uint32_t> words(pBlock->GetSize() / 4);
    pBlock->Read(0, words.data(), uint32_t(words.size() * 4));
    return words;
}

TEST(crHierarchicalBitGrid, FollowsABitVectorModelUnderRandomOperations)
{
    // 192 by 128 cells make 3 by 2 blocks of 64, so random spans can start and end in different
    // blocks.
    constexpr uint32_t uW = 192, uH = 128;
    // The fixed seed gives the same sequence on each run, so a failing step can be repeated.
    std::mt19937 random(7);
    for (bool bInitial : {false, true}) {
        SCOPED_TRACE(bInitial);
        Grid grid(uW, uH, bInitial, "test");
        std::vector<bool> model(uW * uH, bInitial);
        for (int nStep = 0; nStep < 4000; ++nStep) {
            const uint32_t x = random() % uW, y = random() % uH;
            const bool v = random() & 1;
            // Out of ten draws, three set a cell, three fill a span, one compacts, one may clear,
            // and the last two (8 and 9) compare a cell with the model.
            switch (random() % 10) {
            case 0:
            case 1:
            case 2:
                grid.Set(int32_t(x), int32_t(y), v);
                model[y * uW + x] = v;
                break;
            case 3:
            case 4:
            case 5: {
                // The end is inclusive and stays in the row. For x = 190 the remainder is taken by
                // 2, giving 190 or 191; since x is below uW, the divisor is at least 1.
                const uint32_t x1 = x + random() % (uW - x);
                grid.FillRowSpan(v, x, x1, y);
                for (uint32_t i = x; i <= x1; ++i)
                    model[y * uW + i] = v;
                break;
            }
            case 6:
                grid.Compact();
                break;
            case 7:
                // Clearing happens in about one step of 500, some eight times a run. More frequent
                // clearing would keep wiping out the mixed blocks the other operations build up.
                if (random() % 50 == 0) {
                    grid.Clear(v);
                    model.assign(model.size(), v);
                }
                break;
            default:
                ASSERT_EQ(grid.Get(int32_t(x), int32_t(y)), bool(model[y * uW + x])) << x << "," << y;
            }
        }
        // The full sweep catches damage in cells that the random reads did not visit.
        for (uint32_t y = 0; y < uH; ++y)
            for (uint32_t x = 0; x < uW; ++x)
                ASSERT_EQ(grid.Get(int32_t(x), int32_t(y)), bool(model[y * uW + x])) << x << "," << y;
        // Uniform and explicit blocks survive a round trip with their kinds.
        Grid* pRead = nullptr;
        ASSERT_EQ(ReadGrid(WriteGrid(&grid), pRead), nullptr);
        ASSERT_NE(pRead, nullptr);
        // Only the kinds are compared. An entry above 1 stands for the storage of its own grid, so
        // its value differs between two equal grids.
        for (uint32_t i = 0; i < grid.EntryCount(); ++i)
            EXPECT_EQ(pRead->m_pBlocks[i] <= 1, grid.m_pBlocks[i] <= 1);
        // The hash depends on block kinds as well as cells, so it would also reveal a block that
        // changed kind on the way.
        EXPECT_EQ(pRead->Hash(), grid.Hash());
        TAV::DeletePersistent(pRead);
    }
}

TEST(crHierarchicalBitGrid, ReadsOutsideAreClearAndWritesOutsideIgnored)
{
    Grid grid(128, 64, true);
    EXPECT_TRUE(grid.Get(127, 63));
    // The first pair names its type so that the braced ones after it can convert to it. Each point
    // lies one step beyond a different edge of the 128 by 64 grid.
    for (auto [x, y] : {std::pair{128, 0}, {-1, 0}, {0, 64}, {0, -1}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_FALSE(grid.Get(x, y));
        grid.Set(x, y, false);
    }
    // The ignored writes carried false into a grid that is all set. Entries still equal to kSet
    // show that they neither changed a cell nor turned a block explicit.
    EXPECT_EQ(grid.m_pBlocks[0], Grid::kSet);
    EXPECT_EQ(grid.m_pBlocks[1], Grid::kSet);
}

TEST(crHierarchicalBitGrid, BlocksMaterialiseOnWritesAndCollapseOnlyWhenUniform)
{
    Grid grid(64, 64, true);
    // One differing cell forces the uniform block into explicit storage, where the other cells
    // must keep the value the block had, as the read of (4, 5) checks.
    grid.Set(5, 5, false);
    ASSERT_GT(grid.m_pBlocks[0], Grid::kSet);
    EXPECT_TRUE(grid.Get(4, 5));
    // Compact must leave this block explicit, because cell (5, 5) still differs from the rest.
    // After the next Set all cells agree again and it can collapse to kSet.
    grid.Compact();
    EXPECT_GT(grid.m_pBlocks[0], Grid::kSet);
    grid.Set(5, 5, true);
    grid.Compact();
    EXPECT_EQ(grid.m_pBlocks[0], Grid::kSet);

    Grid wide(256, 64, false);
    // The span touches four blocks: cells 10 to 63, 64 to 127, 128 to 191 and 192 to 200. The
    // middle two are crossed over their full width but in one row of 64 only, so they become
    // explicit too.
    wide.FillRowSpan(true, 10, 200, 3);
    for (uint32_t b = 0; b < 4; ++b)
        EXPECT_GT(wide.m_pBlocks[b], Grid::kSet) << b;
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(wide.Get(x, 3), x >= 10 && x <= 200) << x;
    // A whole block already holding the value is not materialised.
    Grid clear(256, 64, false);
    clear.FillRowSpan(false, 64, 127, 9);
    EXPECT_EQ(clear.m_pBlocks[1], Grid::kClear);
}

TEST(crHierarchicalBitGrid, CopyOwnsItsBlocksAndKeepsUniformEntries)
{
    Grid source(128, 64, false);
    // Cell 70 is cell 6 of block 1, and the fill below covers row 0 of block 0 up to its last
    // cell, 63. Both source blocks are therefore explicit when copied.
    source.Set(70, 9, true);
    source.FillRowSpan(true, 0, 63, 0);
    Grid copy(64, 64, true);
    copy.Set(1, 1, false);  // an explicit block the copy must free
    ASSERT_TRUE(copy.CopyFrom(source));
    EXPECT_EQ(copy.Hash(), source.Hash());
    EXPECT_EQ(copy.m_nWidth, 128u);
    EXPECT_NE(copy.m_pBlocks[1], source.m_pBlocks[1]);
    // Changing the source after the copy proves that the storage is separate: the copy still has
    // the cell set.
    source.Set(70, 9, false);
    EXPECT_TRUE(copy.Get(70, 9));
    EXPECT_TRUE(copy.Get(63, 0));
    EXPECT_FALSE(copy.Get(64, 0));

    // Copying a grid without blocks is a success that drops the old contents. The width becomes 0,
    // so even (0, 0) lies outside and reads clear.
    Grid empty;
    ASSERT_TRUE(copy.CopyFrom(empty));
    EXPECT_EQ(copy.m_nWidth, 0u);
    EXPECT_FALSE(copy.Get(0, 0));
}

TEST(crHierarchicalBitGrid, HashCoversTheRepresentation)
{
    Grid empty(0, 0);
    Grid clear64(64, 64, false);
    Grid explicitClear(64, 64, false);
    // Setting and clearing the same cell leaves an explicit block of zeros, as Compact is not
    // called. It reads exactly like clear64 yet has another hash, so equal cells do not imply
    // equal hashes.
    explicitClear.Set(0, 0, true);
    explicitClear.Set(0, 0, false);
    Grid set128(128, 128, true);
    const struct {
        const Grid* pGrid;
        uint32_t uHash;
    } cases[] = {{&empty, 0x6F3E125D}, {&clear64, 0xA5AB5F56}, {&explicitClear, 0xB79F092E}, {&set128, 0x972564C7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.uHash);
        EXPECT_EQ(c.pGrid->Hash(), c.uHash);
    }
}

TEST(crHierarchicalBitGrid, StoredLayoutIsSizesThenAKindPerBlock)
{
    Grid grid(128, 64, false);
    // Cell 70 falls in the second block, at cell 6. The first block stays uniform and is stored as
    // its kind alone, without cell words.
    grid.Set(70, 1, true);
    const std::vector<uint32_t> words = Words(WriteGrid(&grid));
    // Stream header, class tag, width, height, blocks x, y, block size, kind 0, kind 2 + 128 words.
    ASSERT_EQ(words.size(), 3 + 1 + 5 + 1 + 1 + 128u);
    EXPECT_EQ(words[3], TAV::ClassTag("trgr"));
    // Words 4 to 10 hold the five sizes and both kinds, which puts the cells at word 11. A block
    // has 64 rows of two words, 128 in all, so row 1 starts at word 13.
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 4, words.begin() + 11),
              (std::vector<uint32_t>{128, 64, 2, 1, 64, 0, 2}));
    EXPECT_EQ(words[11 + 2], 1u << 6);  // row 1, cell 6 of the block
}

TEST(crHierarchicalBitGrid, ReadingRefusesInconsistentSizesAndShortTables)
{
    Grid grid(128, 128, true);
    // The valid record holds 128, 128, 2 and 2 in words 4 to 7. Each case changes a fresh copy of
    // it.
    const std::vector<uint32_t> good = Words(WriteGrid(&grid));
    // Offsets of the stored width, height, blocks x and blocks y.
    const struct {
        const char* szWhat;
        size_t uIndex;
        uint32_t uValue;
    } cases[] = {{"width not a block multiple", 4, 100},
                 {"blocks x not width / 64", 6, 3},
                 {"blocks y not height / 64", 7, 1},
                 {"table longer than the data", 4, 64u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::vector<uint32_t> words = good;
        words[c.uIndex] = c.uValue;
        // The block count follows the changed width, so that only the intended check can refuse
        // it. Width 100 gets 100 / 64 = 1 block; the huge width gets 1048576, which with two block
        // rows asks for 2097152 kinds where four are stored.
        if (c.uIndex == 4)
            words[6] = c.uValue / 64;
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        pBlock->SetSize(uint32_t(words.size() * 4));
        pBlock->Write(0, words.data(), uint32_t(words.size() * 4));
        Grid* pRead = nullptr;
        EXPECT_EQ(ReadGrid(pBlock, pRead), TAV::g_szErrInvalidFormat);
        EXPECT_EQ(pRead, nullptr);
    }
}

// A stream holding a grid of the other size where a 64-cell grid belongs: the record read anew
// is refused, destroyed (the sanitizer build sees a leak) and forgotten, so a later back
// reference reads null; a back reference to one read earlier is refused and left to its owner.
TEST(crHierarchicalBitGrid, RecordsOfAnotherClassAreRefusedAndFreedWhenMadeHere)
{
    TAV::BitGrid32 other(32, 32, true);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), 0), nullptr);
        TAV::BitGrid32* p = &other;
        ASSERT_EQ(TAV::PersistBitGridRef(pStream.Get(), p), nullptr);
        // The same pointer is written twice: the first call stores the whole record, the second
        // only a reference to it.
        ASSERT_EQ(TAV::PersistBitGridRef(pStream.Get(), p), nullptr);  // a back reference
    }
    for (const bool bOwnedFirst : {false, true}) {
        SCOPED_TRACE(bOwnedFirst ? "back reference to an owned grid" : "record read anew");
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
        TAV::BitGrid32* pOwned = nullptr;
        // Reading with the right type first uses up the full record, so the mismatched read below
        // meets the back reference. Without this step it meets the record itself.
        if (bOwnedFirst) {
            ASSERT_EQ(TAV::PersistBitGridRef(pStream.Get(), pOwned), nullptr);
        }
        Grid* pGrid = nullptr;
        EXPECT_EQ(TAV::PersistBitGridRef(pStream.Get(), pGrid), TAV::g_szErrInvalidFormat);
        EXPECT_EQ(pGrid, nullptr);
        // Slot 0 is null when the refused record was made by that very read, and still holds the
        // owned grid when it was made earlier.
        EXPECT_EQ(pStream->GetCreated(0), pOwned);
        if (!bOwnedFirst) {
            TAV::BitGrid32* pBack = nullptr;
            EXPECT_EQ(TAV::PersistBitGridRef(pStream.Get(), pBack), nullptr);
            EXPECT_EQ(pBack, nullptr);
        } else {
            ASSERT_NE(pOwned, nullptr);
            // A set corner cell shows that the refusal left the owned grid intact. It must then be
            // freed here, as nothing else does so.
            EXPECT_TRUE(pOwned->Get(31, 31));
            TAV::DeletePersistent(pOwned);
        }
    }
}

TEST(crHierarchicalBitGrid, ReadingFreesTheTableItHeld)
{
    Grid source(64, 64, false);
    source.Set(1, 1, true);
    TAV::RefPtr<TAV::IBlock> pBlock = WriteGrid(&source);
    Grid target(128, 128, true);
    target.Set(0, 0, false);  // an explicit block that reading must free
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
    uint32_t uTag = 0;
    // Persist reads the body of a grid only, starting at its width. The class tag before it, which
    // PersistBitGridRef would handle, has to be taken off the stream first.
    ASSERT_EQ(pStream->Persist(uTag), nullptr);
    ASSERT_EQ(target.Persist(pStream.Get()), nullptr);
    EXPECT_EQ(target.m_nWidth, 64u);
    EXPECT_TRUE(target.Get(1, 1));
    EXPECT_FALSE(target.Get(0, 0));
}

} // namespace
