// Tests of objects' world-space surfaces: placing triangles (scale, rotation, mirroring, unset z), the cache following every change, the change reports by pass flags and the collection per kind at the map edge.
#include "Orb/World/GameObject.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Entity.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "support/CodeEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

#include <functional>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// These are kind indexes into the surface lists, counts and values. InvalidateSurfaces and
// CollectSurfaceTriangles take kSurf masks instead, so the two must not be mixed.
constexpr int kCollision = 0;
constexpr int kTerrain = 4;
constexpr int kWalk = 5;

// Gives objects hand-made surface triangles and compares what comes out in world space:
// BuildSurfaces computes it afresh, GetSurfaces may answer from the realm's cache,
// InvalidateSurfaces reports the changed area and CollectSurfaceTriangles gathers lists per kind.
// The cache belongs to the realm and is therefore emptied before and after a test.
class GameObjectSurfaces : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Block", ORB::cfComponentAttach);
        m_realm.m_surfaceCache.Clear();
    }
    void TearDown() override
    {
        m_realm.m_surfaceCache.Clear();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    // An object of the entity at pos with exactly the enum flags given (and the live bit).
    Obj* MakeWith(TEST::CodeEntity& entity, const Point& pos, uint32_t uEnumFlags)
    {
        Obj* p = Make(m_pClass, pos);
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        // Drops whatever flags Make had set apart from efLive and efRoot. Keeping efRoot matters:
        // the new object is not attached to anything yet.
        p->m_enumFlags = (p->m_enumFlags & (ORB::efLive | ORB::efRoot)) | uEnumFlags;
        return p;
    }
    // Collects the reports the object's InvalidateSurfaces sends while the realm defers.
    std::pair<TAV::Box, uint32_t> Reported(const std::function<void()>& fn)
    {
        ORB::DeferHolder holder;
        // While changes are deferred the realm gathers them in m_dirtyBox and m_dirtyMask, where
        // they can be read back after fn has run.
        m_realm.BeginDeferredChanges(holder);
        fn();
        // Copied before the reset below wipes both fields. The deferral is then ended by hand, so
        // the next call starts from an empty box and mask, and the holder goes out of scope with
        // nothing pending.
        const std::pair<TAV::Box, uint32_t> result(m_realm.m_dirtyBox, m_realm.m_dirtyMask);
        m_realm.m_bDeferChanges = false;
        m_realm.m_dirtyBox = ORB::Realm::EmptyBox();
        m_realm.m_dirtyMask = 0;
        return result;
    }

    TEST::PassMapTerrain m_terrain{9600};
    ORB::ClassRecord* m_pClass = nullptr;
};

struct Triangle {
    Point p[3];
};

// An empty list gives a default triangle instead of a read past the end. This matters for callers
// that did not check the size first.
Triangle FirstOf(const ORB::SurfaceList& list)
{
    return list.empty() ? Triangle{} : Triangle{{list[0].m_Corners[0], list[0].m_Corners[1], list[0].m_Corners[2]}};
}

TEST_F(GameObjectSurfaces, TrianglesAreScaledRotatedMirroredAndMoved)
{
    constexpr int32_t kNoZ = TAV::nInvalidZ;
    struct Case {
        const char* szWhat;
        int32_t nScale;
        int32_t nAngle;
        bool bMirrored;
        Triangle in;
        Triangle out;
    };
    // One corner on each axis, so scale, turn and mirroring each show in a different coordinate.
    // At (1000, 2000, 300) with scale 200 the corner (0, 0, 50) becomes z = 300 + 100 = 400.
    const Triangle tri{{Point(100, 0, 0), Point(0, 100, 0), Point(0, 0, 50)}};
    const Case aCases[] = {
        {"placed", 100, 0, false, tri, {{Point(1100, 2000, 300), Point(1000, 2100, 300), Point(1000, 2000, 350)}}},
        {"scaled", 200, 0, false, tri, {{Point(1200, 2000, 300), Point(1000, 2200, 300), Point(1000, 2000, 400)}}},
        // y negated, then the second and third points trade places to keep the winding.
        {"mirrored", 200, 0, true, tri, {{Point(1200, 2000, 300), Point(1000, 2000, 400), Point(1000, 1800, 300)}}},
        {"turned", 100, 5400, false, tri, {{Point(1000, 2100, 300), Point(900, 2000, 300), Point(1000, 2000, 350)}}},
        // An unset z counts as 0 above the object.
        {"unset z", 100, 0, false, {{Point(10, 0, kNoZ), Point(0, 10, 0), Point(0, 0, 0)}},
         {{Point(1010, 2000, 300), Point(1000, 2010, 300), Point(1000, 2000, 300)}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        TEST::CodeEntity entity("Block");
        entity.AddSurfaceTriangle(kCollision, c.in.p[0], c.in.p[1], c.in.p[2], 200);
        Obj* p = MakeWith(entity, Point(1000, 2000, 300), ORB::efVisible);
        // The setters run after the object is placed and before anything is built, so the result
        // must combine the three with the position. In the turned case (100, 0, 0) becomes (0,
        // 100, 0), hence (1000, 2100, 300).
        p->SetScale(c.nScale);
        p->SetAngle(c.nAngle, 0, 0);
        p->SetMirrored(c.bMirrored);
        ORB::SurfaceList list;
        p->BuildSurfaces(kCollision, list);
        ASSERT_EQ(list.size(), 1u);
        const Triangle got = FirstOf(list);
        // Corners are compared in order, not as a set, because their order carries the winding
        // that mirroring has to preserve.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got.p[i], c.out.p[i]) << "point " << i;
        // Kinds without a list, and kinds with no triangles, give nothing.
        for (int nKind : {kWalk, 10, 18}) {
            ORB::SurfaceList none;
            p->BuildSurfaces(nKind, none);
            EXPECT_TRUE(none.empty()) << nKind;
        }
        // The entity is local to this round and the object is not removed here, so the pointer is
        // cleared before the entity is destroyed.
        p->m_pEntity = nullptr;
    }
}

TEST_F(GameObjectSurfaces, CachedSurfacesFollowEveryChange)
{
    TEST::CodeEntity entity("Block");
    entity.AddSurfaceTriangle(kCollision, Point(100, 0, 0), Point(0, 100, 0), Point(0, 0, 50), 200);
    TEST::CodeEntity carrierEntity("Carrier");
    const int nSpot = carrierEntity.AddSpot("Seat", Point(0, 0, 0));
    Obj* carrier = MakeWith(carrierEntity, Point(5000, 5000, 0), ORB::efVisible);
    // Each entry alters the placement in a different way, and each must make the surfaces cached
    // before it out of date. Carrier and spot are captured by reference, so both have to outlive
    // the loop below.
    const std::pair<const char*, std::function<void(Obj*)>> aChanges[] = {
        {"move", [](Obj* p) { p->SetPosImmediate(Point(1500, 2000, 300)); }},
        {"turn", [](Obj* p) { p->SetAngle(5400, 0, 0); }},
        {"tilt", [](Obj* p) { p->Rotate(Point(4096, 0, 0), 5400, 0, 0); }},
        {"scale", [](Obj* p) { p->SetScale(150); }},
        {"mirror", [](Obj* p) { p->SetMirrored(true); }},
        {"attach", [&](Obj* p) { ASSERT_EQ(Obj::Attach(p, carrier, nSpot), nullptr); }},
        {"carrier moves", [&](Obj* p) {
             // After attaching, the surfaces are fetched once more so that the cache holds them at
             // the carrier's old place. Only then does moving the carrier test whether a parent's
             // move reaches the cached entry of its child.
             ASSERT_EQ(Obj::Attach(p, carrier, nSpot), nullptr);
             ORB::SurfaceList before;
             p->GetSurfaces(kCollision, before);
             carrier->SetPosImmediate(Point(6000, 5000, 0));
         }},
    };
    m_realm.m_surfaceCache.Trim();
    for (const auto& [szWhat, change] : aChanges) {
        SCOPED_TRACE(szWhat);
        Obj* p = MakeWith(entity, Point(1000, 2000, 300), ORB::efVisible | ORB::efBlockPass);
        ORB::SurfaceList cached;
        // Fills the cache before the change; without this first fetch the later one would simply
        // build anew and prove nothing.
        p->GetSurfaces(kCollision, cached);
        change(p);
        ORB::SurfaceList after, built;
        p->GetSurfaces(kCollision, after);
        // The uncached build is the reference: what GetSurfaces returns after the change must
        // match it point by point.
        p->BuildSurfaces(kCollision, built);
        ASSERT_EQ(after.size(), 1u);
        const Triangle a = FirstOf(after), b = FirstOf(built), c = FirstOf(cached);
        bool bMoved = false;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a.p[i], b.p[i]) << "point " << i;
            bMoved = bMoved || a.p[i] != c.p[i];
        }
        // Guards against a change without effect. If the surfaces had stayed where they were, a
        // stale entry would pass the comparison above.
        EXPECT_TRUE(bMoved);
        p->m_pEntity = nullptr;
        // Runs in all rounds, also in those that attached nothing, so the shared carrier enters
        // the next round without this object.
        p->Detach(carrier);
    }
}

TEST_F(GameObjectSurfaces, TheCacheIsSkippedWhenSwitchedOff)
{
    TEST::CodeEntity entity("Block");
    entity.AddSurfaceTriangle(kCollision, Point(100, 0, 0), Point(0, 100, 0), Point(0, 0, 50), 200);
    Obj* p = MakeWith(entity, Point(1000, 2000, 300), ORB::efVisible);
    // The cast comes before the null check, which is harmless because casting a null pointer gives
    // null.
    auto* pVar = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("const.ObjSurfaceCache"));
    ASSERT_NE(pVar, nullptr);
    m_realm.m_surfaceCache.Trim();
    // The variable is looked up by name and outlives this loop, so the order matters: ending with
    // 1 leaves the cache switched on.
    for (int32_t nValue : {0, 1}) {
        SCOPED_TRACE(nValue);
        pVar->Set(nValue);
        // Emptied in each round so that the entry count reflects this round's fetch alone: 0
        // entries when off, 1 when on, with the same single triangle returned either way.
        m_realm.m_surfaceCache.Clear();
        ORB::SurfaceList list;
        p->GetSurfaces(kCollision, list);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_EQ(m_realm.m_surfaceCache.GetEntryCount(), size_t(nValue));
    }
    p->m_pEntity = nullptr;
}

TEST_F(GameObjectSurfaces, ReportsCarryTheKindsThePassFlagsLetThrough)
{
    struct Case {
        const char* szWhat;
        bool bWalkSurface;
        uint32_t uFlags;
        uint32_t uMask;
        uint32_t uReported;
    };
    const uint32_t kVis = ORB::efVisible;
    // An object has to be visible and to carry a pass flag before anything is reported, and
    // efWalkable counts only if the entity has walk triangles. The caller's mask then narrows the
    // result: kSurfWalk leaves just that bit, and 0 leaves nothing.
    const Case aCases[] = {
        {"no pass flags", true, kVis, ORB::kSurfAll, 0},
        {"not visible", true, ORB::efBlockPass | ORB::efWalkable, ORB::kSurfAll, 0},
        {"walkable walk surface", true, kVis | ORB::efWalkable, ORB::kSurfAll, ORB::kSurfWalk | ORB::kSurfAllPass},
        {"walkable without walk surface", false, kVis | ORB::efWalkable, ORB::kSurfAll, 0},
        {"blocking", true, kVis | ORB::efBlockPass, ORB::kSurfAll, ORB::kSurfCollision},
        {"both", true, kVis | ORB::efBlockPass | ORB::efWalkable, ORB::kSurfAll,
         ORB::kSurfWalk | ORB::kSurfAllPass},
        {"masked", true, kVis | ORB::efWalkable, ORB::kSurfWalk, ORB::kSurfWalk},
        {"mask 0", true, kVis | ORB::efWalkable, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        TEST::CodeEntity entity("Floor");
        entity.AddSurfaceTriangle(kCollision, Point(-100, -100, 0), Point(100, -100, 0), Point(0, 100, 200), 200);
        if (c.bWalkSurface)
            entity.AddSurfaceTriangle(kWalk, Point(-100, -100, 0), Point(100, -100, 0), Point(0, 100, 200), 200);
        Obj* p = MakeWith(entity, Point(1000, 2000, 0), c.uFlags);
        const auto [box, uMask] = Reported([&] { p->InvalidateSurfaces(c.uMask); });
        EXPECT_EQ(uMask, c.uReported);
        // The box is compared only when something was reported. It bounds the triangle around
        // (1000, 2000, 0): x from 1000 - 100 to 1000 + 100, z up to 200.
        if (c.uReported) {
            EXPECT_EQ(box, TAV::Box(Point(900, 1900, 0), Point(1100, 2100, 200)));
        }
        p->m_pEntity = nullptr;
    }
    // A grow vector widens the reported box; the children of a carrier report with it.
    TEST::CodeEntity entity("Floor"), plank("Plank");
    entity.AddSurfaceTriangle(kWalk, Point(-100, -100, 0), Point(100, -100, 0), Point(0, 100, 200), 200);
    plank.AddSurfaceTriangle(kWalk, Point(0, 0, 0), Point(2000, 0, 0), Point(0, 100, 0), 2000);
    Obj* carrier = MakeWith(entity, Point(1000, 2000, 0), ORB::efVisible | ORB::efWalkable);
    Obj* rider = MakeWith(plank, Point(0, 0, 0), ORB::efVisible | ORB::efWalkable);
    // Spot -1 hangs the rider at the carrier's origin, so its own start position plays no part.
    // The plank then reaches from x = 1000 to 3000.
    ASSERT_EQ(Obj::Attach(rider, carrier, -1), nullptr);
    // The z of the grow vector is left unset; x and y widen the box by 50 on either side.
    const Point grow(50, 50, TAV::nInvalidZ);
    const auto [box, uMask] = Reported([&] { carrier->InvalidateSurfaces(ORB::kSurfAll, &grow); });
    // The left edge comes from the carrier, 900 - 50 = 850, and the right edge from the rider's
    // plank, 3000 + 50 = 3050.
    EXPECT_EQ(box.min.x, 850);
    EXPECT_EQ(box.max.x, 3050);
    EXPECT_EQ(uMask, ORB::kSurfWalk | ORB::kSurfAllPass);
    // Without the children only the carrier's own box.
    const auto [own, uOwnMask] = Reported([&] { carrier->InvalidateSurfaces(ORB::kSurfAll, nullptr, false); });
    EXPECT_EQ(own.max.x, 1100);
    carrier->m_pEntity = rider->m_pEntity = nullptr;
}

TEST_F(GameObjectSurfaces, CollectionDropsTrianglesOutsideTheMapAndNumbersChildren)
{
    TEST::CodeEntity entity("Floor");
    // One triangle inside the 9600-unit map and one reaching below x = 0.
    entity.AddSurfaceTriangle(kWalk, Point(0, 0, 0), Point(50, 0, 0), Point(0, 50, 0), 300);
    // With the object at x = 200 this triangle spans -100 to 100. It is dropped whole, not cut at
    // the edge, although part of it lies inside the map.
    entity.AddSurfaceTriangle(kWalk, Point(-300, 0, 0), Point(-100, 0, 0), Point(-100, 50, 0), 300);
    entity.AddSurfaceTriangle(kTerrain, Point(0, 0, 0), Point(50, 0, 0), Point(0, 50, 0), 300);
    entity.State().m_pSurfaces->m_Lists[kWalk][0].m_uType = 3;
    entity.State().m_pSurfaces->m_Lists[kWalk][1].m_uType = 3;
    Obj* edge = MakeWith(entity, Point(200, 500, 0), ORB::efVisible);
    Obj* inner = MakeWith(entity, Point(2000, 500, 0), ORB::efVisible);
    // The inner object was created at x = 2000 but moves to the edge object's origin when
    // attached, so the same one of its two walk triangles is lost.
    ASSERT_EQ(Obj::Attach(inner, edge, -1), nullptr);

    ORB::SurfaceTriangleLists lists;
    TAV::Box box = ORB::Realm::EmptyBox();
    uint8_t uCounter = 10;
    // Children are left out here, and the one triangle returned is the walk triangle at x = 200.
    // The terrain triangle is skipped because its kind is not in the mask.
    EXPECT_EQ(edge->CollectSurfaceTriangles(box, lists, ORB::kSurfWalk, uCounter, false), 1);
    EXPECT_EQ(lists.m_Counts[kWalk], 1);
    // The value is the counter plus the triangle's type: 10 + 3 = 13.
    EXPECT_EQ(lists.m_Values[kWalk], std::vector<int32_t>{13});
    EXPECT_EQ(lists.m_Points[kWalk][0], Point(200, 500, 0));
    EXPECT_EQ(lists.m_Counts[kTerrain], 0);
    // The box also covers the dropped triangle, so it can reach outside the map even though the
    // lists do not.
    EXPECT_EQ(box.min.x, -100);

    // With the child, which hangs at its parent's place and drops the same triangle; its
    // triangles are numbered next.
    lists.Clear();
    // Two objects with one walk and one terrain triangle each make 4. The counter goes up by one
    // for the child, whose walk triangle gets 11 + 3 = 14.
    EXPECT_EQ(edge->CollectSurfaceTriangles(box, lists, ORB::kSurfWalk | ORB::kSurfTerrain, uCounter, true), 4);
    EXPECT_EQ(uCounter, 11);
    EXPECT_EQ(lists.m_Values[kWalk], (std::vector<int32_t>{13, 14}));
    // Terrain triangles carry the terrain type their byte maps to: none on this terrain.
    EXPECT_EQ(lists.m_Values[kTerrain], (std::vector<int32_t>{-1, -1}));
    // Points are stored three to a triangle, so two walk triangles give six.
    EXPECT_EQ(lists.m_Points[kWalk].size(), 6u);

    // Without a position nothing is collected.
    lists.Clear();
    // The invalid position must stop the collection before any triangle is placed, even with all
    // kinds asked for.
    edge->SetPosImmediate(TAV::ptInvalidPos);
    EXPECT_EQ(edge->CollectSurfaceTriangles(box, lists, ORB::kSurfAll, uCounter, false), 0);
    edge->m_pEntity = inner->m_pEntity = nullptr;
}

}  // namespace
