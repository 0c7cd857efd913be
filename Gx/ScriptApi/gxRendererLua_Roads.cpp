// The renderer's road functions for scripts: path search, sections, roads near points and the network hash, the road methods of game objects, and the road-spline helpers (connection snapping, cutting, stepping, closest points).
#include "Gx/ScriptApi/gxRendererLua_Roads.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "Gx/Road/gxRoadQueries.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Core/crHash.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

using ORB::ComponentRoad;
using ORB::GameObject;
using ORB::LuaFail;
using TAV::BS3RANGE;
using TAV::BS3Spline;
using TAV::Point;
namespace LuaNeutral = ORB::LuaNeutral;

namespace {

// A queued road, the queue position of the road that reached it (-1 for a start) and its
// neighbours, read when it is queued: its road block is in the cache then, and by the time the
// search takes it out again the block has long been evicted.
struct QueuedRoad {
    // An entry stays in the queue after it has been handled, because m_nFrom is an index into the
    // queue and the finished path is read back through these indices. Only the first m_nNeighbours
    // slots of m_pNeighbours hold roads.
    GameObject* m_pRoad;
    int32_t m_nFrom;
    int32_t m_nNeighbours;
    GameObject* m_pNeighbours[4];
};

// How many queue entries ahead the search asks for the object headers and road blocks of their
// neighbours: a breadth-first search over scattered objects waits on memory, not on arithmetic.
constexpr size_t kPrefetchAhead = 6;

// The object header line with the class and game flags, and the road block's lines with the
// neighbours and the search mark (for the usual layout, a road without an attachment block).
void PrefetchRoad(const GameObject* p)
{
    __builtin_prefetch(&p->m_gameFlags);
    __builtin_prefetch(&p->m_classFlags);
    // The address is worked out from the core size instead of being asked of the object, since
    // asking would read the object and wait for the very memory this is meant to fetch early. When
    // the guess is wrong for an object's layout, only a hint is wasted: a prefetch does not fault.
    const char* pRoad = reinterpret_cast<const char*>(p) + ORB::ObjectBlocks::kCoreSize;
    __builtin_prefetch(pRoad + offsetof(ComponentRoad, m_pNeighbours));
    __builtin_prefetch(pRoad + offsetof(ComponentRoad, m_uMark));
}

std::vector<QueuedRoad>& SearchQueue()
{
    // Being static, the vector keeps its capacity from one search to the next. It also means that
    // two searches cannot run at once: FindRoadPath clears it at the start and holds indices into
    // it until it returns.
    static std::vector<QueuedRoad> s_Queue;
    return s_Queue;
}

// Tells a start from a blocked road, which the mark alone cannot do, since both carry uStamp by
// the time the targets are looked at.
bool IsStart(const std::vector<GameObject*>& starts, const GameObject* p)
{
    return std::find(starts.begin(), starts.end(), p) != starts.end();
}

}  // namespace

// The marks serve as the visited set and are not reset afterwards, so the caller's stamps must
// keep searches apart. A search with stamp 10 leaves 10 on queued and blocked roads and 9 on
// targets. A following search with 11 would take the leftover 10s for targets; with 12 it uses 12
// and 11, and the old marks mean nothing.
RoadPathAnswer FindRoadPath(IRoadSystem& roads, uint32_t uStamp, const std::vector<GameObject*>& starts,
                            const std::vector<GameObject*>& targets, const GameObject* pIgnored,
                            const std::vector<GameObject*>& blocked, bool bWantPath, bool bWantLength)
{
    RoadPathAnswer answer;
    if (starts.empty() || targets.empty())
        return answer;
    const uint32_t uTarget = uStamp - 1;
    // Blocked roads must be stamped before the starts are queued: a start that is also blocked
    // then fails the mark test below and is not queued. The same test drops a start listed twice.
    for (GameObject* p : blocked)
        if (ComponentRoad* pRoad = p ? p->GetComponentRoad() : nullptr)
            pRoad->m_uMark = uStamp;

    std::vector<QueuedRoad>& queue = SearchQueue();
    queue.clear();
    auto Queue = [&](GameObject* p, int32_t nFrom) {
        QueuedRoad& q = queue.emplace_back();
        q.m_pRoad = p;
        q.m_nFrom = nFrom;
        q.m_nNeighbours = roads.GetNeighbours(p, q.m_pNeighbours);
    };
    for (GameObject* p : starts) {
        ComponentRoad* pRoad = p ? p->GetComponentRoad() : nullptr;
        if (!pRoad || pRoad->m_uMark == uStamp)
            continue;
        pRoad->m_uMark = uStamp;
        Queue(p, -1);
    }
    int nTargets = 0;
    for (GameObject* p : targets) {
        ComponentRoad* pRoad = p ? p->GetComponentRoad() : nullptr;
        if (!pRoad)
            continue;
        // A stamped target that is among the starts is its own path: one road, or that road's
        // length. A target that is stamped only because it is blocked falls through, and the
        // target mark replaces its stamp, so it can still be reached.
        if (pRoad->m_uMark == uStamp && IsStart(starts, p)) {
            answer.m_bFound = true;
            if (bWantPath)
                answer.m_Path.push_back(p);
            else if (bWantLength)
                answer.m_nLength = roads.GetLength(p);
            return answer;
        }
        pRoad->m_uMark = uTarget;
        // Counts the targets that have a road block. Duplicates count again, which does no harm,
        // as only zero matters: with nothing to reach, the search would walk the whole connected
        // network for no answer.
        ++nTargets;
    }
    if (nTargets == 0)
        return answer;

    // Roads are marked as they are queued, so none waits twice, and a target is answered the moment
    // it is reached: the first target queued is the first one a queue of repeats would take out,
    // reached from the same road, so the path is the one the visiting order gives.
    auto Answer = [&](int32_t nFrom, GameObject* pTarget) {
        answer.m_bFound = true;
        if (bWantPath)
            answer.m_Path.push_back(pTarget);
        else if (bWantLength)
            answer.m_nLength += roads.GetLength(pTarget);
        for (int32_t n = nFrom; n >= 0; n = queue[size_t(n)].m_nFrom) {
            if (bWantPath)
                answer.m_Path.push_back(queue[size_t(n)].m_pRoad);
            else if (bWantLength)
                answer.m_nLength += roads.GetLength(queue[size_t(n)].m_pRoad);
        }
        std::reverse(answer.m_Path.begin(), answer.m_Path.end());
    };
    // The loop goes by index because the queue grows while it runs. Entries are taken in the order
    // they were added, so the path found has the fewest roads, which need not be the smallest
    // summed length.
    for (size_t uHead = 0; uHead < queue.size(); ++uHead) {
        if (uHead + kPrefetchAhead < queue.size()) {
            const QueuedRoad& ahead = queue[uHead + kPrefetchAhead];
            for (int i = 0; i < ahead.m_nNeighbours; ++i)
                PrefetchRoad(ahead.m_pNeighbours[i]);
        }
        const int n = queue[uHead].m_nNeighbours;
        // The neighbours are copied out first because Queue below may reallocate the vector, which
        // would leave a reference or pointer into this entry dangling.
        GameObject* neighbours[4];
        std::copy_n(queue[uHead].m_pNeighbours, 4, neighbours);
        // Reset for each road taken out, so the ignored object is skipped once per road and not
        // once per search. For neighbours {X, X} with X ignored, the first is passed over and the
        // second is followed.
        bool bIgnoredSkipped = false;
        for (int i = 0; i < n; ++i) {
            GameObject* pNext = neighbours[i];
            if (!bIgnoredSkipped && pNext == pIgnored) {
                bIgnoredSkipped = true;
                continue;
            }
            ComponentRoad* pNextRoad = pNext->GetComponentRoad();
            // One comparison with uStamp turns away both roads already queued and blocked roads.
            // The permanent test comes before the target test, so a target that is not permanent
            // is not reached through a neighbour either.
            if (!pNextRoad || !(pNext->m_gameFlags & ORB::gofPermanent) || pNextRoad->m_uMark == uStamp)
                continue;
            if (pNextRoad->m_uMark == uTarget) {
                Answer(int32_t(uHead), pNext);
                return answer;
            }
            pNextRoad->m_uMark = uStamp;
            Queue(pNext, int32_t(uHead));
        }
    }
    return answer;
}

// Point i fills slots 2 + 3i to 4 + 3i, so point 2 uses 8, 9 and 10 and point 3 ends at slot 13,
// the last of the 14. Only whether a neighbour slot is taken goes in, not which object it holds,
// as a pointer would differ from run to run.
void RoadHashRecord(const ComponentRoad& road, bool bCrossroad, uint8_t (&aRecord)[56])
{
    const Point* pts[4] = {&road.m_Spline.P0, &road.m_Spline.P1, &road.m_Spline.P2, &road.m_Spline.P3};
    int32_t a[14];
    a[0] = road.m_nLength;
    a[1] = bCrossroad ? 0 : 1;
    for (int i = 0; i < 4; ++i) {
        a[2 + 3 * i] = pts[i]->x;
        a[3 + 3 * i] = pts[i]->y;
        a[4 + 3 * i] = road.m_pNeighbours[i] ? 1 : 0;
    }
    // The bytes are written lowest first by shifting instead of copying memory, so the record is
    // the same on machines of either byte order. A length of 300 becomes the bytes 44, 1, 0, 0.
    for (int i = 0; i < 14; ++i)
        for (int b = 0; b < 4; ++b)
            aRecord[4 * i + b] = uint8_t(uint32_t(a[i]) >> (8 * b));
}

uint32_t ChainRoadHash(uint32_t uHash, const uint8_t (&aRecord)[56])
{
    return TAV::HashXX32(aRecord, sizeof(aRecord), uHash);
}

bool AdvanceRoadPath(const BS3Spline& s, const Point& ptPos, const Point& ptDir, int32_t t, int32_t tEnd, int32_t nStep,
                     int32_t nMaxDist, int32_t nMinAlign, int32_t nOffset, Point& ptOut, Point& wOut, int32_t& nOut)
{
    // Squared in 64 bits, since the square of a distance above 46340 no longer fits in a signed
    // 32-bit integer.
    const uint64_t uMax2 = uint64_t(int64_t(nMaxDist) * nMaxDist);
    // Adds in 64 bits and stops at tEnd, so the last step may be shorter than the others: from
    // 4000 with a step of 200 and an end of 4050, the next parameter is 4050.
    auto Next = [&](int32_t u) { return int32_t(std::min<int64_t>(int64_t(u) + nStep, tEnd)); };
    bool bAccepted = false;
    int32_t u = Next(t);
    for (;;) {
        Point q, dir;
        TAV::BS3_GetPosDir2D(s, u, q, dir);
        if (nOffset != 0) {
            // The spline's direction turned by a quarter and scaled to the length nOffset: a
            // direction of (300, 0) gives the normal (0, 300), and an offset of 50 moves the point
            // by (0, 50). A negative offset moves it to the other side. Where the direction has no
            // length, the point stays on the spline and the division by zero is avoided.
            const Point normal(-dir.y, dir.x);
            const int32_t nLen = int32_t(Point::Length2D(normal));
            if (nLen > 0)
                q += Point::ScaleMulDiv(normal, nOffset, nLen);
        }
        Point w = q - ptPos;
        w.SetLen2D(1000);
        // The absolute value below makes a candidate straight behind count as well aligned as one
        // straight ahead; only sideways ones score low. With ptDir (1000, 0), w = (-1000, 0) gives
        // 1000000 and w = (0, 1000) gives 0.
        const int64_t nDot = int64_t(w.x) * ptDir.x + int64_t(w.y) * ptDir.y;
        const bool bReject = (nDot < 0 ? -nDot : nDot) < nMinAlign || Point::Dist2D2(ptPos, q) > uMax2;
        // This exit must come before the outputs are written, so that they still hold the last
        // accepted candidate. With t = 0 and a step of 100, if 100 and 200 pass and 300 fails, the
        // answer is 200. If 100 already fails, it is written all the same and returned, so the
        // caller has a point to go to.
        if (bReject && bAccepted)
            return true;
        ptOut = q;
        wOut = w;
        nOut = u;
        if (bReject)
            return true;
        bAccepted = true;
        if (u == tEnd)
            return false;
        const int32_t uNext = Next(u);
        // A step that does not move on would try the same parameter for ever.
        if (uNext == u)
            return true;
        u = uNext;
    }
}

namespace {

IRoadSystem* CurrentRoads()
{
    return GetRoadSystem(ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr);
}

ORB::IMap* CurrentMap()
{
    ORB::Realm* pRealm = ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr;
    return pRealm ? pRealm->m_pMap : nullptr;
}

// The three object lists of the path search, reused by every call.
std::vector<GameObject*>& ObjectList(int n)
{
    // Each list is overwritten by the next call that uses its number, so its contents must not be
    // kept beyond the call. The callers do not empty the lists themselves and rely on
    // LuaReadObjectArray to replace what was there.
    static std::vector<GameObject*> s_Lists[3];
    return s_Lists[n];
}

// An object argument that may be absent (nil or false): true when it reads.
bool OptionalObject(lua_State* L, int nIndex, GameObject*& pOut)
{
    // Only a missing argument, nil or false counts as absent; any other value has to read as an
    // object. The LuaGet functions give null on success, which is why the result is compared with
    // nullptr here and why a non-null result means failure elsewhere.
    pOut = nullptr;
    if (lua_isnoneornil(L, nIndex) || (lua_isboolean(L, nIndex) && !lua_toboolean(L, nIndex)))
        return true;
    return ORB::LuaGetObject(nIndex, L, pOut) == nullptr;
}

void PushObjectArray(lua_State* L, const std::vector<GameObject*>& objects)
{
    lua_createtable(L, int(objects.size()), 0);
    int i = 0;
    for (GameObject* p : objects) {
        ORB::LuaPushObject(L, p);
        lua_rawseti(L, -2, ++i);
    }
}

// Arguments: stamp, starts, targets, ignored object, blocked roads, whether a path is wanted and,
// optionally, whether a length is wanted. The script gets false when no target is reached;
// otherwise the array of roads, the length or plain true, in that order of preference. Without a
// road system it gets nothing at all.
int l_Road_FindPath(lua_State* L, const char* szLabel)
{
    int32_t nStamp = 0;
    GameObject* pIgnored = nullptr;
    bool bWantPath = false, bWantLength = false;
    std::vector<GameObject*>& starts = ObjectList(0);
    std::vector<GameObject*>& targets = ObjectList(1);
    std::vector<GameObject*>& blocked = ObjectList(2);
    const int nTop = lua_gettop(L);
    if (nTop < 6 || ORB::LuaGetInt(1, L, nStamp) || !ORB::LuaReadObjectArray(L, 2, starts) ||
        !ORB::LuaReadObjectArray(L, 3, targets) || !OptionalObject(L, 4, pIgnored) ||
        !ORB::LuaReadObjectArray(L, 5, blocked) || ORB::LuaGetBool(6, L, bWantPath) ||
        (nTop >= 7 && ORB::LuaGetBool(7, L, bWantLength)))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::False);
    IRoadSystem* pRoads = CurrentRoads();
    if (!pRoads)
        return 0;
    const RoadPathAnswer answer =
        FindRoadPath(*pRoads, uint32_t(nStamp), starts, targets, pIgnored, blocked, bWantPath, bWantLength);
    if (!answer.m_bFound)
        return ORB::LuaPushBool(L, false);
    if (bWantPath) {
        PushObjectArray(L, answer.m_Path);
        return 1;
    }
    if (bWantLength)
        return ORB::LuaPushInt(L, answer.m_nLength);
    return ORB::LuaPushBool(L, true);
}

// Searches nothing: two roads count as connected when their section numbers are equal, so the
// answer is only as fresh as those numbers. One matching pair from the two lists is enough, and
// objects without a road block are passed over. An empty list gives false.
int l_Road_HasPath(lua_State* L, const char* szLabel)
{
    std::vector<GameObject*>& a = ObjectList(0);
    std::vector<GameObject*>& b = ObjectList(1);
    if (lua_gettop(L) < 2 || !ORB::LuaReadObjectArray(L, 1, a) || !ORB::LuaReadObjectArray(L, 2, b))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::False);
    for (GameObject* pa : a) {
        const ComponentRoad* pRoadA = pa->GetComponentRoad();
        if (!pRoadA)
            continue;
        for (GameObject* pb : b) {
            const ComponentRoad* pRoadB = pb->GetComponentRoad();
            if (pRoadB && pRoadB->m_nSection == pRoadA->m_nSection)
                return ORB::LuaPushBool(L, true);
        }
    }
    return ORB::LuaPushBool(L, false);
}

int l_Road_MarkConnectedPathSections(lua_State* L, const char* szLabel)
{
    int32_t nStamp = 0;
    std::vector<GameObject*>& separators = ObjectList(0);
    if (lua_gettop(L) < 2 || ORB::LuaGetInt(1, L, nStamp) || !ORB::LuaReadObjectArray(L, 2, separators))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::False);
    ORB::IMap* pMap = CurrentMap();
    if (!CurrentRoads() || !pMap)
        return 0;
    // The enumerator gives each road that starts a section its number at once, so a road without
    // neighbours never keeps the number of an earlier marking.
    MarkConnectedPathSectionsEnum e(separators, uint32_t(nStamp));
    pMap->EnumAll(e);
    return 0;
}

int l_Road_GetSectionIndex(lua_State* L, const char* szLabel)
{
    GameObject* p = nullptr;
    if (lua_gettop(L) < 1 || ORB::LuaGetObject(1, L, p))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::False);
    const ComponentRoad* pRoad = p->GetComponentRoad();
    if (!pRoad)
        return LuaFail(L, szLabel, "c", LuaNeutral::False);
    return ORB::LuaPushInt(L, pRoad->m_nSection);
}

// The query flags of Road_GetRoads.
struct RoadQueryFlags {
    bool m_bClosest = false, m_bSectionClosest = false, m_bPermanentsOnly = false, m_bObjlist = false,
         m_bIncludeCrossroads = false;
};

RoadQueryFlags ReadRoadQueryFlags(lua_State* L, int nIndex)
{
    RoadQueryFlags f;
    if (lua_type(L, nIndex) == LUA_TSTRING) {
        const char* sz = lua_tostring(L, nIndex);
        // The text "section_closest" also contains "closest", so it sets both flags.
        // l_Road_GetRoads therefore has to exclude the section flag when it decides whether a
        // single closest road is wanted.
        f.m_bClosest = std::strstr(sz, "closest") != nullptr;
        f.m_bSectionClosest = std::strstr(sz, "section_closest") != nullptr;
        f.m_bPermanentsOnly = std::strstr(sz, "permanents only") != nullptr;
        f.m_bObjlist = std::strstr(sz, "objlist") != nullptr;
        f.m_bIncludeCrossroads = std::strstr(sz, "include crossroads") != nullptr;
    } else if (lua_type(L, nIndex) == LUA_TNUMBER) {
        // The same flags as bits: 20 is 4 + 16, so permanents only and crossroads included. An
        // argument that is neither a string nor a number leaves them all off.
        const int32_t n = int32_t(lua_tointeger(L, nIndex));
        f.m_bClosest = (n & 1) != 0;
        f.m_bSectionClosest = (n & 2) != 0;
        f.m_bPermanentsOnly = (n & 4) != 0;
        f.m_bObjlist = (n & 8) != 0;
        f.m_bIncludeCrossroads = (n & 16) != 0;
    }
    // A section-closest query is answered as an object list even if the caller did not ask for
    // one.
    f.m_bObjlist = f.m_bObjlist || f.m_bSectionClosest;
    return f;
}

int l_Road_GetRoads(lua_State* L, const char* szLabel)
{
    std::vector<Point>& points = ORB::LuaScratchPointVector();
    points.clear();
    int32_t nRadius = 0, nMaxDist = 0;
    if (lua_gettop(L) < 3 || ORB::LuaGetInt(2, L, nRadius) || ORB::LuaGetInt(3, L, nMaxDist))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::False);
    Point pt;
    GameObject* pObject = nullptr;
    // The order of the attempts matters: an object is a Lua table too, so it has to be tried
    // before the table is read as an array of points. If that read fails, the points it may have
    // added are dropped, and with no points the map is not enumerated.
    if (!ORB::LuaGetPointValue(1, L, pt))
        points.push_back(pt);
    else if (lua_istable(L, 1) && (pObject = ORB::GetCObjectFromTable(L, 1)) != nullptr)
        points.push_back(pObject->m_ptPos);
    else if (lua_istable(L, 1) && !ORB::LuaReadPointArray(1, L, points))
        points.clear();
    const RoadQueryFlags f = lua_gettop(L) >= 4 ? ReadRoadQueryFlags(L, 4) : RoadQueryFlags{};
    ORB::IMap* pMap = CurrentMap();
    if (!CurrentRoads() || !pMap)
        return 0;
    const bool bClosestOnly = f.m_bClosest && !f.m_bSectionClosest;
    GetRoadsEnum e(points, nMaxDist, !bClosestOnly, f.m_bPermanentsOnly, f.m_bSectionClosest, f.m_bIncludeCrossroads);
    if (points.size() == 1) {
        pMap->EnumCircle(points[0], nRadius, e);
    } else if (!points.empty()) {
        // Several points share one box, widened by the radius, so a single pass over the map
        // serves them all. The box begins one unit wide at the first point and uses only x and y.
        TAV::Box box(Point(points[0].x, points[0].y), Point(points[0].x + 1, points[0].y + 1));
        for (const Point& p : points)
            box.AddPoint(Point(p.x, p.y));
        pMap->EnumBox(TAV::GrowBoxSaturated(box, nRadius), e);
    }
    if (bClosestOnly) {
        // The closest-only form returns three values, distance, object and point, or nothing when
        // no road was found, so scripts must be ready for nil.
        if (!e.GetBestObject())
            return 0;
        ORB::LuaPushInt(L, e.GetBestDist());
        ORB::LuaPushObject(L, e.GetBestObject());
        ORB::LuaPushPoint(L, e.GetBestPoint());
        return 3;
    }
    const std::vector<RoadResult>& results = GetRoadResults();
    if (f.m_bObjlist) {
        // Results without an object are left out of the object list, so it can be shorter than the
        // table of full results built below from the same query.
        std::vector<GameObject*> kept;
        for (const RoadResult& r : results)
            if (r.m_pObject)
                kept.push_back(r.m_pObject);
        ORB::LuaPushObjectList(L, kept);
        return 1;
    }
    lua_createtable(L, int(results.size()), 0);
    int i = 0;
    for (const RoadResult& r : results) {
        PushRoadResult(L, r);
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int l_RS_Hash(lua_State* L, const char*)
{
    ORB::IMap* pMap = CurrentMap();
    uint32_t uHash = 0;
    if (pMap) {
        // Each hash seeds the next, so the result depends on the order in which the map hands out
        // the roads as well as on their data. Roads that are not permanent add nothing. With no
        // map, or no permanent road, the hash is 0.
        const auto visit = [&](GameObject* p) {
            const ComponentRoad* pRoad = p->GetComponentRoad();
            if (pRoad && (p->m_gameFlags & ORB::gofPermanent)) {
                uint8_t aRecord[56];
                RoadHashRecord(*pRoad, (pRoad->m_uFlags & ORB::nRoadCrossroad) != 0, aRecord);
                uHash = ChainRoadHash(uHash, aRecord);
            }
            return ORB::esContinue;
        };
        pMap->ForEach(visit, ORB::efRoad, 0);
    }
    // Scripts receive the hash as a signed number: 0xFFFFFFFF arrives as -1.
    return ORB::LuaPushInt(L, int32_t(uHash));
}

int l_RS_Update(lua_State*, const char*)
{
    if (IRoadSystem* pRoads = CurrentRoads())
        pRoads->Update();
    return 0;
}

int l_RS_CutSpline(lua_State* L, const char* szLabel)
{
    if (!lua_istable(L, 1))
        return LuaFail(L, szLabel, "lua_istable(L, 1)", LuaNeutral::False);
    if (lua_objlen(L, 1) != 4)
        return LuaFail(L, szLabel, "luaL_getn(L, 1) == 4", LuaNeutral::False);
    Point pts[4];
    for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, 1, i + 1);
        // The element is popped before the result is tested, so the failure path and the next
        // round both find the stack as it was.
        const bool bFailed = ORB::LuaGetPointValue(-1, L, pts[i]) != nullptr;
        lua_pop(L, 1);
        if (bFailed)
            return LuaFail(L, szLabel, "point", LuaNeutral::False);
    }
    // Without a numeric second argument the spline is cut at parameter 2048.
    const int32_t t = lua_isnumber(L, 2) ? int32_t(lua_tointeger(L, 2)) : 2048;
    const BS3Spline s{pts[0], pts[1], pts[2], pts[3]};
    BS3Spline first, second;
    const bool bOk = TAV::BS3_IsSpline3D(s) ? TAV::BS3_Split(t, s, &first, &second)
                                            : TAV::BS3_Split2D(t, s, &first, &second);
    const Point a[4] = {first.P0, first.P1, first.P2, first.P3};
    const Point b[4] = {second.P0, second.P1, second.P2, second.P3};
    ORB::LuaPushPointArray(L, a, 4);
    ORB::LuaPushPointArray(L, b, 4);
    // Both parts are pushed whatever the split returned; the third value carries its result, and a
    // script should look at it before using the two point arrays.
    ORB::LuaPushBool(L, bOk);
    return 3;
}

int l_Road_AdvancePath(lua_State* L, const char* szLabel)
{
    std::vector<Point>* pSpline = nullptr;
    Point ptPos, ptDir;
    int32_t t = 0, tEnd = 0, nStep = 0, nMaxDist = 0, nMinAlign = 0, nOffset = 0;
    const ORB::LuaArgs args = ORB::ReadLuaArgs<ORB::LuaScratchPoints, Point, Point, int, int, int, int, int, int>(
        L, pSpline, ptPos, ptDir, t, tEnd, nStep, nMaxDist, nMinAlign, nOffset);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    if (pSpline->size() != 4)
        return LuaFail(L, szLabel, "s_Lua_spline.size() == 4", LuaNeutral::Nothing);
    const std::vector<Point>& v = *pSpline;
    Point ptOut, wOut;
    int32_t nOut = 0;
    // False means the end of the spline was reached with an accepted point. The script then gets
    // no values, which it sees as nil, and can take the path as finished.
    if (!AdvanceRoadPath(BS3Spline{v[0], v[1], v[2], v[3]}, ptPos, ptDir, t, tEnd, nStep, nMaxDist, nMinAlign,
                         nOffset, ptOut, wOut, nOut))
        return 0;
    // When x and y have not changed, the script's own argument is handed back instead of a new
    // point; the same goes for the direction at index 3. The returned value then keeps whatever z
    // the argument had.
    if (ptOut.x == ptPos.x && ptOut.y == ptPos.y)
        lua_pushvalue(L, 2);
    else
        ORB::LuaPushPoint(L, ptOut);
    if (wOut.x == ptDir.x && wOut.y == ptDir.y)
        lua_pushvalue(L, 3);
    else
        ORB::LuaPushPoint(L, wOut);
    ORB::LuaPushInt(L, nOut);
    return 3;
}

// ---- Road methods of game objects ----

// The road object argument and the road system. Without a road system pRoads is null and
// nPushed holds what was pushed (the failure's results, or nothing).
struct RoadObjectArg {
    GameObject* p = nullptr;
    IRoadSystem* pRoads = nullptr;
    int nPushed = 0;
};
RoadObjectArg ReadRoadObject(lua_State* L, const char* szLabel, int nArgs)
{
    RoadObjectArg a;
    if (lua_gettop(L) < nArgs || ORB::LuaGetObject(1, L, a.p))
        a.nPushed = LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
    else
        a.pRoads = CurrentRoads();
    return a;
}

// fn(object, road system) for the road object at index 1 of at least nArgs arguments and the
// current road system, returning what fn pushed; without either, what the failure pushed.
template <class Fn>
int WithRoadObject(lua_State* L, const char* szLabel, int nArgs, Fn&& fn)
{
    const RoadObjectArg arg = ReadRoadObject(L, szLabel, nArgs);
    return arg.pRoads ? fn(arg.p, arg.pRoads) : arg.nPushed;
}

int l_Road_GetNeighbours(lua_State* L, const char* szLabel)
{
    return WithRoadObject(L, szLabel, 1, [&](GameObject* p, IRoadSystem* pRoads) {
        int32_t nIndex = -1;
        if (!lua_isnoneornil(L, 2) && ORB::LuaGetInt(2, L, nIndex))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
        GameObject* neighbours[4];
        const int n = pRoads->GetNeighbours(p, neighbours);
        // Without an index, or with -1, all the neighbours are returned as separate values.
        // Otherwise the index counts from 1, and one outside 1 to n returns nothing.
        if (nIndex == -1) {
            for (int i = 0; i < n; ++i)
                ORB::LuaPushObject(L, neighbours[i]);
            return n;
        }
        if (nIndex < 1 || nIndex > n)
            return 0;
        ORB::LuaPushObject(L, neighbours[nIndex - 1]);
        return 1;
    });
}

int l_Road_GetNeighbourIdx(lua_State* L, const char* szLabel)
{
    return WithRoadObject(L, szLabel, 2, [&](GameObject* p, IRoadSystem* pRoads) {
        GameObject* pOther = nullptr;
        if (ORB::LuaGetObject(2, L, pOther))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
        GameObject* neighbours[4];
        const int n = pRoads->GetNeighbours(p, neighbours);
        for (int i = 0; i < n; ++i)
            if (neighbours[i] == pOther)
                return ORB::LuaPushInt(L, i + 1);
        return 0;
    });
}

int l_Road_ForEachNeighbour(lua_State* L, const char* szLabel)
{
    return WithRoadObject(L, szLabel, 2, [&](GameObject* p, IRoadSystem* pRoads) {
        if (!lua_isfunction(L, 2))
            return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
        // The neighbours are read into a local array before the first callback, so a callback that
        // changes the links does not alter which objects this loop visits.
        GameObject* neighbours[4];
        const int n = pRoads->GetNeighbours(p, neighbours);
        const int nTop = lua_gettop(L);
        for (int i = 0; i < n; ++i) {
            // The error handler has to lie below the function and its argument for the protected
            // call. The settop at the end of the round removes whatever the call left, so the
            // stack does not grow from one neighbour to the next.
            lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
            lua_pushvalue(L, 2);
            ORB::LuaPushObject(L, neighbours[i]);
            ORB::LuaCall(1, L, "LuaFunction", 0);
            lua_settop(L, nTop);
        }
        return 0;
    });
}

int l_Road_GetRoadNeighbours(lua_State* L, const char* szLabel)
{
    return WithRoadObject(L, szLabel, 1, [&](GameObject* p, IRoadSystem* pRoads) {
        // Both start as null, so an end the road system does not fill in is not an undefined
        // pointer. Two values are pushed either way, keeping the start in first place and the end
        // in second.
        GameObject *pStart = nullptr, *pEnd = nullptr;
        pRoads->GetEndNeighbours(p, pStart, pEnd);
        ORB::LuaPushObject(L, pStart);
        ORB::LuaPushObject(L, pEnd);
        return 2;
    });
}

int l_Road_GetPoints(lua_State* L, const char* szLabel)
{
    return WithRoadObject(L, szLabel, 1, [&](GameObject* p, IRoadSystem* pRoads) {
        // Preset because the result of GetSpline is not looked at: if it writes nothing, the
        // script still gets four points, all at (0, 0).
        Point pts[4] = {Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0)};
        pRoads->GetSpline(p, pts);
        for (const Point& pt : pts)
            ORB::LuaPushPoint(L, pt);
        return 4;
    });
}

int l_Road_SetRoadCollisionWidth(lua_State* L, const char* szLabel)
{
    GameObject* p = nullptr;
    int32_t nWidth = 0;
    if (lua_gettop(L) < 2 || ORB::LuaGetObject(1, L, p) || ORB::LuaGetInt(2, L, nWidth))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
    ComponentRoad* pRoad = p->GetComponentRoad();
    if (!pRoad)
        return LuaFail(L, szLabel, "pObj->GetComponentRoad()", LuaNeutral::False);
    // Only stores the width. It neither sets the shape-changed flag nor updates the shape, so a
    // caller that needs either has to ask for it separately.
    pRoad->m_nCollisionWidth = nWidth;
    return 0;
}

int l_Road_MarkForUpdate(lua_State* L, const char* szLabel)
{
    GameObject* p = nullptr;
    if (lua_gettop(L) < 1 || ORB::LuaGetObject(1, L, p))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
    ComponentRoad* pRoad = p->GetComponentRoad();
    // Only sets a flag, whereas l_Road_UpdateShape calls the road system at once. An object
    // without a road block or without a valid position is passed over silently.
    if (pRoad && p->m_ptPos != TAV::ptInvalidPos)
        pRoad->m_uFlags |= ORB::nRoadShapeChanged;
    return 0;
}

int l_Road_UpdateShape(lua_State* L, const char* szLabel)
{
    const RoadObjectArg arg = ReadRoadObject(L, szLabel, 1);
    if (arg.pRoads)
        arg.pRoads->UpdateShape(arg.p);
    return arg.nPushed;
}

int l_Road_GetClosestPoint(lua_State* L, const char* szLabel)
{
    GameObject* p = nullptr;
    if (lua_gettop(L) != 2 || ORB::LuaGetObject(1, L, p))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
    std::vector<Point>& points = ORB::LuaScratchPointVector();
    points.clear();
    Point pt;
    if (!ORB::LuaGetPointValue(2, L, pt))
        points.push_back(pt);
    else if (!lua_istable(L, 2) || !ORB::LuaReadPointArray(2, L, points))
        return LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, LuaNeutral::Nil);
    IRoadSystem* pRoads = CurrentRoads();
    if (!pRoads)
        return 0;
    // These are also the results for an empty array of points: (0, 0), parameter 0 and a distance
    // of INT_MAX. The strict comparison below keeps the earliest point when two are equally near.
    Point ptBest(0, 0);
    int32_t tBest = 0, nBest = INT_MAX;
    const bool bRoad = p->GetComponentRoad() != nullptr;
    for (const Point& q : points) {
        int32_t t = 0;
        const Point c = bRoad ? pRoads->GetClosestPoint(p, q, &t, 0) : Point(0, 0);
        const int32_t d = int32_t(Point::Dist2D(c, q));
        if (d < nBest) {
            ptBest = c;
            tBest = t;
            nBest = d;
        }
    }
    ORB::LuaPushPoint(L, ptBest);
    ORB::LuaPushInt(L, tBest);
    ORB::LuaPushInt(L, nBest);
    return 3;
}

// ---- GetClosestRoadForConnectionObjList ----

bool IsRoadSplineClass(const GameObject* p)
{
    // The names are turned into StrIDs once and kept for later calls. Only the object's own class
    // is compared, so a class derived from either of these does not count.
    static const TAV::StrID s_RoadSpline("RoadSpline"), s_RoadTestSpline("RoadTestSpline");
    const ORB::ClassRecord* pClass = p->m_pClass;
    return pClass && (pClass->m_Name == s_RoadSpline || pClass->m_Name == s_RoadTestSpline);
}

int l_GetClosestRoadForConnectionObjList(lua_State* L)
{
    Point P, D;
    if (ORB::LuaGetPointValue(1, L, P) || ORB::LuaGetPointValue(2, L, D) || !lua_istable(L, 3))
        return 0;
    int32_t nMaxDist = 0;
    if (lua_gettop(L) >= 4 && ORB::LuaGetInt(4, L, nMaxDist))
        nMaxDist = 0;
    // Rebuilt from x and y so that height plays no part, then scaled to length 1000, which the
    // angle test below relies on.
    D = Point(D.x, D.y);
    D.SetLen2D(1000);

    // nBest is both the distance limit and the best distance so far. With a limit of 0, which a
    // missing or unreadable fourth argument gives, nothing can be found: a sample at P itself has
    // d = 0 and nAhead = 0, and 0 < 0 fails.
    int32_t nBest = nMaxDist, tBest = 0;
    GameObject* pBest = nullptr;
    Point ptBest;
    const int nCount = int(lua_objlen(L, 3));
    for (int i = 1; i <= nCount; ++i) {
        const int nTop = lua_gettop(L);
        lua_rawgeti(L, 3, i);
        const int nElement = lua_gettop(L);
        GameObject* pObject = lua_istable(L, nElement) ? ORB::GetCObjectFromTable(L, nElement) : nullptr;
        if (!pObject || !pObject->IsLive() || !IsRoadSplineClass(pObject)) {
            lua_settop(L, nTop);
            continue;
        }
        // The two upvalues hold the member names set by LuaRegisterRoadClosure. The lookup is
        // lua_gettable and not a raw read, so values supplied through the object's metatable are
        // found too. A length that is not a number reads as 0.
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_gettable(L, nElement);
        const int32_t nLength = int32_t(lua_tointeger(L, -1));
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_gettable(L, nElement);
        const int nSpline = lua_gettop(L);
        Point pts[4];
        for (int k = 0; k < 4; ++k) {
            // A spline that is not a table puts nil in place of each point, so the check below
            // handles this case as well and the pop stays balanced.
            if (lua_istable(L, nSpline))
                lua_rawgeti(L, nSpline, k + 1);
            else
                lua_pushnil(L);
            if (ORB::LuaGetPointValue(-1, L, pts[k]))
                return luaL_error(L, "'point' expected");
            lua_pop(L, 1);
        }
        lua_settop(L, nTop);
        // One sample for every 25 units of length, both ends included: a length of 100 gives n = 4
        // and samples at 0, 1/4, 1/2, 3/4 and all of BS3RANGE. A road shorter than 25 is sampled
        // at its start only.
        const int32_t n = nLength / 25;
        if (n < 0)
            continue;
        const BS3Spline s{pts[0], pts[1], pts[2], pts[3]};
        for (int32_t k = 0; k <= n; ++k) {
            const int32_t t = n < 1 ? 0 : int32_t(int64_t(k) * BS3RANGE / n);
            const Point Q = TAV::BS3_GetPos2D(s, t);
            const Point v(Q.x - P.x, Q.y - P.y);
            const int32_t d = int32_t(Point::Length2D(v));
            const int64_t nAhead = int64_t(v.x) * D.x + int64_t(v.y) * D.y;
            // As D is 1000 long, this accepts a sample only when the cosine of its angle to D is
            // above one half, so within 60 degrees. For D = (1000, 0), v = (100, 0) gives 50000 <
            // 100000 and passes; v = (50, 87) has d = 100 and gives 50000 < 50000, which fails.
            // Equal distances pass, so the later sample wins a tie.
            if (d <= nBest && 500 * int64_t(d) < nAhead) {
                nBest = d;
                pBest = pObject;
                ptBest = Q;
                tBest = t;
            }
        }
    }
    // With nothing found the limit comes back as the only value, so the first result is a distance
    // in both cases and the script has to test the second for an object.
    if (!pBest)
        return ORB::LuaPushInt(L, nMaxDist);
    ORB::LuaPushInt(L, nBest);
    ORB::LuaPushObject(L, pBest);
    ORB::LuaPushPoint(L, ptBest);
    ORB::LuaPushInt(L, tBest);
    return 4;
}

}  // namespace

void LuaRegisterRoadClosure(lua_State* L)
{
    // The order of the two pushes fixes the upvalue numbers: "length" becomes 1 and "spline" 2, as
    // the closure reads them. Swapping them would make it read the spline as the length.
    lua_pushstring(L, "length");
    lua_pushstring(L, "spline");
    lua_pushcclosure(L, l_GetClosestRoadForConnectionObjList, 2);
    lua_setglobal(L, "GetClosestRoadForConnectionObjList");
}

using GxLabels = ORB::LuaLabels<"GX::l_">;

// The null pair at the end stops Lua's registration loop, so new entries go above it. RS_CutSpline
// spells out its own label because that differs from the prefix followed by the script name.
const luaL_Reg g_RendererRoadLib[] = {
    GxLabels::Hand<"Road_FindPath", l_Road_FindPath>,
    GxLabels::Hand<"Road_HasPath", l_Road_HasPath>,
    GxLabels::Hand<"Road_GetRoads", l_Road_GetRoads>,
    GxLabels::Hand<"Road_GetSectionIndex", l_Road_GetSectionIndex>,
    GxLabels::Hand<"Road_MarkConnectedPathSections", l_Road_MarkConnectedPathSections>,
    GxLabels::Hand<"RS_Hash", l_RS_Hash>,
    GxLabels::Hand<"RS_Update", l_RS_Update>,
    GxLabels::Hand<"Road_AdvancePath", l_Road_AdvancePath>,
    ORB::LuaHandAs<"RS_CutSpline", l_RS_CutSpline, "GX::l_RoadSpline_CutSpline">,
    {nullptr, nullptr},
};

// These functions expect the object as their first argument, as a Lua method call passes it;
// further arguments start at index 2.
const luaL_Reg g_RendererRoadObjectLib[] = {
    GxLabels::Hand<"Road_MarkForUpdate", l_Road_MarkForUpdate>,
    GxLabels::Hand<"Road_UpdateShape", l_Road_UpdateShape>,
    GxLabels::Hand<"Road_GetClosestPoint", l_Road_GetClosestPoint>,
    GxLabels::Hand<"Road_GetNeighbours", l_Road_GetNeighbours>,
    GxLabels::Hand<"Road_GetNeighbourIdx", l_Road_GetNeighbourIdx>,
    GxLabels::Hand<"Road_ForEachNeighbour", l_Road_ForEachNeighbour>,
    GxLabels::Hand<"Road_GetPoints", l_Road_GetPoints>,
    GxLabels::Hand<"Road_GetRoadNeighbours", l_Road_GetRoadNeighbours>,
    GxLabels::Hand<"Road_SetRoadCollisionWidth", l_Road_SetRoadCollisionWidth>,
    {nullptr, nullptr},
};

}  // namespace GX
