// Tests of reading a run of persisted fields with one block read: the same values as a read per field, in both byte orders.
#include "Tav/Core/crPersistFields.h"

#include "Tav/FS/fsBlock.h"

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
        for (const char* szErr : {a->Persist(perField.n16), a->Persist(perField.u32), a->Persist(perField.n64),
                                  a->Persist(perField.f), a->Persist(perField.d), a->Persist(perField.u8),
                                  a->Persist(perField.b), a->Persist(perField.a[0]), a->Persist(perField.a[1]),
                                  a->Persist(perField.a[2])})
            ASSERT_EQ(szErr, nullptr);
        uint8_t raw[kRunBytes];
        ASSERT_EQ(b->PersistRaw(raw, kRunBytes), nullptr);
        TAV::PersistFieldReader(raw, b.Get()) >> block.n16 >> block.u32 >> block.n64 >> block.f >> block.d >>
            block.u8 >> block.b >> block.a;
        EXPECT_EQ(block, perField);
        EXPECT_TRUE(block.b);
    }
}

}  // namespace
