// Tests of bone transforms, poses, model matrices in parent order, the skinning palette and vector normalisation.
#include "Gx/Assets/gxSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Takes the point first and the matrix second, so nested calls read from the inside out:
// Apply(Apply(v, a), b) moves v by a and then by b.
TAV::Vec3f Apply(const TAV::Vec3f& p, const TAV::Matrix44& m)
{
    return TAV::TransformCoord(p, m);
}

// Compares with an absolute tolerance per component. Near 111, the largest coordinate checked
// here, neighbouring floats are about 7.6e-6 apart, so a result one step off passes and one two
// steps off fails.
void ExpectNear(const TAV::Vec3f& a, const TAV::Vec3f& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Bones given by their parents; every bone used unless told otherwise.
GX::Skeleton MakeSkeleton(const std::vector<int32_t>& parents, bool bUsed = true)
{
    GX::Skeleton s;
    for (int32_t nParent : parents) {
        GX::Skeleton::Bone b;
        b.m_nParent = nParent;
        b.m_bUsed = bUsed;
        s.m_Bones.push_back(b);
    }
    // The extra element keeps the array from being empty when there are no bones. The loop below
    // sets one identity per bone and leaves that last element alone.
    s.m_pBindMatrices.reset(new TAV::Matrix44[parents.size() + 1]);
    for (size_t i = 0; i < parents.size(); ++i)
        s.m_pBindMatrices[i] = TAV::Matrix44::Identity();
    return s;
}

TEST(gxSkeleton, LocalMatrixScalesRotatesThenTranslates)
{
    // Sine and cosine of 45 degrees, half of the quarter turn. The quaternion holds its real part
    // last, so {0, 0, h, h} turns by 90 degrees about z and {0, 0, 0, 1} does not turn at all.
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* szName;
        TAV::Vec3f t, s;
        TAV::Quat q;
        TAV::Vec3f in, out;
    } cases[] = {
        {"scale 2 then move 1", {1, 0, 0}, {2, 2, 2}, {{0, 0, 0, 1}}, {1, 0, 0}, {3, 0, 0}},
        {"quarter turn about z", {0, 0, 0}, {1, 1, 1}, {{0, 0, h, h}}, {1, 0, 0}, {0, 1, 0}},
        {"scale per axis before the turn", {0, 0, 5}, {3, 1, 1}, {{0, 0, h, h}}, {1, 0, 0}, {0, 3, 5}},
    };
    // The expected points fix the order of the steps. In the last case (1, 0, 0) is scaled to (3,
    // 0, 0), turned to (0, 3, 0) and moved to (0, 3, 5); turning first would apply the y scale of
    // 1 and end at (0, 1, 5). In the first, 1 * 2 + 1 gives 3, while moving first would give 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::BoneTransform t;
        t.m_vTranslation = c.t;
        t.m_vScale = c.s;
        t.m_qRotation = c.q;
        ExpectNear(Apply(c.in, t.GetMatrix()), c.out);
        // Building the matrix clears the flag, so later calls return the cached one.
        EXPECT_EQ(t.m_bDirty, 0);
    }
}

TEST(gxSkeleton, CachedMatrixStaysUntilMarkedDirty)
{
    GX::BoneTransform t;
    // This call fills the cache, and without it the write below would already show in the next
    // matrix.
    t.GetMatrix();
    t.m_vTranslation = {5, 0, 0};
    ExpectNear(Apply({0, 0, 0}, t.GetMatrix()), {0, 0, 0});
    // Writing a field does not touch the flag. Code that changes translation, rotation or scale
    // after a GetMatrix call has to set it, or the old matrix stays in use.
    t.m_bDirty = 1;
    ExpectNear(Apply({0, 0, 0}, t.GetMatrix()), {5, 0, 0});
}

TEST(gxSkeleton, PoseBindsOnce)
{
    GX::Skeleton a = MakeSkeleton({-1, 0}), b = MakeSkeleton({-1});
    GX::GXPose pose;
    // A refused null leaves the pose unbound, so the Init with a real skeleton below still
    // succeeds.
    EXPECT_FALSE(pose.Init(nullptr));
    EXPECT_EQ(pose.m_pSkeleton, nullptr);
    ASSERT_TRUE(pose.Init(&a));
    // The second skeleton has one bone and the first has two; the refusal must leave both the
    // pointer and the two transforms as they were.
    EXPECT_FALSE(pose.Init(&b));
    EXPECT_EQ(pose.m_pSkeleton, &a);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pose.m_pTransforms[i].m_qRotation.v[3], 1.0f);
        EXPECT_EQ(pose.m_pTransforms[i].m_vScale.x, 1.0f);
        // The transforms start out dirty, so values written right after Init reach the first
        // matrix without setting the flag.
        EXPECT_EQ(pose.m_pTransforms[i].m_bDirty, 1);
    }
}

TEST(gxSkeleton, ParentsAreComputedFirstWhereverTheyAreStored)
{
    // Bone 0's parent is bone 2, stored after it; bone 1 is not used.
    GX::Skeleton s = MakeSkeleton({2, -1, -1});
    s.m_Bones[1].m_bUsed = 0;
    GX::GXPose pose;
    ASSERT_TRUE(pose.Init(&s));
    pose.m_pTransforms[0].m_vTranslation = {1, 0, 0};
    pose.m_pTransforms[2].m_vTranslation = {10, 0, 0};
    GX::BoneMatrices m;
    ASSERT_TRUE(m.Reset(3));
    // A recognisable value for the unused bone's slot: the checks below find the 7 again if the
    // pass leaves that slot alone.
    m.m_pMatrices[1] = TAV::Matrix44::Scaling(7, 7, 7);
    ASSERT_TRUE(GX::ComputeModelMatrices(s, TAV::Matrix44::Translation(100, 0, 0), pose, m));
    // Own 1, parent's 10 and the world's 100 add up to 111. A pass in plain storage order would
    // reach bone 0 before the matrix of bone 2 was ready.
    ExpectNear(Apply({0, 0, 0}, m.m_pMatrices[0]), {111, 0, 0});
    ExpectNear(Apply({0, 0, 0}, m.m_pMatrices[2]), {110, 0, 0});
    EXPECT_EQ(m.m_pComputed[0], 1);
    EXPECT_EQ(m.m_pComputed[1], 0);
    EXPECT_EQ(m.m_pMatrices[1](0, 0), 7.0f);  // an unused bone keeps what it held
}

TEST(gxSkeleton, NothingUsedComputesNothing)
{
    GX::Skeleton s = MakeSkeleton({-1, 0}, false);
    GX::GXPose pose;
    ASSERT_TRUE(pose.Init(&s));
    GX::BoneMatrices m;
    ASSERT_TRUE(m.Reset(2));
    // Stale flags from an earlier pass: the computation has to clear them itself, even when no
    // bone is used, and still report success.
    m.m_pComputed[0] = m.m_pComputed[1] = 1;
    ASSERT_TRUE(GX::ComputeModelMatrices(s, TAV::Matrix44::Identity(), pose, m));
    EXPECT_EQ(m.m_pComputed[0], 0);
    EXPECT_EQ(m.m_pComputed[1], 0);
}

TEST(gxSkeleton, RefusesPosesAndMatricesThatDoNotFit)
{
    // Both skeletons have the same bones, so the pose of the other one can be refused only for
    // pointing to a different skeleton, not for its bone count.
    GX::Skeleton s = MakeSkeleton({-1, 0}), other = MakeSkeleton({-1, 0});
    GX::GXPose unbound, foreign, pose;
    ASSERT_TRUE(foreign.Init(&other));
    ASSERT_TRUE(pose.Init(&s));
    GX::BoneMatrices small, fit;
    // Room for one matrix where the skeleton has two bones.
    ASSERT_TRUE(small.Reset(1));
    ASSERT_TRUE(fit.Reset(2));
    EXPECT_FALSE(GX::ComputeModelMatrices(s, TAV::Matrix44::Identity(), unbound, fit));
    EXPECT_FALSE(GX::ComputeModelMatrices(s, TAV::Matrix44::Identity(), foreign, fit));
    EXPECT_FALSE(GX::ComputeModelMatrices(s, TAV::Matrix44::Identity(), pose, small));
    EXPECT_FALSE(small.Reset(-1));
}

TEST(gxSkeleton, HierarchyChecksAndCyclesEndTheWalks)
{
    struct Case {
        const char* szName;
        std::vector<int32_t> parents;
        bool bValid;
    } cases[] = {
        {"a tree", {-1, 0, 0, 2}, true},
        {"no bones", {}, true},
        {"parent past the bones", {-1, 4}, false},
        {"parent below -1", {-2}, false},
        {"own parent", {-1, 1}, false},
        {"two-bone cycle", {1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::Skeleton s = MakeSkeleton(c.parents);
        // In the two-bone cycle both parent indices are within range, so a range check is not
        // enough; the check has to notice that the chain never reaches a root.
        EXPECT_EQ(s.HasValidHierarchy(), c.bValid);
        // Neither the used-marking nor the matrix pass may loop on a bad skeleton.
        for (int32_t i = 0; i < s.GetBoneCount(); ++i)
            s.MarkBoneChainUsed(i);
        GX::GXPose pose;
        GX::BoneMatrices m;
        ASSERT_TRUE(m.Reset(s.GetBoneCount()));
        // Init may accept or refuse a bad skeleton here. Once a pose is bound, though, the matrix
        // pass has to finish and return true, even for a cycle.
        if (pose.Init(&s)) {
            EXPECT_TRUE(GX::ComputeModelMatrices(s, TAV::Matrix44::Identity(), pose, m));
        }
    }
}

TEST(gxSkeleton, MarkingUsedWalksUpToTheRoot)
{
    GX::Skeleton s = MakeSkeleton({-1, 0, 1, 0, 9}, false);
    // Marks bone 2, its parent 1 and the root 0. Bone 3 also hangs from the root but stays
    // unmarked, because the walk goes up and not down to other children.
    s.MarkBoneChainUsed(2);
    s.MarkBoneChainUsed(4);  // its parent lies outside: only itself
    s.MarkBoneChainUsed(-1);
    const uint8_t expected[] = {1, 1, 1, 0, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.m_Bones[size_t(i)].m_bUsed, expected[i]) << i;
    s.m_Bones[3].m_idName = TAV::StrID("hand");
    EXPECT_EQ(s.FindBone(TAV::StrID("hand")), 3);
    EXPECT_EQ(s.FindBone(TAV::StrID("foot")), -1);
}

TEST(gxSkeleton, PaletteRowsSkinAVertexThroughBindAndModel)
{
    GX::Skeleton s = MakeSkeleton({-1, 0});
    s.m_pBindMatrices[0] = TAV::Matrix44::Translation(-1, -2, -3);
    s.m_pBindMatrices[1] = TAV::Matrix44::RotationZ(0.5f);
    GX::BoneMatrices m;
    ASSERT_TRUE(m.Reset(2));
    // The model matrices are written directly instead of computed from a pose, so this test
    // depends on the palette code and not on the parent pass.
    m.m_pMatrices[0] = TAV::Matrix44::Scaling(2, 3, 4);
    TAV::Matrix44::Multiply(TAV::Matrix44::RotationX(0.25f), TAV::Matrix44::Translation(5, 6, 7), m.m_pMatrices[1]);
    float palette[2 * GX::kPaletteFloatsPerBone];
    GX::ComputeSkinningPalette(s, m, palette);
    const TAV::Vec3f v{0.5f, -1.5f, 2.0f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const float* e = palette + GX::kPaletteFloatsPerBone * i;
        // A bone takes three rows of four floats, one per output coordinate: three weights for x,
        // y and z, then the translation.
        const TAV::Vec3f skinned{e[0] * v.x + e[1] * v.y + e[2] * v.z + e[3], e[4] * v.x + e[5] * v.y + e[6] * v.z + e[7],
                                 e[8] * v.x + e[9] * v.y + e[10] * v.z + e[11]};
        // Bind comes first, then model. For bone 0, (0.5, -1.5, 2) moves to (-0.5, -3.5, -1) and
        // scales to (-1, -10.5, -4); the other order would give (0, -6.5, 5).
        ExpectNear(skinned, Apply(Apply(v, s.m_pBindMatrices[i]), m.m_pMatrices[i]));
    }
}

TEST(gxSkeleton, NormalizeVec3)
{
    struct Case {
        float in[3];
        float fLength;
        float out[3];
    } cases[] = {
        {{3, 4, 0}, 5, {0.6f, 0.8f, 0}},
        {{0, 0, -2}, 2, {0, 0, -1}},
        {{1e-5f, 0, 0}, 0, {0, 0, 0}},  // squared length not above 1e-9
        {{0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The vector is normalised in place, so each case works on a copy.
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        // Returns the length from before the division, or 0 for a vector that counts as zero. The
        // tolerance of 1e-6 is below the 1e-5 input, so leaving that vector unchanged instead of
        // clearing it would fail.
        EXPECT_NEAR(GX::NormalizeVec3(v), c.fLength, 1e-6f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.out[i], 1e-6f);
    }
}

}  // namespace
