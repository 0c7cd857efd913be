// Tests of the road block's persisted form: its field order and size by stream version, the old layouts' defaults and clamps, and damaged streams.
#include "Orb/World/GameObject.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "support/WorldFixture.h"

#include <cstring>
#include <vector>

namespace {

using TAV::Point;
using Bytes = std::vector<uint8_t>;

// The same tag goes to the opening of the write and of the read stream, so a block made by
// WriteBlock is one that ReadBlock can open.
constexpr uint32_t kRoadStreamTag = TAV::ClassTag("rdts");
// Bytes that stand before the first field. Offsets in the tests count from the end of this header,
// so the first neighbour's tag at offset 60 is byte 72 of the block.
constexpr size_t kHeader = 12;

// The road comes in by value because Persist serves both directions through one non-const method,
// so it runs on a copy.
Bytes WriteBlock(ORB::ComponentRoad road, uint32_t uVersion)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 512);
    {
        // The stream reference ends with this inner scope, so data and size are taken from the
        // block only after the stream has been let go.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, kRoadStreamTag, uVersion), nullptr);
        EXPECT_EQ(road.Persist(pStream.Get()), nullptr);
    }
    const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
    return Bytes(p, p + pBlock->GetSize());
}

// The block is built over the memory of bytes without a buffer of its own here, so the by-value
// parameter keeps that memory in place until Persist returns. The result is null on success,
// otherwise the error from opening or from the fields.
const char* ReadBlock(Bytes bytes, ORB::ComponentRoad& road)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, kRoadStreamTag))
        return szErr;
    return road.Persist(pStream.Get());
}

// Neighbouring fields hold different values, so two swapped fields show up as a wrong number.
// Parameter 3900 lies inside 0 to 4096, which lets it pass the clamp of version 7 unchanged.
ORB::ComponentRoad Sample()
{
    ORB::ComponentRoad r;
    r.m_ptEndDir[0] = Point(1, 2, 3);
    r.m_ptEndPos[0] = Point(4, 5, 6);
    r.m_ptEndDir[1] = Point(7, 8, 9);
    r.m_ptEndPos[1] = Point(10, 11, 12);
    r.m_Spline = {Point(100, 200), Point(300, 400), Point(500, 600), Point(700, 800, 900)};
    r.m_nParams[0] = 123;
    r.m_nParams[1] = 3900;
    r.m_nParams[2] = 7;
    r.m_nParams[3] = 8;
    r.m_nCollisionWidth = 250;
    r.m_nLength = 4321;
    r.m_uFlags = 0x19;
    r.m_uMark = 77;
    r.m_nSection = 5;
    return r;
}

int32_t Int32At(const Bytes& b, size_t uOffset)
{
    int32_t v;
    std::memcpy(&v, &b[kHeader + uOffset], 4);
    return v;
}

class gxRoadPersist : public TEST::WorldFixture {};

TEST_F(gxRoadPersist, FieldsInOrderAndRoundTripByVersion)
{
    // Versions 4 and 5 carry no width, so reading them must give 400 and not the sample's 250.
    struct Case {
        uint32_t uVersion;
        size_t uSize;          // bytes after the header
        size_t uWidthOffset;   // where the collision width sits; 0 when absent
        int32_t nReadWidth;
    } cases[] = {
        {8, 140, 120, 250},
        {7, 152, 128, 250},
        {6, 152, 128, 250},
        {5, 148, 0, 400},
        {4, 152, 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uVersion);
        const Bytes bytes = WriteBlock(Sample(), c.uVersion);
        ASSERT_EQ(bytes.size(), kHeader + c.uSize);
        EXPECT_EQ(Int32At(bytes, 0), 1);    // end direction 0 first
        EXPECT_EQ(Int32At(bytes, 12), 4);   // then end position 0
        EXPECT_EQ(Int32At(bytes, 24), 7);   // end direction 1, end position 1
        EXPECT_EQ(Int32At(bytes, 48), 100); // spline point 0, then its neighbour
        EXPECT_EQ(uint32_t(Int32At(bytes, 60)), TAV::ClassTag("inva"));
        // Offset 0 can mean absent because end direction 0 occupies that place in each of these
        // versions.
        if (c.uWidthOffset) {
            EXPECT_EQ(Int32At(bytes, c.uWidthOffset), 250);
        }
        EXPECT_EQ(Int32At(bytes, c.uSize - 4), 5);  // the section last
        ORB::ComponentRoad r;
        // A non-null value planted before the read. The null check further down then proves that
        // the read overwrote the slot, not that it was empty from the start.
        r.m_pNeighbours[2] = reinterpret_cast<ORB::GameObject*>(&r);
        ASSERT_EQ(ReadBlock(bytes, r), nullptr);
        const ORB::ComponentRoad s = Sample();
        EXPECT_EQ(r.m_ptEndPos[1], s.m_ptEndPos[1]);
        EXPECT_EQ(r.m_Spline.P3, s.m_Spline.P3);
        EXPECT_EQ(r.m_pNeighbours[2], nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r.m_nParams[k], s.m_nParams[k]) << k;
        EXPECT_EQ(r.m_nCollisionWidth, c.nReadWidth);
        EXPECT_EQ(r.m_nLength, 4321);
        EXPECT_EQ(r.m_uFlags, 0x19u);
        EXPECT_EQ(r.m_uMark, 77u);
        EXPECT_EQ(r.m_nSection, 5);
    }
}

TEST_F(gxRoadPersist, OldWideParametersAreClamped)
{
    struct Case {
        int16_t nStored;
        int16_t nRead;
    } cases[] = {{5000, 4096}, {-3, 0}, {4096, 4096}, {17, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStored);
        ORB::ComponentRoad w = Sample();
        w.m_nParams[1] = c.nStored;
        ORB::ComponentRoad r;
        // Written as version 7, whose stored parameters may lie outside 0 to 4096: 5000 comes back
        // as 4096 and -3 as 0, while the bound 4096 itself stays.
        ASSERT_EQ(ReadBlock(WriteBlock(w, 7), r), nullptr);
        EXPECT_EQ(r.m_nParams[1], c.nRead);
    }
}

TEST_F(gxRoadPersist, DamagedBlocksFailWithoutReadingBeyondThem)
{
    const Bytes good = WriteBlock(Sample(), 8);
    // Every truncation fails.
    for (size_t n = kHeader; n < good.size(); ++n) {
        // The cut starts right after the header and ends one byte short of the whole, so the
        // header is complete each time and the failure comes from the fields.
        ORB::ComponentRoad r;
        EXPECT_NE(ReadBlock(Bytes(good.begin(), good.begin() + n), r), nullptr) << n;
    }
    // An unknown reference tag and a back reference naming no object are refused, not read as
    // new objects or as none.
    struct Case {
        // An index of 0 means that no index bytes are inserted, only the tag is replaced.
        uint32_t uTag;
        uint32_t uIndex;
    } cases[] = {{TAV::ClassTag("zzzz"), 0}, {TAV::ClassTag("esct"), 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uTag);
        Bytes bad = good;
        const uint32_t uTag = c.uTag;
        // Offset 60 is the tag of the first neighbour: two directions, two positions and spline
        // point 0 take 12 bytes each before it.
        std::memcpy(&bad[kHeader + 60], &uTag, 4);
        // The index is inserted straight after the tag, at offset 64, and the later fields move
        // back by 4 bytes, so the stream is not short and 99 itself has to be refused.
        if (c.uIndex)
            bad.insert(bad.begin() + kHeader + 64, reinterpret_cast<const uint8_t*>(&c.uIndex),
                       reinterpret_cast<const uint8_t*>(&c.uIndex) + 4);
        ORB::ComponentRoad r;
        EXPECT_NE(ReadBlock(bad, r), nullptr);
    }
}

}  // namespace
