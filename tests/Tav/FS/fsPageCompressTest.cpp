// Tests of the paged compressed block: stream layout, page storing and moving, random access, malformed streams, codec registration.
#include "Tav/FS/fsPageCompress.h"

#include "Tav/Core/crError.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsCodecLZIS.h"
#include "Tav/FS/fsCodecLZSS.h"
#include "Tav/FS/fsBlockStream.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"

#include "support/CodecTestData.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace TAV;

namespace {

using Bytes = std::vector<uint8_t>;

// One row for each codec, so that a test can run the same steps over all of them.
struct Codec {
    const char* szName;
    // ZLIB also needs a page size and a level. Its row binds them, which gives the three codecs
    // one signature.
    std::function<const char*(RefPtr<IBlock>&, RefPtr<IBlock>)> Create;
    const char* (*Open)(RefPtr<IBlock>&, RefPtr<IBlock>);
    // Tag, total size and page size take four bytes each, so the ZLIB table starts at 12. LZSS and
    // LZIS have two more header bytes and start at 14.
    uint32_t uTable;  // where the page table starts
};

// The order matters, as tests pick a codec by index: 0 is ZLIB, 1 is LZSS and 2 is LZIS.
const Codec g_Codecs[] = {
    {"ZLIB", [](RefPtr<IBlock>& out, RefPtr<IBlock> p) { return CreateZlibBlock(out, p, 32768, -1); }, OpenZlibBlock, 12},
    {"LZSS", CreateLZSSBlock, OpenLZSSBlock, 14},
    {"LZIS", CreateLZISBlock, OpenLZISBlock, 14},
};

RefPtr<IBlock> NewMemBlock(const Bytes& Content = {})
{
    RefPtr<IBlock> p;
    CreateMemBlock(p, 256);
    p->SetSize(uint32_t(Content.size()));
    // An empty vector may have a null data pointer, so nothing is written then.
    if (!Content.empty())
        p->Write(0, Content.data(), uint32_t(Content.size()));
    return p;
}

// Reads through the given block: a paged block gives decoded bytes, its inner block the stored
// stream.
Bytes AllBytes(IBlock& Block)
{
    Bytes Out(Block.GetSize());
    EXPECT_EQ(Block.Read(0, Out.data(), uint32_t(Out.size())), nullptr);
    return Out;
}

uint32_t U32(const Bytes& b, size_t uAt)
{
    // Copied byte by byte because a table at offset 14 is not aligned for a 32-bit read.
    uint32_t v;
    std::memcpy(&v, &b[uAt], 4);
    return v;
}

void PutU32(Bytes& b, size_t uAt, uint32_t v) { std::memcpy(&b[uAt], &v, 4); }

using TEST::RandomBytes;

// A handful of repeated words makes pages that shrink, unlike those of RandomBytes.
const char* const kPageWords[] = {"road ", "house ", "market ", "citizen ", "river ", "bridge\n"};
Bytes PageText(size_t n, uint32_t uSeed)
{
    return TEST::WordText(n, uSeed, kPageWords);
}

// Writes Content into a new stream of the codec and returns the finished inner bytes.
Bytes MakeStream(const Codec& c, const Bytes& Content)
{
    RefPtr<IBlock> pInner = NewMemBlock(), pBlock;
    EXPECT_EQ(c.Create(pBlock, pInner), nullptr);
    EXPECT_EQ(pBlock->SetSize(uint32_t(Content.size())), nullptr);
    EXPECT_EQ(pBlock->Write(0, Content.data(), uint32_t(Content.size())), nullptr);
    // Dropping the paged block stores what is still in memory. Without this the inner bytes would
    // be incomplete, as Flush is not called here.
    pBlock.Reset();
    return AllBytes(*pInner);
}

// Reads the block from its start through a read stream, in steps of the given sizes over and
// over, up to uEnd; stops at the first failed read, whose error lands in *pszErr.
Bytes ReadInSteps(const RefPtr<IBlock>& pBlock, std::initializer_list<uint32_t> steps, uint32_t uEnd,
                  const char** pszErr = nullptr)
{
    CReadBlockStream stream(pBlock);
    Bytes Out;
    for (size_t i = 0; Out.size() < uEnd; ++i) {
        // The sizes are used in turn and the last step is cut to what is left. With steps of 4 and
        // an end of 10, the reads are 4, 4 and 2 bytes.
        const uint32_t n = std::min<uint32_t>(steps.begin()[i % steps.size()], uEnd - uint32_t(Out.size()));
        Bytes Step(n);
        // A failed step adds nothing, so the result holds just the bytes of the steps that
        // succeeded.
        if (const char* szErr = stream.ReadInline(Step.data(), n)) {
            if (pszErr)
                *pszErr = szErr;
            break;
        }
        Out.insert(Out.end(), Step.begin(), Step.end());
    }
    return Out;
}

std::string ErrorText()
{
    // The thread may have no error text, and a string cannot be built from null.
    const char* sz = GetThreadErrorText();
    return sz ? sz : "";
}

TEST(fsPageCompress, NewZlibStreamLayout)
{
    RefPtr<IBlock> pInner = NewMemBlock(RandomBytes(100, 1)), pBlock;
    ASSERT_EQ(CreateZlibBlock(pBlock, pInner, 32768, -1), nullptr);
    // Only the header exists so far; the page table comes when the stream is first stored.
    EXPECT_EQ(pInner->GetSize(), 12u);  // creation replaces whatever the block held
    EXPECT_EQ(pBlock->GetSize(), 0u);

    const Bytes Ten = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(pBlock->SetSize(10), nullptr);
    ASSERT_EQ(pBlock->Write(0, Ten.data(), 10), nullptr);
    ASSERT_EQ(pBlock->Flush(), nullptr);
    // The tag is followed by the size 10, the page size 0x8000, lowest byte first, and a table of
    // one offset. That offset is 16, as 12 bytes of header and 4 of table come before the page.
    Bytes Expected = {'Z', 'L', 'I', 'B', 10, 0, 0, 0, 0, 0x80, 0, 0, 16, 0, 0, 0};
    Expected.insert(Expected.end(), Ten.begin(), Ten.end());  // too short to shrink: stored raw
    EXPECT_EQ(AllBytes(*pInner), Expected);
}

TEST(fsPageCompress, PagesOfALongStream)
{
    const Bytes Content = PageText(100000, 2);
    const Bytes Stream = MakeStream(g_Codecs[0], Content);
    EXPECT_EQ(U32(Stream, 4), 100000u);
    // The table holds only where pages start. A page ends where the next one starts and the last
    // ends with the stream, so the stream size closes the list.
    const uint32_t uOffsets[5] = {U32(Stream, 12), U32(Stream, 16), U32(Stream, 20), U32(Stream, 24),
        uint32_t(Stream.size())};
    // 100,000 bytes take three full pages and a rest, so four table entries follow the header and
    // the first page starts at 28.
    EXPECT_EQ(uOffsets[0], 12u + 4 * 4);
    // Every page is a complete zlib stream that stock zlib decodes; the last holds 1,696 bytes.
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t uLength = i < 3 ? 32768 : 1696;
        // A stored length below the decoded one marks a compressed page; an equal length would
        // mean raw bytes, which uncompress could not decode.
        ASSERT_LT(uOffsets[i + 1] - uOffsets[i], uLength);
        Bytes Page(32768);
        // Holds the room in the buffer on the way in and the decoded length on the way out.
        uLongf uOut = Page.size();
        ASSERT_EQ(uncompress(Page.data(), &uOut, &Stream[uOffsets[i]], uOffsets[i + 1] - uOffsets[i]), Z_OK);
        ASSERT_EQ(uOut, uLength);
        EXPECT_TRUE(std::equal(Page.begin(), Page.begin() + uLength, Content.begin() + i * 32768));
    }
}

TEST(fsPageCompress, IncompressiblePagesAreStoredRaw)
{
    const Bytes Content = RandomBytes(40000, 3);
    for (const Codec& c : g_Codecs) {
        SCOPED_TRACE(c.szName);
        const Bytes Stream = MakeStream(c, Content);
        const uint32_t uFirst = U32(Stream, c.uTable), uSecond = U32(Stream, c.uTable + 4);
        // 40,000 bytes take two pages, so the table is eight bytes long.
        EXPECT_EQ(uFirst, c.uTable + 8);
        EXPECT_EQ(uSecond - uFirst, 32768u);
        // The second page holds the remaining 7,232 bytes.
        EXPECT_EQ(Stream.size() - uSecond, 40000u - 32768u);
        // Both pages are raw and lie side by side, so the whole content can be compared in one
        // run.
        EXPECT_TRUE(std::equal(Content.begin(), Content.end(), Stream.begin() + uFirst));
    }
}

// Contents in several shapes: empty, shorter than a page, page edges, compressible and raw pages.
std::vector<std::pair<const char*, Bytes>> WholeStreamContents()
{
    // 90,000 bytes in three pages: the first is text, the second has 7,232 bytes of text before
    // its noise, and the third is noise alone.
    Bytes Mixed = PageText(40000, 20);
    const Bytes Noise = RandomBytes(50000, 21);
    Mixed.insert(Mixed.end(), Noise.begin(), Noise.end());
    return {{"empty", {}},
        {"one byte", {'x'}},
        {"a page less one", PageText(32767, 22)},
        {"one page", PageText(32768, 23)},
        {"a page and one byte", PageText(32769, 24)},
        {"text and noise", Mixed}};
}

// A stream stored whole, its pages encoded side by side, holds the bytes that appending in
// small writes and flushing leaves, with the workers serving or the caller alone.
TEST(fsPageCompress, WholeWritesMatchPageByPageWrites)
{
    // Without workers the calling thread must do all the encoding itself, so both ways are run and
    // have to give the same bytes.
    for (int nWorkers : {0, 3}) {
        TAV::g_CPUTaskQueue.StartThreads(nWorkers);
        for (const Codec& c : g_Codecs) {
            for (const auto& [szName, Content] : WholeStreamContents()) {
                SCOPED_TRACE(::testing::Message() << c.szName << ", " << szName << ", " << nWorkers << " workers");
                RefPtr<IBlock> pAppended = NewMemBlock(), pBlock;
                ASSERT_EQ(c.Create(pBlock, pAppended), nullptr);
                // Each round grows the stream by up to 1,000 bytes and fills them, so pages are
                // stored one after another while the table gets longer. Empty content skips the
                // loop and leaves the storing to Flush.
                for (size_t u = 0; u < Content.size(); u += 1000) {
                    const uint32_t n = uint32_t(std::min<size_t>(1000, Content.size() - u));
                    ASSERT_EQ(pBlock->SetSize(uint32_t(u) + n), nullptr);
                    ASSERT_EQ(pBlock->Write(uint32_t(u), &Content[u], n), nullptr);
                }
                ASSERT_EQ(pBlock->Flush(), nullptr);
                pBlock.Reset();

                // The 70 leftover bytes must vanish on creation, or the two streams would differ.
                RefPtr<IBlock> pWhole = NewMemBlock(RandomBytes(70, 5));
                ASSERT_EQ(c.Create(pBlock, pWhole), nullptr);
                // WriteAll and ReadAhead are not reached through IBlock. The cast holds because
                // the factories of all three codecs make a CPageCompressBlock.
                auto* pPaged = static_cast<CPageCompressBlock*>(pBlock.Get());
                ASSERT_EQ(pPaged->WriteAll(Content.data(), uint32_t(Content.size())), nullptr);
                EXPECT_EQ(pBlock->GetSize(), Content.size());
                ASSERT_EQ(pBlock->Flush(), nullptr);
                EXPECT_EQ(AllBytes(*pWhole), AllBytes(*pAppended));
                // The block stays usable: what it holds reads back through Read.
                EXPECT_EQ(AllBytes(*pBlock), Content);
                pBlock.Reset();
                ASSERT_EQ(c.Open(pBlock, pWhole), nullptr);
                // And so does a block decoded ahead of its reader, read in steps that cross pages.
                RefPtr<IBlock> pAhead;
                ASSERT_EQ(static_cast<CPageCompressBlock*>(pBlock.Get())->ReadAhead(pAhead), nullptr);
                EXPECT_EQ(pAhead->GetSize(), Content.size());
                // The step of 40,000 is longer than a page and always crosses an edge, while the
                // small ones read within a page.
                EXPECT_EQ(ReadInSteps(pAhead, {7, 5000, 1, 40000}, uint32_t(Content.size())), Content);
            }
        }
    }
    // The task queue is shared by the whole program, so the workers are stopped for the tests that
    // follow.
    TAV::g_CPUTaskQueue.StartThreads(0);
}

// A whole write is for a new, empty stream only; a read ahead refuses a page still in memory.
TEST(fsPageCompress, WholeAccessRefusals)
{
    const Bytes Content = PageText(50000, 25);
    RefPtr<IBlock> pInner = NewMemBlock(), pBlock;
    ASSERT_EQ(CreateZlibBlock(pBlock, pInner, 32768, -1), nullptr);
    // Ten bytes are enough to make the stream no longer empty.
    ASSERT_EQ(pBlock->SetSize(10), nullptr);
    ASSERT_EQ(pBlock->Write(0, Content.data(), 10), nullptr);
    auto* pPaged = static_cast<CPageCompressBlock*>(pBlock.Get());
    EXPECT_EQ(pPaged->WriteAll(Content.data(), uint32_t(Content.size())), g_szErrInvalidParameter);
    RefPtr<IBlock> pAhead;
    // The ten bytes are still in the page buffer and not in the inner block, from which a read
    // ahead decodes. After Flush the same call succeeds.
    EXPECT_EQ(pPaged->ReadAhead(pAhead), g_szErrInvalidFormat);
    EXPECT_FALSE(pAhead);
    ASSERT_EQ(pBlock->Flush(), nullptr);
    ASSERT_EQ(pPaged->ReadAhead(pAhead), nullptr);
    EXPECT_EQ(ReadInSteps(pAhead, {4}, 10), Bytes(Content.begin(), Content.begin() + 10));
    // A block being decoded is only read.
    EXPECT_EQ(pAhead->Write(0, Content.data(), 1), g_szErrBlock);
    EXPECT_EQ(pAhead->SetSize(0), g_szErrBlock);
    // The refused SetSize must not have changed anything.
    EXPECT_EQ(pAhead->GetSize(), 10u);
}

// A block decoded ahead of its reader may be dropped before the workers have reached its last
// page, and its paged block with it.
TEST(fsPageCompress, ReadAheadDroppedWhileDecoding)
{
    TAV::g_CPUTaskQueue.StartThreads(3);
    // 400,000 bytes make 13 pages, enough for work to be left when the block is dropped.
    const Bytes Content = PageText(400000, 26);
    const Bytes Stream = MakeStream(g_Codecs[0], Content);
    // Drops the block before any read, within the first page, and after crossing into the second.
    for (uint32_t uRead : {0u, 10u, 40000u}) {
        SCOPED_TRACE(uRead);
        RefPtr<IBlock> pBlock, pAhead;
        ASSERT_EQ(OpenZlibBlock(pBlock, NewMemBlock(Stream)), nullptr);
        ASSERT_EQ(static_cast<CPageCompressBlock*>(pBlock.Get())->ReadAhead(pAhead), nullptr);
        // pAhead must itself keep alive what decoding needs, because the paged block is let go
        // before the first read.
        pBlock.Reset();
        EXPECT_EQ(ReadInSteps(pAhead, {999}, uRead), Bytes(Content.begin(), Content.begin() + uRead));
    }
    TAV::g_CPUTaskQueue.StartThreads(0);
}

TEST(fsPageCompress, ChangingOnePageMovesOnlyTheLaterOnes)
{
    const Bytes Content = PageText(100000, 4);
    RefPtr<IBlock> pInner = NewMemBlock(MakeStream(g_Codecs[0], Content)), pBlock;
    const Bytes Before = AllBytes(*pInner);
    ASSERT_EQ(OpenZlibBlock(pBlock, pInner), nullptr);
    // A value that the plain text does not contain, so the page really changes and is encoded
    // anew.
    const uint8_t uByte = 0xFF;
    // Offset 100 lies in page 0; the other three pages are not touched.
    ASSERT_EQ(pBlock->Write(100, &uByte, 1), nullptr);
    ASSERT_EQ(pBlock->Flush(), nullptr);
    const Bytes After = AllBytes(*pInner);

    const uint32_t uStart = U32(Before, 12), uOldEnd = U32(Before, 16), uNewEnd = U32(After, 16);
    // The stored length has to differ, or the later pages would stay in place and the checks below
    // would prove nothing.
    EXPECT_NE(uOldEnd, uNewEnd);
    // Size and page size stay as they were, so the 12 header bytes must too.
    EXPECT_TRUE(std::equal(Before.begin(), Before.begin() + 12, After.begin()));
    EXPECT_EQ(U32(After, 12), uStart);
    // Each later offset moves by the change in length of page 0. If its end goes from 10,000 to
    // 10,003, an offset of 18,000 becomes 18,003.
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(U32(After, 12 + 4 * i), U32(Before, 12 + 4 * i) - uOldEnd + uNewEnd);
    EXPECT_EQ(After.size(), Before.size() - uOldEnd + uNewEnd);
    // The later pages are moved as stored bytes and not encoded again.
    EXPECT_TRUE(std::equal(Before.begin() + uOldEnd, Before.end(), After.begin() + uNewEnd));

    Bytes Expected = Content;
    Expected[100] = uByte;
    EXPECT_EQ(AllBytes(*pBlock), Expected);
}

TEST(fsPageCompress, RandomAccessMatchesAPlainBuffer)
{
    for (const Codec& c : g_Codecs) {
        SCOPED_TRACE(c.szName);
        RefPtr<IBlock> pInner = NewMemBlock(), pBlock;
        ASSERT_EQ(c.Create(pBlock, pInner), nullptr);
        // Gets the same changes as the block and serves as the expected content.
        Bytes Shadow;
        // The fixed seed makes a failing run repeat step by step.
        std::mt19937 Rng(5);
        const Bytes Text1 = PageText(200000, 6), Noise = RandomBytes(200000, 7);
        for (int nStep = 0; nStep < 60; ++nStep) {
            // 0 resizes, 1 to 4 write and 5 to 7 read. Among the writes, odd kinds take noise and
            // even ones text, so pages turn from compressed to raw and back.
            const uint32_t uKind = Rng() % 8;
            // An empty stream must grow first, since the offset below is taken modulo its size.
            if (uKind == 0 || Shadow.empty()) {
                const uint32_t uSize = Rng() % 150000;
                ASSERT_EQ(pBlock->SetSize(uSize), nullptr);
                const size_t uOld = Shadow.size();
                Shadow.resize(uSize);
                // Grown bytes have no defined content until written.
                if (uSize > uOld) {
                    // A single growth is below 150,000 bytes, so the source of 200,000 is long
                    // enough.
                    ASSERT_EQ(pBlock->Write(uint32_t(uOld), &Text1[0], uint32_t(uSize - uOld)), nullptr);
                    std::copy(Text1.begin(), Text1.begin() + (uSize - uOld), Shadow.begin() + uOld);
                }
                continue;
            }
            const uint32_t uOffset = Rng() % uint32_t(Shadow.size());
            // The offset is below the size, so the divisor is at least 1. The count can be 0, and
            // such accesses must succeed as well.
            const uint32_t uCount = Rng() % std::min<uint32_t>(uint32_t(Shadow.size()) - uOffset, 70000);
            if (uKind < 5) {
                const Bytes& Source = uKind % 2 ? Noise : Text1;
                // Starting at nStep shifts the source a little each time, so repeated writes do
                // not store the same bytes.
                ASSERT_EQ(pBlock->Write(uOffset, &Source[nStep], uCount), nullptr);
                std::copy(Source.begin() + nStep, Source.begin() + nStep + uCount, Shadow.begin() + uOffset);
            } else {
                Bytes Out(uCount);
                ASSERT_EQ(pBlock->Read(uOffset, Out.data(), uCount), nullptr);
                ASSERT_TRUE(std::equal(Out.begin(), Out.end(), Shadow.begin() + uOffset));
            }
        }
        // No Flush comes before, so this also checks that dropping the block stores its last
        // changes.
        pBlock.Reset();
        ASSERT_EQ(c.Open(pBlock, pInner), nullptr);
        EXPECT_EQ(AllBytes(*pBlock), Shadow);
    }
}

TEST(fsPageCompress, ShrinkingToZeroKeepsOneEmptyPage)
{
    for (const Codec& c : g_Codecs) {
        SCOPED_TRACE(c.szName);
        RefPtr<IBlock> pInner = NewMemBlock(MakeStream(c, PageText(70000, 8))), pBlock;
        ASSERT_EQ(c.Open(pBlock, pInner), nullptr);
        // Drops three pages at once, the last of them only partly filled.
        ASSERT_EQ(pBlock->SetSize(0), nullptr);
        ASSERT_EQ(pBlock->Flush(), nullptr);
        const Bytes Stream = AllBytes(*pInner);
        const uint32_t uTable = c.uTable;
        // What remains is the header and one table entry: 16 bytes for ZLIB, 18 for the other two.
        ASSERT_EQ(Stream.size(), uTable + 4);
        EXPECT_EQ(U32(Stream, 4), 0u);
        // The single page starts right after the table, where the stream ends, so its stored
        // length is 0.
        EXPECT_EQ(U32(Stream, uTable), uTable + 4);
        pBlock.Reset();
        ASSERT_EQ(c.Open(pBlock, pInner), nullptr);
        EXPECT_EQ(pBlock->GetSize(), 0u);
    }
}

TEST(fsPageCompress, ZlibLevelIsNotNeededToReopen)
{
    const Bytes Content = PageText(300000, 9);
    RefPtr<IBlock> pInner = NewMemBlock(), pBlock;
    // Neither the page size nor the level is the one used elsewhere here. 300,000 bytes make three
    // pages of up to 131,072.
    ASSERT_EQ(CreateZlibBlock(pBlock, pInner, 131072, 7), nullptr);
    ASSERT_EQ(pBlock->SetSize(uint32_t(Content.size())), nullptr);
    ASSERT_EQ(pBlock->Write(0, Content.data(), uint32_t(Content.size())), nullptr);
    pBlock.Reset();
    // Only the block is passed in: the page size comes from the header, and decoding needs no
    // level.
    ASSERT_EQ(OpenZlibBlock(pBlock, pInner), nullptr);
    EXPECT_EQ(AllBytes(*pBlock), Content);
}

TEST(fsPageCompress, OutOfRangeAccessIsABlockError)
{
    RefPtr<IBlock> pInner = NewMemBlock(), pBlock;
    ASSERT_EQ(CreateLZSSBlock(pBlock, pInner), nullptr);
    ASSERT_EQ(pBlock->SetSize(100), nullptr);
    uint8_t Buffer[8] = {};
    // The read would end at 104, four bytes past the end, and is refused as a whole.
    EXPECT_EQ(pBlock->Read(96, Buffer, 8), g_szErrBlock);
    EXPECT_NE(ErrorText().find("boundary check error"), std::string::npos);
    // An offset beyond the end is an error even for zero bytes, whereas an offset exactly at the
    // end is fine, as the next check shows.
    EXPECT_EQ(pBlock->Write(101, Buffer, 0), g_szErrBlock);
    EXPECT_EQ(pBlock->Read(100, Buffer, 0), nullptr);
}

// Streams damaged at their header or page table; each must be refused on opening, with its reason.
TEST(fsPageCompress, MalformedStreamsAreRefused)
{
    const Bytes Zlib = MakeStream(g_Codecs[0], PageText(100000, 10));  // 4 pages
    const Bytes Lzis = MakeStream(g_Codecs[2], PageText(1000, 11));
    struct Case {
        const char* szName;
        Bytes Stream;
        const char* (*Open)(RefPtr<IBlock>&, RefPtr<IBlock>);
        const char* szDetail;
    };
    std::vector<Case> Cases;
    // Each case changes its own copy of the base, so the good streams can be used again.
    auto Add = [&](const char* szName, const Bytes& Base, auto Change, const char* (*Open)(RefPtr<IBlock>&, RefPtr<IBlock>),
                   const char* szDetail) {
        Bytes b = Base;
        Change(b);
        Cases.push_back({szName, b, Open, szDetail});
    };
    // One byte short of the 12-byte ZLIB header; the LZIS case below is likewise one short of its
    // 14.
    Add("too small", Zlib, [](Bytes& b) { b.resize(11); }, OpenZlibBlock,
        "the block is too small to be a valid PageCompressBlock");
    Add("too small for the codec header", Lzis, [](Bytes& b) { b.resize(13); }, OpenLZISBlock,
        "the block is too small to be a valid PageCompressBlock");
    // The stream is intact and only the factory is the wrong one, so the tag alone must lead to
    // the refusal.
    Add("other codec", Lzis, [](Bytes&) {}, OpenZlibBlock, "not matching signature");
    Add("LZSS under the ZLIB factory", MakeStream(g_Codecs[1], PageText(10, 1)), [](Bytes&) {}, OpenZlibBlock,
        "not matching signature");
    // The number of pages comes from dividing by this field, so 0 must be caught before that.
    Add("page size 0", Zlib, [](Bytes& b) { PutU32(b, 8, 0); }, OpenZlibBlock, "invalid page size");
    Add("page size absurd", Zlib, [](Bytes& b) { PutU32(b, 8, 0xFFFFFFF0u); }, OpenZlibBlock, "invalid page size");
    // Pages of one byte would need about four billion table entries, whose length in bytes no
    // longer fits 32 bits. The check must not be fooled by a wrapped product.
    Add("size needs a huge table", Zlib, [](Bytes& b) { PutU32(b, 4, 0xFFFFFFFFu); PutU32(b, 8, 1); }, OpenZlibBlock,
        "page table exceeds block size");
    // With four pages the first one must start at 28, right behind the table, so 20 is refused.
    Add("first offset wrong", Zlib, [](Bytes& b) { PutU32(b, 12, 20); }, OpenZlibBlock, "<>");
    // The entry at 20 belongs to page 2 and is put one byte before the start of page 1, which
    // would give page 1 a negative length.
    Add("decreasing offsets", Zlib, [](Bytes& b) { PutU32(b, 20, U32(b, 16) - 1); }, OpenZlibBlock,
        "pages must be ordered subsequently");
    // The entry at 24 is that of the last page, so it would start beyond the stream.
    Add("offset past the end", Zlib, [](Bytes& b) { PutU32(b, 24, uint32_t(b.size()) + 1); }, OpenZlibBlock,
        "page offeset exseeds block size");
    // Claims the pages cannot hold: an encoded page decodes to a bounded multiple of its length.
    Add("4 GB claimed by 1,102 bytes", TEST::ClaimingLZSSStream(0xFFFFFFF0u, 16u << 20, 64), [](Bytes&) {},
        OpenLZSSBlock, "page 255 of 64 bytes cannot hold 16777200 bytes");
    // The size goes from 70,000 to 98,304, so the last page, encoded from 4,464 bytes, would have
    // to yield 32,768.
    Add("LZSS size raised to fill the last page", MakeStream(g_Codecs[1], PageText(70000, 13)),
        [](Bytes& b) { PutU32(b, 4, 3 * 32768); }, OpenLZSSBlock, "page 2 of");
    // Byte 12 is the first of the two extra header bytes and names the LZIS method.
    Add("LZIS method 4", Lzis, [](Bytes& b) { b[12] = 4; }, OpenLZISBlock, "invalid LZIS compression method");
    Add("LZIS method 0", Lzis, [](Bytes& b) { b[12] = 0; }, OpenLZISBlock, "invalid LZIS compression method");
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        RefPtr<IBlock> pBlock = NewMemBlock();  // the factory must clear it
        EXPECT_EQ(c.Open(pBlock, NewMemBlock(c.Stream)), g_szErrInvalidFormat);
        EXPECT_FALSE(pBlock);
        // The returned category is the same for all cases, so the thread's error text shows
        // whether the intended check refused the stream.
        EXPECT_NE(ErrorText().find(c.szDetail), std::string::npos) << ErrorText();
    }
}

// Streams whose header is sound but whose pages are damaged open, and fail on reading the page.
TEST(fsPageCompress, DamagedPagesFailOnReading)
{
    const Bytes Content = PageText(70000, 12);  // 3 pages, all compressed
    struct Case {
        const char* szName;
        int nCodec;
        std::function<void(Bytes&)> Change;
        // Index of the damaged page; the pages before it must still decode.
        uint32_t uPage;
        const char* szDetail;
        // False where the damage lies in the header and so spoils every page, which leaves no
        // readable page to check.
        bool bLastPageIntact = true;
    };
    const Case Cases[] = {
        {"ZLIB page bytes", 0, [](Bytes& b) { b[U32(b, 12) + 20] ^= 0x5A; }, 0, "<>"},
        {"LZSS unsupported parameter", 1, [](Bytes& b) { b[12] = 0xD4; }, 0, "", false},
        {"LZSS match before the start", 1, [](Bytes& b) { b[U32(b, 14)] = 0; }, 0, "damaged LZSS data"},
        {"LZIS page bytes", 2, [](Bytes& b) { b[U32(b, 14) + 3] ^= 0xFF; }, 0, "unable to decompress"},
        {"stored page longer than a page", 0,
            [](Bytes& b) {
                // Makes page 1 longer than 32,768 stored bytes by pushing 40,000 in at its start.
                // The offset of page 2 must move by as much to stay right; the table lies before
                // the insertion and keeps its place.
                b.insert(b.begin() + U32(b, 16), 40000, 0);
                PutU32(b, 20, U32(b, 20) + 40000);
            },
            1, "does not supports encoded data larger than m_uPageSize bytes"},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.szName);
        Bytes Stream = MakeStream(g_Codecs[c.nCodec], Content);
        c.Change(Stream);
        RefPtr<IBlock> pBlock;
        // Opening checks the header and the table but does not decode pages, so it succeeds here.
        ASSERT_EQ(g_Codecs[c.nCodec].Open(pBlock, NewMemBlock(Stream)), nullptr);
        // Read ahead of its reader, the stream comes back up to the damaged page and fails there
        // as the paged block does.
        for (int nWorkers : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << nWorkers << " workers");
            TAV::g_CPUTaskQueue.StartThreads(nWorkers);
            RefPtr<IBlock> pAhead;
            ASSERT_EQ(static_cast<CPageCompressBlock*>(pBlock.Get())->ReadAhead(pAhead), nullptr);
            const char* szErr = nullptr;
            // 16 divides the page size, so no step crosses an edge and all bytes before the
            // damaged page are returned.
            const Bytes Read = ReadInSteps(pAhead, {16}, uint32_t(Content.size()), &szErr);
            // Damage in page 1 leaves 32,768 good bytes, damage in page 0 none.
            EXPECT_EQ(Read, Bytes(Content.begin(), Content.begin() + c.uPage * 32768));
            EXPECT_EQ(szErr, g_szErrInvalidFormat);
            EXPECT_NE(ErrorText().find(c.szDetail), std::string::npos) << ErrorText();
            if (c.bLastPageIntact) {
                uint8_t Last[16];
                // 65,536 is where page 2 starts. The failure belongs to its page and does not stop
                // reads elsewhere in the block.
                ASSERT_EQ(pAhead->Read(65536, Last, sizeof(Last)), nullptr);
                EXPECT_TRUE(std::equal(Last, Last + sizeof(Last), Content.begin() + 65536));
            }
        }
        TAV::g_CPUTaskQueue.StartThreads(0);
        uint8_t Buffer[16];
        // A short read from inside the page is served from the page buffer, unlike the whole-page
        // read below.
        EXPECT_EQ(pBlock->Read(c.uPage * 32768 + 5, Buffer, sizeof(Buffer)), g_szErrInvalidFormat);
        EXPECT_NE(ErrorText().find(c.szDetail), std::string::npos) << ErrorText();
        // A whole page is decoded straight into the caller's bytes: it fails the same way and
        // leaves what follows them alone.
        Bytes Whole(32768 + 16, 0xEE);
        EXPECT_EQ(pBlock->Read(c.uPage * 32768, Whole.data(), 32768), g_szErrInvalidFormat);
        EXPECT_NE(ErrorText().find(c.szDetail), std::string::npos) << ErrorText();
        // The first byte behind the page still has its fill value, so decoding did not run over
        // the requested length.
        EXPECT_EQ(Whole[32768], 0xEE);
        if (!c.bLastPageIntact)
            continue;
        // the last page is still readable after the failure
        ASSERT_EQ(pBlock->Read(65536, Buffer, sizeof(Buffer)), nullptr);
        EXPECT_TRUE(std::equal(Buffer, Buffer + sizeof(Buffer), Content.begin() + 65536));
    }
}

// Pages never written (stored length 0) and bytes added by growing read as zeros, not as what the
// page buffer held before (another page, or the heap).
TEST(fsPageCompress, UnwrittenBytesReadAsZeros)
{
    // The head ends inside page 1. The tail goes to the last five of 200,000 bytes, in page 6, so
    // the pages from 2 to 5 are never written.
    const Bytes Head = PageText(40000, 14), Tail = PageText(5, 15);
    for (const Codec& c : g_Codecs) {
        SCOPED_TRACE(c.szName);
        RefPtr<IBlock> pInner = NewMemBlock(), pBlock;
        ASSERT_EQ(c.Create(pBlock, pInner), nullptr);
        ASSERT_EQ(pBlock->SetSize(uint32_t(Head.size())), nullptr);
        ASSERT_EQ(pBlock->Write(0, Head.data(), uint32_t(Head.size())), nullptr);
        ASSERT_EQ(pBlock->SetSize(200000), nullptr);  // page 1 grows, pages 2 to 5 are new
        ASSERT_EQ(pBlock->Write(199995, Tail.data(), uint32_t(Tail.size())), nullptr);
        // Zeros everywhere but at the head and the tail, which are copied in at their offsets.
        Bytes Expected(200000, 0);
        std::copy(Head.begin(), Head.end(), Expected.begin());
        std::copy(Tail.begin(), Tail.end(), Expected.begin() + 199995);
        // Compared once while the block still has its state in memory and once more after
        // reopening from the stored stream.
        EXPECT_EQ(AllBytes(*pBlock), Expected);
        pBlock.Reset();
        ASSERT_EQ(c.Open(pBlock, pInner), nullptr);
        // Load a full page first, so that a page read without filling the buffer shows it.
        uint8_t Buffer[16];
        ASSERT_EQ(pBlock->Read(0, Buffer, sizeof(Buffer)), nullptr);
        EXPECT_EQ(AllBytes(*pBlock), Expected);
        const Bytes Stream = AllBytes(*pInner);
        // The entries at 12 and 16 bytes into the table are the starts of pages 3 and 4. Equal
        // starts mean that page 3 takes up no bytes.
        EXPECT_EQ(U32(Stream, c.uTable + 12), U32(Stream, c.uTable + 16)) << "page 3 is stored empty";
    }
}

class fsPageCompressCodecs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Codecs left by another test could occupy the slots and shift the order, so the table is
        // emptied first.
        FS::ClearCodecs();
        RegisterPageCodecs();
    }
    void TearDown() override
    {
        FS::ClearCodecs();
        // Clears the global file system that FilesOpenDecoded sets; the other test leaves it
        // unset.
        FS::SetGlobalFS(nullptr);
    }
};

TEST_F(fsPageCompressCodecs, StartUpOrder)
{
    // The slots follow the order of registration. The three page codecs fill the table, which
    // takes no more than three tags.
    EXPECT_EQ(FS::FindCodec(FS::MakeCodecTag("LZIS")), 0);
    EXPECT_EQ(FS::FindCodec(FS::MakeCodecTag("LZSS")), 1);
    EXPECT_EQ(FS::FindCodec(FS::MakeCodecTag("ZLIB")), 2);
}

TEST_F(fsPageCompressCodecs, FilesOpenDecoded)
{
    TEST::TempFolder Dir;
    RefPtr<IFileSystem> pFS;
    CreateWinFS(Dir.Root().c_str(), pFS);
    // FS::Open and FS::GetFileSize work on the global file system, so it must lead to the
    // temporary folder first.
    FS::SetGlobalFS(pFS);
    const Bytes Content = PageText(50000, 13);
    for (const Codec& c : g_Codecs) {
        SCOPED_TRACE(c.szName);
        const Bytes Stream = MakeStream(c, Content);
        const std::string sName = std::string(c.szName) + ".bin";
        Dir.WriteFile(sName, std::string(Stream.begin(), Stream.end()));
        RefPtr<IBlock> pBlock;
        // A plain read finds the tag at the start of the file and returns the decoded block.
        ASSERT_EQ(FS::Open(pBlock, sName.c_str(), 0x11), nullptr);
        EXPECT_EQ(AllBytes(*pBlock), Content);
        // The raw bit 0x40 turns decoding off. The same reference is used again, so the decoded
        // block is let go here.
        ASSERT_EQ(FS::Open(pBlock, sName.c_str(), 0x51), nullptr);
        EXPECT_EQ(AllBytes(*pBlock), Stream);
        // The size is that of the decoded content, 50,000 bytes, and not the length of the file.
        EXPECT_EQ(FS::GetFileSize(sName.c_str()), Content.size());
    }
}

}  // namespace
