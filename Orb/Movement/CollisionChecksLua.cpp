// The passability check functions: argument forms, avoid sets from point, radius and vector lists, and the results of the pass-line walks, slides and settling.
#include "Orb/Movement/CollisionChecksLua.h"

#include "Orb/Movement/PassLines.h"
#include "Orb/Movement/PassSlide.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/TerrainLua_Local.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crStrID.h"
#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace ORB {

namespace {

using TAV::Point;
using PointList = std::vector<Point>;
using IntList = LuaIntArrayArg;  // an array of numbers

// The turn limit SlidePassability uses when the script gives none.
constexpr int32_t kDefaultSlideTurn = 5400;
constexpr const char kNotInMap[] = "terrain->IsInBounds(pt_start)";

// ReadLuaArgsOpt is told only how many arguments are required, so the accepted totals are listed
// here. This refuses, for example, three arguments to CollideCheckPassability: avoid points
// without their radii. An explicit nil counts too, since lua_gettop includes it.
bool CountIn(lua_State* L, std::initializer_list<int> counts)
{
    return std::find(counts.begin(), counts.end(), lua_gettop(L)) != counts.end();
}

// The avoid lists as a script gives them. A radius list shorter than the point list would leave
// points without a radius: the call is refused. A vector list is padded with zero vectors.
struct AvoidLists {
    PointList m_points;
    std::vector<int32_t> m_radii;
    PointList m_vectors;

    // Three points with two radii fail; with five radii and one vector, the radii are cut to three
    // and the vectors filled up to three. Three empty lists are complete and mean nothing to
    // avoid.
    bool Complete()
    {
        if (m_radii.size() < m_points.size())
            return false;
        m_radii.resize(m_points.size());
        m_vectors.resize(std::max(m_vectors.size(), m_points.size()), Point(0, 0));
        m_vectors.resize(m_points.size());
        return true;
    }
    // Take the view only after Complete has returned true, so that one index reads the point,
    // radius and vector of the same unit.
    AvoidSet View() const { return AvoidSet{m_points, m_radii, m_vectors}; }
};

// Shared exit for bad arguments. The functions below check arguments first, then the terrain, and
// compute only after both; on either failure they return what the neutral function gives, so its
// choice decides what the script sees.
int Fail(lua_State* L, const char* szLabel, LuaNeutralFn pfnNeutral)
{
    return LuaFail(L, szLabel, "", pfnNeutral);
}

int PushSettled(lua_State* L, const Point& pos, int32_t nAngle, const Point& axis)
{
    LuaReturnPoint(L, pos);
    LuaPushInt(L, nAngle);
    LuaReturnPoint(L, axis);
    // Must match the three values pushed above: position, angle, axis.
    return 3;
}

int l_CollideCheckPassability(lua_State* L, const char* szLabel)
{
    Point from, to;
    AvoidLists avoid;
    if (!CountIn(L, {2, 4}) ||
        ReadLuaArgsOpt<Point, Point, PointList, IntList>(L, 2, from, to, avoid.m_points, avoid.m_radii).m_szError ||
        !avoid.Complete())
        return Fail(L, szLabel, LuaNeutral::Zero);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Zero(L);
    const AvoidSet set = avoid.View();
    const Point none(0, 0);
    // The clearance at the start is the bar for the whole move. A start already close to an
    // avoided unit does not fail by itself; the move fails when the walk reports less clearance
    // than it began with.
    const int32_t nStart = GetClearance(from, set, none);
    return LuaPushBool(L, WalkSegment(*pTerrain, from, to, set, none, nullptr, nStart, nullptr) >= nStart);
}

int l_CollideCheckPoints(lua_State* L, const char* szLabel)
{
    PointList points;
    AvoidLists avoid;
    if (!CountIn(L, {1, 3}) ||
        ReadLuaArgsOpt<PointList, PointList, IntList>(L, 1, points, avoid.m_points, avoid.m_radii).m_szError ||
        !avoid.Complete())
        return Fail(L, szLabel, LuaNeutral::Zero);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Zero(L);
    int32_t nFailed = -1;
    // A list of fewer than two points has no segment to fail and gives true and -1.
    if (points.size() >= 2) {
        const AvoidSet set = avoid.View();
        const Point none(0, 0);
        int32_t nClearance = GetClearance(points[0], set, none);
        for (size_t i = 1; i < points.size(); ++i) {
            const int32_t n = WalkSegment(*pTerrain, points[i - 1], points[i], set, none, nullptr, nClearance, nullptr);
            // The result of one segment becomes the bar for the next, so clearance may grow along
            // the line but not shrink.
            if (n < nClearance) {
                // i is the zero-based index of the segment's end, which equals the script's
                // one-based index of its start: if the walk from the second to the third point
                // fails, the results are false and 2.
                nFailed = int32_t(i);
                break;
            }
            nClearance = n;
        }
    }
    LuaPushBool(L, nFailed < 0);
    LuaPushInt(L, nFailed);
    return 2;
}

// One object of a pair playing its state from a position at an angle.
struct PairedMover {
    GameObject* m_pObject = nullptr;
    int32_t m_nState = 0;
    Point m_pos;
    int32_t m_nAngle = 0;
    // The clearance the next piece must reach; each piece that passes replaces it with its own
    // result.
    int32_t m_nClearance = 100;

    // False when the next piece of the animation walks off passable ground.
    bool Advance(const Terrain& terrain, int32_t nTime, int32_t nSpan)
    {
        const Point next = m_pos + GetStepVectorAt(m_pObject, m_nState, m_nAngle, nTime, nSpan);
        // The avoid set is empty, so the two movers do not avoid each other; this looks at the
        // ground alone. Position and clearance change only after the piece has passed.
        const int32_t n = WalkSegment(terrain, m_pos, next, AvoidSet{}, Point(0, 0), nullptr, m_nClearance, nullptr);
        if (n < m_nClearance)
            return false;
        m_nClearance = n;
        m_pos = next;
        return true;
    }
};

int32_t MomentTime(GameObject* pObject, int nState, const char* szType, int32_t nDefault)
{
    Entity* pEntity = pObject->m_pEntity;
    // A missing entity gives -1 like a missing moment, and both fall back to the default. A moment
    // at time 0 is valid and kept.
    const int32_t nTime = pEntity ? pEntity->GetAnimMomentTime(nState, 0, false, 0, TAV::StrID(szType)) : -1;
    return nTime < 0 ? nDefault : nTime;
}

int l_CollideCheckPointsPaired(lua_State* L, const char* szLabel)
{
    PairedMover a, b;
    int32_t nMask = 0;
    LuaArgs args = ReadLuaArgs<GameObject*, EntityStateArg, Point, int, GameObject*, EntityStateArg, Point, int, int>(
        L, a.m_pObject, a.m_nState, a.m_pos, a.m_nAngle, b.m_pObject, b.m_nState, b.m_pos, b.m_nAngle, nMask);
    // Both objects are dereferenced below, so a missing one is an argument error.
    if (args.m_szError || !a.m_pObject || !b.m_pObject)
        return Fail(L, szLabel, LuaNeutral::False);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::False(L);

    // Object A's animation sets the phases: before "Start", up to "End", and the rest.
    const int32_t d = a.m_pObject->GetAnimDuration(a.m_nState, false);
    // Without the moments, a duration of 900 splits at 300 and 600. The product is taken in 64
    // bits so that a long duration cannot overflow it.
    const int32_t phaseEnds[3] = {MomentTime(a.m_pObject, a.m_nState, "Start", d / 3),
                                  MomentTime(a.m_pObject, a.m_nState, "End", int32_t(int64_t(d) * 2 / 3)), d};
    int32_t nLargest = 0;
    // One clock runs through the three phases and drives both movers, so B is sampled for the
    // length of A's animation. It is not reset between phases: a phase that ends before the
    // clock's time is empty.
    int64_t t = 0;
    for (int p = 0; p < 3; ++p)
        while (t < phaseEnds[p]) {
            // Pieces of at most 200 that stop at the phase end: a phase of 300 is walked as 200
            // and 100, so no piece belongs to two phases.
            const int32_t u = int32_t(std::min<int64_t>(phaseEnds[p] - t, 200));
            // Blocked ground gives the largest integer, so a script comparing against a height
            // limit rejects the pair. This holds in phases outside the mask too, since the movers
            // have to get through them anyway.
            if (!a.Advance(*pTerrain, int32_t(t), u) || !b.Advance(*pTerrain, int32_t(t), u))
                return LuaPushInt(L, INT_MAX);
            // Bits 1, 2 and 4 are the values registered as CheckPreAction, CheckAction and
            // CheckPostAction. The heights are compared after the step, at the new positions.
            if (nMask & (1 << p)) {
                const int64_t za = WalkableSurfaces::GetWalkableZ(a.m_pos.x, a.m_pos.y, 0, nullptr, false, -1);
                const int64_t zb = WalkableSurfaces::GetWalkableZ(b.m_pos.x, b.m_pos.y, 0, nullptr, false, -1);
                // Subtracted in 64 bits and capped, because two extreme heights can differ by more
                // than an int holds.
                nLargest = int32_t(std::max<int64_t>(nLargest, std::min<int64_t>(std::llabs(za - zb), INT_MAX)));
            }
            t += u;
        }
    return LuaPushInt(L, nLargest);
}

int l_SlidePassability(lua_State* L, const char* szLabel)
{
    Point pos, move;
    int32_t nMaxTurn = kDefaultSlideTurn;
    AvoidLists given;
    // Four arguments would be avoid points without radii and are refused.
    if (!CountIn(L, {2, 3, 5, 6}) ||
        ReadLuaArgsOpt<Point, Point, int, PointList, IntList, PointList>(L, 2, pos, move, nMaxTurn, given.m_points,
                                                                         given.m_radii, given.m_vectors)
            .m_szError ||
        !given.Complete())
        return Fail(L, szLabel, LuaNeutral::Zero);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Zero(L);

    // Only the units the move can come near count; units on one spot count once, with the
    // larger radius and the longer vector.
    const int64_t nMove = Point::Length2D(move);
    AvoidLists near;
    for (size_t i = 0; i < given.m_points.size(); ++i) {
        const Point& p = given.m_points[i];
        // With a radius of 100 and a move of 200, a unit 300 away is dropped and one at 299 stays.
        if (int64_t(Point::Dist2D(pos, p)) >= int64_t(given.m_radii[i]) + nMove)
            continue;
        auto it = std::find_if(near.m_points.begin(), near.m_points.end(),
                               [&](const Point& q) { return q.x == p.x && q.y == p.y; });
        if (it == near.m_points.end()) {
            near.m_points.push_back(p);
            near.m_radii.push_back(given.m_radii[i]);
            near.m_vectors.push_back(given.m_vectors[i]);
            continue;
        }
        const size_t k = size_t(it - near.m_points.begin());
        // Radius and vector are merged separately and may come from different entries: radius 50
        // with a vector of length 10 and radius 30 with length 80 become 50 and 80. Of equally
        // long vectors the first stays.
        near.m_radii[k] = std::max(near.m_radii[k], given.m_radii[i]);
        if (Point::Length2D2(given.m_vectors[i]) > Point::Length2D2(near.m_vectors[k]))
            near.m_vectors[k] = given.m_vectors[i];
    }
    return LuaReturnPoint(L, SlideMove(*pTerrain, pos, move, nMaxTurn, near.View()));
}

int l_FindPassable(lua_State* L, const char* szLabel)
{
    Point pt;
    int32_t nRadius = -1;
    if (!CountIn(L, {1, 2}) || ReadLuaArgsOpt<Point, int>(L, 1, pt, nRadius).m_szError)
        return Fail(L, szLabel, LuaNeutral::Zero);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Zero(L);
    // The bounds check comes before the passability queries, which are thus asked about points
    // inside the map only.
    if (!IsInMap(*pTerrain, pt))
        return LuaFail(L, szLabel, kNotInMap, LuaNeutral::False);
    // A point that is already passable comes back unchanged, without a search.
    if (IsGroundPassable(*pTerrain, pt))
        return LuaReturnPoint(L, pt);
    const Point found = FindNearestPassable(*pTerrain, pt, nRadius);
    // A negative x marks a failed search; the script then gets no value.
    return found.x < 0 ? 0 : LuaReturnPoint(L, found);
}

int l_FindSlidePosAtDestRadius(lua_State* L, const char* szLabel)
{
    Point start, dest;
    int32_t nRadius = 0, nMaxTurn = 0;
    AvoidLists avoid;
    // Five arguments would leave the avoid points without radii; the vectors of the seventh are
    // optional.
    if (!CountIn(L, {4, 6, 7}) ||
        ReadLuaArgsOpt<Point, Point, int, int, PointList, IntList, PointList>(
            L, 4, start, dest, nRadius, nMaxTurn, avoid.m_points, avoid.m_radii, avoid.m_vectors)
            .m_szError ||
        !avoid.Complete())
        return Fail(L, szLabel, LuaNeutral::Zero);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Zero(L);
    const Point found = SlideToDestRadius(*pTerrain, start, dest, nRadius, nMaxTurn, avoid.View());
    return found.x < 0 ? 0 : LuaReturnPoint(L, found);
}

int l_CollideGetPassLines(lua_State* L, const char* szLabel)
{
    Point pt;
    int32_t nIgnored = 0;
    if (!CountIn(L, {1, 2}) || ReadLuaArgsOpt<Point, int>(L, 1, pt, nIgnored).m_szError)
        return Fail(L, szLabel, LuaNeutral::Zero);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Zero(L);
    PassLineList lines;
    const int32_t n = GetPassLines(*pTerrain, lines, pt);
    // Only the first n points belong to the answer, so the list is cut there.
    return LuaPushPointVector(L, PointList(lines.m_points.begin(), lines.m_points.begin() + n));
}

// Common end of the two settling functions. The caller passes its own neutral function, so a
// missing terrain looks to the script like that function's argument error. When no place is found,
// no values are returned.
int Settle(lua_State* L, const char* szLabel, LuaNeutralFn pfnNeutral, GameObject* pObject, int32_t nSpot,
           const Point* pPoint, bool bSlide)
{
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return pfnNeutral(L);
    Point pos, axis;
    int32_t nAngle = 0;
    if (!SettleOnGround(*pTerrain, pObject, nSpot, pPoint, bSlide, pos, nAngle, axis))
        return 0;
    return PushSettled(L, pos, nAngle, axis);
}

int l_FindGroundOrientedPos(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    EntitySpotArg spot;
    Point pt;
    if (ReadLuaArgs<GameObject*, EntitySpotArg, Point>(L, pObject, spot, pt).m_szError)
        return Fail(L, szLabel, LuaNeutral::Zero);
    return Settle(L, szLabel, LuaNeutral::Zero, pObject, spot.m_nSpot, &pt, false);
}

int l_SlideToPassableGround(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    EntitySpotArg spot;
    Point ignored;
    // In the three-argument form a point stands between object and spot. It is read so that the
    // spot is found in its place, and is not used otherwise.
    const LuaArgs args = lua_gettop(L) == 3 ? ReadLuaArgs<GameObject*, Point, EntitySpotArg>(L, pObject, ignored, spot)
                                            : ReadLuaArgs<GameObject*, EntitySpotArg>(L, pObject, spot);
    if (args.m_szError)
        return Fail(L, szLabel, LuaNeutral::False);
    return Settle(L, szLabel, LuaNeutral::False, pObject, spot.m_nSpot, nullptr, true);
}

int l_GetSpotsWeightPos(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    EntitySpotArg spot;
    if (ReadLuaArgs<GameObject*, EntitySpotArg>(L, pObject, spot).m_szError)
        return Fail(L, szLabel, LuaNeutral::Zero);
    // The terrain is required as in the other checks, although the mean itself does not use it.
    if (!CheckedTerrain(L, szLabel))
        return LuaNeutral::Zero(L);
    // A missing object or entity gives no values and is not reported as an argument error, unlike
    // in CollideCheckPointsPaired.
    if (!pObject || !pObject->m_pEntity)
        return 0;
    int nFirst = -1, nEnd = -1;
    pObject->GetSpotRange(pObject->m_state, spot.m_nSpot, nFirst, nEnd);
    // The range covers nFirst up to but not including nEnd; an empty or unknown one returns here,
    // before the division by its size.
    if (nFirst < 0 || nEnd <= nFirst)
        return 0;
    // Sums are kept in 64 bits, as many large coordinates could overflow an int.
    int64_t sum[3] = {0, 0, 0};
    for (int i = nFirst; i < nEnd; ++i) {
        const Point p = pObject->GetSpotPos(i);
        sum[0] += p.x;
        sum[1] += p.y;
        sum[2] += p.z;
    }
    const float fScale = 1.0f / float(nEnd - nFirst);
    // The mean is cut towards zero: spots at x 10, 20 and 40 sum to 70 and give 23.
    auto mean = [&](int64_t s) { return TAV::TruncToIntSat(float(s) * fScale); };
    return LuaReturnPoint(L, Point(mean(sum[0]), mean(sum[1]), mean(sum[2])));
}

// The names scripts call, ended by the null pair that the luaL_Reg convention requires.
const luaL_Reg s_CollisionCheckLib[] = {
    LuaHand<"CollideCheckPassability", l_CollideCheckPassability>,
    LuaHand<"CollideCheckPoints", l_CollideCheckPoints>,
    LuaHand<"CollideCheckPointsPaired", l_CollideCheckPointsPaired>,
    LuaHand<"SlidePassability", l_SlidePassability>,
    LuaHand<"FindPassable", l_FindPassable>,
    LuaHand<"FindSlidePosAtDestRadius", l_FindSlidePosAtDestRadius>,
    LuaHand<"CollideGetPassLines", l_CollideGetPassLines>,
    LuaHand<"FindGroundOrientedPos", l_FindGroundOrientedPos>,
    LuaHand<"SlideToPassableGround", l_SlideToPassableGround>,
    LuaHand<"GetSpotsWeightPos", l_GetSpotsWeightPos>,
    {nullptr, nullptr},
};

}  // namespace

void LuaRegisterCollisionChecks(lua_State* L)
{
    LuaRegisterGlobals(L, s_CollisionCheckLib);
    // These values are the mask bits 1 << p of the phase loop in CollideCheckPointsPaired; change
    // both together.
    LuaSetConst(L, "CheckPreAction", 1, "const");
    LuaSetConst(L, "CheckAction", 2, "const");
    LuaSetConst(L, "CheckPostAction", 4, "const");
}

}  // namespace ORB
