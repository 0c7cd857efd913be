// Tests of the movement side of the path component: the path reset, the speed derived from the move animation and the step length after scaling.
#include "Orb/Movement/PathComponent.h"

#include "support/CodeEntity.h"
#include "support/WorldFixture.h"

#include <climits>

namespace {

using TAV::Point;

// Checks the life of a unit's movement record: its defaults, what a reset clears, and how its
// speed follows from an animation state. The helper makes a unit whose entity has a single state
// with a chosen duration and speed percent; the tests then set the animation, step length or scale
// and call the update. The entity belongs to the fixture and is shared, so making another walker
// also rewrites the state seen by earlier ones.
class PathComponent : public TEST::WorldFixture {
protected:
    // A unit whose entity has one state, reached as state 2, with the given duration and speed
    // percent.
    ORB::GameObject* MakeWalker(int32_t nDuration, int32_t nSpeedPercent)
    {
        // Entry 2 leads to the one state. Number 3 lies past the end of the map, which the speed
        // test uses as a state the entity lacks.
        m_entity.Get()->m_StateMap = {0, 0, 1};
        m_entity.State().m_nDuration = nDuration;
        m_entity.State().m_nSpeed = nSpeedPercent;
        // A 3-4-5 triangle, so the length is exactly 500 and no rounding enters the expected
        // values.
        m_entity.State().m_StepVector = Point(300, 400, 0);
        ORB::GameObject* p = Make(MakeClass("Unit", ORB::cfComponentPath), Point(1000, 1000));
        p->m_pEntity = m_entity.Get();
        return p;
    }
    TEST::CodeEntity m_entity{"Walker"};
};

TEST_F(PathComponent, DefaultsOfANewUnit)
{
    ORB::GameObject* p = Make(MakeClass("Unit", ORB::cfComponentPath), Point(1000, 1000));
    const ORB::ComponentPath& c = *ORB::GetPathRequest(p);
    EXPECT_EQ(c.m_uFlags, 0u);
    EXPECT_EQ(c.m_ptRequestPos, Point(0, 0, TAV::nInvalidZ));
    EXPECT_EQ(c.m_nMoveAnim, -1);
    EXPECT_EQ(c.m_nWaitAnim, -1);
    EXPECT_EQ(c.m_nRotation, 300);
    EXPECT_EQ(c.m_nZTolerance, 50);
    EXPECT_EQ(c.m_nMoveSpeed, 1000);
    EXPECT_EQ(c.m_nMaxSleepTime, 4000);
    EXPECT_EQ(c.m_ptSidestep, TAV::ptInvalidPos);
    // Callers may pass an object without a path component, or null: both give null instead of a
    // record.
    EXPECT_EQ(ORB::GetPathRequest(Make(MakeClass("Stone"), Point(0, 0))), nullptr);
    EXPECT_EQ(ORB::GetPathRequest(nullptr), nullptr);
}

TEST_F(PathComponent, ResetKeepsRegistrationAndModeBits)
{
    ORB::GameObject* p = Make(MakeClass("Unit", ORB::cfComponentPath), Point(1000, 1000));
    ORB::ComponentPath& c = *ORB::GetPathRequest(p);
    // The low bits hold the path class, here 3. It has to survive a reset along with the mode
    // bits.
    const uint32_t uKept = 3 | ORB::nPathRegistered | ORB::pfmDestlock | ORB::pfmCollisionAvoidance | ORB::nPathDebug;
    c.m_uFlags = uKept | ORB::nPathDirect | ORB::nPathPartial | ORB::nPathValid | ORB::nPathPending | ORB::nPathDone;
    c.m_ptRequestPos = Point(5, 5);
    c.m_vDests = {Point(1, 1)};
    c.m_vPath = {Point(1, 1), Point(2, 2)};
    // A range of -1 to 1 is the mark of a stale path; the reset has to remove it.
    c.m_nMaxRange = -1;
    c.m_nMinRange = 1;
    ORB::ResetPath(c);
    EXPECT_EQ(c.m_uFlags, uKept | ORB::nPathChanged);
    EXPECT_EQ(c.m_ptRequestPos, TAV::ptInvalidPos);
    EXPECT_TRUE(c.m_vDests.empty());
    EXPECT_TRUE(c.m_vPath.empty());
    // The storage itself is released; emptying the vector alone would normally leave its capacity
    // in place.
    EXPECT_EQ(c.m_vPath.capacity(), 0u);
    EXPECT_EQ(c.m_nMaxRange, 0);
    EXPECT_EQ(c.m_nMinRange, 0);
}

TEST_F(PathComponent, DerivedSpeedFollowsTheMoveAnimation)
{
    // Speed is move speed x step length / effective duration, where the duration is first divided
    // by the speed percent. The rows without a usable state, and the one with duration 0, expect
    // what 1000 ms would give: 2000 x 150 / 1000 = 300. A negative duration or a speed of 0 %
    // gives 0. The last row needs a 64-bit product, 10^11, though its result fits 32 bits.
    const struct {
        const char* szName;
        int32_t nDuration, nSpeedPercent, nMoveAnim, nStepLen, nMoveSpeed;
        bool bEntity;
        int32_t nSpeed;
    } cases[] = {
        // 2000 ms at 200 % lasts 1000 ms: 2000 x 150 / 1000.
        {"effective duration 1000", 2000, 200, 2, 150, 2000, true, 300},
        {"effective duration 500", 500, 100, 2, 150, 1000, true, 300},
        {"no move animation", 500, 100, -1, 150, 2000, true, 300},
        {"a state the entity lacks", 500, 100, 3, 150, 2000, true, 300},
        {"no entity", 500, 100, 2, 150, 2000, false, 300},
        {"duration 0", 0, 100, 2, 150, 2000, true, 300},
        {"a negative duration", -5, 100, 2, 150, 2000, true, 0},
        {"an animation that never advances", 500, 0, 2, 150, 2000, true, 0},
        // 100000 x 1000000 / 1 does not fit 32 bits.
        {"saturated", 1, 100, 2, 1000000, 100000, true, INT_MAX},
        {"large but exact", 1000, 100, 2, 1000000, 100000, true, 100000000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.szName);
        // A new unit for each row keeps a speed derived earlier from passing for this row's
        // result.
        ORB::GameObject* p = MakeWalker(k.nDuration, k.nSpeedPercent);
        if (!k.bEntity)
            p->m_pEntity = nullptr;
        ORB::ComponentPath& c = *ORB::GetPathRequest(p);
        c.m_nMoveAnim = k.nMoveAnim;
        c.m_nStepLen = k.nStepLen;
        c.m_nMoveSpeed = k.nMoveSpeed;
        ORB::UpdateDerivedSpeed(p, c);
        EXPECT_EQ(c.m_nSpeed, k.nSpeed);
    }
}

TEST_F(PathComponent, RescaleTakesTheScaledStepLength)
{
    // 2000 ms at 200 % lasts 1000 ms, and the default move speed is 1000, so the speed comes out
    // equal to the step length.
    ORB::GameObject* p = MakeWalker(2000, 200);
    ORB::ComponentPath& c = *ORB::GetPathRequest(p);
    c.m_nMoveAnim = 2;
    ORB::RescaleMovement(p);
    EXPECT_EQ(c.m_nStepLen, 500);  // |(300, 400, 0)|
    EXPECT_EQ(c.m_nSpeed, 500);
    EXPECT_TRUE(c.m_uFlags & ORB::nPathChanged);
    // Scale is a percentage: 200 doubles the step from 500 to 1000, and the speed with it.
    p->m_scale = 200;
    ORB::RescaleMovement(p);
    EXPECT_EQ(c.m_nStepLen, 1000);
    EXPECT_EQ(c.m_nSpeed, 1000);
    // Without a move animation nothing changes.
    c.m_nMoveAnim = -1;
    c.m_uFlags = 0;
    // Scale 100 would bring the step back to 500 if it were recomputed, so a step still at 1000
    // shows that the call left the record alone.
    p->m_scale = 100;
    ORB::RescaleMovement(p);
    EXPECT_EQ(c.m_nStepLen, 1000);
    EXPECT_EQ(c.m_uFlags, 0u);
    // An object without a path component must be accepted; the test only needs the call to return.
    ORB::RescaleMovement(Make(MakeClass("Stone"), Point(0, 0)));
}

}  // namespace
