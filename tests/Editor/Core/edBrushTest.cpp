// Tests of the timed brush's gate on clock A and of the editor's ray-sphere test.
#include "Editor/Core/edBrush.h"

#include <gtest/gtest.h>

#include <vector>

#include "Orb/World/GameSession.h"

namespace {

// Records the ticks that pass the gate. The stroke methods are empty because the test drives the
// brush through Tick alone.
class TickCounter : public EDIT::IEditBrushWithTick {
public:
    void Attach(ORB::Terrain*) override {}
    void Detach() override {}
    void BeginStroke(const TAV::Point&) override {}
    void ContinueStroke(const TAV::Point&) override {}
    void EndStroke(const TAV::Point&, TAV::RefPtr<EDIT::IEditOp>&) override {}
    void OnTick(const TAV::Point& pos) override { m_Ticks.push_back(pos.x); }
    std::vector<int32_t> m_Ticks;
};

TEST(edBrushWithTick, OnTickNeedsMoreThanThirtyMillisecondsOfClockA)
{
    ORB::GameSession session;
    ORB::GameSession* pOld = ORB::g_pGameSession;
    // The gate reads its time through this global, so it points at the local session for the test
    // and must be put back before that session is destroyed.
    ORB::g_pGameSession = &session;
    const struct {
        int32_t nClock;
        bool bTicks;
    } steps[] = {
        {0, false},    // the clock stands at the stored time
        {30, false},   // 30 ms is not enough
        {31, true},
        {31, false},   // standing still
        {61, false},
        {62, true},
        {10, false},   // set back: waits until the clock passes 62 by more than 30
        {92, false},
        {93, true},
    };
    // One brush serves all the steps, since each expectation depends on the time stored at the
    // last tick: after the tick at 31, 61 is only 30 later and fails, while 62 is 31 later and
    // passes.
    TickCounter brush;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.nClock);
        session.SetClocks(step.nClock, 0, 0);
        const size_t uBefore = brush.m_Ticks.size();
        brush.Tick(TAV::Point(step.nClock, 0));
        EXPECT_EQ(brush.m_Ticks.size() - uBefore, step.bTicks ? 1u : 0u);
    }
    ORB::g_pGameSession = pOld;
}

TEST(edIntersectRaySphere, AnswersByWhereTheRayMeetsTheSphere)
{
    const TAV::Vec3f centre{10.0f, 0.0f, 0.0f};
    // The sphere spans x = 8 to 12. An origin inside or on the surface gives 1 even when the ray
    // points away, a hit ahead gives 0, a tangent at y = 2 gives 2 and a miss gives -1.
    const struct {
        const char* szCase;
        TAV::Vec3f origin, direction;
        int nExpected;
    } cases[] = {
        {"origin at the centre", {10, 0, 0}, {1, 0, 0}, 1},
        {"origin on the surface", {8, 0, 0}, {-1, 0, 0}, 1},
        {"entering ahead", {0, 0, 0}, {1, 0, 0}, 0},
        {"pointing away", {0, 0, 0}, {-1, 0, 0}, -1},
        {"grazing", {0, 2, 0}, {1, 0, 0}, 2},
        {"passing beside", {0, 3, 0}, {1, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        EXPECT_EQ(EDIT::IntersectRaySphere(c.origin, c.direction, centre, 2.0f), c.nExpected);
    }
}

}  // namespace
