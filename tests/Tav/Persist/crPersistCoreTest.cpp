// Tests of the saved forms of points and rotations: their bytes in either byte order and short streams.
#include "Tav/Persist/crPersistCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Tav/FS/fsBlock.h"

using namespace TAV;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs fn on a stream written with a 12-byte header, returning the bytes after the header.
template <class Fn>
Bytes WriteValues(Fn fn)
{
    // The inner scope releases the stream before the bytes of the block are read.
    RefPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 64);
    {
        RefPtr<IPersistStream> pStream;
        EXPECT_EQ(OpenPersistWriteStream(pStream, pBlock, ClassTag("test"), 1), nullptr);
        fn(pStream.Get());
    }
    const auto* p = static_cast<const uint8_t*>(pBlock->GetData());
    return Bytes(p + 12, p + pBlock->GetSize());
}

// A reading stream over a header (little- or big-endian) and the given value bytes.
RefPtr<IPersistStream> ReadValues(const Bytes& values, bool bBigEndian)
{
    // The header is three 4-byte words, each with its bytes reversed between the two forms. The
    // reader is not told the order, so it has to recognise it from these bytes.
    Bytes all = bBigEndian ? Bytes{'t', 'e', 's', 't', 0, 0, 0, 1, 0, 0, 0, 1}
                           : Bytes{'t', 's', 'e', 't', 1, 0, 0, 0, 1, 0, 0, 0};
    all.insert(all.end(), values.begin(), values.end());
    RefPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 64);
    // The size is set before the copy, so that memcpy stays within the block.
    EXPECT_EQ(pBlock->SetSize(uint32_t(all.size())), nullptr);
    memcpy(pBlock->GetData(), all.data(), all.size());
    RefPtr<IPersistStream> pStream;
    EXPECT_EQ(OpenPersistReadStream(pStream, pBlock, ClassTag("test")), nullptr);
    // The local reference to the block ends here, so callers rely on the stream holding its own.
    return pStream;
}

}  // namespace

TEST(crPersistCore, PersistPointBytesAndReadBack)
{
    struct Case {
        const char* szName;
        Point p;
        Bytes little;
        Bytes big;
    };
    // The values make byte order and sign visible: -2 is 0xFFFFFFFE, and 0x01020304 has four
    // different bytes. A point made from two numbers has z = 0x7FFFFFFF, which must be saved like
    // any other value.
    const Case cases[] = {
        {"3-D", {1, -2, 0x01020304}, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1},
         {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4}},
        {"2-D keeps its invalid z", {7, 8}, {7, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
         {0, 0, 0, 7, 0, 0, 0, 8, 0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // PersistPoint both reads and writes through a reference, so it needs a copy that is not
        // const.
        Point p = c.p;
        EXPECT_EQ(WriteValues([&](IPersistStream* s) { EXPECT_EQ(PersistPoint(p, s), nullptr); }), c.little);
        for (bool bBig : {false, true}) {
            SCOPED_TRACE(bBig ? "big-endian" : "little-endian");
            // The preset values differ from those expected, so a field that was not read would
            // fail the comparison.
            Point read{9, 9, 9};
            EXPECT_EQ(PersistPoint(read, ReadValues(bBig ? c.big : c.little, bBig).Get()), nullptr);
            EXPECT_EQ(read, c.p);
        }
    }
}

TEST(crPersistCore, PersistRotation16BytesAndReadBack)
{
    const Rotation16 r{0, -4096, 1, 10800};
    // Each of the four parts takes two bytes: -4096 is 0xF000 and 10800 is 0x2A30. Writing is
    // checked against this form only, while reading is checked against both.
    const Bytes little = {0, 0, 0x00, 0xF0, 1, 0, 0x30, 0x2A};
    const Bytes big = {0, 0, 0xF0, 0x00, 0, 1, 0x2A, 0x30};
    Rotation16 w = r;
    EXPECT_EQ(WriteValues([&](IPersistStream* s) { EXPECT_EQ(PersistRotation16(w, s), nullptr); }), little);
    for (bool bBig : {false, true}) {
        SCOPED_TRACE(bBig ? "big-endian" : "little-endian");
        Rotation16 read{5, 5, 5, 5};
        EXPECT_EQ(PersistRotation16(read, ReadValues(bBig ? big : little, bBig).Get()), nullptr);
        EXPECT_EQ(read, r);
    }
}

TEST(crPersistCore, PersistPointAndRotationShortStreamsStopAtTheFirstError)
{
    Point p{9, 9, 9};
    // Six bytes hold x and half of y. The failed y keeps its 9 instead of a partly read 2, and z
    // is not reached.
    EXPECT_NE(PersistPoint(p, ReadValues({1, 0, 0, 0, 2, 0}, false).Get()), nullptr);
    EXPECT_EQ(p, (Point{1, 9, 9}));
    Rotation16 r{9, 9, 9, 9};
    // Five bytes hold two parts and half of the third, so the last two keep their old values.
    EXPECT_NE(PersistRotation16(r, ReadValues({1, 0, 2, 0, 3}, false).Get()), nullptr);
    EXPECT_EQ(r, (Rotation16{1, 2, 9, 9}));
}
