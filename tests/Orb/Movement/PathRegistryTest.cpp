// Tests of the path registry: registration by path state, the world model's entries, the stale marking of crossed paths and its segment geometry.
#include "Orb/Movement/PathRegistry.h"

#include "Orb/Movement/PathComponent.h"
#include "support/PathGridFixture.h"

#include <climits>

namespace {

using TAV::Box;
using TAV::Point;

class PathRegistry : public TEST::PathGridFixture {
protected:
    ORB::GameObject* Walker(std::vector<Point> path, uint32_t uFlags = ORB::nPathValid)
    {
        ORB::GameObject* p = MakeUnit(path.empty() ? Point(100, 100) : path.back());
        ORB::ComponentPath& c = *ORB::GetPathRequest(p);
        c.m_uFlags = uFlags;
        c.m_vPath = std::move(path);
        return p;
    }
    static Box Box2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        return Box(Point(x0, y0, TAV::nInvalidZ), Point(x1, y1, TAV::nInvalidZ));
    }
};

TEST_F(PathRegistry, SearchedValidPathsAreRegistered)
{
    const struct {
        const char* szName;
        uint32_t uFlags;
        bool bRegistered;
    } cases[] = {
        {"valid", ORB::nPathValid, true},
        {"valid and partial", ORB::nPathValid | ORB::nPathPartial, true},
        {"direct", ORB::nPathValid | ORB::nPathDirect, false},
        {"no path", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::GameObject* p = Walker({Point(400, 300), Point(100, 100)}, c.uFlags);
        ORB::ComponentPath& path = *ORB::GetPathRequest(p);
        ORB::UpdatePathRegistration(path, p);
        EXPECT_EQ(ORB::IsPathRegistered(p), c.bRegistered);
        EXPECT_EQ((path.m_uFlags & ORB::nPathRegistered) != 0, c.bRegistered);
        if (c.bRegistered) {
            EXPECT_EQ(path.m_pathBox, Box2D(100, 100, 400, 300));
        }
        // A path that stops being valid leaves the registry.
        path.m_uFlags &= ~ORB::nPathValid;
        ORB::UpdatePathRegistration(path, p);
        EXPECT_FALSE(ORB::IsPathRegistered(p));
        EXPECT_FALSE(path.m_uFlags & ORB::nPathRegistered);
    }
    EXPECT_EQ(ORB::GetRegisteredPathCount(), 0u);
}

TEST_F(PathRegistry, WorldModelEntriesAndClearing)
{
    ORB::GameObject* a = Walker({Point(400, 300), Point(100, 100)});
    ORB::GameObject* b = Walker({Point(900, 300), Point(600, 100)});
    // A loaded unit: the stored flag was cleared by the loader, which then asks again.
    ORB::TakeDestinationLock(a);
    ORB::TakeDestinationLock(b);
    EXPECT_EQ(ORB::GetRegisteredPathCount(), 2u);
    ORB::ReleaseDestinationLock(a);
    EXPECT_FALSE(ORB::IsPathRegistered(a));
    EXPECT_FALSE(ORB::GetPathRequest(a)->m_uFlags & ORB::nPathRegistered);
    // Clearing forgets the units and leaves their records alone.
    ORB::ClearDestlocks();
    EXPECT_EQ(ORB::GetRegisteredPathCount(), 0u);
    EXPECT_TRUE(ORB::GetPathRequest(b)->m_uFlags & ORB::nPathRegistered);
    // Releasing an object through the world model takes it out of the registry.
    m_movement.releaseDestinationLock = ORB::ReleaseDestinationLock;
    ORB::GetPathRequest(b)->m_uFlags &= ~ORB::nPathRegistered;
    ORB::TakeDestinationLock(b);
    ASSERT_TRUE(ORB::IsPathRegistered(b));
    b->Destroy(true, nullptr);
    EXPECT_FALSE(ORB::IsPathRegistered(b));
}

TEST_F(PathRegistry, CrossedPathsAreMarkedStale)
{
    // (100, 100) -> (1100, 100) -> (1100, 1100), stored from its end.
    ORB::GameObject* p = Walker({Point(1100, 1100), Point(1100, 100), Point(100, 100)});
    ORB::ComponentPath& c = *ORB::GetPathRequest(p);
    ORB::UpdatePathRegistration(c, p);
    const struct {
        const char* szName;
        Box box;
        bool bStale;
    } cases[] = {
        {"across the first leg", Box2D(500, 50, 600, 150), true},
        {"across the second leg", Box2D(1050, 500, 1150, 600), true},
        // Inside the path box, in the corner the path turns around.
        {"only the path box", Box2D(200, 600, 300, 700), false},
        {"outside the path box", Box2D(2000, 2000, 2100, 2100), false},
        {"empty", Box2D(500, 100, 500, 100), false},
        {"inverted", Box2D(600, 150, 500, 50), false},
        {"inverted in z", Box(Point(500, 50, 10), Point(600, 150, 5)), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.szName);
        c.m_nMaxRange = 0;
        c.m_nMinRange = 0;
        ORB::InvalidatePathsInBox(k.box);
        EXPECT_EQ(c.m_nMaxRange, k.bStale ? -1 : 0);
        EXPECT_EQ(c.m_nMinRange, k.bStale ? 1 : 0);
    }
    // The unit has walked on: the stored box still covers the old first leg, which is gone.
    c.m_vPath.pop_back();
    c.m_nMaxRange = 0;
    ORB::InvalidatePathsInBox(Box2D(500, 50, 600, 150));
    EXPECT_EQ(c.m_nMaxRange, 0);
    EXPECT_EQ(c.m_pathBox, Box2D(1100, 100, 1100, 1100));
    // Unregistered paths are not looked at.
    ORB::ReleaseDestinationLock(p);
    ORB::InvalidatePathsInBox(Box2D(1050, 500, 1150, 600));
    EXPECT_EQ(c.m_nMaxRange, 0);
}

TEST_F(PathRegistry, SegmentAndPathBoxGeometry)
{
    const struct {
        const char* szName;
        Point a, b;
        Box box;
        bool bCrosses;
    } cases[] = {
        // The line values reach 3e7 at the corners; their products overflow 32 bits.
        {"long segment over a small box", Point(0, 0), Point(60000, 30000), Box2D(1000, 0, 2000, 1000), true},
        {"passes beside the box", Point(0, 0), Point(60000, 30000), Box2D(1000, 0, 2000, 400), false},
        {"bounding boxes apart", Point(0, 0), Point(100, 100), Box2D(200, 0, 300, 100), false},
        {"touches the max edge only", Point(0, 0), Point(100, 0), Box2D(100, 0, 200, 100), false},
        {"vertical through", Point(150, -50), Point(150, 250), Box2D(100, 0, 200, 100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ORB::SegmentCrossesBox(c.a, c.b, c.box), c.bCrosses);
        EXPECT_EQ(ORB::SegmentCrossesBox(c.b, c.a, c.box), c.bCrosses);
    }
    ORB::ComponentPath path;
    ORB::ComputePathBox(path);
    EXPECT_EQ(path.m_pathBox, Box2D(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
    EXPECT_FALSE(ORB::PathCrossesBox(path, Box2D(INT_MIN, INT_MIN, INT_MAX, INT_MAX)));
    path.m_vPath = {Point(5, 9, 3), Point(-2, 4)};
    ORB::ComputePathBox(path);
    EXPECT_EQ(path.m_pathBox, Box2D(-2, 4, 5, 9));
    // A single point never crosses.
    path.m_vPath = {Point(50, 50)};
    ORB::ComputePathBox(path);
    EXPECT_FALSE(ORB::PathCrossesBox(path, Box2D(0, 0, 100, 100)));
}

}  // namespace
