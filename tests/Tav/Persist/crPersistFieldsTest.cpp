// Tests of reading persisted fields without a call per field: a run with one block read and the reader's inline reads give the same values as a read per field, in both byte orders, across the seams of a block decoded ahead, and stop at the stream's first fault.
#include "Tav/Persist/crPersistFields.h"

#include "Tav/Core/crError.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsPageCompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The fields of one run, as the reader's own types.
struct Fields {
    int16_t n16 = 0;
    uint32_t u32 = 0;
    int64_t n64 = 0;
    float f = 0;
    double d = 0;
    uint8_t u8 = 0;
    bool b = false;
    int32_t a[3] = {};

    bool operator==(const Fields& o) const
    {
        return n16 == o.n16 && u32 == o.u32 && n64 == o.n64 && f == o.f && d == o.d && u8 == o.u8 && b == o.b &&
               std::equal(a, a + 3, o.a);
    }
};
constexpr uint32_t kRunBytes = 2 + 4 + 8 + 4 + 8 + 1 + 1 + 3 * 4;

// A stream of the run's bytes after a header in the given byte order.
TAV::RefPtr<TAV::IPersistStream> Open(const Bytes& run, bool bBigEndian, TAV::RefPtr<TAV::IBlock>& pBlock)
{
    Bytes bytes = {'t', 'n', 'u', 'r', 1, 0, 0, 0, 1, 0, 0, 0};
    if (bBigEndian)
        for (int i = 0; i < 12; i += 4)
            std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
    bytes.insert(bytes.end(), run.begin(), run.end());
    TAV::CreateMemBlock(pBlock, 256);
    EXPECT_EQ(pBlock->SetSize(uint32_t(bytes.size())), nullptr);
    std::memcpy(pBlock->GetData(), bytes.data(), bytes.size());
    TAV::RefPtr<TAV::IPersistStream> s;
    EXPECT_EQ(TAV::OpenPersistReadStream(s, pBlock, TAV::ClassTag("runt")), nullptr);
    EXPECT_EQ(s->IsSwapped(), bBigEndian);
    return s;
}

// Reads the run's fields one value at a time through read (a stream's Persist or ReadValue).
template <class Read>
void ReadEachField(Fields& f, Read read)
{
    for (const char* szErr : {read(f.n16), read(f.u32), read(f.n64), read(f.f), read(f.d), read(f.u8), read(f.b),
                              read(f.a[0]), read(f.a[1]), read(f.a[2])})
        ASSERT_EQ(szErr, nullptr);
}

// Decodes the run's fields from its bytes at pRun.
void DecodeRun(const uint8_t* pRun, TAV::IPersistStream* s, Fields& f)
{
    TAV::PersistFieldReader(pRun, s) >> f.n16 >> f.u32 >> f.n64 >> f.f >> f.d >> f.u8 >> f.b >> f.a;
}

TEST(crPersistFields, BlockReadGivesWhatReadsPerFieldGive)
{
    Bytes run(kRunBytes);
    for (size_t i = 0; i < run.size(); ++i)
        run[i] = uint8_t(0x11 * (i + 1) + 3);
    run[2 + 4 + 8 + 4 + 8 + 1] = 2;  // a bool stored as 2 reads as true
    for (bool bBigEndian : {false, true}) {
        SCOPED_TRACE(bBigEndian);
        TAV::RefPtr<TAV::IBlock> pBlockA, pBlockB;
        TAV::RefPtr<TAV::IPersistStream> a = Open(run, bBigEndian, pBlockA), b = Open(run, bBigEndian, pBlockB);
        Fields perField, block;
        ASSERT_NO_FATAL_FAILURE(ReadEachField(perField, [&](auto& v) { return a->Persist(v); }));
        uint8_t raw[kRunBytes];
        ASSERT_EQ(b->PersistRaw(raw, kRunBytes), nullptr);
        DecodeRun(raw, b.Get(), block);
        EXPECT_EQ(block, perField);
        EXPECT_TRUE(block.b);

        // The inline reads: a value at a time, and the run decoded where it lies.
        TAV::RefPtr<TAV::IBlock> pBlockC, pBlockD;
        TAV::RefPtr<TAV::IPersistStream> c = Open(run, bBigEndian, pBlockC), d = Open(run, bBigEndian, pBlockD);
        Fields inlined, inPlace;
        ASSERT_NO_FATAL_FAILURE(ReadEachField(inlined, [&](auto& v) { return c->ReadValue(v); }));
        EXPECT_EQ(inlined, perField);
        const uint8_t* pRun = nullptr;
        ASSERT_EQ(d->ReadRun(raw, kRunBytes, &pRun), nullptr);
        DecodeRun(pRun, d.Get(), inPlace);
        EXPECT_EQ(inPlace, perField);
        for (TAV::IPersistStream* s : {a.Get(), c.Get(), d.Get()})
            EXPECT_EQ(s->GetBytesLeft(), 0u);
    }
}

// The values of item i of the mixed stream below.
struct MixedItem {
    uint8_t u8;
    uint32_t u32;
    int16_t n16;
    int64_t n64;
    bool b;
    uint8_t raw[7];
    uint32_t run[3];
};
constexpr uint32_t kMixedItemBytes = 1 + 4 + 2 + 8 + 1 + 7 + 12;

MixedItem MixedItemOf(uint32_t i)
{
    MixedItem m;
    m.u8 = uint8_t(i * 7);
    m.u32 = i * 2654435761u;
    m.n16 = int16_t(-int32_t(i) * 3);
    m.n64 = -int64_t(i) * 0x10000000011ll;
    m.b = i % 3 == 0;
    for (uint32_t k = 0; k < 7; ++k)
        m.raw[k] = uint8_t(i + k);
    for (uint32_t k = 0; k < 3; ++k)
        m.run[k] = i * 31 + k;
    return m;
}

// Reads item i in one of two ways, checking its values: a call per value or the inline reads.
void ReadMixedItem(TAV::IPersistStream* s, uint32_t i, bool bInline)
{
    const MixedItem want = MixedItemOf(i);
    MixedItem got = {};
    uint8_t buffer[12];
    const uint8_t* pRun = buffer;
    if (bInline) {
        for (const char* szErr : {s->ReadValue(got.u8), s->ReadValue(got.u32), s->ReadValue(got.n16),
                                  s->ReadValue(got.n64), s->ReadValue(got.b), s->ReadRaw(got.raw, 7),
                                  s->ReadRun(buffer, 12, &pRun)})
            ASSERT_EQ(szErr, nullptr);
    } else {
        for (const char* szErr : {s->Persist(got.u8), s->Persist(got.u32), s->Persist(got.n16), s->Persist(got.n64),
                                  s->Persist(got.b), s->PersistRaw(got.raw, 7), s->PersistRaw(buffer, 12)})
            ASSERT_EQ(szErr, nullptr);
    }
    TAV::PersistFieldReader(pRun, s) >> got.run;
    EXPECT_EQ(got.u8, want.u8);
    EXPECT_EQ(got.u32, want.u32);
    EXPECT_EQ(got.n16, want.n16);
    EXPECT_EQ(got.n64, want.n64);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(std::memcmp(got.raw, want.raw, 7), 0);
    EXPECT_TRUE(std::equal(got.run, got.run + 3, want.run));
}

// A reader's inline reads take its block's bytes in place only as far as they are there: over a
// block decoded ahead of the reader in small pages, values straddle the pages and the reads run
// into pages not decoded yet, and they read what the calls read, with the same bytes left.
TEST(crPersistFields, InlineReadsAgreeWithCallsAcrossPages)
{
    constexpr uint32_t kItems = 2000;
    TAV::RefPtr<TAV::IBlock> pPlain;
    TAV::CreateMemBlock(pPlain, 4096);
    {
        TAV::RefPtr<TAV::IPersistStream> w;
        ASSERT_EQ(TAV::OpenPersistWriteStream(w, pPlain, TAV::ClassTag("mixd"), 1), nullptr);
        for (uint32_t i = 0; i < kItems; ++i) {
            MixedItem m = MixedItemOf(i);
            for (const char* szErr : {w->Persist(m.u8), w->Persist(m.u32), w->Persist(m.n16), w->Persist(m.n64),
                                      w->Persist(m.b), w->PersistRaw(m.raw, 7), w->Persist(m.run[0]),
                                      w->Persist(m.run[1]), w->Persist(m.run[2])})
                ASSERT_EQ(szErr, nullptr);
        }
    }
    const uint32_t uSize = pPlain->GetSize();
    ASSERT_EQ(uSize, 12 + kItems * kMixedItemBytes);
    for (int nWorkers : {0, 2}) {
        TAV::g_CPUTaskQueue.StartThreads(nWorkers);
        for (bool bPaged : {false, true}) {
            for (bool bInline : {false, true}) {
                SCOPED_TRACE(::testing::Message() << nWorkers << " workers, paged " << bPaged << ", inline " << bInline);
                TAV::RefPtr<TAV::IBlock> pSource = pPlain, pPaged;
                if (bPaged) {
                    TAV::RefPtr<TAV::IBlock> pInner;
                    TAV::CreateMemBlock(pInner, 4096);
                    ASSERT_EQ(TAV::CreateZlibBlock(pPaged, pInner, 1000, 6), nullptr);
                    auto* p = static_cast<TAV::CPageCompressBlock*>(pPaged.Get());
                    ASSERT_EQ(p->WriteAll(static_cast<const uint8_t*>(pPlain->GetData()), uSize), nullptr);
                    ASSERT_EQ(p->ReadAhead(pSource), nullptr);
                }
                TAV::RefPtr<TAV::IPersistStream> s;
                ASSERT_EQ(TAV::OpenPersistReadStream(s, pSource, TAV::ClassTag("mixd")), nullptr);
                for (uint32_t i = 0; i < kItems; ++i) {
                    ReadMixedItem(s.Get(), i, bInline);
                    if (::testing::Test::HasFatalFailure())
                        return;
                    if (i % 97 == 0) {
                        EXPECT_EQ(s->GetBytesLeft(), uSize - 12 - (i + 1) * kMixedItemBytes);
                    }
                }
                EXPECT_EQ(s->GetBytesLeft(), 0u);
                // Past the end both ways fail alike, and every read after repeats the fault.
                uint32_t u = 7;
                const char* szErr = bInline ? s->ReadValue(u) : s->Persist(u);
                EXPECT_EQ(szErr, TAV::g_szErrBlock);
                uint8_t buffer[4];
                const uint8_t* pRun = nullptr;
                EXPECT_EQ(s->ReadValue(u), szErr);
                EXPECT_EQ(s->ReadRaw(buffer, 4), szErr);
                EXPECT_EQ(s->ReadRun(buffer, 4, &pRun), szErr);
                EXPECT_EQ(s->GetBytesLeft(), 0u);
            }
        }
    }
    TAV::g_CPUTaskQueue.StartThreads(0);
}

// An object whose data is refused after a read of its own.
class CRefusedRecord : public TAV::IPersistent
{
public:
    uint32_t GetClassTag() const override { return TAV::ClassTag("rfsd"); }
    const char* Persist(TAV::IPersistStream* s) override
    {
        uint32_t u = 0;
        if (const char* szErr = s->Persist(u))
            return szErr;
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "refused record %u", u);
    }
};
TAV::PersistRegistrar<CRefusedRecord> g_RefusedRecordRegistrar;

// An object's own error stops its stream: the inline reads after it repeat the error and read
// nothing, though the bytes after the object lie in memory.
TEST(crPersistFields, AnObjectsErrorStopsTheInlineReads)
{
    Bytes body = {'d', 's', 'f', 'r', 9, 0, 0, 0};
    for (int i = 0; i < 32; ++i)
        body.push_back(uint8_t(i + 1));
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::RefPtr<TAV::IPersistStream> s = Open(body, false, pBlock);
    TAV::IPersistent* p = nullptr;
    const char* szErr = s->PersistObject(p);
    EXPECT_EQ(szErr, TAV::g_szErrInvalidFormat);
    delete p;
    uint32_t u = 0;
    uint8_t buffer[8] = {};
    const uint8_t* pRun = nullptr;
    EXPECT_EQ(s->ReadValue(u), szErr);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(s->ReadRaw(buffer, 8), szErr);
    EXPECT_EQ(s->ReadRun(buffer, 8, &pRun), szErr);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(s->Persist(u), szErr);
    EXPECT_EQ(s->GetBytesLeft(), 0u);
}

}  // namespace
