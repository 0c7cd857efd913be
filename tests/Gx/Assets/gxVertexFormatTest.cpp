// Tests of the vertex formats: the table and its declarations, lookups, position quantisation, the packing primitives and every converter's record.
#include "Gx/Device/gxVertexFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/RecordingRenderDevice.h"

namespace {

// Gives the size in bytes of the element types the format table uses. Any other type yields 0,
// which the table test rejects, so a new element type in the table needs a case here before its
// offsets can be checked.
int32_t ElementBytes(int32_t nType)
{
    switch (nType) {
    case GX::kElemShort2N: return 4;
    case GX::kElemShort4N: return 8;
    case GX::kElemColor: return 4;
    default: return 0;
    }
}

// Scans the format's own elements in order and returns the first with the usage, or null if there
// is none. The null result is how the table test sees that a format carries no blend indices. The
// per-instance element is not found here, since it is added only to the device declaration.
const GX::VertexElement* FindElement(const GX::VertexFormat& format, int32_t nUsage)
{
    for (int32_t i = 0; i < format.m_nElements; ++i)
        if (format.m_pElements[i].m_nUsage == nUsage)
            return &format.m_pElements[i];
    return nullptr;
}

// Checks the static table against literal strides and counts, then checks that each row agrees
// with itself: counts add up to strides, and elements fit the packed record without sharing a
// byte.
TEST(gxVertexFormat, TableStridesAndElements)
{
    struct Case {
        const char* szName;
        // In these rows the value 1 is set for the formats without blend data. The value 2 is set
        // for exactly those that the converter test below gives a sway offset (pS).
        uint32_t uFlags;
        int32_t nFloatStride, nPackedStride, nElements;
    };
    // Rows stand in table index order, because row i is compared with GetVertexFormat(i). The
    // other tests also use these positions as literal indices, for example 10 for SKINTSUV2.
    const Case cases[] = {
        {"NUV", 1, 32, 16, 3},      {"NUVS", 3, 32, 24, 3},      {"NUV2S", 3, 40, 24, 4},
        {"TSUVS", 3, 56, 24, 4},    {"TSUV2", 1, 64, 24, 4},     {"TSUV2S", 3, 64, 32, 5},
        {"TSUV3S", 3, 72, 32, 5},   {"SKINNUVS", 2, 40, 28, 5},  {"SKINNUV2", 0, 48, 28, 5},
        {"SKINTSUVS", 2, 64, 32, 6}, {"SKINTSUV2", 0, 72, 32, 6},
    };
    // This has to be fatal: the loop below runs to kVertexFormatCount and indexes cases with it,
    // so a table that grew without a new row would read past the array.
    ASSERT_EQ(std::size(cases), size_t(GX::kVertexFormatCount));
    for (int32_t i = 0; i < GX::kVertexFormatCount; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.szName);
        const GX::VertexFormat& format = *GX::GetVertexFormat(i);
        EXPECT_STREQ(format.m_szName, c.szName);
        EXPECT_EQ(format.m_uFlags, c.uFlags);
        EXPECT_EQ(format.m_nFloatStride, c.nFloatStride);
        EXPECT_EQ(format.m_nPackedStride, c.nPackedStride);
        EXPECT_EQ(format.m_nElements, c.nElements);
        // The persisted counts describe the same records.
        EXPECT_EQ(2 * format.m_nPacked16 + format.m_nPackedBytes, format.m_nPackedStride);
        // Floats count four bytes each and tail bytes one each. SKINNUVS, for example, has 12
        // bytes of position, 4 of weights, 4 of indices, 12 of normal and 8 of texture
        // coordinates, 40 in all.
        EXPECT_EQ(4 * format.m_nFloats + format.m_nTailBytes + 4 * format.m_nTailFloats, format.m_nFloatStride);
        // Elements of stream 0, per vertex, inside the record and not overlapping; the position
        // first as four signed shorts.
        std::vector<int> covered(size_t(format.m_nPackedStride), 0);
        EXPECT_EQ(format.m_pElements[0].m_nUsage, GX::kUsagePosition);
        EXPECT_EQ(format.m_pElements[0].m_nType, GX::kElemShort4N);
        for (int32_t e = 0; e < format.m_nElements; ++e) {
            const GX::VertexElement& element = format.m_pElements[e];
            EXPECT_EQ(element.m_nStream, 0);
            EXPECT_EQ(element.m_nInstance, 0);
            const int32_t nBytes = ElementBytes(element.m_nType);
            // Both assertions must come before the loop. A size of 0 would skip the overlap check
            // silently, and an element reaching past the stride would index outside covered.
            ASSERT_GT(nBytes, 0);
            ASSERT_LE(element.m_nOffset + nBytes, format.m_nPackedStride);
            for (int32_t b = 0; b < nBytes; ++b)
                EXPECT_EQ(covered[size_t(element.m_nOffset + b)]++, 0);
        }
        // Holds in both directions: a format without the flag must have blend indices, and one
        // with the flag must not.
        EXPECT_EQ((format.m_uFlags & GX::kVFNotSkinned) == 0, FindElement(format, GX::kUsageBlendIndices) != nullptr);
    }
    EXPECT_EQ(GX::GetVertexFormat(-1), nullptr);
    // 11 equals the format count, so it is the first index past the end.
    EXPECT_EQ(GX::GetVertexFormat(11), nullptr);
}

TEST(gxVertexFormat, LookupsByNameAndIndex)
{
    // Case is ignored but the whole name must match: "NU" is a mere prefix of NUV and "NUVX"
    // extends it, and both give -1, as do the empty string and null.
    const std::pair<const char*, int32_t> names[] = {
        {"NUV", 0}, {"nuv", 0}, {"nUv", 0}, {"SkinTsUv2", 10}, {"TSUV2S", 5}, {"NUVX", -1}, {"NU", -1}, {"", -1},
        {nullptr, -1},
    };
    for (const auto& [szName, nIndex] : names) {
        SCOPED_TRACE(szName ? szName : "null");
        EXPECT_EQ(GX::FindVertexFormat(szName), nIndex);
    }
    // Indexed like the table: 3 to 6 are the TSUV formats, 9 and 10 the skinned ones with a
    // tangent frame.
    const bool tangents[] = {false, false, false, true, true, true, true, false, false, true, true};
    for (int32_t i = 0; i < GX::kVertexFormatCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GX::VertexFormatHasTangents(i), tangents[i]);
    }
    EXPECT_FALSE(GX::VertexFormatHasTangents(-1));
    EXPECT_FALSE(GX::VertexFormatHasTangents(11));
}

// Follows the declarations through their life: -1 before creation, one device resource per format
// in table order, and -1 again after release.
TEST(gxVertexFormat, DeclarationsAppendThePerInstanceElement)
{
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    EXPECT_EQ(GX::GetVertexDeclaration(10), -1);
    GX::CreateVertexDeclarations();
    ASSERT_EQ(device.CallsTo("CreateVertexDeclaration").size(), size_t(GX::kVertexFormatCount));
    // SKINTSUV2 has 6 elements of its own, and the appended one makes 7.
    EXPECT_EQ(device.CallsTo("CreateVertexDeclaration")[10], "CreateVertexDeclaration(7)");
    for (int32_t i = 0; i < GX::kVertexFormatCount; ++i) {
        const GX::VertexFormat& format = *GX::GetVertexFormat(i);
        SCOPED_TRACE(format.m_szName);
        // The handles equal the format indices because this device is new and has handed out
        // nothing else. Creating another resource on it first would shift them.
        EXPECT_EQ(format.m_nDeclaration, i);
        EXPECT_EQ(GX::GetVertexDeclaration(i), i);
        EXPECT_EQ(format.m_bHasTangents, GX::VertexFormatHasTangents(i));
        const auto& elements = device.Find(format.m_nDeclaration)->m_Elements;
        ASSERT_EQ(elements.size(), size_t(format.m_nElements + 1));
        EXPECT_EQ(memcmp(elements.data(), format.m_pElements, sizeof(GX::VertexElement) * size_t(format.m_nElements)), 0);
        // The appended element reads from stream 1 and advances per instance, while the table's
        // elements all read from stream 0 per vertex. That is why it does not count towards the
        // packed stride.
        const GX::VertexElement& instance = elements.back();
        EXPECT_EQ(instance.m_nUsage, 9);
        EXPECT_EQ(instance.m_nStream, 1);
        EXPECT_EQ(instance.m_nType, 6);
        EXPECT_EQ(instance.m_nOffset, 0);
        EXPECT_EQ(instance.m_nInstance, 1);
    }
    // Drops the creation calls, so that the count and the index 3 below refer to releases alone.
    device.ClearCalls();
    GX::ReleaseVertexDeclarations();
    EXPECT_EQ(device.Calls().size(), size_t(GX::kVertexFormatCount));
    EXPECT_EQ(device.Calls()[3], "ReleaseResource(3)");
    EXPECT_EQ(device.Table().Count(GX::kResVertexDeclaration), 0);
    for (int32_t i = 0; i < GX::kVertexFormatCount; ++i)
        EXPECT_EQ(GX::GetVertexDeclaration(i), -1);
}

// Checks the scale and bias used for packing together with the decode values that undo them, first
// against the formulas and then by packing the box corners and decoding them again.
TEST(gxVertexFormat, PositionPackingFromTheBox)
{
    struct Case {
        const char* szWhat;
        TAV::AABBf box;
        // The distance from the centre that maps to 32767, shared by the three axes. In these rows
        // it is half the widest extent raised to a whole number of at least 1: an extent of 3
        // gives 1.5 and so 2, while a flat or inverted box gives 1, which keeps the division below
        // away from zero.
        float fStep;
        float centre[3];
    };
    const Case cases[] = {
        {"widest axis z", {{-2, -1, 0}, {2, 1, 4}}, 2.0f, {0, 0, 2}},
        {"steps of half units", {{0, 0, 0}, {0.3f, 0.2f, 0.1f}}, 1.0f, {0.15f, 0.1f, 0.05f}},
        {"off-centre", {{10, 20, 30}, {13, 21, 30.5f}}, 2.0f, {11.5f, 20.5f, 30.25f}},
        {"zero extent", {{5, 6, 7}, {5, 6, 7}}, 1.0f, {5, 6, 7}},
        {"inverted", {{1, 1, 1}, {0, 0, 0}}, 1.0f, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const GX::PositionPacking packing = GX::ComputePositionPacking(c.box);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(packing.m_Decode[i], c.centre[i]);
            EXPECT_FLOAT_EQ(packing.m_Scale[i], 32767.0f / c.fStep);
            // This bias makes the centre pack to 0, which uses the signed range evenly. With z
            // from 0 to 4 the scale is 16383.5 and the bias -32767, so 0 packs to -32767 and 4 to
            // 32767.
            EXPECT_FLOAT_EQ(packing.m_Bias[i], -packing.m_Scale[i] * c.centre[i]);
        }
        // 32767 * 32769 is 2^30 - 1, so 32769 * 2^-30 is 1 / 32767 to within float precision. The
        // factor therefore turns a packed unit back into fStep / 32767, without a division.
        EXPECT_EQ(packing.m_Decode[3], c.fStep * 32769.0f * std::ldexp(1.0f, -30));

        // The corners pack inside the 16-bit range and decode back to within a step.
        for (const TAV::Vec3f& corner : {c.box.vMin, c.box.vMax}) {
            int16_t packed[3];
            // Reads three floats from the address of x, so it relies on x, y and z lying next to
            // each other in Vec3f.
            GX::PackFloat3ToInt16(&corner.x, packing.m_Scale, packing.m_Bias, packed);
            const float* pCorner = &corner.x;
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(packed[i], -32767);
                EXPECT_LE(packed[i], 32767);
                // The tolerance is one packed unit, which leaves room for rounding to a whole
                // short and for float error.
                EXPECT_NEAR(packed[i] * packing.m_Decode[3] + packing.m_Decode[i], pCorner[i], packing.m_Decode[3]);
            }
        }
    }
    // A flat box: every position packs to 0 and decodes to the centre.
    const GX::PositionPacking flat = GX::ComputePositionPacking({{5, 6, 7}, {5, 6, 7}});
    const float position[3] = {5, 6, 7};
    int16_t packed[3];
    // With a step of 1 the scale is 32767 and the x bias -163835. 5 * 32767 cancels that exactly,
    // as these whole numbers are small enough for a float to hold.
    GX::PackFloat3ToInt16(position, flat.m_Scale, flat.m_Bias, packed);
    EXPECT_EQ(packed[0], 0);
    EXPECT_EQ(packed[1], 0);
    EXPECT_EQ(packed[2], 0);
}

// Covers rounding, wrap-around and component order of the texture coordinate and unit vector
// packers, including values outside the range they can represent.
TEST(gxVertexFormat, PackingPrimitives)
{
    struct UVCase {
        float u;
        int16_t nPacked;
    };
    // One unit of texture coordinate is 4000 steps, rounded to nearest: 0.0001 is 0.4 steps and
    // gives 0, 0.000125 is half a step and gives 1. The short runs out just above 8.19, so 8.2
    // becomes 32800 and wraps to -32736. NaN, infinity and values too large for a 64-bit integer
    // give 0.
    const UVCase uvs[] = {
        {0.25f, 1000}, {-0.25f, -1000}, {0.0001f, 0}, {0.000125f, 1},
        {8.2f, int16_t(uint16_t(32800))},  // low 16 bits, no clamping: reads back negative
        {-8.2f, int16_t(-32800 + 65536)},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, 0},  // beyond 64 bits
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (const UVCase& c : uvs) {
        SCOPED_TRACE(c.u);
        // The second coordinate stays ordinary, so that the check on out[1] shows a bad first one
        // does not disturb it.
        const float uv[2] = {c.u, 0.5f};
        int16_t out[2];
        GX::PackTexCoordToInt16(uv, out);
        EXPECT_EQ(out[0], c.nPacked);
        EXPECT_EQ(out[1], 2000);
    }
    EXPECT_EQ(int16_t(uint16_t(32800)), -32736);

    const float normal[3] = {0.0f, 0.0f, 1.0f};
    uint8_t bytes[3];
    // Computes value * 127 + 127 per component, so 0 becomes 127 and 1 becomes 254, and stores
    // them in the order z, y, x.
    GX::PackFloat3ToUInt8(normal, 127.0f, 127.0f, bytes);
    EXPECT_EQ(bytes[0], 254);  // z first: colour order
    EXPECT_EQ(bytes[1], 127);
    EXPECT_EQ(bytes[2], 127);
    // Out-of-range values are rounded and then cut to a byte. 2.0 gives 381, stored as 125; -1.1
    // gives -12.7, rounded to -13 and stored as 243; 1.5 gives 317.5, rounded to 318 and stored as
    // 62.
    const float wrap[3] = {1.5f, -1.1f, 2.0f};
    GX::PackFloat3ToUInt8(wrap, 127.0f, 127.0f, bytes);
    EXPECT_EQ(bytes[0], uint8_t(381));  // low 8 bits
    EXPECT_EQ(bytes[1], uint8_t(-13 + 256));
    EXPECT_EQ(bytes[2], uint8_t(318));
}

TEST(gxVertexFormat, SwayPairs)
{
    struct Case {
        float position[3];
        bool bSway;
        int16_t a, b;
    };
    // With the flag set, the expected values fit cos(0.4 * x) * 512 * z and cos(0.4 * y) * 512 *
    // z: z = 2 at the origin gives 1024. Without it the height factor is 2048 and the cosines take
    // other arguments. The result is truncated, not rounded as texture coordinates are, and wraps
    // to 16 bits: 51200 is stored as -14336.
    const Case cases[] = {
        {{0, 0, 2}, true, 1024, 1024},
        {{1, 2, 3}, true, int16_t(std::cos(0.4f) * 1536.0f), int16_t(std::cos(0.8f) * 1536.0f)},
        {{0, 0, -0.001f}, true, 0, 0},  // toward zero
        {{0, 0, -1}, true, -512, -512},
        {{0, 0, 100}, true, int16_t(uint16_t(51200)), int16_t(uint16_t(51200))},
        {{0, 0, 5}, false, 10240, 10240},
        {{1, 1, 5}, false, int16_t(std::cos(1.0f * 3.0f * 0.4f) * 10240.0f), int16_t(std::cos(1.0f * 5.0f * 0.4f) * 10240.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position[0] << ", " << c.position[1] << ", " << c.position[2] << " sway "
                                        << c.bSway);
        int16_t out[2];
        GX::ComputeSwayPair(c.position, c.bSway, out);
        EXPECT_EQ(out[0], c.a);
        EXPECT_EQ(out[1], c.b);
    }
}

TEST(gxVertexFormat, Handedness)
{
    // N x T is (0, 1, 0) here, so the sign of the bitangent's y decides the result.
    const TAV::Vec3f n{0, 0, 1}, t{1, 0, 0};
    EXPECT_EQ(GX::TangentHandedness(n, t, {0, 1, 0}), 1.0f);
    EXPECT_EQ(GX::TangentHandedness(n, t, {0, -1, 0}), -1.0f);
    // A degenerate frame: N x T is zero, and 0 is above the threshold.
    EXPECT_EQ(GX::TangentHandedness(n, n, {0, -1, 0}), 1.0f);
    // A bitangent that is only barely negative still counts as right-handed, so the threshold lies
    // slightly below zero and float noise does not flip the sign.
    EXPECT_EQ(GX::TangentHandedness(n, t, {0, -0.000001f, 0}), 1.0f);
}

// One record of every format, filled from the float-record layouts and checked against the
// packed layouts: where each field lands, the tangent-frame bytes, and zero elsewhere.
TEST(gxVertexFormat, EveryConverterPlacesEveryField)
{
    // The first group says where the test writes each field in the float record, the second where
    // it expects fields in the packed one. Fields missing from the second group are found through
    // the format's elements.
    struct Case {
        const char* szName;
        // Float record offsets (-1: none).
        int fN, fUV0, fUV1, fUV2, fBt, fT, fW, fI;
        // Packed offsets that no element type tells apart.
        int pUV1, pUV2, pS;
    };
    const Case cases[] = {
        {"NUV", 12, 24, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {"NUVS", 12, 24, -1, -1, -1, -1, -1, -1, -1, -1, 12},
        {"NUV2S", 12, 24, 32, -1, -1, -1, -1, -1, 12, -1, 16},
        {"TSUVS", 24, 48, -1, -1, 12, 36, -1, -1, -1, -1, 12},
        {"TSUV2", 24, 48, 56, -1, 12, 36, -1, -1, 12, -1, -1},
        {"TSUV2S", 24, 48, 56, -1, 12, 36, -1, -1, 12, -1, 16},
        {"TSUV3S", 24, 48, 56, 64, 12, 36, -1, -1, 12, 16, 20},
        {"SKINNUVS", 20, 32, -1, -1, -1, -1, 12, 16, -1, -1, 12},
        {"SKINNUV2", 20, 32, 40, -1, -1, -1, 12, 16, 12, -1, -1},
        {"SKINTSUVS", 32, 56, -1, -1, 20, 44, 12, 16, -1, -1, 12},
        {"SKINTSUV2", 32, 56, 64, -1, 20, 44, 12, 16, 12, -1, -1},
    };
    // The expected position is computed with the same packer, so this test is about where the
    // shorts land. Their values are covered by the position packing test.
    const GX::PositionPacking packing = GX::ComputePositionPacking({{-1, -1, 0}, {1, 1, 2}});
    const float position[3] = {0.5f, -0.5f, 1.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const int32_t nFormat = GX::FindVertexFormat(c.szName);
        const GX::VertexFormat& format = *GX::GetVertexFormat(nFormat);
        // Large enough for the longest float record, 72 bytes for SKINTSUV2.
        uint8_t record[80] = {};
        // A negative offset marks a field the format lacks and is skipped, so one list of calls
        // serves all the formats.
        auto putFloats = [&](int nOffset, std::initializer_list<float> values) {
            if (nOffset >= 0)
                memcpy(&record[nOffset], values.begin(), values.size() * sizeof(float));
        };
        putFloats(0, {position[0], position[1], position[2]});
        putFloats(c.fN, {0, 0, 1});
        putFloats(c.fT, {1, 0, 0});
        putFloats(c.fBt, {0, 1, 0});
        putFloats(c.fUV0, {0.25f, 0.5f});
        putFloats(c.fUV1, {0.75f, 1.0f});
        putFloats(c.fUV2, {-0.25f, 0.125f});
        const uint8_t weights[4] = {10, 20, 30, 40}, indices[4] = {1, 2, 3, 4};
        // Weights and indices occur together in the table, so testing the weight offset is enough
        // for both.
        if (c.fW >= 0) {
            memcpy(&record[c.fW], weights, 4);
            memcpy(&record[c.fI], indices, 4);
        }
        // Two vertices, so the strides matter.
        uint8_t source[160] = {};
        memcpy(source, record, size_t(format.m_nFloatStride));
        memcpy(source + format.m_nFloatStride, record, size_t(format.m_nFloatStride));

        // Room for two records of the largest packed stride, 32, plus one guard byte. The 0xEE
        // fill shows a write past the end, and also padding the converter failed to clear, since
        // unclaimed bytes must be 0 below.
        uint8_t dest[2 * 32 + 1];
        memset(dest, 0xEE, sizeof(dest));
        // With 0 as the last argument the sway pair matches ComputeSwayPair with true. The next
        // test passes 3 and gets the pair for false.
        ASSERT_TRUE(GX::ConvertVertices(nFormat, dest, source, 2, packing.m_Scale, packing.m_Bias, 0));
        EXPECT_EQ(dest[2 * format.m_nPackedStride], 0xEE) << "written past the records";
        EXPECT_EQ(memcmp(dest, dest + format.m_nPackedStride, size_t(format.m_nPackedStride)), 0);
        // The field checks look at the second record. The comparison above has shown both to be
        // equal, so a wrong source or destination stride cannot go unnoticed.
        const uint8_t* p = dest + format.m_nPackedStride;
        // Marks the bytes claimed by a field check. Whatever stays unmarked is padding and is
        // required to be zero at the end.
        std::vector<bool> expected(size_t(format.m_nPackedStride), false);
        auto expect16 = [&](int nOffset, int16_t a, int16_t b) {
            int16_t values[2];
            memcpy(values, p + nOffset, sizeof(values));
            EXPECT_EQ(values[0], a) << "at " << nOffset;
            EXPECT_EQ(values[1], b) << "at " << nOffset;
            for (int i = 0; i < 4; ++i)
                expected[size_t(nOffset + i)] = true;
        };
        auto expectBytes = [&](int nOffset, std::array<uint8_t, 4> bytes) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(p[nOffset + i], bytes[size_t(i)]) << "at " << nOffset + i;
                expected[size_t(nOffset + i)] = true;
            }
        };
        int16_t packedPosition[3];
        GX::PackFloat3ToInt16(position, packing.m_Scale, packing.m_Bias, packedPosition);
        expect16(0, packedPosition[0], packedPosition[1]);
        // The position is stored as four shorts, and the fourth is 0.
        expect16(4, packedPosition[2], 0);
        expect16(FindElement(format, GX::kUsageTexCoord0)->m_nOffset, 1000, 2000);
        if (c.pUV1 >= 0)
            expect16(c.pUV1, 3000, 4000);
        if (c.pUV2 >= 0)
            expect16(c.pUV2, -1000, 500);
        if (c.pS >= 0) {
            int16_t sway[2];
            GX::ComputeSwayPair(position, true, sway);
            expect16(c.pS, sway[0], sway[1]);
        }
        // TSUV2 encodes its frame differently: 0 becomes 128 and 1 becomes 238, with 255 for a
        // right-handed frame. The other tangent formats use 127, 254 and 254.
        const bool bTSUV2 = strcmp(c.szName, "TSUV2") == 0;
        const int nColor0 = FindElement(format, GX::kUsageColor0)->m_nOffset;
        if (c.fT < 0) {
            // Colour 0 holds the normal (0, 0, 1) with z first. Its fourth byte is 0 here because
            // there is no tangent frame whose handedness it could carry.
            expectBytes(nColor0, {254, 127, 127, 0});
        } else if (bTSUV2) {
            expectBytes(nColor0, {238, 128, 128, 255});
            expectBytes(FindElement(format, GX::kUsageColor1)->m_nOffset, {128, 128, 238, 0});
        } else {
            expectBytes(nColor0, {254, 127, 127, 254});
            expectBytes(FindElement(format, GX::kUsageColor1)->m_nOffset, {127, 127, 254, 0});
        }
        if (c.fW >= 0) {
            // Indices are multiplied by 3 and the first and third are swapped, so 1, 2, 3, 4
            // become 9, 6, 3, 12. The weights are swapped the same way, which keeps each paired
            // with its index. A byte can hold the tripled index up to 85.
            expectBytes(FindElement(format, GX::kUsageBlendIndices)->m_nOffset, {9, 6, 3, 12});
            expectBytes(FindElement(format, GX::kUsageBlendWeight)->m_nOffset, {30, 20, 10, 40});
        }
        for (int32_t i = 0; i < format.m_nPackedStride; ++i)
            if (!expected[size_t(i)]) {
                EXPECT_EQ(p[i], 0) << "byte " << i;
            }
    }
}

// Mirrors the bitangent, so that the handedness byte must drop to 0, and selects the other sway
// variant through the last argument.
TEST(gxVertexFormat, LeftHandedFramesAndTheFixedSway)
{
    struct Case {
        const char* szName;
        int fBt, pN, pS;
        uint8_t uHand;
    };
    // pN is the packed offset of the normal, whose fourth byte carries the handedness. TSUV2 has
    // no sway pair, hence -1.
    const Case cases[] = {{"TSUVS", 12, 16, 12, 0}, {"TSUV2", 12, 16, -1, 0}, {"SKINTSUVS", 20, 16, 12, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const int32_t nFormat = GX::FindVertexFormat(c.szName);
        uint8_t source[80] = {};
        // At this position the two sway variants differ clearly, about 2357 against 3710 for the
        // first value, so using the wrong one would show.
        const float position[3] = {1, 1, 5};
        memcpy(source, position, sizeof(position));
        const float n[3] = {0, 0, 1}, t[3] = {1, 0, 0}, bt[3] = {0, -1, 0};
        memcpy(source + c.fBt, bt, sizeof(bt));
        // The float records keep bitangent, normal and tangent in a row, 12 bytes each, so one
        // offset places all three.
        memcpy(source + c.fBt + 12, n, sizeof(n));
        memcpy(source + c.fBt + 24, t, sizeof(t));
        const float scale[3] = {1, 1, 1}, bias[3] = {0, 0, 0};
        uint8_t dest[32];
        ASSERT_TRUE(GX::ConvertVertices(nFormat, dest, source, 1, scale, bias, 3));
        EXPECT_EQ(dest[c.pN + 3], c.uHand);
        if (c.pS >= 0) {
            int16_t sway[2], fixed[2];
            memcpy(sway, dest + c.pS, sizeof(sway));
            GX::ComputeSwayPair(position, false, fixed);
            EXPECT_EQ(sway[0], fixed[0]);
            EXPECT_EQ(sway[1], fixed[1]);
        }
    }
}

TEST(gxVertexFormat, BadFormatIndexWritesNothing)
{
    uint8_t dest[64];
    memset(dest, 0xEE, sizeof(dest));
    const uint8_t source[80] = {};
    const float scale[3] = {1, 1, 1}, bias[3] = {0, 0, 0};
    // Covers just below the range, just past it, and the most negative index.
    for (int32_t nFormat : {-1, 11, INT32_MIN}) {
        SCOPED_TRACE(nFormat);
        EXPECT_FALSE(GX::ConvertVertices(nFormat, dest, source, 1, scale, bias, 0));
        EXPECT_EQ(dest[0], 0xEE);
        EXPECT_EQ(GX::GetVertexDeclaration(nFormat), -1);
    }
    // A valid format with no vertices is a success that writes nothing, unlike a bad index, which
    // returns false.
    EXPECT_TRUE(GX::ConvertVertices(0, dest, source, 0, scale, bias, 0));
    EXPECT_EQ(dest[0], 0xEE);
}

}  // namespace
