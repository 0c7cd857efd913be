// Tests of animated render objects: the bind pose at SetMesh, channel controls, masks, the restart rule, speed, weight and crossfade transitions, the owner's channel changes, ground conforming and look-at bones.
#include "Gx/Anim/gxAnimRenderObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSceneVars.h"
#include "Orb/World/Lookat.h"
#include "Orb/World/ObjectPersist.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/SkinnedObjects.h"
#include "support/StateEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using TAV::Point;

// A render object with no behaviour of its own, hung on the target of the look-at tests. It is a
// local there, so each of those tests detaches it before returning; otherwise the game object
// would keep a pointer to a dead stack object.
class PlainRenderObj : public GX::RenderObj {};

// A three-bone chain b0 <- b1 <- b2 (bind translations 0.5, 1.5, 2.5 along x). "idle" plays a
// 1000 ms animation moving b0 from x 0 to 1 over a second (b1 sits 1 m along x from b0), "walk"
// one holding b0 at x 5, "still" has none; all draw the skinned mesh.
class gxAnimRenderObj : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        // The order matters: the states must exist before SetData can attach anything to their
        // indices, and the mesh before SetData, which puts its pointer into every level.
        WorldFixture::SetUp();
        m_nIdle = m_Entity.AddState("idle", 1000, true);
        m_nWalk = m_Entity.AddState("walk", 1000, true);
        m_nStill = m_Entity.AddState("still", 0, false);
        m_pMesh = TEST::MakeSkinnedMesh({-1, 0, 1}, {{0, 1, 2}}, {0.5f, 1.5f, 2.5f});
        // Each bone is given as a list of (seconds, x) keys and a constant x used when the list is
        // empty. Bone b0 therefore runs from 0 to 1 in one second, while b1 holds x 1 relative to
        // its parent.
        m_pIdle = TEST::MakeAnim(1000, {{{{0.0f, 0.0f}, {1.0f, 1.0f}}}, {{}, 1.0f}, {}});
        m_pWalk = TEST::MakeAnim(1000, {{{}, 5.0f}, {}, {}});
        SetData(m_nIdle, m_pIdle.get());
        SetData(m_nWalk, m_pWalk.get());
        SetData(m_nStill, nullptr);
        m_pClass = MakeClass("Walker");
        m_pClass->m_pEntity = m_Entity.Get();
        m_pObject = Make(m_pClass, Point(1000, 1000, 0));
        // The state is held twice, by the game object and by the render object, and both must
        // agree. Tests that change the state by hand set both fields.
        m_pObject->m_state = int16_t(m_nIdle);
        m_pObj = std::make_unique<GX::GXAnimRenderObj>(m_pObject);
        m_pObj->m_nState = int16_t(m_nIdle);
        m_pObj->SetMesh(m_pMesh.get());
        // The object stands at 1000, 1000 in world centimetres, which is 10, 10 in the metres of
        // the render transform. Ground and look-at tests depend on the two describing the same
        // place.
        m_pObj->m_Transforms[0].m_Translation[0] = 10.0f;
        m_pObj->m_Transforms[0].m_Translation[1] = 10.0f;
        GX::g_RenderFrame = GX::RenderFrame{0, 0, 1};
    }
    void TearDown() override
    {
        // The render object was built on m_pObject, so it goes first, while the fixture's world is
        // still up.
        m_pObj.reset();
        // These settings are global to the process. The loop test ends with its variable at 1, and
        // the next test would inherit that without the reset.
        GX::g_nLoopedAnimsOffByOneAtEnd.Set(0);
        GX::g_nLookatLerpLinear.Set(0);
        GX::g_nObjAnimDefaultCrossfadeTime.Set(200);
        GX::g_RenderFrame = GX::RenderFrame{};
        WorldFixture::TearDown();
    }
    void SetData(int nState, GX::GXAnim* pAnim)
    {
        // A null pAnim is valid input: it makes a state that draws the mesh but has nothing to
        // play, as "still" does.
        auto* pData = new GX::StateRenderData;
        GX::StateRenderData::Level level;
        level.m_pMesh = m_pMesh.get();
        pData->m_Levels.push_back(level);
        pData->m_pAnim = pAnim;
        m_Entity.Get()->SetStateRenderData(nState, pData);
    }
    // A channel state of this entity starting at nStart with its speed ramp anchored there.
    ORB::AnimChannel State(int nState, int32_t nStart = 0, int16_t nFlags = 0)
    {
        // Mask, speeds and weights not set here keep the defaults of AnimChannel, with which a
        // channel that is not fading gets blend weight 1.
        ORB::AnimChannel s;
        s.state = int16_t(nState);
        s.flags = nFlags;
        s.start = nStart;
        s.tSpeed[0] = nStart;
        return s;
    }
    // Row 3 of a bone matrix holds its translation, so columns 0 and 2 are x and z. GetBoneMatrix
    // answers null for an index outside 0 to 2, which these helpers do not check.
    float BoneX(int32_t nBone) { return (*m_pObj->GetBoneMatrix(nBone))(3, 0); }
    float BoneZ(int32_t nBone) { return (*m_pObj->GetBoneMatrix(nBone))(3, 2); }

    TEST::StateEntity m_Entity{"Walker"};
    int m_nIdle = 0, m_nWalk = 0, m_nStill = 0;
    std::unique_ptr<GX::GXMesh> m_pMesh;
    std::unique_ptr<GX::GXAnim> m_pIdle, m_pWalk;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObject = nullptr;
    std::unique_ptr<GX::GXAnimRenderObj> m_pObj;
};

bool IsIdentity(const TAV::Matrix44& m)
{
    // The comparison is exact over all 16 elements. That suits the bind pose, where no rounding is
    // tolerated, but not a pose that has been sampled or blended.
    const TAV::Matrix44 i = TAV::Matrix44::Identity();
    return std::equal(m.m, m.m + 16, i.m);
}

}  // namespace

TEST_F(gxAnimRenderObj, SetMeshStartsFromTheBindPose)
{
    EXPECT_EQ(m_pObj->GetBoneCount(), 3);
    // The palette stores 12 floats per bone: three rows of four with the translation in the last
    // column. It includes the bind translation, while the bone matrix is relative to the bind pose
    // and so starts as identity.
    const float* pPalette = m_pObj->GetPalette();
    for (int32_t b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        EXPECT_TRUE(IsIdentity(*m_pObj->GetBoneMatrix(b)));
        // For bone 2 this is 1, 0, 0, 2.5, the bind x given to MakeSkinnedMesh.
        const float row0[4] = {1, 0, 0, 0.5f + float(b)};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pPalette[12 * b + k], row0[k]);
        // Element 5 is row 1, column 1, so the second axis is unscaled as well.
        EXPECT_EQ(pPalette[12 * b + 5], 1.0f);
    }
    // One past the end and a negative index both have to give null rather than a neighbouring
    // matrix.
    EXPECT_EQ(m_pObj->GetBoneMatrix(3), nullptr);
    EXPECT_EQ(m_pObj->GetBoneMatrix(-1), nullptr);
    EXPECT_EQ(m_pObj->FindBone(TAV::StrID("b2")), 2);
    EXPECT_EQ(m_pObj->FindBone(TAV::StrID("nobone")), -1);
    // Without a game object and before any SetMesh there is no skeleton to search, and the lookup
    // still has to answer -1.
    GX::GXAnimRenderObj bare(nullptr);
    EXPECT_EQ(bare.FindBone(TAV::StrID("b0")), -1);
}

TEST_F(gxAnimRenderObj, WithoutAnimationTheBindPoseStays)
{
    m_pObject->m_state = int16_t(m_nStill);
    m_pObj->m_nState = int16_t(m_nStill);
    // GetPalette returns a pointer into the object's own storage, so the 36 floats (3 bones of 12)
    // are copied before the updates could overwrite them.
    std::vector<float> before(m_pObj->GetPalette(), m_pObj->GetPalette() + 36);
    EXPECT_FALSE(m_pObj->Update(1000, 0));
    EXPECT_FALSE(m_pObj->Update(1500, 0));
    EXPECT_EQ(m_pObj->GetCurrentAnim(), nullptr);
    for (int32_t b = 0; b < 3; ++b)
        EXPECT_TRUE(IsIdentity(*m_pObj->GetBoneMatrix(b))) << b;
    EXPECT_EQ(std::vector<float>(m_pObj->GetPalette(), m_pObj->GetPalette() + 36), before);
}

TEST_F(gxAnimRenderObj, ChannelZeroPlaysTheOwnersState)
{
    // Update answers false here although the bones move, so its result must not be read as "the
    // pose changed".
    EXPECT_FALSE(m_pObj->Update(1250, 0));
    EXPECT_EQ(m_pObj->GetCurrentAnim(), m_pIdle.get());
    EXPECT_FLOAT_EQ(BoneX(0), 0.25f);  // phase 250 of the state's clock
    EXPECT_FLOAT_EQ(BoneX(1), 1.25f);  // child of b0, 1 m further
    m_pObj->Update(1500, 0);
    EXPECT_FLOAT_EQ(BoneX(0), 0.5f);
    // Palette row 0 of bone 0: bind (x 0.5) then the model translation.
    EXPECT_FLOAT_EQ(m_pObj->GetPalette()[3], 1.0f);

    // The owner changes state: channel 0 fades from idle into walk over the default 200 ms.
    m_pObject->m_state = int16_t(m_nWalk);
    m_pObj->m_nState = int16_t(m_nWalk);
    // This update only starts the fade. Idle stays in control 0 as the previous animation and walk
    // enters control 1 as the current one.
    m_pObj->Update(2000, 0);
    GX::GXAnimRenderObj::Channel& ch = m_pObj->GetChannel(0);
    EXPECT_EQ(ch.m_nPrevious, 0);
    EXPECT_EQ(ch.m_nCurrent, 1);
    m_pObj->Update(2100, 0);
    // 100 of 200 ms have passed, so each side weighs one half. Idle keeps playing during the fade:
    // its phase is 2100 mod 1000 = 100, giving x 0.1, and the sum is 0.05 + 2.5 = 2.55.
    EXPECT_FLOAT_EQ(BoneX(0), 0.5f * 0.1f + 0.5f * 5.0f);
    m_pObj->Update(2200, 0);
    EXPECT_FLOAT_EQ(BoneX(0), 5.0f);
    // Once the fade time is used up the previous control is released, which makes it available to
    // the next animation.
    EXPECT_EQ(ch.m_nPrevious, -1);
}

TEST_F(gxAnimRenderObj, LoopedAnimationsOffByOneAtTheEnd)
{
    struct Case {
        int32_t nVar;
        int64_t t;
        float fX;
    };
    // Bone b0 moves 1 m in 1000 ms, so 0.001 is one millisecond of phase. With the variable at 1
    // only the wrap at 2000 shifts from phase 0 to 1; the middle of a loop and the first wrap at
    // 1000 stay as they are.
    const Case cases[] = {{0, 2000, 0.0f}, {1, 2000, 0.001f}, {1, 2500, 0.5f}, {1, 1000, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "var " << c.nVar << " at " << c.t);
        GX::g_nLoopedAnimsOffByOneAtEnd.Set(c.nVar);
        // A new object for each case keeps the channel and clock of the previous case out of the
        // result.
        GX::GXAnimRenderObj obj(m_pObject);
        obj.m_nState = int16_t(m_nIdle);
        obj.SetMesh(m_pMesh.get());
        // The first update starts the channel at time 0, so the second one measures a jump from a
        // known start.
        obj.Update(0, 0);
        obj.Update(c.t, 0);
        EXPECT_NEAR((*obj.GetBoneMatrix(0))(3, 0), c.fX, 1e-6f);
    }
}

TEST_F(gxAnimRenderObj, PickControlSequence)
{
    GX::GXAnimRenderObj::Channel ch;
    // An unused channel gets control 0. The first input of an empty blender starts at weight 1,
    // because nothing else could contribute to the pose.
    EXPECT_EQ(m_pObj->PickControl(ch), 0);
    EXPECT_EQ(ch.m_Blender.GetCount(), 1);
    EXPECT_EQ(ch.m_Blender.GetWeight(0), 1.0f);
    ch.m_nCurrent = 0;
    // Control 0 is current, so the other one is offered. Its blender input starts at weight 0 and
    // cannot disturb the running animation before an update sets the weights. PickControl leaves
    // m_nCurrent alone, so the test sets it by hand.
    EXPECT_EQ(m_pObj->PickControl(ch), 1);
    EXPECT_EQ(ch.m_Blender.GetCount(), 2);
    EXPECT_EQ(ch.m_Blender.GetWeight(1), 0.0f);
    ch.m_nPrevious = 0;
    ch.m_nCurrent = 1;
    // Both controls are busy in the middle of a fade and none may be taken over, hence -1.
    EXPECT_EQ(m_pObj->PickControl(ch), -1);
    ch.m_nPrevious = 1;
    ch.m_nCurrent = -1;
    // Only control 1 is in use now, so 0 is free again. Its blender input already exists and the
    // count stays at 2.
    EXPECT_EQ(m_pObj->PickControl(ch), 0);
    EXPECT_EQ(ch.m_Blender.GetCount(), 2);

    GX::GXAnimRenderObj::Channel fresh;
    // The choice of control and the blender's state are independent: control 0 is picked because 1
    // is taken, yet it gets weight 1 because this blender was still empty.
    fresh.m_nPrevious = 1;
    EXPECT_EQ(m_pObj->PickControl(fresh), 0);
    EXPECT_EQ(fresh.m_Blender.GetCount(), 1);
    EXPECT_EQ(fresh.m_Blender.GetWeight(0), 1.0f);
}

TEST_F(gxAnimRenderObj, ChannelMaskChangesOnlyWithTheMaskFlag)
{
    ORB::Entity::AnimMask upper, lower;
    // The skeleton has no "nobone", so its 70 must not land on any bone.
    upper.m_Bones = {{TAV::StrID("b2"), 0, 50}, {TAV::StrID("nobone"), 0, 70}};
    lower.m_Bones = {{TAV::StrID("b0"), 0, 100}};
    struct Case {
        const char* szName;
        const void* pHeld;
        int16_t nHeldFlags;
        const void* pState;
        int16_t nStateFlags;
        bool bChanged;
        const void* pAfter;
    };
    const Case cases[] = {
        {"none given", &upper, 0, nullptr, 0, false, nullptr},
        {"first mask", nullptr, 0, &upper, 0, true, &upper},
        {"same flag keeps the old mask", &upper, 0x80, &lower, 0x80, false, &upper},
        {"flag differs", &upper, 0x80, &lower, 0, true, &lower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::GXAnimRenderObj::Channel ch;
        ch.m_pMask = c.pHeld;
        ch.m_State.flags = c.nHeldFlags;
        ORB::AnimChannel state;
        state.mask = const_cast<void*>(c.pState);
        state.flags = c.nStateFlags;
        // The result reports a newly taken mask only. In the first case the held mask is dropped
        // and the answer is still false, and in the third the 0x80 flag is equal on both sides, so
        // even a different mask pointer is ignored.
        EXPECT_EQ(m_pObj->SetChannelMask(ch, state), c.bChanged);
        EXPECT_EQ(ch.m_pMask, c.pAfter);
    }
    GX::GXAnimRenderObj::Channel ch;
    ORB::AnimChannel state;
    state.mask = &upper;
    m_pObj->SetChannelMask(ch, state);
    // The weights are stored by bone index, one entry for each of the three bones, so a named bone
    // can be looked up without searching the mask.
    EXPECT_EQ(ch.m_MaskWeights, (std::vector<int32_t>{0, 0, 50}));  // unnamed bones take nothing
}

TEST_F(gxAnimRenderObj, RestartRule)
{
    // The values index nCurrent and nPrevious below. A crossfade moves to control 1 and keeps 0 as
    // previous; a restart reuses control 0 with no previous; playing on leaves both as they were.
    enum Outcome { kPlaysOn, kCrossfade, kRestart };
    struct Case {
        const char* szName;
        bool bReplace;
        bool bSameState;
        bool bNewMask;
        int16_t nOldFlags, nNewFlags;
        int32_t nFade;
        Outcome outcome;
    };
    const Case cases[] = {
        {"same state fades into itself", true, true, false, 0, 0, 200, kCrossfade},
        {"same state, no crossfade", true, true, false, 0, ORB::eDontCrossfade, 200, kPlaysOn},
        {"same state, none after the old one", true, true, false, ORB::eDontCrossfadeNext, 0, 200, kPlaysOn},
        {"new state", true, false, false, 0, 0, 200, kCrossfade},
        {"new state, no crossfade", true, false, false, 0, ORB::eDontCrossfade, 200, kRestart},
        {"new state, none after the old one", true, false, false, ORB::eDontCrossfadeNext, 0, 200, kRestart},
        {"new state, no fade time", true, false, false, 0, 0, 0, kRestart},
        {"no replace request", false, false, false, 0, 0, 200, kPlaysOn},
        {"a new mask restarts without fading", false, true, true, 0, 0, 200, kRestart},
    };
    // An empty mask is enough here: a channel that holds none sees any mask as new.
    ORB::Entity::AnimMask mask;
    // With a record of its own the channel keeps the states' indices (the shared one gives the
    // owner's state).
    ASSERT_NE(m_pObject->GetExForWrite(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::GXAnimRenderObj obj(m_pObject);
        obj.m_nState = int16_t(m_nIdle);
        obj.SetMesh(m_pMesh.get());
        obj.GetClock().SetTime(1000);
        // The fade time is passed here too, but nothing is playing yet, so the first animation
        // still lands in control 0 without a fade.
        obj.PlayAnimation(1, State(m_nIdle, 1000, c.nOldFlags), m_pIdle.get(), 1000, c.nFade, true);
        GX::GXAnimRenderObj::Channel& ch = obj.GetChannel(1);
        ASSERT_EQ(ch.m_nCurrent, 0);
        ORB::AnimChannel next = State(c.bSameState ? m_nIdle : m_nWalk, 2000, c.nNewFlags);
        if (c.bNewMask)
            next.mask = &mask;
        // Update is not called in this test, so the object's clock is moved by hand to the same
        // time that PlayAnimation receives.
        obj.GetClock().SetTime(2000);
        obj.PlayAnimation(1, next, c.bSameState ? m_pIdle.get() : m_pWalk.get(), 2000, c.nFade, c.bReplace);
        const int32_t nCurrent[] = {0, 1, 0};
        const int32_t nPrevious[] = {-1, 0, -1};
        EXPECT_EQ(ch.m_nCurrent, nCurrent[c.outcome]);
        EXPECT_EQ(ch.m_nPrevious, nPrevious[c.outcome]);
        EXPECT_EQ(ch.m_nCrossfadeDuration, c.outcome == kCrossfade ? c.nFade : 0);
        // The channel takes over the new state record in every case, even when the animation plays
        // on. Without a replace request the record says "walk" while the control still holds the
        // idle animation.
        EXPECT_EQ(ch.m_State.state, next.state);
        // Only a fade or restart into a different state swaps the animation; a same-state restart
        // uses idle again.
        const bool bNewAnim = c.outcome != kPlaysOn && !c.bSameState;
        EXPECT_EQ(ch.m_Controls[ch.m_nCurrent].m_pAnim, bNewAnim ? m_pWalk.get() : m_pIdle.get());
    }
}

TEST_F(gxAnimRenderObj, PlayAnimationRefusesOtherSkeletonsAndStopsWithoutAnimation)
{
    auto pOther = TEST::MakeAnim(1000, {{}, {}, {}}, 7);
    // The skeleton's identity becomes 9 while pOther carries 7. pShort fails in another way: it
    // has tracks for two bones and the skeleton has three.
    m_pMesh->m_pSkeleton->m_uIdentity = 9;
    auto pShort = TEST::MakeAnim(1000, {{}, {}});
    for (const GX::GXAnim* pAnim : {pOther.get(), pShort.get()}) {
        m_pObj->PlayAnimation(2, State(m_nIdle), pAnim, 1000, 0, true);
        // The refusal comes before the channel is created, so a rejected animation leaves no empty
        // extra channel behind.
        EXPECT_FALSE(m_pObj->HasExtraChannels());
    }
    auto pMatching = TEST::MakeAnim(1000, {{}, {}, {}}, 9);
    m_pObj->PlayAnimation(2, State(m_nIdle), pMatching.get(), 1000, 0, true);
    ASSERT_TRUE(m_pObj->HasExtraChannels());
    GX::GXAnimRenderObj::Channel& ch = m_pObj->GetChannel(2);
    EXPECT_EQ(ch.m_nCurrent, 0);
    // Blend weights are computed by UpdateChannel. With a fade time of 0 the animation has full
    // weight at its first update.
    m_pObj->UpdateChannel(ch, 1000);
    EXPECT_EQ(ch.m_Blender.GetWeight(0), 1.0f);

    // A null animation stops the channel at once. The 200 ms fade is ignored: both controls are
    // released, the state becomes -1 and the weight drops to 0 without another update.
    m_pObj->PlayAnimation(2, State(m_nStill), nullptr, 1100, 200, true);
    EXPECT_EQ(ch.m_nCurrent, -1);
    EXPECT_EQ(ch.m_nPrevious, -1);
    EXPECT_EQ(ch.m_State.state, -1);
    EXPECT_EQ(ch.m_Blender.GetWeight(0), 0.0f);
}

TEST_F(gxAnimRenderObj, PlayOnceShowsTheLastFrameWhenStartedPastItsEnd)
{
    // Phase 999: the state's one play lies in the past.
    m_pObj->PlayAnimation(1, State(m_nIdle, 0, ORB::ePlayOnce), m_pIdle.get(), 5000, 0, true);
    GX::GXAnimRenderObj::Channel& ch = m_pObj->GetChannel(1);
    ASSERT_EQ(ch.m_nCurrent, 0);
    m_pObj->GetClock().SetTime(5010);
    // A loop timer past its last loop repeats the last value it answered inside it. This one was
    // never asked inside, so 999, the period of 1000 less one, has to be in place from the start;
    // otherwise the animation would freeze on some other frame.
    EXPECT_EQ(ch.m_Controls[0].m_Loop.GetTime(), 999);
    m_pObj->GetClock().SetTime(9000);
    EXPECT_EQ(ch.m_Controls[0].m_Loop.GetTime(), 999);
}

TEST_F(gxAnimRenderObj, SpeedWeightAndCrossfadeTransitions)
{
    struct Case {
        const char* szName;
        int16_t speed[2];
        int16_t weight[2];
        int16_t nFlags;
        uint8_t uModifier;
        int32_t nTimerSpeed;
        float fWeight;
    };
    // Transitions start at 2000 and last 1000 ms; sampled at 2500.
    const Case cases[] = {
        {"steady", {100, 0}, {100, 0}, 0, 100, 100, 1.0f},
        {"speeding up", {100, 100}, {100, 0}, 0, 100, 150, 1.0f},
        {"integer division truncates", {100, 33}, {100, 0}, 0, 100, 116, 1.0f},
        {"toward zero when slowing", {100, -33}, {100, -33}, 0, 100, 84, 0.84f},
        {"reverse", {100, 33}, {100, 0}, ORB::eReverse, 100, -116, 1.0f},
        {"owner's modifier", {100, 33}, {60, 0}, 0, 50, 58, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::GameObjectEx* pEx = m_pObject->GetExForWrite();
        ASSERT_NE(pEx, nullptr);
        // The record belongs to the object shared by all cases, so the modifier is written each
        // time, also when it is the plain 100 percent.
        pEx->m_animSpeedModifier = c.uModifier;
        GX::GXAnimRenderObj obj(m_pObject);
        obj.m_nState = int16_t(m_nIdle);
        obj.SetMesh(m_pMesh.get());
        ORB::AnimChannel s = State(m_nIdle, 2000, c.nFlags);
        // The second entry is the change over the transition, not the target value: 100 and 100
        // give 150 halfway, not 100.
        s.speed[0] = c.speed[0];
        s.speed[1] = c.speed[1];
        s.tSpeed[1] = 1000;
        s.weight[0] = c.weight[0];
        s.weight[1] = c.weight[1];
        s.tWeight[0] = 2000;
        s.tWeight[1] = 1000;
        obj.PlayAnimation(1, s, m_pIdle.get(), 2000, 0, true);
        GX::GXAnimRenderObj::Channel& ch = obj.GetChannel(1);
        obj.UpdateChannel(ch, 2500);
        // Half of 33 is 16.5, cut to 16, giving 116; for -33 it is cut to -16, giving 84. Reverse
        // play negates the result, and the owner's modifier scales it: 116 x 50 / 100 = 58.
        EXPECT_EQ(ch.m_Controls[0].m_Scale.GetSpeed(), c.nTimerSpeed);
        // The weight is a percentage moved by the same ramp, 84 / 100 = 0.84. The owner's modifier
        // acts on speed alone, so 60 stays 0.6.
        EXPECT_FLOAT_EQ(ch.m_Blender.GetWeight(0), c.fWeight);
    }

    // A 300 ms crossfade halfway through splits the channel weight evenly.
    m_pObj->PlayAnimation(1, State(m_nIdle, 1000), m_pIdle.get(), 1000, 300, true);
    m_pObj->PlayAnimation(1, State(m_nWalk, 2000), m_pWalk.get(), 2000, 300, true);
    GX::GXAnimRenderObj::Channel& ch = m_pObj->GetChannel(1);
    // 150 of 300 ms have passed. Walk is in control 1, so input 1 is the one rising and input 0
    // the one leaving.
    m_pObj->UpdateChannel(ch, 2150);
    EXPECT_FLOAT_EQ(ch.m_Blender.GetWeight(1), 0.5f);
    EXPECT_FLOAT_EQ(ch.m_Blender.GetWeight(0), 0.5f);
    // At exactly the end the fade is complete: the duration is cleared and walk stays current in
    // control 1 rather than moving to 0.
    m_pObj->UpdateChannel(ch, 2300);
    EXPECT_EQ(ch.m_nPrevious, -1);
    EXPECT_EQ(ch.m_nCrossfadeDuration, 0);
    EXPECT_EQ(ch.m_Blender.GetWeight(0), 0.0f);
    EXPECT_EQ(ch.m_Blender.GetWeight(1), 1.0f);
}

TEST_F(gxAnimRenderObj, OwnersChangedChannelsAreTakenAndCleared)
{
    ORB::GameObjectEx* pEx = m_pObject->GetExForWrite();
    ASSERT_NE(pEx, nullptr);
    // With a record of its own, the owner describes channel 0 in m_BaseChannel instead of by its
    // plain state.
    pEx->m_BaseChannel = State(m_nIdle);
    m_pObj->Update(1000, 0);
    EXPECT_EQ(m_pObj->GetChannel(0).m_State.state, m_nIdle);
    EXPECT_FALSE(m_pObj->HasExtraChannels());

    pEx->m_pChannels = ORB::NewAnimChannels();
    ASSERT_NE(pEx->m_pChannels, nullptr);
    // The array holds the extra channels only, so entry 0 belongs to channel 1.
    pEx->m_pChannels[0] = State(m_nWalk, 1100);
    // Bit n marks channel n as changed and bit 16 + n asks for a replace: 1 << 1 and 1 << 17.
    pEx->m_ChannelMask = 0x2 | 0x20000;  // channel 1 changed, with a replace request
    // The deferred change must survive untouched in the mask, because the next update without the
    // flag still has to find it.
    EXPECT_FALSE(m_pObj->Update(1100, 2));  // flag 2: changes wait
    EXPECT_EQ(pEx->m_ChannelMask, 0x20002u);
    m_pObj->Update(1100, 0);
    EXPECT_EQ(pEx->m_ChannelMask, 0u);
    ASSERT_TRUE(m_pObj->HasExtraChannels());
    EXPECT_EQ(m_pObj->GetChannel(1).m_nCurrent, 0);
    EXPECT_EQ(m_pObj->GetChannel(1).m_Controls[0].m_pAnim, m_pWalk.get());

    // A changed channel whose state has no animation stops.
    pEx->m_pChannels[0] = State(m_nStill, 1200);
    // No replace bit is set this time; a state without an animation stops the channel regardless.
    pEx->m_ChannelMask = 0x2;
    m_pObj->Update(1200, 0);
    EXPECT_EQ(m_pObj->GetChannel(1).m_nCurrent, -1);
    EXPECT_EQ(m_pObj->GetChannel(1).m_State.state, -1);
}

TEST_F(gxAnimRenderObj, OnGroundMovesBonesByTheWalkableHeight)
{
    // Ground rising 1 cm per 10 cm along x.
    TEST::TerrainDouble terrain{kMapSize, kMapSize, [](const Point& p) { return p.x / 10; }};
    // The realm holds a plain pointer to this local, so the empty terrain is put back before the
    // function ends, after the surfaces are done with it.
    m_realm.m_pTerrain = &terrain;
    ORB::WalkableSurfaces::Init(&m_realm);
    ORB::WalkableSurfaces::Update();
    ORB::GameObjectEx* pEx = m_pObject->GetExForWrite();
    ASSERT_NE(pEx, nullptr);
    pEx->m_BaseChannel = State(m_nIdle, 0, ORB::eOnGround);
    for (float fScale : {1.0f, 2.0f}) {
        SCOPED_TRACE(fScale);
        GX::GXAnimRenderObj obj(m_pObject);
        obj.m_nState = int16_t(m_nIdle);
        obj.SetMesh(m_pMesh.get());
        obj.m_Transforms[0].m_Translation[0] = 10.0f;
        obj.m_Transforms[0].m_Translation[1] = 10.0f;
        obj.m_Transforms[0].m_fScale = fScale;
        obj.Update(1000, 0);  // b0 at x 0, b1 1 m (scaled: fScale m) further along x
        // The ground under b0 is 100 cm high, yet its z stays 0: bones are moved by the height
        // difference to the object's own spot, not by the absolute height.
        EXPECT_NEAR((*obj.GetBoneMatrix(0))(3, 2), 0.0f, 1e-6f);
        // 0.1 m higher per metre of world x, expressed in the scaled model frame.
        EXPECT_NEAR((*obj.GetBoneMatrix(1))(3, 2), 0.1f, 1e-5f);
    }
    ORB::WalkableSurfaces::Done();
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
}

TEST_F(gxAnimRenderObj, TiltByGroundTurnsBonesToTheSlopeAndKeepsTheirPlace)
{
    struct Case {
        const char* szName;
        std::function<int32_t(const Point&)> height;
        bool bTilted;
    };
    const Case cases[] = {
        {"slope along x", [](const Point& p) { return p.x / 10; }, true},
        {"flat ground", [](const Point&) { return 300; }, false},
    };
    ORB::GameObjectEx* pEx = m_pObject->GetExForWrite();
    ASSERT_NE(pEx, nullptr);
    // The tilt flag is tested alone, so a bone must turn with the ground without also being lifted
    // by it.
    pEx->m_BaseChannel = State(m_nIdle, 0, ORB::eTiltByGround);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TEST::TerrainDouble terrain{kMapSize, kMapSize, c.height};
        m_realm.m_pTerrain = &terrain;
        ORB::WalkableSurfaces::Init(&m_realm);
        ORB::WalkableSurfaces::Update();
        GX::GXAnimRenderObj obj(m_pObject);
        obj.m_nState = int16_t(m_nIdle);
        obj.SetMesh(m_pMesh.get());
        obj.m_Transforms[0].m_Translation[0] = 10.0f;
        obj.m_Transforms[0].m_Translation[1] = 10.0f;
        obj.Update(1000, 0);
        const TAV::Matrix44& m = *obj.GetBoneMatrix(1);
        EXPECT_FLOAT_EQ(m(3, 0), 1.0f);  // b1's place stays
        // The ground under b1 is 0.1 m higher than at the object, but z stays 0, because only the
        // height-following flag moves bones.
        EXPECT_EQ(m(3, 2), 0.0f);
        if (c.bTilted) {
            // The slope rises along x: the bone's x axis tips up by the slope's angle.
            const TAV::Vec3f n = ORB::WalkableSurfaces::GetNormal(1100, 1000);
            // For a unit normal, z is the cosine of the slope angle and sqrt(1 - z * z) its sine.
            // The normal is read at 1100, 1000, which is b1's place: the object's 10 m plus 1 m.
            EXPECT_NEAR(m(0, 2), std::sqrt(1.0f - n.z * n.z), 1e-4f);
            EXPECT_NEAR(m(0, 0), n.z, 1e-4f);
        } else {
            EXPECT_EQ(m(0, 2), 0.0f);
            EXPECT_EQ(m(0, 0), 1.0f);
        }
        // The surfaces are closed before this round's terrain leaves scope; the next round sets up
        // its own.
        ORB::WalkableSurfaces::Done();
    }
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
}

TEST(gxAnimLookat, BlendFollowsTheLogisticCurveOrALine)
{
    // Components are x, y, z, w: a is the identity and b a half turn about z. Their mean therefore
    // has equal z and w, and the ratio z / w shows the blend factor whatever the length.
    const TAV::Quat a{{0, 0, 0, 1}};
    const TAV::Quat b{{0, 0, 1, 0}};
    const TAV::Quat mid = GX::LookatBlend(a, b, 0.5f);
    EXPECT_NEAR(mid.v[2], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(mid.v[3], std::sqrt(0.5f), 1e-5f);
    // At 0 the logistic step has not quite started: 1 / (1 + e^6).
    const float f = 1.0f / (1.0f + std::exp(6.0f));
    const TAV::Quat start = GX::LookatBlend(a, b, 0.0f);
    // f is about 0.0025, so a fade begins with a tiny step instead of exactly at the first
    // rotation. Later checks of a fade's first moment use a wide tolerance for this reason.
    EXPECT_NEAR(start.v[2] / start.v[3], f / (1.0f - f), 1e-4f);

    GX::g_nLookatLerpLinear.Set(1);
    const TAV::Quat quarter = GX::LookatBlend(a, b, 0.25f);
    // A linear blend at 0.25 has z 0.25 and w 0.75 before normalising, a ratio of 1/3.
    EXPECT_NEAR(quarter.v[2] / quarter.v[3], 1.0f / 3.0f, 1e-5f);
    // The second rotation stored negated is turned back first.
    const TAV::Quat flipped = GX::LookatBlend(a, {{0, 0, -1, -0.0001f}}, 0.25f);
    // The small negative w makes the dot product with a negative; at exactly 0 there would be no
    // sign to act on. Without the turn the ratio would be about -1/3.
    EXPECT_NEAR(flipped.v[2] / flipped.v[3], 1.0f / 3.0f, 1e-3f);
    // There is no fixture here to restore the setting, so it is reset by hand for the fade tests,
    // which expect the logistic curve.
    GX::g_nLookatLerpLinear.Set(0);
}

TEST(gxAnimLookat, QuatAnglesAndLimits)
{
    const float kPi = 3.14159265f;
    struct Case {
        const char* szName;
        TAV::Vec3f p;
        float fYawMax, fPitchMax;
        float fYaw, fPitch;
    };
    const Case cases[] = {
        {"ahead left", {1, 1, 0}, kPi, kPi, kPi / 4, 0},
        {"behind left turns past 90", {-1, 1, 0}, kPi, kPi, 3 * kPi / 4, 0},
        {"behind right", {-1, -1, 0}, kPi, kPi, -3 * kPi / 4, 0},
        {"straight aside gives no angle", {0, 1, 0}, kPi, kPi, 0, 0},
        {"yaw limit", {1, 1, 0}, 0.5f, kPi, 0.5f, 0},
        {"up ahead", {1, 0, 1}, kPi, kPi, 0, kPi / 4},
        {"pitch limit", {1, 0, 1}, kPi, 0.1f, 0, 0.1f},
        {"both", {1, 1, std::sqrt(2.0f)}, kPi, kPi, kPi / 4, kPi / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::LookatTarget target;
        // m_fMax2 bounds the yaw and m_fMax1 the pitch, both in radians. A direction beyond a
        // bound is clamped to it: 45 degrees is 0.785, which becomes 0.5 or 0.1 in the limit
        // cases.
        target.m_fMax2 = c.fYawMax;
        target.m_fMax1 = c.fPitchMax;
        const TAV::Quat q = GX::ComputeLookatQuat(target, c.p);
        // Yaw about z, then pitch about -y (up is z, forward x, side y).
        const float sy = std::sin(c.fYaw / 2), cy = std::cos(c.fYaw / 2);
        const float sp = std::sin(c.fPitch / 2), cp = std::cos(c.fPitch / 2);
        // This is the product of the yaw quaternion (0, 0, sy, cy) and the pitch quaternion (0,
        // -sp, 0, cp). Swapping the factors would flip the sign of x, which only the case with
        // both angles can show.
        EXPECT_NEAR(q.v[0], sy * sp, 1e-5f);
        EXPECT_NEAR(q.v[1], -cy * sp, 1e-5f);
        EXPECT_NEAR(q.v[2], sy * cp, 1e-5f);
        EXPECT_NEAR(q.v[3], cy * cp, 1e-5f);
    }
}

TEST_F(gxAnimRenderObj, LookatFadesInAndBackOut)
{
    ORB::GameObject* pOther = Make(m_pClass, Point(2000, 2000, 0));
    PlainRenderObj render;
    pOther->SetRenderObject(nullptr, &render);
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LookatLock);
        // With true the entry is created if it does not exist; with false, as used further down,
        // it is only looked up. The list is shared, so entries are found and edited under the
        // lock.
        ORB::LookatTarget* pTarget = ORB::GameObject::FindLookatTarget(m_pObject, TAV::StrID("b1"), true);
        ASSERT_NE(pTarget, nullptr);
        pTarget->m_pObject = pOther;
        pTarget->m_tStart = 1000;
        pTarget->m_nDuration = 500;
        // The change flag is set last, when object, start and duration are complete, and tells
        // Update to take the entry over.
        pTarget->m_bChanged = 1;
    }
    // The target lies 10 m ahead and 10 m to the side of the object: 45 degrees of yaw.
    const float s8 = std::sin(3.14159265f / 8), c8 = std::cos(3.14159265f / 8);
    auto Rotation = [&] { return m_pObj->GetLookat(1)->m_qResult; };
    m_pObj->Update(1000, 0);
    EXPECT_EQ(m_pObj->GetActiveLookats(), 1);
    EXPECT_NEAR(Rotation().v[2], 0.0f, 0.01f);  // the logistic step barely started
    m_pObj->Update(1250, 0);
    // Halfway the result is the normalised sum of the identity and the target, z = s8 and w = 1 +
    // c8, which is 11.25 degrees of half angle or about 0.195.
    EXPECT_NEAR(Rotation().v[2], s8 / std::sqrt(s8 * s8 + (1 + c8) * (1 + c8)), 1e-4f);  // the midpoint
    m_pObj->Update(1500, 0);
    // At the full duration the rotation is exactly the target's; the logistic curve alone would
    // stop about 0.0025 short of it.
    EXPECT_NEAR(Rotation().v[2], s8, 1e-5f);
    EXPECT_NEAR(Rotation().v[3], c8, 1e-5f);

    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LookatLock);
        ORB::GameObject::FindLookatTarget(m_pObject, TAV::StrID("b1"), false)->m_bRemoveRequested = 1;
    }
    m_pObj->Update(2000, 0);  // fading back from the target rotation
    // The update removes the shared entry at once, while the bone's own record goes on to fade
    // back over the same 500 ms.
    EXPECT_EQ(ORB::GameObject::FindLookatTarget(m_pObject, TAV::StrID("b1"), false), nullptr);
    EXPECT_NEAR(Rotation().v[2], s8, 0.01f);
    m_pObj->Update(2250, 0);
    EXPECT_NEAR(Rotation().v[2], s8 / std::sqrt(s8 * s8 + (1 + c8) * (1 + c8)), 1e-4f);
    m_pObj->Update(2600, 0);
    EXPECT_NEAR(Rotation().v[2], 0.0f, 1e-6f);
    EXPECT_EQ(m_pObj->GetActiveLookats(), 0);
    // A start of -1 marks the bone's look-at as idle once the way back is complete.
    EXPECT_EQ(m_pObj->GetLookat(1)->m_tStart, -1);
    pOther->SetRenderObject(&render, nullptr);
}

TEST_F(gxAnimRenderObj, LookatRemovedWhileFadingInFadesBackFromWhereItWas)
{
    ORB::GameObject* pOther = Make(m_pClass, Point(2000, 2000, 0));
    PlainRenderObj render;
    pOther->SetRenderObject(nullptr, &render);
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LookatLock);
        ORB::LookatTarget* pTarget = ORB::GameObject::FindLookatTarget(m_pObject, TAV::StrID("b1"), true);
        pTarget->m_pObject = pOther;
        pTarget->m_tStart = 1000;
        pTarget->m_nDuration = 500;
        pTarget->m_bChanged = 1;
    }
    m_pObj->Update(1000, 0);
    m_pObj->Update(1250, 0);
    const TAV::Quat halfway = m_pObj->GetLookat(1)->m_qResult;
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LookatLock);
        ORB::GameObject::FindLookatTarget(m_pObject, TAV::StrID("b1"), false)->m_bRemoveRequested = 1;
    }
    m_pObj->Update(1300, 0);
    // The way back starts from the rotation last shown, that of 1250, and not from the target or
    // from where the fade would have been at 1300. Otherwise the bone would jump.
    EXPECT_EQ(m_pObj->GetLookat(1)->m_qStart.v[2], halfway.v[2]);
    EXPECT_LT(m_pObj->GetLookat(1)->m_qResult.v[2], halfway.v[2] + 1e-6f);

    // A target object that is gone from the world's data is never read again.
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LookatLock);
        ORB::LookatTarget* pTarget = ORB::GameObject::FindLookatTarget(m_pObject, TAV::StrID("b2"), true);
        pTarget->m_pObject = pOther;
        pTarget->m_tStart = 1300;
        pTarget->m_nDuration = 100;
        pTarget->m_bChanged = 1;
    }
    m_pObj->Update(1300, 0);
    ASSERT_NE(m_pObj->GetLookat(2)->m_pTarget, nullptr);
    // This happens in the middle of the fade from 1300 to 1400, while bone 2 still holds a pointer
    // to the entry. The next update has to drop that pointer.
    ORB::RemoveLookatTargetsOf(pOther);
    m_pObj->Update(1350, 0);
    EXPECT_EQ(m_pObj->GetLookat(2)->m_pTarget, nullptr);
    pOther->SetRenderObject(&render, nullptr);
}
