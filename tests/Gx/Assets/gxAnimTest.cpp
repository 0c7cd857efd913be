// Tests of animation tracks (key search, sampling, rotations), root motion, bone sampling and the 'ganm' stream in both byte orders.
#include "Gx/Assets/gxAnim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Gx/Assets/gxMesh.h"
#include "Tav/Core/crError.h"
#include "support/SwappedPersistWriter.h"

namespace {

using Track = GX::GXAnim::Track;

// A float track of (time, components...) records.
void SetFloatKeys(Track& t, int32_t nKind, const std::vector<std::vector<float>>& keys)
{
    t.m_nKind = nKind;
    t.m_nEncoding = Track::kEncodingFloat;
    // The count is in records, not floats. A record is the time plus three components for a vector
    // or four for a rotation, and the caller must pass rows that fit the kind.
    t.m_nKeys = int32_t(keys.size());
    std::vector<float> flat;
    for (const auto& k : keys)
        flat.insert(flat.end(), k.begin(), k.end());
    t.m_pKeys.reset(new uint8_t[flat.size() * 4]);
    memcpy(t.m_pKeys.get(), flat.data(), flat.size() * 4);
}

void SetU16Keys(Track& t, const std::vector<std::vector<uint16_t>>& keys, float fOffset, float fScale, float fTimeScale)
{
    t.m_nKind = Track::kKindVector;
    t.m_nEncoding = Track::kEncoding16;
    t.m_nKeys = int32_t(keys.size());
    // A stored number n stands for n * scale + offset, and a stored time for n * time scale.
    t.m_fValueOffset = fOffset;
    t.m_fValueScale = fScale;
    t.m_fTimeScale = fTimeScale;
    std::vector<uint16_t> flat;
    for (const auto& k : keys)
        flat.insert(flat.end(), k.begin(), k.end());
    t.m_pKeys.reset(new uint8_t[flat.size() * 2]);
    memcpy(t.m_pKeys.get(), flat.data(), flat.size() * 2);
}

TEST(gxAnim, KeySearchAndVectorSampling)
{
    Track t;
    // The value is ten times the time, so every expected result can be read off directly. The two
    // ends differ: past the last key the value holds, while before the first it runs on, and time
    // -1 gives fraction -1 and value -10.
    SetFloatKeys(t, Track::kKindVector, {{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 20, 0, 0}, {3, 30, 0, 0}});
    struct Case {
        float fTime;
        int32_t nKey;
        float fFraction;
        float fValue;
    } cases[] = {
        {1.5f, 1, 0.5f, 15},
        {2.0f, 2, 0.0f, 20},
        {3.5f, 3, 0.0f, 30},    // past the end: the last key
        {0.0f, 0, 0.0f, 0},
        {-1.0f, 0, -1.0f, -10},  // before the start: the first segment extended
        {2.75f, 2, 0.75f, 27.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fTime);
        // Neither start value is a possible answer here, so a FindKey that left an output
        // unwritten would show.
        int32_t nKey = -1;
        float f = -9;
        t.FindKey(c.fTime, nKey, f);
        EXPECT_EQ(nKey, c.nKey);
        EXPECT_FLOAT_EQ(f, c.fFraction);
        EXPECT_FLOAT_EQ(t.Sample(c.fTime).x, c.fValue);
    }
}

TEST(gxAnim, EqualNeighbouringTimesGiveFractionZero)
{
    Track t;
    // Keys 1 and 2 share time 1, so the segment between them has length zero and a plain division
    // by it would give infinity or NaN.
    SetFloatKeys(t, Track::kKindVector, {{0, 0, 0, 0}, {1, 5, 0, 0}, {1, 7, 0, 0}, {2, 9, 0, 0}});
    for (float fTime : {0.999f, 1.0f, 1.5f}) {
        SCOPED_TRACE(fTime);
        int32_t nKey = 0;
        float f = 0;
        t.FindKey(fTime, nKey, f);
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_TRUE(std::isfinite(t.Sample(fTime).x));
    }
    int32_t nKey = 0;
    float f = 1;
    Track pair;
    SetFloatKeys(pair, Track::kKindVector, {{1, 5, 0, 0}, {1, 7, 0, 0}});
    // Here the only segment has no length. The fraction starts at 1 so that the 0 must come from
    // FindKey.
    pair.FindKey(1.0f, nKey, f);
    EXPECT_EQ(f, 0.0f);
}

TEST(gxAnim, SixteenBitKeysDecodeWithScaleAndOffset)
{
    Track t;
    SetU16Keys(t, {{0, 0, 100, 200}, {100, 1000, 300, 400}}, -1.0f, 0.01f, 0.01f);
    // A 16-bit time 100 with time scale 0.01 is one second.
    EXPECT_FLOAT_EQ(t.GetKeyTime(1), 1.0f);
    const TAV::Vec4f v = t.Sample(0.5f);
    // Key x values decode to 0 x 0.01 - 1 = -1 and 1000 x 0.01 - 1 = 9, so halfway lies 4.
    EXPECT_NEAR(v.x, (0.0f + 10.0f) / 2 - 1.0f, 1e-5f);
    EXPECT_NEAR(v.y, (1.0f + 3.0f) / 2 - 1.0f, 1e-5f);
    EXPECT_NEAR(v.z, (2.0f + 4.0f) / 2 - 1.0f, 1e-5f);
}

TEST(gxAnim, RotationsTakeTheShorterArcAndStayUnit)
{
    const float h = std::sqrt(0.5f);
    const float q[4] = {0, 0, h, h};
    Track opposite;
    // A plain average of these two keys is the zero quaternion, which cannot be normalised. One
    // key has to be negated before blending; either sign is accepted in the result.
    SetFloatKeys(opposite, Track::kKindRotation, {{0, q[0], q[1], q[2], q[3]}, {1, -q[0], -q[1], -q[2], -q[3]}});
    const TAV::Vec4f r = opposite.Sample(0.5f);
    // q and -q are one rotation: no flip through the zero quaternion.
    EXPECT_NEAR(std::fabs(r.x * q[0] + r.y * q[1] + r.z * q[2] + r.w * q[3]), 1.0f, 1e-5f);

    // Far apart (120 degrees about z): the spherical blend gives 60 degrees at the middle.
    Track wide;
    // 1.0471976 is 60 degrees, the half angle of a 120 degree turn. The middle of the blend is a
    // 60 degree turn and so has a half angle of 30.
    const float s60 = std::sin(1.0471976f), c60 = std::cos(1.0471976f);
    SetFloatKeys(wide, Track::kKindRotation, {{0, 0, 0, 0, 1}, {1, 0, 0, s60, c60}});
    const TAV::Vec4f m = wide.Sample(0.5f);
    EXPECT_NEAR(m.z, std::sin(0.5235988f), 1e-5f);
    EXPECT_NEAR(m.w, std::cos(0.5235988f), 1e-5f);

    // Close together: linear blend, renormalised.
    Track near;
    SetFloatKeys(near, Track::kKindRotation, {{0, 0, 0, 0, 1}, {1, 0, 0, h, h}});
    const TAV::Vec4f n = near.Sample(0.5f);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w, 1.0f, 1e-5f);
    // The keys are 90 degrees apart, so the middle is a 45 degree turn with a half angle of 22.5.
    // The ratio does not depend on the length, which is why the length is checked on its own.
    EXPECT_NEAR(n.z / n.w, std::tan(0.3926991f), 1e-3f);
}

TEST(gxAnim, RootOffsetInCentimetres)
{
    GX::GXAnim a;
    a.m_RootMotion.m_Constant[0] = 1.234f;
    a.m_RootMotion.m_Constant[1] = -0.5f;
    EXPECT_EQ(a.GetRootOffset(500), TAV::Point(0, 0, 0));  // no keys at all
    a.m_RootMotion.m_nKeys = 1;
    // A single key uses the constant, with no key block at all. Metres become whole centimetres by
    // adding a half and cutting toward zero: 123.4 gives 123, and -50 becomes -49.5 and then -49.
    EXPECT_EQ(a.GetRootOffset(500), TAV::Point(123, -49, 0));
    SetFloatKeys(a.m_RootMotion, Track::kKindVector, {{0, 0, 0, 0}, {2, 2, 0, -4}});
    // The time is in milliseconds while the keys are in seconds: 1500 is three quarters of the
    // way, giving x 1.5 and z -3, and -299.5 is cut to -299.
    EXPECT_EQ(a.GetRootOffset(1500), TAV::Point(150, 0, -299));
    // Keys read from a file may be anything: no undefined conversion, the integers saturate.
    SetFloatKeys(a.m_RootMotion, Track::kKindVector, {{0, NAN, 1e30f, -1e30f}, {2, NAN, 1e30f, -1e30f}});
    EXPECT_EQ(a.GetRootOffset(1000), TAV::Point(0, INT32_MAX, INT32_MIN));
}

TEST(gxAnim, SampleBoneReadsItsThreeTracks)
{
    GX::GXAnim a;
    a.m_uTrackCount = 3;
    a.m_pTracks.reset(new Track[3]);
    // Bone n uses tracks 3n to 3n + 2 for translation, rotation and scale. All values differ from
    // the identity, so a track read from the wrong place would show.
    a.m_pTracks[0].m_Constant[0] = 4;
    a.m_pTracks[1].m_nKind = Track::kKindRotation;
    a.m_pTracks[1].m_Constant[3] = -1;
    a.m_pTracks[2].m_Constant[0] = a.m_pTracks[2].m_Constant[1] = a.m_pTracks[2].m_Constant[2] = 2;
    const GX::BoneTransform t = a.SampleBone(0, 0.0f);
    EXPECT_EQ(t.m_vTranslation.x, 4.0f);
    EXPECT_EQ(t.m_qRotation.v[3], -1.0f);
    EXPECT_EQ(t.m_vScale.y, 2.0f);
    EXPECT_EQ(t.m_bDirty, 1);
    // Four tracks: bone 1 would need tracks 3 to 5.
    a.m_uTrackCount = 4;
    a.m_pTracks.reset(new Track[4]);
    // Track 3 exists and would give translation 9, so checking only the first of a bone's tracks
    // is not enough.
    a.m_pTracks[3].m_Constant[0] = 9;
    // Three times 1 << 30 does not fit in 32 bits, so the bone index has to be refused before such
    // a product can wrap into the valid range.
    for (int32_t nBone : {1, -1, 1 << 30}) {
        const GX::BoneTransform id = a.SampleBone(nBone, 0.0f);
        EXPECT_EQ(id.m_vTranslation.x, 0.0f);
        EXPECT_EQ(id.m_qRotation.v[3], 1.0f);
        EXPECT_EQ(id.m_vScale.x, 1.0f);
    }
}

TEST(gxAnim, TypeAndMeshCheck)
{
    GX::GXAnim a;
    GX::GXMesh mesh;
    EXPECT_EQ(a.GetType(), 60);
    EXPECT_TRUE(a.IsCompatibleMesh(&mesh));
    EXPECT_FALSE(a.IsCompatibleMesh(nullptr));
}

// An animation of one bone with float, 16-bit and constant tracks and a root-motion track.
void Fill(GX::GXAnim& a)
{
    a.m_sSecondName = "walk source";
    a.m_nDuration = 1200;
    a.m_sName = "walk";
    a.m_nStoredValue = 17;
    a.m_RootTransform.m_vTranslation = {1, 2, 3};
    a.m_RootTransform.m_vScale = {2, 2, 2};
    a.m_uTrackCount = 3;
    a.m_pTracks.reset(new Track[3]);
    SetFloatKeys(a.m_pTracks[0], Track::kKindVector, {{0, 1, 2, 3}, {0.5f, 4, 5, 6}, {1.2f, 7, 8, 9}});
    // The value differs from 255, the one a track has after reading a version that does not store
    // the byte.
    a.m_pTracks[0].m_uStoredByte = 7;
    SetFloatKeys(a.m_pTracks[1], Track::kKindRotation, {{0, 0, 0, 0, 1}, {1, 0, 1, 0, 0}});
    // Raw time 50 with scale 0.02 is one second.
    SetU16Keys(a.m_pTracks[2], {{0, 1, 2, 3}, {50, 4, 5, 6}}, 0.5f, 0.25f, 0.02f);
    a.m_RootMotion.m_nKeys = 1;
    a.m_RootMotion.m_fConstantTime = 0.3f;
    a.m_RootMotion.m_Constant[0] = 0.75f;
    a.m_uSkeletonIdentity = 0xABCD;
}

void ExpectSameSamples(const GX::GXAnim& a, const GX::GXAnim& b)
{
    // Sampling tracks that one side does not have would be pointless, so a different count ends
    // the comparison here.
    ASSERT_EQ(a.m_uTrackCount, b.m_uTrackCount);
    for (float fTime : {-0.5f, 0.0f, 0.3f, 0.7f, 1.1f, 2.0f}) {
        for (int32_t i = 0; i < 1; ++i) {
            const GX::BoneTransform x = a.SampleBone(i, fTime), y = b.SampleBone(i, fTime);
            // The 40 bytes are ten floats: three of translation, four of rotation and three of
            // scale, lying one after another. They must match bit for bit, and the dirty flag is
            // left out.
            EXPECT_EQ(memcmp(&x.m_vTranslation, &y.m_vTranslation, 40), 0) << fTime;
        }
        EXPECT_EQ(a.GetRootOffset(int64_t(fTime * 1000)), b.GetRootOffset(int64_t(fTime * 1000)));
    }
}

TEST(gxAnim, WrittenThenReadInEveryVersionAndByteOrder)
{
    GX::GXAnim source;
    Fill(source);
    size_t aSizes[4] = {};
    for (uint32_t uVersion = 0; uVersion <= 3; ++uVersion) {
        for (bool bSwapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << uVersion << (bSwapped ? " swapped" : ""));
            std::vector<uint8_t> bytes;
            if (bSwapped) {
                bytes = TEST::WriteSwapped(GX::kAnimClassTag, uVersion,
                                           [&](TAV::IPersistStream* s) { return source.Persist(s); });
            } else {
                TAV::RefPtr<TAV::IBlock> pOut = TEST::MemBlockOf({});
                // SaveAnimFile reports success with null.
                ASSERT_EQ(GX::SaveAnimFile(source, pOut, uVersion), nullptr);
                bytes = TEST::BytesOf(pOut);
                aSizes[uVersion] = bytes.size();
            }
            GX::GXAnim read;
            ASSERT_TRUE(GX::LoadAnimFile("Animations/walk.crva", read, TEST::MemBlockOf(bytes)));
            EXPECT_EQ(read.m_sName, "walk");
            EXPECT_EQ(read.m_sSecondName, "walk source");
            EXPECT_EQ(read.m_nDuration, 1200);
            EXPECT_EQ(read.m_nStoredValue, 17);
            EXPECT_EQ(read.m_RootTransform.m_vTranslation.z, 3.0f);
            EXPECT_EQ(read.m_RootTransform.m_bDirty, 1);
            EXPECT_EQ(read.m_RootMotion.m_fConstantTime, 0.3f);
            // Version 2 already stores the identity, as the sizes below show, but only from
            // version 3 on is it taken; for version 2 the reader must still step over it.
            EXPECT_EQ(read.m_uSkeletonIdentity, uVersion >= 3 ? 0xABCDu : 0u);
            EXPECT_EQ(read.m_pTracks[0].m_uStoredByte, uVersion >= 1 ? 7 : 255);
            EXPECT_EQ(read.m_pTracks[1].m_nKind, Track::kKindRotation);
            EXPECT_EQ(read.m_pTracks[2].m_fTimeScale, 0.02f);
            // The key blocks are raw: taken as stored in either byte order.
            ExpectSameSamples(source, read);
        }
    }
    // Version 1 adds one byte per track (three and the root), version 2 the skeleton identity.
    EXPECT_EQ(aSizes[1] - aSizes[0], 4u);
    EXPECT_EQ(aSizes[2] - aSizes[1], 4u);
    EXPECT_EQ(aSizes[3], aSizes[2]);
}

TEST(gxAnim, FloatTracksDropTheirScalesOnReading)
{
    GX::GXAnim source;
    Fill(source);
    // Float keys hold real values, so offset and scales have no meaning for them. Reading puts
    // back 0 and 1, while 16-bit tracks keep theirs.
    source.m_pTracks[0].m_fValueOffset = 3;
    source.m_pTracks[0].m_fTimeScale = 9;
    TAV::RefPtr<TAV::IBlock> pOut = TEST::MemBlockOf({});
    ASSERT_EQ(GX::SaveAnimFile(source, pOut), nullptr);
    GX::GXAnim read;
    ASSERT_TRUE(GX::LoadAnimFile("a.crva", read, pOut));
    EXPECT_EQ(read.m_pTracks[0].m_fValueOffset, 0.0f);
    EXPECT_EQ(read.m_pTracks[0].m_fTimeScale, 1.0f);
}

TEST(gxAnim, MalformedFilesFailBeforeAllocating)
{
    GX::GXAnim source;
    Fill(source);
    TAV::RefPtr<TAV::IBlock> pOut = TEST::MemBlockOf({});
    ASSERT_EQ(GX::SaveAnimFile(source, pOut), nullptr);
    const std::vector<uint8_t> good = TEST::BytesOf(pOut);
    // Every cut of the file fails cleanly.
    for (size_t n = 0; n < good.size(); ++n) {
        GX::GXAnim read;
        EXPECT_FALSE(GX::LoadAnimFile("cut.crva", read, TEST::MemBlockOf({good.begin(), good.begin() + long(n)})))
            << n;
    }
    // Counts far beyond the data: the track count, then the first track's key count.
    const size_t uTrackCountAt = 12 + 4 + 11 + 4 + 4 + 4 + 4 + 40;
    struct Case {
        const char* szName;
        size_t uAt;
    } cases[] = {{"track count", uTrackCountAt}, {"key count", uTrackCountAt + 4 + 4 + 4 + 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bad = good;
        // The count is still positive as a signed 32-bit number, so a test for negative values
        // alone would let it through.
        const uint32_t uHuge = 0x7FFFFFF0;
        memcpy(&bad[c.uAt], &uHuge, 4);
        GX::GXAnim read;
        EXPECT_FALSE(GX::LoadAnimFile("bad.crva", read, TEST::MemBlockOf(bad)));
        // The error text shows that the count was rejected by a check against the data, not by an
        // allocation that failed.
        EXPECT_NE(strstr(TAV::GetThreadErrorText(), "Invalid Format"), nullptr) << TAV::GetThreadErrorText();
    }
    GX::GXAnim other;
    // A well-formed header carrying the tag of another class must not be read as an animation.
    EXPECT_FALSE(GX::LoadAnimFile("x.crva", other, TEST::MemBlockOf({'g', 'm', 's', 'h', 3, 0, 0, 0, 1, 0, 0, 0})));
}

}  // namespace
