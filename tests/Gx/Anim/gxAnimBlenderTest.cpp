// Tests of the animation blender: its two entries, weights and their normalisation, masks, and the per-bone sum with the rotation hemisphere rule.
#include "Gx/Anim/gxAnimBlender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Answers one fixed transform for every bone and counts its updates.
class FixedSource : public GX::GXAnimSource {
public:
    FixedSource(TAV::Vec3f t, TAV::Quat q, TAV::Vec3f s)
    {
        m_Transform.m_vTranslation = t;
        m_Transform.m_qRotation = q;
        m_Transform.m_vScale = s;
    }
    void Update() override { ++m_nUpdates; }
    // The bone index is ignored, so any difference between bones in a blended result comes from
    // the masks.
    GX::BoneTransform SampleBone(int32_t) override { return m_Transform; }

    GX::BoneTransform m_Transform;
    int m_nUpdates = 0;
};

// The sine and cosine of 45 degrees. Quaternions here are stored x, y, z, w, so {0, 0, kHalf,
// kHalf} is a turn of 90 degrees about z.
const float kHalf = std::sqrt(0.5f);

// Compares component by component, sign included: q and -q are the same rotation but do not pass
// as equal, which lets the hemisphere test pin down the sign.
void ExpectQuat(const TAV::Quat& q, float x, float y, float z, float w)
{
    EXPECT_NEAR(q.v[0], x, 1e-4f);
    EXPECT_NEAR(q.v[1], y, 1e-4f);
    EXPECT_NEAR(q.v[2], z, 1e-4f);
    EXPECT_NEAR(q.v[3], w, 1e-4f);
}

}  // namespace

TEST(gxAnimBlender, EntriesAndWeights)
{
    FixedSource a({0, 0, 0}, {{0, 0, 0, 1}}, {1, 1, 1});
    GX::GXAnimBlender blender;
    EXPECT_EQ(blender.AddSource(&a, 0.25f), 0);
    EXPECT_EQ(blender.AddSource(&a, 0.5f), 1);
    // Both entries are taken, so a third source is refused with -1 and the count stays at 2.
    EXPECT_EQ(blender.AddSource(&a, 1.0f), -1);
    EXPECT_EQ(blender.GetCount(), 2);
    // SetWeight returns the weight it replaces.
    EXPECT_EQ(blender.SetWeight(1, 0.75f), 0.5f);
    EXPECT_EQ(blender.GetWeight(1), 0.75f);
    // The indices just outside the valid range, 0 to 1.
    for (int32_t i : {-1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blender.SetWeight(i, 1.0f), -1.0f);
        EXPECT_EQ(blender.GetWeight(i), -1.0f);
        EXPECT_FALSE(blender.SetSource(i, &a, 1.0f));
        EXPECT_FALSE(blender.SetMask(i, nullptr));
    }
    EXPECT_TRUE(blender.SetSource(0, &a, 3.0f));
    EXPECT_EQ(blender.GetWeight(0), 3.0f);
    blender.Update();
    // The source sits in both entries and is updated once for each.
    EXPECT_EQ(a.m_nUpdates, 2);
}

TEST(gxAnimBlender, SingleSourceScalesEveryComponent)
{
    FixedSource a({2, 4, 6}, {{0, 0, kHalf, kHalf}}, {2, 2, 2});
    GX::GXAnimBlender blender;
    blender.AddSource(&a, 0.5f);
    const GX::BoneTransform t = blender.SampleBone(0);
    EXPECT_EQ(t.m_vTranslation.x, 1.0f);
    EXPECT_EQ(t.m_vTranslation.z, 3.0f);
    // One source is not renormalised: the rotation halves as well.
    ExpectQuat(t.m_qRotation, 0, 0, kHalf * 0.5f, kHalf * 0.5f);
    EXPECT_EQ(t.m_vScale.y, 1.0f);
    EXPECT_EQ(t.m_bDirty, 1);
}

TEST(gxAnimBlender, SecondRotationJoinsTheFirstHemisphere)
{
    // 90 degrees about z, and the same rotation stored negated.
    FixedSource a({0, 0, 0}, {{0, 0, kHalf, kHalf}}, {1, 1, 1});
    // The dot product with a's rotation is -1, so b's must be negated before the sum; added as
    // stored, the two halves would cancel to a zero quaternion.
    FixedSource b({2, 0, 0}, {{0, 0, -kHalf, -kHalf}}, {3, 3, 3});
    GX::GXAnimBlender blender;
    blender.AddSource(&a, 0.5f);
    blender.AddSource(&b, 0.5f);
    const GX::BoneTransform t = blender.SampleBone(0);
    ExpectQuat(t.m_qRotation, 0, 0, kHalf, kHalf);
    EXPECT_EQ(t.m_vTranslation.x, 1.0f);
    EXPECT_EQ(t.m_vScale.x, 2.0f);

    // Same hemisphere: a plain sum, normalised: 90 and 0 degrees give 45.
    FixedSource c({0, 0, 0}, {{0, 0, 0, 1}}, {1, 1, 1});
    blender.SetSource(1, &c, 0.5f);
    // The angle is pi / 8, half of 45 degrees, as a quaternion holds half angles. The sum is about
    // (0, 0, 0.354, 0.854) with length 0.924, which normalises to (0, 0, 0.383, 0.924).
    ExpectQuat(blender.SampleBone(0).m_qRotation, 0, 0, std::sin(0.3926991f), std::cos(0.3926991f));
}

TEST(gxAnimBlender, MasksWeightBonesWithoutRenormalising)
{
    FixedSource a({4, 0, 0}, {{0, 0, 0, 1}}, {1, 1, 1});
    FixedSource b({8, 0, 0}, {{0, 0, 0, 1}}, {1, 1, 1});
    GX::GXAnimBlender blender;
    blender.AddSource(&a, 0.5f);
    blender.AddSource(&b, 0.5f);
    // One percentage per bone, multiplied into the entry's weight: for bone 2, b counts 0.5 * 50 /
    // 100 = 0.25, so x is 4 * 0.5 + 8 * 0.25 = 4 and the scale 0.5 + 0.25 = 0.75.
    const int32_t mask[] = {100, 0, 50};
    ASSERT_TRUE(blender.SetMask(1, mask));
    struct Case {
        int32_t nBone;
        float fX, fScale;
    };
    // Bone 1 takes nothing from b: a's half stays a half, it is not scaled back up.
    const Case cases[] = {{0, 6.0f, 1.0f}, {1, 2.0f, 0.5f}, {2, 4.0f, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nBone);
        const GX::BoneTransform t = blender.SampleBone(c.nBone);
        EXPECT_FLOAT_EQ(t.m_vTranslation.x, c.fX);
        EXPECT_FLOAT_EQ(t.m_vScale.x, c.fScale);
    }
}

TEST(gxAnimBlender, NoContributionLeavesTheIdentity)
{
    // Every component differs from the identity, so a leak from either entry would show.
    FixedSource a({4, 0, 0}, {{0, 0, 1, 0}}, {2, 2, 2});
    GX::GXAnimBlender blender;
    // The two entries drop out in different ways: this one by its zero weight, the other by a zero
    // in its mask.
    blender.AddSource(&a, 0.0f);
    const int32_t mask[] = {0};
    blender.AddSource(&a, 1.0f);
    blender.SetMask(1, mask);
    const GX::BoneTransform t = blender.SampleBone(0);
    EXPECT_EQ(t.m_vTranslation.x, 0.0f);
    ExpectQuat(t.m_qRotation, 0, 0, 0, 1);
    EXPECT_EQ(t.m_vScale.x, 1.0f);
}

TEST(gxAnimBlender, EvaluateNormalisesAndFillsThePose)
{
    GX::Skeleton skeleton;
    skeleton.m_Bones.resize(3);
    FixedSource a({1, 0, 0}, {{0, 0, 0, 1}}, {1, 1, 1});
    FixedSource b({3, 0, 0}, {{0, 0, 0, 1}}, {1, 1, 1});
    GX::GXAnimBlender blender;
    EXPECT_TRUE(blender.Evaluate());  // no sources: nothing to fill, still true
    // The pose needs its skeleton before Evaluate can fill it, and the loop below indexes its
    // transforms.
    ASSERT_TRUE(blender.GetPose().Init(&skeleton));
    blender.AddSource(&a, 1.0f);
    blender.AddSource(&b, 3.0f);
    EXPECT_TRUE(blender.Evaluate());
    // Evaluate writes the normalised weights back into the entries: 1 and 3 become 1 / 4 and 3 /
    // 4, so x is 1 * 0.25 + 3 * 0.75 = 2.5 for each bone.
    EXPECT_FLOAT_EQ(blender.GetWeight(0), 0.25f);
    EXPECT_FLOAT_EQ(blender.GetWeight(1), 0.75f);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(blender.GetPose().m_pTransforms[i].m_vTranslation.x, 2.5f);
        EXPECT_EQ(blender.GetPose().m_pTransforms[i].m_bDirty, 1);
    }
    // Weights summing to 0 stay as they are.
    blender.SetWeight(0, 0.0f);
    blender.SetWeight(1, 0.0f);
    EXPECT_TRUE(blender.Evaluate());
    // Dividing by the zero sum would leave NaN here, which compares unequal to 0.
    EXPECT_EQ(blender.GetWeight(1), 0.0f);
}
