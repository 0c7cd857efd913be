// Spots of entities and objects: type ranges and random or nearest choice, spot transforms on objects, spot records of entities and their posed positions.
#include "Orb/ScriptApi/ObjectSpots.h"

#include "Orb/ScriptApi/EntityArgs.h"
#include "Orb/World/GameSession.h"
#include "Tav/Core/crRandom.h"
#include "lua.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

using TAV::Point;

// Turns script arguments into an entity, a state and a spot type, finds the index range of that
// type, and answers with the range, one edge of it, a random member or whether it exists.
// ReadSpotQuery fills a SpotQuery from an object or from an entity with a state, and TypeRange
// does the shared lookup. Calls that need positions on an object go through ReadObjSpotQuery and
// the object's own spot choice. Most other functions forward a single spot index to the object or
// entity. Three tables at the end bind the functions to their script names.
const char g_szNoEntity[] = "pEntity != NULL";

// A spot type id names a type of EntitySpots only from 0x100000 on and inside the table; any
// other number (a plain spot index, say) is a type no state has.
bool IsSpotTypeId(int32_t nType)
{
    // With three types in the table, 0x100000 to 0x100002 pass and 0x100003 does not. The signed
    // 64-bit comparison avoids mixing a signed id with the unsigned table size.
    return nType >= kSpotTypeBase && int64_t(nType) - kSpotTypeBase < int64_t(g_SpotTypes.size());
}

// The spots [first, end) of the type in the state; false (first = end = -1) when it has none.
bool TypeRange(Entity* pEntity, int nState, int32_t nType, int& nFirst, int& nEnd)
{
    // Both outputs are reset before the first test, so each false return leaves them at -1.
    // PushSpotRangeEdge ignores the returned flag and depends on this.
    nFirst = nEnd = -1;
    if (!pEntity || !IsSpotTypeId(nType))
        return false;
    int f = 0, e = 0;
    pEntity->GetSpotRange(nState, nType, f, e);
    // An empty range counts as no range: first 4 with end 4 is refused, so after a true result
    // nEnd - nFirst is at least 1.
    if (f < 0 || f >= e)
        return false;
    nFirst = f;
    nEnd = e;
    return true;
}

// The entity, state and type of the forms (obj, type) and (entity, state, type).
struct SpotQuery {
    // Stays null when the object given has no entity, so users of the query must expect that.
    Entity* m_pEntity = nullptr;
    int m_nState = -1;
    int32_t m_nType = -1;
    // Taken over from the type argument. l_HasSpot and l_GetSpotRange, which read the type
    // leniently, test it before they use the type.
    bool m_bFound = true;
};

// Returns nullptr on success and the error text otherwise; the query is filled after a successful
// read. TypeArg decides how strictly the type is read.
template <class TypeArg>
const char* ReadSpotQuery(lua_State* L, SpotQuery& q)
{
    typename LuaArgTraits<TypeArg>::Dest type;
    // Exactly two arguments mean the object form, which supplies its own entity and current state.
    // Any other count is read as the three-argument form, so a wrong count fails there.
    if (lua_gettop(L) == 2) {
        ObjArg obj;
        if (const char* szErr = ReadLuaArgs<ObjArg, TypeArg>(L, obj, type).m_szError)
            return szErr;
        q.m_pEntity = obj->m_pEntity;
        q.m_nState = obj->m_state;
    } else {
        EntityArg entity;
        StateArg state;
        if (const char* szErr = ReadLuaArgs<EntityArg, StateArg, TypeArg>(L, entity, state, type).m_szError)
            return szErr;
        q.m_pEntity = entity;
        q.m_nState = state;
    }
    q.m_nType = type.m_n;
    q.m_bFound = type.m_bFound;
    return nullptr;
}

// The object, state and type of the forms (obj, type [, extra]) and (obj, state, type [, extra]).
template <class... Extra>
const char* ReadObjSpotQuery(lua_State* L, GameObject*& pObj, int& nState, int32_t& nType,
                             typename LuaArgTraits<Extra>::Dest&... extra)
{
    ObjArg obj;
    SpotTypeArg type;
    StateArg state;
    const char* szErr = nullptr;
    // The extra arguments count too: with one extra Point, as in l_GetNearestSpot, three arguments
    // are the short form and four name a state.
    if (lua_gettop(L) == int(2 + sizeof...(Extra))) {
        szErr = ReadLuaArgs<ObjArg, SpotTypeArg, Extra...>(L, obj, type, extra...).m_szError;
        // The read above may have failed and left obj empty, and its error is tested further down,
        // so the state is taken from the object under a guard.
        state.m_n = obj ? obj->m_state : -1;
    } else {
        szErr = ReadLuaArgs<ObjArg, StateArg, SpotTypeArg, Extra...>(L, obj, state, type, extra...).m_szError;
    }
    if (szErr)
        return szErr;
    pObj = obj;
    nState = state;
    // A number that is no type id must not reach the state's per-type table.
    nType = IsSpotTypeId(type.m_n) ? type.m_n : kSpotTypeBase + int32_t(g_SpotTypes.size());
    return nullptr;
}

// The lower bound keeps a plain number such as -1 from matching whatever GetOriginSpotType
// returns.
bool IsOrigin(int32_t nType)
{
    return nType >= kSpotTypeBase && nType == GetOriginSpotType();
}

int MinusOne(lua_State* L)
{
    return LuaPushInt(L, -1);
}

// Pushes two values, since range calls answer a first and a second index. LuaPushInt returns the
// number of values it pushed, which is why the count is written as 1 plus the last push.
int RangeNeutral(lua_State* L)
{
    LuaPushInt(L, -1);
    return 1 + LuaPushInt(L, -1);
}

// Needs a non-empty range, which both callers ensure by returning early when TypeRange fails. For
// the range 10 to 14, end excluded, the result is 10 + Random(4).
int32_t RandomIn(TAV::IRandomGenerator* pRandom, int nFirst, int nEnd)
{
    return nFirst + pRandom->Random(nEnd - nFirst);
}

// Prefers the running session's generator and falls back to the global one when there is no
// session. l_GetRandomSpotSync draws from here, l_GetRandomSpot from the global generator.
TAV::IRandomGenerator* SessionRandom()
{
    return g_pGameSession ? &g_pGameSession->GetRandom() : TAV::g_pRandom;
}

// ---- Spots of an object ----

std::optional<Point> GetSpotPos(ObjArg obj, int32_t nSpot)
{
    return obj->GetSpotPos(nSpot);
}

// A spot's angle and axis as pfnGet gives them: the model's (GetSpotRotation) or the drawn one's
// (GetSpotTransform).
template <void (GameObject::*pfnGet)(int32_t, int32_t&, Point&)>
std::tuple<int32_t, Point> GetSpotAngleAxis(ObjArg obj, int32_t nSpot)
{
    // Starts at 0 so the result is defined even if the getter leaves it untouched.
    int32_t nAngle = 0;
    Point axis;
    (obj.m_p->*pfnGet)(nSpot, nAngle, axis);
    return {nAngle, axis};
}

int32_t GetSpotScale(ObjArg obj, int32_t nSpot)
{
    return obj->GetSpotScale(nSpot);
}

// Gives four results in the order position, angle, axis, scale. The scale comes from a separate
// call because the object's GetSpotLoc has no output for it.
std::tuple<Point, int32_t, Point, int32_t> GetSpotLoc(ObjArg obj, int32_t nSpot)
{
    Point pos, axis;
    int32_t nAngle = 0;
    obj->GetSpotLoc(nSpot, pos, nAngle, axis);
    return {pos, nAngle, axis, obj->GetSpotScale(nSpot)};
}

Point GetSpotVisualPos(ObjArg obj, int32_t nSpot)
{
    return obj->GetSpotVisualPos(nSpot);
}

int32_t GetSpotVisualScale(ObjArg obj, int32_t nSpot)
{
    return obj->GetSpotVisualScale(nSpot);
}

bool HasEntity(ObjArg obj)
{
    return obj->m_pEntity != nullptr;
}

// ---- Spot records of an entity ----

std::string GetSpotName(EntityArg entity, int32_t nSpot)
{
    return entity->GetAttachName(nSpot).c_str();
}

std::optional<std::string> GetSpotAnnotation(EntityArg entity, int32_t nSpot)
{
    const TAV::StrID note = entity->GetAttachAnnotation(nSpot);
    // An empty annotation becomes nil for the script rather than an empty text, so a plain truth
    // test in Lua works; an empty string would count as true there.
    if (note.IsEmpty())
        return std::nullopt;
    return std::string(note.c_str());
}

// The spot argument reads like a spot type (a number or an EntitySpots name) but addresses a spot.
std::string GetSpotBone(EntityArg entity, SpotTypeArg spot)
{
    return entity->GetAttachBone(spot.m_n).c_str();
}

int32_t GetEntitySpotScale(EntityArg entity, int32_t nSpot)
{
    return entity->GetAttachScale(nSpot);
}

int32_t GetEntitySpotAngle(EntityArg entity, int32_t nSpot)
{
    return entity->GetAttachAngle(nSpot);
}

int32_t GetSpotsType(EntityArg entity, int32_t nSpot)
{
    return entity->GetAttachSpotType(nSpot);
}

}  // namespace

// ---- Bindings ----

int l_HasSpot(lua_State* L, const char* szLabel)
{
    SpotQuery q;
    if (const char* szErr = ReadSpotQuery<LenientSpotTypeArg>(L, q))
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    // An unknown type name or an object without an entity is a normal "no", answered without going
    // through LuaFail.
    if (!q.m_bFound || !q.m_pEntity)
        return LuaPushBool(L, false);
    // The origin is tested before the range lookup, so it counts as present even in a state that
    // has no range for it.
    if (IsOrigin(q.m_nType))
        return LuaPushBool(L, true);
    int nFirst = 0, nEnd = 0;
    return LuaPushBool(L, TypeRange(q.m_pEntity, q.m_nState, q.m_nType, nFirst, nEnd));
}

// Answers the first and the last index, both included: a stored range of 4 to 7, end excluded,
// gives 4 and 6.
int l_GetSpotRange(lua_State* L, const char* szLabel)
{
    SpotQuery q;
    if (const char* szErr = ReadSpotQuery<LenientSpotTypeArg>(L, q))
        return LuaFail(L, szLabel, szErr, RangeNeutral);
    int nFirst = -1, nEnd = -1;
    // A type without spots leaves both values at -1 and falls through to answer -1, -2, over which
    // a Lua for loop makes no pass. The origin without a range, and an unknown name, answer -1, -1
    // instead, which such a loop would run once with index -1.
    if (!q.m_bFound || (!TypeRange(q.m_pEntity, q.m_nState, q.m_nType, nFirst, nEnd) &&
                        IsOrigin(q.m_nType)))
        return RangeNeutral(L);
    LuaPushInt(L, nFirst);
    return 1 + LuaPushInt(L, nEnd - 1);
}

namespace {

// The first index of a spot type's range, or (bEnd) the index past its last; -1 for none.
template <bool bEnd>
int PushSpotRangeEdge(lua_State* L, const char* szLabel)
{
    SpotQuery q;
    if (const char* szErr = ReadSpotQuery<SpotTypeArg>(L, q))
        return LuaFail(L, szLabel, szErr, MinusOne);
    int nFirst = -1, nEnd = -1;
    // The result is ignored on purpose: without a range both edges are already -1, which is the
    // answer wanted. A null entity ends the same way.
    TypeRange(q.m_pEntity, q.m_nState, q.m_nType, nFirst, nEnd);
    return LuaPushInt(L, bEnd ? nEnd : nFirst);
}

}  // namespace

int l_GetSpotBeginIndex(lua_State* L, const char* szLabel)
{
    return PushSpotRangeEdge<false>(L, szLabel);
}

// The end is one past the last spot, unlike the second result of l_GetSpotRange. For spots 4, 5
// and 6 this gives 7, and l_GetSpotBeginIndex gives 4.
int l_GetSpotEndIndex(lua_State* L, const char* szLabel)
{
    return PushSpotRangeEdge<true>(L, szLabel);
}

int l_GetAllSpots(lua_State* L, const char* szLabel)
{
    EntityArg entity;
    StateArg state;
    if (LuaArgs args = ReadLuaArgs<EntityArg, StateArg>(L, entity, state); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, MinusOne);
    int nFirst = 0, nEnd = 0;
    entity->GetAllSpotsRange(state, nFirst, nEnd);
    // A state without spots answers -1, -1 rather than an empty range such as 0, 0.
    if (nFirst >= nEnd)
        return RangeNeutral(L);
    LuaPushInt(L, nFirst);
    // The end is passed on as it is, so it is excluded here, while l_GetSpotRange subtracts one.
    return 1 + LuaPushInt(L, nEnd);
}

int l_GetRandomSpot(lua_State* L, const char* szLabel)
{
    SpotQuery q;
    if (const char* szErr = ReadSpotQuery<SpotTypeArg>(L, q))
        return LuaFail(L, szLabel, szErr, MinusOne);
    // A missing entity is reported as a failure here. l_GetRandomSpotSync has no such test and
    // answers a plain -1, because TypeRange refuses a null entity.
    if (!q.m_pEntity)
        return LuaFail(L, szLabel, g_szNoEntity, MinusOne);
    int nFirst = 0, nEnd = 0;
    if (!TypeRange(q.m_pEntity, q.m_nState, q.m_nType, nFirst, nEnd))
        return LuaPushInt(L, -1);
    return LuaPushInt(L, RandomIn(TAV::g_pRandom, nFirst, nEnd));
}

int l_GetRandomSpotSync(lua_State* L, const char* szLabel)
{
    SpotQuery q;
    if (const char* szErr = ReadSpotQuery<SpotTypeArg>(L, q))
        return LuaFail(L, szLabel, szErr, MinusOne);
    int nFirst = 0, nEnd = 0;
    if (!TypeRange(q.m_pEntity, q.m_nState, q.m_nType, nFirst, nEnd))
        return LuaPushInt(L, -1);
    return LuaPushInt(L, RandomIn(SessionRandom(), nFirst, nEnd));
}

namespace {

// Shared body of the two random position calls; bSync selects which of the object's choosers picks
// the spot. Bad arguments answer -1, but a state without a matching spot returns no value at all,
// so the script sees nil.
int RandomSpotPos(lua_State* L, const char* szLabel, bool bSync)
{
    GameObject* pObj = nullptr;
    int nState = -1;
    int32_t nType = -1;
    if (const char* szErr = ReadObjSpotQuery<>(L, pObj, nState, nType))
        return LuaFail(L, szLabel, szErr, MinusOne);
    const int32_t nSpot = bSync ? pObj->GetRandomSpotSync(nState, nType) : pObj->GetRandomSpot(nState, nType);
    if (nSpot < 0)
        return 0;
    return LuaReturnPoint(L, pObj->GetSpotPos(nSpot));
}

}  // namespace

int l_GetRandomSpotPos(lua_State* L, const char* szLabel)
{
    return RandomSpotPos(L, szLabel, false);
}

int l_GetRandomSpotPosSync(lua_State* L, const char* szLabel)
{
    return RandomSpotPos(L, szLabel, true);
}

int l_GetNearestSpot(lua_State* L, const char* szLabel)
{
    GameObject* pObj = nullptr;
    int nState = -1;
    int32_t nType = -1;
    Point pt;
    if (const char* szErr = ReadObjSpotQuery<Point>(L, pObj, nState, nType, pt))
        return LuaFail(L, szLabel, szErr, MinusOne);
    // The state and type are already settled by ReadObjSpotQuery, so the object's search gets a
    // type id that is either inside the table or just past its end.
    return LuaPushInt(L, pObj->GetNearestSpot(nState, nType, pt));
}

int l_GetEntitySpotPos(lua_State* L, const char* szLabel)
{
    EntityNameArg entity;
    StateArg state;
    int32_t nTime = 0, nSpot = -1;
    // Four arguments ask for the posed position in a state at a time. Any other count is read as
    // entity and spot, and gives the position from the spot record without animation.
    const bool bPosed = lua_gettop(L) == 4;
    LuaArgs args = bPosed ? ReadLuaArgs<EntityNameArg, StateArg, int, int>(L, entity, state, nTime, nSpot)
                          : ReadLuaArgs<EntityNameArg, int>(L, entity, nSpot);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, ObjNeutral::ZeroPoint);
    // A name that leads to no entity is answered with the zero point, not reported as an error.
    if (!entity.m_p)
        return LuaReturnPoint(L, Point(0, 0, 0));
    if (!bPosed)
        return LuaReturnPoint(L, entity.m_p->GetAttachPos(nSpot));
    const int aSpots[1] = {nSpot};
    Point pos(0, 0, 0);
    // The point is reset on failure in case the call had already written part of it. The axis and
    // angle outputs are not needed and are passed as null.
    if (!entity.m_p->GetAnimatedAttachPos(state, nTime, aSpots, 1, &pos, nullptr, nullptr))
        pos = Point(0, 0, 0);
    return LuaReturnPoint(L, pos);
}

int l_GetEntitySpotData(lua_State* L, const char* szLabel)
{
    EntityNameArg entity;
    StateArg state;
    int32_t nTime = 0;
    std::vector<int32_t> spots;
    // LuaSkip holds the place of the fourth argument, so the argument count still fits; the list
    // itself is read separately by LuaGetIntArray below.
    if (LuaArgs args = ReadLuaArgs<EntityNameArg, StateArg, int, LuaSkip>(L, entity, state, nTime, LuaSkip{});
        args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (const char* szErr = LuaGetIntArray(4, L, spots))
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    // No entity or an unknown state returns no values, and so does a failed pose lookup further
    // down.
    if (!entity.m_p || !entity.m_p->HasState(state))
        return 0;
    const std::vector<int> indices(spots.begin(), spots.end());
    // The arrays must have their full size before the call, because GetAnimatedAttachPos writes
    // through raw pointers and cannot grow them.
    std::vector<Point> positions(indices.size()), axes(indices.size());
    std::vector<int32_t> angles(indices.size());
    if (!entity.m_p->GetAnimatedAttachPos(state, nTime, indices.data(), int(indices.size()), positions.data(),
                                          axes.data(), angles.data()))
        return 0;
    // Three parallel lists are returned in the order positions, axes, angles; entry i of each
    // belongs to entry i of the spot list passed in.
    LuaPushPointVector(L, positions);
    LuaPushPointVector(L, axes);
    return 2 + LuaPushIntVector(L, angles);
}

// GetSpotRotation and GetSpotVisualRotation share one template and differ in the getter it is
// given. The null pair ends the list and has to stay last.
const luaL_Reg g_ObjectSpotsMethods[] = {
    LuaHand<"GetNearestSpot", l_GetNearestSpot>,
    LuaHand<"GetRandomSpotPos", l_GetRandomSpotPos>,
    LuaHand<"GetRandomSpotPosSync", l_GetRandomSpotPosSync>,
    LuaFn<"HasEntity", HasEntity, LuaNeutral::False>,
    LuaFn<"GetSpotPos", GetSpotPos, LuaNeutral::Nil>,
    LuaFn<"GetSpotRotation", GetSpotAngleAxis<&GameObject::GetSpotRotation>, LuaNeutral::Zero>,
    LuaFn<"GetSpotVisualPos", GetSpotVisualPos, ObjNeutral::ZeroPoint>,
    LuaBind<"GetSpotVisualRotation", GetSpotAngleAxis<&GameObject::GetSpotTransform>, "ORB::l_GetSpotVisualAxisAngle", ObjNeutral::ZeroPoint>,
    LuaFn<"GetSpotVisualScale", GetSpotVisualScale, LuaNeutral::Zero>,
    LuaFn<"GetSpotLoc", GetSpotLoc, LuaNeutral::Nil>,
    {nullptr, nullptr}};

const luaL_Reg g_ObjectSpotsGlobals[] = {
    LuaHand<"GetEntitySpotPos", l_GetEntitySpotPos>,
    LuaHand<"GetEntitySpotData", l_GetEntitySpotData>,
    {nullptr, nullptr}};

// Most entries take an entity, but GetSpotScale takes an object; the entity's own value is bound
// as GetEntitySpotScale.
const luaL_Reg g_ObjectSpotsEntityQueries[] = {
    LuaHand<"HasSpot", l_HasSpot>,
    LuaFn<"GetSpotAnnotation", GetSpotAnnotation, LuaNeutral::Nil>,
    LuaFn<"GetSpotName", GetSpotName, LuaNeutral::EmptyString>,
    LuaFn<"GetSpotScale", GetSpotScale, LuaNeutral::Zero>,
    LuaFn<"GetEntitySpotAngle", GetEntitySpotAngle, ObjNeutral::ZeroPoint>,
    LuaFn<"GetEntitySpotScale", GetEntitySpotScale, LuaNeutral::Zero>,
    LuaHand<"GetAllSpots", l_GetAllSpots>,
    LuaBind<"GetSpotBone", GetSpotBone, "ORB::l_GetAttachBone", MinusOne>,
    LuaHand<"GetRandomSpot", l_GetRandomSpot>,
    LuaHand<"GetRandomSpotSync", l_GetRandomSpotSync>,
    LuaHand<"GetSpotRange", l_GetSpotRange>,
    LuaHand<"GetSpotBeginIndex", l_GetSpotBeginIndex>,
    LuaHand<"GetSpotEndIndex", l_GetSpotEndIndex>,
    LuaFn<"GetSpotsType", GetSpotsType, MinusOne>,
    {nullptr, nullptr}};

}  // namespace ORB
