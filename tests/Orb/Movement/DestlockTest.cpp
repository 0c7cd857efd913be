// Tests of destination locks: the claim test with markers, resting units and take-over, placing and updating markers, lock radii, and searches that meet a lock.
#include "Orb/Movement/Destlock.h"

#include "Orb/Movement/PathComponent.h"
#include "support/CapturedOutput.h"
#include "support/PathGridFixture.h"

#include <string>

namespace {

using TAV::Point;

class Destlock : public TEST::PathGridFixture {
protected:
    void SetUp() override
    {
        PathGridFixture::SetUp();
        MarkerClass();
    }
    // A unit whose valid, searched path ends at end, with the lock mode and radius.
    ORB::GameObject* UnitWithPath(const Point& pos, const Point& end, uint32_t uMode, int32_t nRadius = 100)
    {
        ORB::GameObject* p = MakeUnit(pos);
        ORB::ComponentPath& c = *ORB::GetPathRequest(p);
        c.m_uFlags = ORB::nPathValid | uMode;
        c.m_vPath = {end, pos};
        c.m_nDestlockRadius = nRadius;
        return p;
    }
    static int32_t Word(ORB::GameObject* pMarker, int i) { return pMarker->GetComponentCustomData()->m_custom[i]; }
};

TEST_F(Destlock, TheCloserUnitMayClaimAndTakeOver)
{
    const Point pt(2000, 1000);
    ORB::GameObject* a = UnitWithPath(Point(1000, 1000), pt, ORB::pfmDestlock);
    ORB::ComponentPath& ca = *ORB::GetPathRequest(a);
    ORB::UpdateDestlockMarker(ca, a);
    ORB::GameObject* pMarker = ca.m_pDestlockObj;
    ASSERT_NE(pMarker, nullptr);
    EXPECT_EQ(pMarker->m_ptPos, pt);
    EXPECT_EQ(Word(pMarker, 1), 100);
    EXPECT_EQ(Word(pMarker, 2), 1000);

    const struct {
        const char* szName;
        Point pos;
        bool bOk;
    } cases[] = {
        {"strictly closer", Point(2500, 1000), true},
        {"as close", Point(3000, 1000), false},
        {"farther", Point(3100, 1000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::GameObject* b = MakeUnit(c.pos);
        EXPECT_EQ(ORB::TestDestlock(pt, b, 100, 200, nullptr, false), c.bOk);
        EXPECT_EQ(pMarker->m_ptPos, pt);  // a test without take-over moves nothing
    }
    // The owner's own marker never blocks it.
    EXPECT_TRUE(ORB::TestDestlock(pt, a, 100, 200, pMarker, false));
    EXPECT_FALSE(ORB::TestDestlock(pt, a, 100, 200, nullptr, false));
    // Beyond the sum of the radii the marker does not count.
    EXPECT_TRUE(ORB::TestDestlock(Point(2201, 1000), MakeUnit(Point(4000, 1000)), 100, 200, nullptr, false));
    // Without a requester every marker in reach conflicts.
    EXPECT_FALSE(ORB::TestDestlock(pt, nullptr, 0, 200, nullptr, false));

    ORB::GameObject* b = MakeUnit(Point(2500, 1000));
    EXPECT_TRUE(ORB::TestDestlock(pt, b, 100, 200, nullptr, true));
    EXPECT_EQ(pMarker->m_ptPos, TAV::ptInvalidPos);
}

TEST_F(Destlock, RestingUnitsBlockWithinTheirRadii)
{
    ORB::GameObject* r = MakeUnit(Point(3000, 3000));
    ORB::GetPathRequest(r)->m_nDestlockRadius = 50;
    r->SetEnumFlags(ORB::efResting);
    ORB::ClassRecord* pStone = TEST::RegisterClass("RestingStone", 0, ORB::efResting);
    new (ORB::GameObject::Allocate(pStone)) ORB::GameObject(pStone, Point(3000, 3300));
    ORB::GameObject* far = MakeUnit(Point(100, 100));
    const struct {
        Point pt;
        ORB::GameObject* pRequester;
        bool bOk;
    } cases[] = {
        {Point(3150, 3000), far, false},  // 150 <= 100 + 50, however far the requester
        {Point(3151, 3000), far, true},
        {Point(3150, 3000), nullptr, false},
        {Point(3150, 3000), r, true},      // the resting unit itself
        {Point(3000, 3300), far, true},    // resting, but no unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y);
        EXPECT_EQ(ORB::TestDestlock(c.pt, c.pRequester, 100, 200, nullptr, false), c.bOk);
    }
}

TEST_F(Destlock, MarkersFollowTheLockMode)
{
    const Point pos(1000, 1000);
    const struct {
        const char* szName;
        uint32_t uFlags;
        Point end;
        bool bMarker;
    } cases[] = {
        {"always", ORB::nPathValid | ORB::pfmDestlock, Point(4000, 1000), true},
        {"smart, near", ORB::nPathValid | ORB::pfmDestlockSmart, Point(2999, 1000), true},
        {"smart, 2000 away", ORB::nPathValid | ORB::pfmDestlockSmart, Point(3000, 1000), false},
        {"no mode", ORB::nPathValid, Point(1500, 1000), false},
        {"no valid path", ORB::pfmDestlock, Point(1500, 1000), false},
        {"a direct path", ORB::nPathValid | ORB::nPathDirect | ORB::pfmDestlock, Point(1500, 1000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::GameObject* p = UnitWithPath(pos, c.end, 0);
        ORB::ComponentPath& path = *ORB::GetPathRequest(p);
        // Every case starts with a marker from an earlier path.
        path.m_uFlags = ORB::nPathValid | ORB::pfmDestlock;
        path.m_vPath = {Point(1200, 1000), pos};
        ORB::UpdateDestlockMarker(path, p);
        ORB::GameObject* pOld = path.m_pDestlockObj;
        ASSERT_NE(pOld, nullptr);
        path.m_uFlags = c.uFlags;
        path.m_vPath = {c.end, pos};
        ORB::UpdateDestlockMarker(path, p);
        if (c.bMarker) {
            // The same marker, moved, with the new distance.
            EXPECT_EQ(path.m_pDestlockObj, pOld);
            EXPECT_EQ(pOld->m_ptPos, c.end);
            EXPECT_EQ(Word(pOld, 2), int32_t(Point::Dist2D(pos, c.end)));
        } else {
            EXPECT_EQ(path.m_pDestlockObj, nullptr);
            EXPECT_FALSE(pOld->IsLive());
        }
    }
}

TEST_F(Destlock, WithoutAMarkerClassWalkingGoesOnAndOneLineSaysWhy)
{
    TEST::RegisterClass("Destlock", 0, ORB::efDestlock);  // no custom data
    TEST::CapturedOutput err(2);
    EXPECT_EQ(ORB::PlaceDestlockMarker(Point(100, 100), 50), nullptr);
    EXPECT_EQ(ORB::PlaceDestlockMarker(Point(200, 100), 50), nullptr);
    const std::string text = err.Text();
    const std::string line = "No destination locks: the class Destlock needs cfComponentCustomData and efDestlock";
    const size_t uFirst = text.find(line);
    ASSERT_NE(uFirst, std::string::npos) << text;
    EXPECT_EQ(text.find(line, uFirst + 1), std::string::npos);
    // A unit that asks for a lock keeps its path.
    ORB::GameObject* p = UnitWithPath(Point(1000, 1000), Point(1500, 1000), ORB::pfmDestlock);
    ORB::UpdateDestlockMarker(*ORB::GetPathRequest(p), p);
    EXPECT_EQ(ORB::GetPathRequest(p)->m_pDestlockObj, nullptr);
    EXPECT_TRUE(ORB::GetPathRequest(p)->IsValidPath());
}

TEST_F(Destlock, LockRadiusOfMarkersUnitsAndOthers)
{
    ORB::GameObject* pMarker = ORB::PlaceDestlockMarker(Point(100, 100), 75);
    ASSERT_NE(pMarker, nullptr);
    EXPECT_EQ(ORB::GetDestlockRadius(pMarker), 75);
    ORB::GameObject* u = MakeUnit(Point(200, 200));
    ORB::GetPathRequest(u)->m_nDestlockRadius = 33;
    EXPECT_EQ(ORB::GetDestlockRadius(u), 33);
    ORB::ClassRecord* pRock = TEST::RegisterClass("Rock");
    pRock->m_nRadius = 120;
    ORB::GameObject* rock = new (ORB::GameObject::Allocate(pRock)) ORB::GameObject(pRock, Point(300, 300));
    EXPECT_EQ(ORB::GetDestlockRadius(rock), 120);
}

TEST_F(Destlock, SearchStopsShortOfALockedDestination)
{
    Draw({"########################", "#S...................D##"});
    // A marker at D whose owner stands on it: nobody is closer. Cells within 100 + 100 of D,
    // (19..21, 1), are refused; the accepted cell of lowest heuristic is (18, 1).
    ORB::GameObject* pMarker = ORB::PlaceDestlockMarker(DestPoint(), 100);
    ASSERT_NE(pMarker, nullptr);
    ORB::GameObject* u = MakeUnit(StartPoint());
    ORB::ComponentPath& c = *ORB::GetPathRequest(u);
    c.m_uFlags = ORB::pfmDestlock;
    c.m_nDestlockRadius = 100;
    EXPECT_EQ(Find(StartPoint(), {DestPoint()}, 0, 0, 0, u), 0x2400);
    EXPECT_EQ(m_path, (std::vector<Point>{Centre(18, 1), StartPoint()}));
    // The unit's own marker does not stop it.
    c.m_pDestlockObj = pMarker;
    EXPECT_EQ(Find(StartPoint(), {DestPoint()}, 0, 0, 0, u), 0x2000);
    EXPECT_EQ(m_path, (std::vector<Point>{DestPoint(), StartPoint()}));
    c.m_pDestlockObj = nullptr;
    // A unit without a lock mode ignores markers.
    c.m_uFlags = 0;
    EXPECT_EQ(Find(StartPoint(), {DestPoint()}, 0, 0, 0, u), 0x2000);
}

}  // namespace
