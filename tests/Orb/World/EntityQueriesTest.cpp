// Tests of the entity queries: moments, spot ranges, surfaces, steps, animated spots, fades and the scripts' moment tables.
#include "Orb/World/EntityQueries.h"

#include "support/EntityFixture.h"

#include <climits>
#include <gtest/gtest.h>

using TEST::EntityFixture;

namespace {

// Asks loaded entities about their states and checks both the calculated answers and the neutral
// ones for things that do not exist. Queries take a state number from State, and spot queries take
// an index from one of the range queries. Some tests change a state in place to reach a case the
// fixture lacks. AnimDouble supplies bones and root movement where a query needs them; it is set
// globally, so it is cleared before the local object goes away.
class EntityQueries : public EntityFixture {};

// A root that moves (t, 2t, 0) and one bone, "bone_top", translated by (1, 2, 3) metres.
class AnimDouble : public ORB::IEntityAnimProvider {
public:
    bool HasAnimation(ORB::Entity*, int) override { return true; }
    // Reports false for other bones and leaves the output alone.
    bool GetBoneMatrix(ORB::Entity*, int, TAV::StrID bone, int32_t, TAV::Matrix44& out) override
    {
        if (bone != TAV::StrID("bone_top"))
            return false;
        out = TAV::Matrix44::Translation(1, 2, 3);
        return true;
    }
    // Moving twice as far along y as along x makes swapped or mirrored axes visible.
    TAV::Point GetRootDisplacement(ORB::Entity*, int, int32_t nTime) override { return TAV::Point(nTime, 2 * nTime, 0); }
};

TEST_F(EntityQueries, MomentsWrapForLoopingStatesOnly)
{
    LoadAll();
    ORB::Entity* e = Find("Common_Base");
    const int nIdle = State("idle");
    const TAV::StrID any, a("a"), hit("hit");
    // The cycle lasts 1000 with "a" at 100 and "hit" at 900. Forward from 950, "a" comes after 50
    // + 100 = 150 and "hit" after 50 + 900 = 950. Backward from 50, "hit" lies 50 + 100 = 150
    // away. The field n skips that many matches, an empty type matches any moment, and a type that
    // never occurs gives -1.
    struct Case {
        int32_t nTime;
        bool bBack;
        int n;
        TAV::StrID type;
        TAV::StrID wantType;
        int32_t nWantDelay;
    } cases[] = {
        {950, false, 0, any, a, 150}, {0, false, 0, any, a, 100},    {0, false, 1, any, hit, 900},
        {0, false, 0, hit, hit, 900}, {950, true, 0, any, hit, 50},  {50, true, 0, any, hit, 150},
        {950, false, 1, any, hit, 950}, {0, false, 0, TAV::StrID("none"), any, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nTime << (c.bBack ? " back " : " fwd ") << c.n << " " << c.type.c_str());
        auto m = e->GetAnimMoment(nIdle, c.nTime, c.bBack, c.n, c.type);
        EXPECT_EQ(m.first, c.wantType);
        EXPECT_EQ(m.second, c.nWantDelay);
    }
    ORB::Entity::State* s = e->GetState(nIdle);
    s->m_bLooping = false;
    // Without looping nothing follows 950, so the wait no longer wraps to the next cycle.
    EXPECT_EQ(e->GetAnimMomentTime(nIdle, 950, false, 0, any), -1);
    s->m_bLooping = true;
    s->m_nSpeed = 200;
    // At speed 200 times are halved: 100 becomes 50, and the duration 1000 becomes 500.
    EXPECT_EQ(e->GetAnimMomentTime(nIdle, 0, false, 0, any), 50);
    EXPECT_EQ(e->GetAnimDuration(nIdle), 500);
    EXPECT_EQ(e->GetAnimMomentsCount(nIdle, hit), 1);
    EXPECT_EQ(e->GetAnimMomentsTotal(nIdle), 2);
    // The stored action moment stays in unscaled time, so the new speed does not change it.
    EXPECT_EQ(e->GetState(nIdle)->m_nActionMoment, 100);
    // A looping state of zero length has no next cycle to wait for.
    s->m_nDuration = 0;
    EXPECT_EQ(e->GetAnimMomentTime(nIdle, 5000, false, 0, any), -1);
}

TEST_F(EntityQueries, SpotRangesOfSingleMultipleAndInheritedStates)
{
    LoadAll();
    ORB::Entity* pBase = Find("Common_Base");
    ORB::Entity* pApple = Find("apple");
    ORB::Entity* pChild = Find("child");
    const int32_t nDoor = ORB::GetSpotTypeByName(TAV::StrID("Door"));
    const int32_t nOrigin = ORB::GetSpotTypeByName(TAV::StrID("Origin"));
    const int32_t nHand = ORB::GetSpotTypeByName(TAV::StrID("Hand"));
    int nFirst = 0, nEnd = 0, nAll = 0, nAllEnd = 0;

    // apple's idle has only its automatic Origin.
    pApple->GetSpotRange(State("idle"), nDoor, nFirst, nEnd);
    // Three answers without a spot differ: a state whose single spot has another type gives (-1,
    // -1), a state with several spots but none of this type gives (0, 0), and the number 5 gives
    // (-1, -1). In each the end equals the start, so a loop over the range does nothing.
    EXPECT_EQ(std::make_pair(nFirst, nEnd), std::make_pair(-1, -1));
    pApple->GetSpotRange(State("idle"), nOrigin, nFirst, nEnd);
    EXPECT_EQ(nEnd, nFirst + 1);
    EXPECT_STREQ(pApple->GetAttachName(nFirst).c_str(), "Origin");

    // run has Hand and Origin but no Door.
    pBase->GetSpotRange(State("run"), nDoor, nFirst, nEnd);
    EXPECT_EQ(std::make_pair(nFirst, nEnd), std::make_pair(0, 0));
    pBase->GetSpotRange(State("run"), 5, nFirst, nEnd);
    EXPECT_EQ(std::make_pair(nFirst, nEnd), std::make_pair(-1, -1));
    pBase->GetSpotRange(State("idle"), nDoor, nFirst, nEnd);
    EXPECT_EQ(nEnd - nFirst, 2);

    // Inherited: the same range, raised by 6000.
    int nBaseFirst = 0, nBaseEnd = 0;
    pBase->GetSpotRange(State("run"), nHand, nBaseFirst, nBaseEnd);
    pChild->GetSpotRange(State("run"), nHand, nFirst, nEnd);
    // The offset of 6000 marks the spot as the parent's; the spot queries on the child undo it, so
    // the name is still found.
    EXPECT_EQ(nFirst, nBaseFirst + 6000);
    EXPECT_EQ(nEnd, nBaseEnd + 6000);
    EXPECT_STREQ(pChild->GetAttachName(nFirst).c_str(), "Hand");
    pChild->GetAllSpotsRange(State("run"), nAll, nAllEnd);
    EXPECT_GE(nAll, 6000);
    pChild->GetAllSpotsRange(State("graze"), nAll, nAllEnd);
    EXPECT_EQ(std::make_pair(nAll, nAllEnd), std::make_pair(0, 0));

    // Missing spots answer neutral values.
    EXPECT_EQ(pBase->GetAttachAxis(9999), TAV::Point(0, 0, 4096));
    EXPECT_EQ(pBase->GetAttachScale(9999), 100);
    EXPECT_EQ(pBase->GetAttachAngle(9999), 0);
    EXPECT_EQ(pBase->GetAttachSpotType(9999), -1);
    // The first element is 1, as in an identity matrix, so a missing spot does not collapse what
    // is multiplied by it.
    EXPECT_EQ(pBase->GetAttachTransform(9999).m[0], 1.0f);
}

TEST_F(EntityQueries, MissingStatesGiveNeutralAnswers)
{
    LoadAll();
    ORB::Entity* e = Find("zebra");
    // walk is a valid state number because Common_Base uses it, but zebra has no such state.
    const int nBogus = State("walk");
    TAV::StrID type;
    int32_t nTime = 0;
    EXPECT_EQ(e->GetAnimSpeed(nBogus), 100);
    EXPECT_EQ(e->GetLODDistance(nBogus, 0), 0u);
    EXPECT_FALSE(e->GetAnimMomentByIndex(nBogus, 0, type, nTime));
    EXPECT_FALSE(e->GetAnimMomentByIndex(State("idle"), 5, type, nTime));
    // A material index out of range gives an empty string, while a missing state gives nullptr for
    // its material.
    EXPECT_STREQ(e->GetLODMaterialFile(State("idle"), 0, 3), "");
    EXPECT_EQ(e->GetStepLength(nBogus), -1);
    EXPECT_EQ(e->GetStateMaterial(nBogus), nullptr);
    EXPECT_STREQ(e->GetStateMaterial(State("idle")), "idle");
    EXPECT_EQ(e->GetStepVector(nBogus, 0, 0, 10, 100, false), TAV::Point(-1, -1, -1));
    EXPECT_EQ(e->GetState(-1), nullptr);
    EXPECT_EQ(e->GetState(100000), nullptr);
}

TEST_F(EntityQueries, SurfaceShapes)
{
    LoadAll();
    ORB::Entity* e = Find("Common_Base");
    const int nIdle = State("idle");
    std::vector<TAV::Point> points;
    e->GetSurfacesConvexBounds(nIdle, 0, 10, points);
    // The triangles reach from -100 to 100 on both axes. Growing that square by 10 gives corners
    // at 110, with height 0.
    EXPECT_EQ(points, (std::vector<TAV::Point>{TAV::Point(-110, -110, 0), TAV::Point(-110, 110, 0),
                                               TAV::Point(110, 110, 0), TAV::Point(110, -110, 0)}));
    TAV::Box box;
    // The mask asks for types 0 and 2. Type 2 has no triangles here, so just bit 0 is returned.
    EXPECT_EQ(e->GetSurfacesBBox(nIdle, 1u | 4u, box), 1u);
    EXPECT_EQ(box.min.x, -100);
    EXPECT_EQ(box.max.y, 100);
    EXPECT_EQ(e->GetSurfacesBBox(nIdle, 4u, box), 0u);
    EXPECT_TRUE(box.IsEmpty());
    ORB::Entity::Surface s;
    e->GetSurface(nIdle, 0, 5, s);
    // An index beyond the list fills the corners with zero and the INT_MAX height instead of
    // leaving old values.
    EXPECT_EQ(s.m_Corners[0], TAV::Point(0, 0, INT_MAX));
    e->GetSurface(nIdle, 0, 0, s);
    EXPECT_EQ(s.m_Corners[1], TAV::Point(100, 0, INT_MAX));
    // The radius reaches the corner of the bounding square: the root of 100 * 100 + 100 * 100 is
    // 141.4, cut to 141.
    EXPECT_EQ(e->GetSurfacesRadius(nIdle), 141);

    // Two halves of one rectangle give one triple, longest edge first.
    ORB::Entity::State* st = e->GetState(nIdle);
    auto& list = st->m_pSurfaces->m_Lists[9];
    list.resize(2);
    const TAV::Point p00(0, 0, INT_MAX), p10(100, 0, INT_MAX), p11(100, 100, INT_MAX), p01(0, 100, INT_MAX);
    list[0].m_Corners[0] = p00, list[0].m_Corners[1] = p10, list[0].m_Corners[2] = p11;
    list[1].m_Corners[0] = p11, list[1].m_Corners[1] = p01, list[1].m_Corners[2] = p00;
    e->GetSurfacesAsBoxes(nIdle, 9, points);
    // Both triangles share the diagonal from p11 to p00, their longest edge. The third point, p10,
    // completes the description of the rectangle.
    EXPECT_EQ(points, (std::vector<TAV::Point>{p11, p00, p10}));
}

TEST_F(EntityQueries, StepVectorsAddWholeCyclesAndUseTheRootCurveForVDA)
{
    LoadAll();
    ORB::Entity* e = Find("Common_Base");
    const int nWalk = State("walk"), nRun = State("run");
    // The whole cycle further down gives 200 at scale 50, so it is 400 at scale 100. The 1000 here
    // is therefore two and a half cycles.
    EXPECT_EQ(e->GetStepVector(nWalk, 0, 0, 2500, 100, false), TAV::Point(1000, 0, 0));
    // Angles are in minutes of arc: 5400 / 60 = 90 degrees, which turns the step from x to y.
    EXPECT_EQ(e->GetStepVector(nWalk, 5400, 0, 2500, 100, false), TAV::Point(0, 1000, 0));
    // A duration of -1 stands for the whole cycle.
    EXPECT_EQ(e->GetStepVector(nWalk, 0, 0, -1, 50, false), TAV::Point(200, 0, 0));
    EXPECT_EQ(e->GetStepLength(nWalk), 100);
    e->SetStepScale(nWalk, 200);
    EXPECT_EQ(e->GetStepLength(nWalk), 200);
    EXPECT_EQ(e->GetStepMode(nRun), 2);
    // Without animation services the root does not move.
    EXPECT_EQ(e->GetStepVector(nRun, 0, 0, 250, 100, false), TAV::Point(0, 0, 0));
    AnimDouble anim;
    ORB::SetEntityAnimProvider(&anim);
    EXPECT_EQ(e->GetStepVector(nRun, 0, 0, 250, 100, false), TAV::Point(250, 500, 0));
    // The last argument mirrors the movement, which changes the sign of y.
    EXPECT_EQ(e->GetStepVector(nRun, 0, 0, 250, 100, true), TAV::Point(250, -500, 0));
    // The provider is a global pointer to a local object, so it must be cleared before the
    // function returns.
    ORB::SetEntityAnimProvider(nullptr);
}

TEST_F(EntityQueries, AnimatedSpotsFollowTheirBone)
{
    LoadAll();
    ORB::Entity* e = Find("Common_Base");
    const int nIdle = State("idle");
    int nFirst = 0, nEnd = 0;
    e->GetAllSpotsRange(nIdle, nFirst, nEnd);
    const int spots[] = {nFirst, nFirst + 1};  // Chimney on bone_top, Door without a bone
    TAV::Point pos[2], axes[2];
    int32_t angles[2] = {};
    // Without a provider the query returns false, so the output arrays are not looked at.
    EXPECT_FALSE(e->GetAnimatedAttachPos(nIdle, 0, spots, 2, pos, axes, angles));
    AnimDouble anim;
    ORB::SetEntityAnimProvider(&anim);
    ASSERT_TRUE(e->GetAnimatedAttachPos(nIdle, 0, spots, 2, pos, axes, angles));
    ORB::SetEntityAnimProvider(nullptr);
    // The bone lies at (1, 2, 3) metres and the spot 5 metres above it. That gives (1, 2, 8), or
    // (100, 200, 800) at 100 units a metre.
    EXPECT_EQ(pos[0], TAV::Point(100, 200, 800));
    // A spot without a bone keeps its own position.
    EXPECT_EQ(pos[1], TAV::Point(100, 0, 0));
    EXPECT_EQ(angles[1], 0);
}

TEST_F(EntityQueries, FadeDistancesFromTheFirstStateBox)
{
    ORB::Entity e;
    e.m_States.resize(1);
    // The state's box is still empty here, which gives the smallest pair, 0 and 1.
    e.ComputeFadeDistances();
    uint32_t uIn = 9, uOut = 9;
    e.GetFadeDistances(uIn, uOut);
    EXPECT_EQ(uIn, 0u);
    EXPECT_EQ(uOut, 1u);
    e.m_States[0].m_Box = TAV::Box(TAV::Point(0, 0, 0), TAV::Point(1000, 1000, 500));
    // Zero for both asks for distances worked out from the box.
    e.SetFadeDistances(0, 0);
    e.GetFadeDistances(uIn, uOut);
    // The sides add up to 1000 + 1000 + 500 = 2500. In whole numbers 2500 * 192 / 1000 is 480, of
    // which 7/16 is 210 and 9/16 is 270.
    EXPECT_EQ(uIn, 2500u * 192 / 1000 * 7 / 16);
    EXPECT_EQ(uOut, 2500u * 192 / 1000 * 9 / 16);
    e.SetFadeDistances(5, 6);
    e.GetFadeDistances(uIn, uOut);
    EXPECT_EQ(std::make_pair(uIn, uOut), std::make_pair(5u, 6u));
}

TEST_F(EntityQueries, ScriptMomentTables)
{
    lua_State* L = UseScriptState();
    // graze holds the integer keys 1 to 13 along with two strays, the string "3" and the number 0.
    // Thirteen entries also tell numeric order from text order, in which 10 would come before 2.
    ASSERT_EQ(luaL_dostring(L, R"(AnimMoments = { zebra = { graze = {}, idle = { [1] = { time = 5, sound = "x" } } } }
        for i = 1, 13 do AnimMoments.zebra.graze[i] = { time = i * 10, sound = "moo" } end
        AnimMoments.zebra.graze["3"] = { time = 33 }
        AnimMoments.zebra.graze[0] = { time = 1, sound = "skip" })"),
              0);
    std::vector<ORB::SoundMoment> list;
    ASSERT_TRUE(ORB::Entity::LoadAnimMoments(TAV::StrID("zebra"), TAV::StrID("graze"), list));
    // Neither stray key adds an entry.
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[12].m_nTime, 130);
    EXPECT_STREQ(list[0].m_Sound.c_str(), "moo");
    EXPECT_FALSE(ORB::Entity::LoadAnimMoments(TAV::StrID("zebra"), TAV::StrID("walk"), list));
    // A state without moments returns false and leaves the caller's list as it was.
    EXPECT_EQ(list.size(), 13u);
    std::vector<std::string> states;
    ORB::ListAnimMomentStates(TAV::StrID("zebra"), states);
    // Lua gives no fixed order when it walks a table, so the names are sorted before comparing.
    std::sort(states.begin(), states.end());
    EXPECT_EQ(states, (std::vector<std::string>{"graze", "idle"}));
    LoadAll();
    // Loading the entities also files the moments under the pair of entity and state name.
    EXPECT_EQ(ORB::g_SoundMoments.count({TAV::StrID("zebra"), TAV::StrID("idle")}), 1u);
}

}  // namespace
