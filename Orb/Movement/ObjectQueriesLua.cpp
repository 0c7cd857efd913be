// The object query script functions: GetObjects, FilterObjects, CountObjects, FindMinObject, ForEach, FindNearest, FindShortestPath and GetObjectsFromDragRect.
#include "Orb/Movement/ObjectQueriesLua.h"

#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/LuaQuery.h"
#include "Orb/Movement/PathTask.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <optional>
#include <vector>

namespace ORB {

namespace {

// Answers script queries about map objects. Apart from the drag rectangle, a handler has
// ReadLuaQuery turn the script's arguments into a query and leave the callback on top of the
// stack, notes the callback's index before pushing anything else, gathers objects from the realm
// or from a given list, and then puts the callback to them through one CallbackWalk. Depending on
// the function, the script gets a list, a count, a best object or nothing. GetObjectsFromDragRect
// has a query type of its own and takes no callback.
const char g_szShortestPathArea[] = "FindShortestPath must be used with area/arearadius parameters";

// What a callback answered for one object.
enum class Answer { Error, Break, False, True };

// Calls the callback found on the stack for one object at a time, each call protected under the
// script error handler, which reports a raised error; the handler sits below every call and goes
// when the walk ends.
class CallbackWalk {
public:
    CallbackWalk(lua_State* L, int nFunction, const char* szKey) : m_L(L), m_nFunction(nFunction), m_szKey(szKey)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
        m_nHandler = lua_gettop(L);
    }
    // Cuts the stack back to its height before the constructor, so anything pushed during the
    // walk's lifetime goes too; results for the script must be pushed after the walk has ended.
    ~CallbackWalk() { lua_settop(m_L, m_nHandler - 1); }
    CallbackWalk(const CallbackWalk&) = delete;
    CallbackWalk& operator=(const CallbackWalk&) = delete;

    // The callback's answer; a number it returned (or a numeric string) goes to *pNumber, which
    // stays unset otherwise.
    Answer Call(GameObject* pObject, bool* pNumber = nullptr, int32_t* pValue = nullptr)
    {
        // The call consumes the function it runs, so a copy is pushed and the original stays at
        // m_nFunction for the next object.
        lua_pushvalue(m_L, m_nFunction);
        LuaPushObject(m_L, pObject);
        Answer answer = Answer::True;
        if (LuaCall(1, m_L, m_szKey, 1) != 0) {
            answer = Answer::Error;
        } else {
            const int t = lua_type(m_L, -1);
            if (pNumber)
                *pNumber = lua_isnumber(m_L, -1) != 0;
            if (pValue && lua_isnumber(m_L, -1))
                *pValue = int32_t(lua_tointeger(m_L, -1));
            // The type test comes first because lua_tostring gives null for a nil, a boolean or a
            // table, which strcmp must not get. Truth follows Lua: nil and false are False, while
            // 0 and an empty string are True.
            if ((t == LUA_TSTRING || t == LUA_TNUMBER) && std::strcmp(lua_tostring(m_L, -1), "break") == 0)
                answer = Answer::Break;
            else if (t == LUA_TNIL || (t == LUA_TBOOLEAN && !lua_toboolean(m_L, -1)))
                answer = Answer::False;
        }
        // Drops the result or the error message but keeps the handler, so the stack does not grow
        // with the number of objects.
        lua_settop(m_L, m_nHandler);
        return answer;
    }

private:
    lua_State* m_L;
    int m_nFunction;
    const char* m_szKey;
    int m_nHandler = 0;
};

// The callback ReadLuaQuery left on top, when it is a function: its index, else 0.
int CallbackIndex(lua_State* L)
{
    // An index counted from the bottom stays valid while more is pushed above it, and 0 is no
    // valid stack index, so it can stand for "no callback".
    return lua_type(L, -1) == LUA_TFUNCTION ? lua_gettop(L) : 0;
}

// Only with a function: a raised error keeps the object uncounted, "break" drops it and all
// after it, a false answer empties its entry, any other answer counts it.
void FilterWalk(lua_State* L, CLuaQuery& q, int nFunction)
{
    if (!nFunction)
        return;
    // The count made by the query covers objects the callback has not judged yet, so it starts
    // again here; without a callback it stands as it is.
    q.m_nCount = 0;
    CallbackWalk walk(L, nFunction, q.m_szCallbackKey);
    for (size_t i = 0; i < q.m_results.size(); ++i) {
        switch (walk.Call(q.m_results[i])) {
        case Answer::Error: break;
        case Answer::Break: q.m_results.resize(i); return;
        // The entry is emptied rather than erased, so the index keeps its place and readers of the
        // list must expect nulls. With A, B, C, D and the answers true, false, "break" the list
        // ends as A, null and the count as 1.
        case Answer::False: q.m_results[i] = nullptr; break;
        case Answer::True: ++q.m_nCount; break;
        }
    }
}

int l_GetObjects(lua_State* L)
{
    LuaQueryHandle q;
    if (ReadLuaQuery(*q, L, "filter")) {
        const int nFunction = CallbackIndex(L);
        RunLuaQuery(GameSession::GetRealm(), *q);
        FilterWalk(L, *q, nFunction);
    }
    LuaPushObjectList(L, q->m_results);
    return 1;
}

// The area test of a listed object, the one the map would have made.
bool IsInQueryArea(const CLuaQuery& q, const TAV::Point& pos)
{
    switch (q.m_nAreaKind) {
    case qaCircle: return IsInCircle2D(q.m_areaCentre, q.m_nAreaRadius, pos);
    case qaBox: return q.m_areaBox.Contains(pos);
    case qaLine:
        return int64_t(TAV::Sqrt64(TAV::DistSegmentToPoint2D2(q.m_segStart, q.m_segEnd, pos))) <= q.m_nAreaRadius;
    default: return true;
    }
}

int l_FilterObjects(lua_State* L)
{
    LuaQueryHandle q;
    // When the query cannot be read, the script gets its second argument back unfiltered.
    if (!ReadLuaQuery(*q, L, "filter")) {
        lua_pushvalue(L, 2);
        return 1;
    }
    const int nFunction = CallbackIndex(L);
    std::vector<GameObject*> objects;
    if (!LuaReadObjectArray(L, 2, objects)) {
        LuaReportError(1, L, "");
        return 0;
    }
    for (GameObject* p : objects) {
        // An object needs all bits of the required mask and at least one of the other. With flags
        // 0110, required 0010 and any 0100 it passes; an any mask of 0 lets nothing through.
        if (!p || (p->m_enumFlags & q->m_uRequiredMask) != q->m_uRequiredMask || (p->m_enumFlags & q->m_uAnyMask) == 0 ||
            !IsInQueryArea(*q, p->m_ptPos))
            continue;
        q->Visit(p);
    }
    q->ApplyActions();
    // Runs after ApplyActions, so the callback judges the list as the actions left it.
    FilterWalk(L, *q, nFunction);
    LuaPushObjectList(L, q->m_results);
    return 1;
}

int l_CountObjects(lua_State* L)
{
    LuaQueryHandle q;
    if (!ReadLuaQuery(*q, L, "filter"))
        return LuaPushInt(L, 0);
    const int nFunction = CallbackIndex(L);
    // A bare count will do only without a callback; with one, the objects themselves must be
    // gathered so that they can be passed to it.
    q->m_bCountOnly = nFunction == 0;
    RunLuaQuery(GameSession::GetRealm(), *q);
    FilterWalk(L, *q, nFunction);
    return LuaPushInt(L, q->m_nCount);
}

int l_FindMinObject(lua_State* L)
{
    LuaQueryHandle q;
    if (!ReadLuaQuery(*q, L, "eval"))
        return 0;
    const int nFunction = CallbackIndex(L);
    RunLuaQuery(GameSession::GetRealm(), *q);
    if (!nFunction)
        return 0;
    {
        // The inner block ends the walk before the results are pushed; otherwise its destructor
        // would cut them off the stack again.
        CallbackWalk walk(L, nFunction, q->m_szCallbackKey);
        for (GameObject* p : q->m_results) {
            bool bNumber = false;
            int32_t nValue = 0;
            const Answer answer = walk.Call(p, &bNumber, &nValue);
            if (answer == Answer::Break)
                break;
            // Errors and answers that are not numbers are passed over, and a tie keeps the earlier
            // object: of the values 7, 3, 3, 5 the first 3 wins. After "break" the best so far
            // stands.
            if (answer == Answer::Error || !bNumber || (q->m_pBest && nValue >= q->m_nValue))
                continue;
            q->m_pBest = p;
            q->m_nValue = nValue;
        }
    }
    if (!q->m_pBest)
        return 0;
    LuaPushObject(L, q->m_pBest);
    return 1 + LuaPushInt(L, q->m_nValue);
}

int l_ForEach(lua_State* L)
{
    LuaQueryHandle q;
    if (!ReadLuaQuery(*q, L, "exec"))
        return 0;
    const int nFunction = CallbackIndex(L);
    RunLuaQuery(GameSession::GetRealm(), *q);
    if (nFunction) {
        // The answers are not looked at, so neither "break" nor a raised error ends this walk
        // early.
        CallbackWalk walk(L, nFunction, q->m_szCallbackKey);
        for (GameObject* p : q->m_results)
            walk.Call(p);
    }
    return 0;
}

int l_FindNearest(lua_State* L)
{
    LuaQueryHandle q;
    if (!ReadLuaQuery(*q, L, "filter"))
        return 0;
    const int nFunction = CallbackIndex(L);
    if (LuaGetPointValue(2, L, q->m_ptReference)) {
        LuaReportError(1, L, "");
        return 0;
    }
    RunLuaQuery(GameSession::GetRealm(), *q);
    uint64_t uBest = 0;
    {
        // Only an object nearer than the best so far is offered to the filter, so a costly filter
        // runs for few objects.
        std::optional<CallbackWalk> walk;
        if (nFunction)
            walk.emplace(L, nFunction, q->m_szCallbackKey);
        for (GameObject* p : q->m_results) {
            const uint64_t uDist2 = TAV::Point::Dist2(q->m_ptReference, p->m_ptPos);
            // Squared distances order objects as plain ones do, so a single root at the end is
            // enough. At equal distance the earlier object stays.
            if (q->m_pBest && uDist2 >= uBest)
                continue;
            if (walk) {
                const Answer answer = walk->Call(p);
                if (answer == Answer::Break)
                    break;
                // An object whose filter raised an error remains a candidate, just as FilterWalk
                // leaves such an object in its list.
                if (answer == Answer::False)
                    continue;
            }
            q->m_pBest = p;
            uBest = uDist2;
        }
    }
    if (!q->m_pBest)
        return 0;
    LuaPushObject(L, q->m_pBest);
    return 1 + LuaPushInt(L, int32_t(TAV::Sqrt64(uBest)));
}

int l_FindShortestPath(lua_State* L)
{
    LuaQueryHandle q;
    if (!ReadLuaQuery(*q, L, "filter"))
        return 0;
    const int nFunction = CallbackIndex(L);
    // The circle's centre serves as the start of the path, so another kind of area gives nothing
    // to start from.
    if (q->m_nAreaKind != qaCircle) {
        LuaReportError(1, L, g_szShortestPathArea);
        return 0;
    }
    Realm* pRealm = GameSession::GetRealm();
    RunLuaQuery(pRealm, *q);
    FilterWalk(L, *q, nFunction);
    std::vector<TAV::Point> dests;
    for (GameObject* p : q->m_results)
        if (p)
            dests.push_back(p->m_ptPos);
    if (dests.empty())
        return 0;
    // The realm's one path finder is shared with the path task.
    WaitPathTask();
    AStarPathfinder* pFinder = GetRealmPathfinder(pRealm);
    std::vector<TAV::Point> path;
    if (!pFinder || pFinder->FindPath(q->m_areaCentre, dests, 0, 0, 0, 50, nullptr, path) == kPathNone || path.empty())
        return 0;
    // FindPath was given all destinations at once and hands back points, not an object, so the
    // object closest to the path's front point is taken as the one reached.
    uint64_t uBest = 0;
    for (GameObject* p : q->m_results) {
        if (!p)
            continue;
        const uint64_t uDist2 = TAV::Point::Dist2(p->m_ptPos, path.front());
        if (!q->m_pBest || uDist2 < uBest) {
            q->m_pBest = p;
            uBest = uDist2;
        }
    }
    // There was at least one destination, so the loop met an object and m_pBest is set.
    LuaPushObject(L, q->m_pBest);
    return 1;
}

int l_GetObjectsFromDragRect(lua_State* L, const char* szLabel)
{
    CLuaDragRectQuery query;
    TAV::Point a, b;
    const int t = lua_type(L, 1);
    // Without a views layout the heading is unknown: answered as for bad arguments.
    const bool bArgs = lua_gettop(L) == 3 && (t == LUA_TSTRING || t == LUA_TNUMBER) &&
                       !LuaGetPointValue(2, L, a) && !LuaGetPointValue(3, L, b) && g_pViewsLayout;
    if (!bArgs) {
        LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nothing);
        // Bad arguments still give two results of the usual shape, an empty list and four invalid
        // points, so a script that takes both apart finds them.
        const TAV::Point invalid[4] = {TAV::ptInvalidPos, TAV::ptInvalidPos, TAV::ptInvalidPos, TAV::ptInvalidPos};
        LuaPushObjectList(L, {});
        return 1 + LuaPushPointArray(L, invalid, 4);
    }
    query.Run(lua_tostring(L, 1), a, b);
    LuaPushObjectList(L, query.m_results);
    return 1 + LuaPushPointArray(L, query.m_quad, 4);
}

// GetObjectsFromDragRect goes through LuaHand because its handler takes a label besides the state.
// The null pair ends the table.
const luaL_Reg s_ObjectQueryLib[] = {
    {"GetObjects", l_GetObjects},
    {"FilterObjects", l_FilterObjects},
    {"CountObjects", l_CountObjects},
    {"FindMinObject", l_FindMinObject},
    {"ForEach", l_ForEach},
    {"FindNearest", l_FindNearest},
    {"FindShortestPath", l_FindShortestPath},
    LuaHand<"GetObjectsFromDragRect", l_GetObjectsFromDragRect>,
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterObjectQueries(lua_State* L)
{
    LuaRegisterGlobals(L, s_ObjectQueryLib);
}

}  // namespace ORB
