// The 26 collision script functions: their argument readings, reports and neutral results, and the RealPosContainer userdata.
#include "Orb/Movement/CollisionLua.h"

#include "Orb/Movement/Collide.h"
#include "Orb/Movement/CollisionJump.h"
#include "Orb/Movement/CollisionSegments.h"
#include "Orb/Movement/CollisionSpheroid.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/WorldStatics.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

namespace ORB {

// Bridges Lua scripts to the collision and jump queries. A typical handler reads its arguments
// into locals, reports a mismatch through LuaFail with a neutral result, calls the C++ query and
// returns the number of values it pushed, so pushes and return counts must stay in step. Small
// typed functions leave that reading and pushing to the binding templates in the registration
// table. The container userdata is the one object shared between calls: a script creates it,
// Collide receives its floats, and other handlers copy or print it.
const char g_szRealPosContainer[] = "RealPosContainer";

namespace {

using TAV::Point;

// These texts state the condition that must hold, not the fault that occurred.
constexpr const char kScaleZero[] = "scale != 0";
constexpr const char kGravityZero[] = "gravity != 0";
constexpr const char kPitchCosZero[] = "cos(pitch) != 0";
// One label serves the whole CollideSegments family, so a report does not tell which variant the
// script called.
constexpr const char kSegmentsLabel[] = "ORB::LuaCollideSegmentsHelper";

// Used where a script expects a point back even from a rejected call, as in Collide and
// GetTeleportPoint.
int PushZeroPoint(lua_State* L) { return LuaReturnPoint(L, Point(0, 0, 0)); }

// The container at nIndex: a userdata made by CollideRealPosContainer, else null. Any other
// userdata (a light one above all) would let a script name any address to be written through.
float* ToRealPos(lua_State* L, int nIndex)
{
    // A light userdata has its own type tag and is refused here. lua_getmetatable pushes nothing
    // when there is no metatable, so this early return leaves the stack balanced.
    if (lua_type(L, nIndex) != LUA_TUSERDATA || !lua_getmetatable(L, nIndex))
        return nullptr;
    // Before any container has been made this pushes nil, which cannot equal the table below it,
    // so the answer is still null.
    luaL_getmetatable(L, g_szRealPosContainer);
    // Compares the registered table (-1) with the value's own (-2) by identity, so a lookalike
    // table is not accepted.
    const bool bOurs = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return bOurs ? static_cast<float*>(lua_touserdata(L, nIndex)) : nullptr;
}

// Leaves the new userdata on top of the stack, where the callers return it. Lua owns the memory,
// so the pointer holds only while the value is reachable from Lua.
float* NewRealPos(lua_State* L)
{
    auto* p = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
    // lua_newuserdata does not clear its block; without this a new container would show leftover
    // bytes.
    std::memset(p, 0, 3 * sizeof(float));
    // Creates the metatable on the first call and pushes the existing one later, so the return
    // value needs no check.
    luaL_newmetatable(L, g_szRealPosContainer);
    lua_setmetatable(L, -2);
    return p;
}

// The units argument at nIndex: true is "Unit", false none, a string that class.
TAV::StrID UnitClass(lua_State* L, int nIndex, bool bAsClass, bool bFlag, const char* szClass)
{
    // bAsClass tells which reading succeeded, and so which of bFlag and szClass is meaningful.
    if (lua_gettop(L) < nIndex)
        return TAV::StrID();
    if (bAsClass)
        return szClass ? TAV::StrID(szClass) : TAV::StrID();
    return bFlag ? GetWorldKeys().m_Unit : TAV::StrID();
}

// Returns one value, the point, when no object was met, and three when one was: point, surface
// flag, object.
int l_Collide(lua_State* L, const char* szLabel)
{
    Point pos, vec;
    int32_t nRadius = 0, nScale = 1;
    bool bUnits = false, bSlide = false;
    const char* szClass = nullptr;
    bool bAsClass = false;
    // The units argument may be a boolean or a class name, so the boolean form is tried first and
    // the string form only if that fails.
    LuaArgs args = ReadLuaArgsOpt<Point, int, Point, int, bool, bool>(L, 3, pos, nRadius, vec, nScale, bUnits, bSlide);
    if (args.m_szError) {
        // The failed reading may already have written some outputs, so the defaults are restored.
        // bUnits needs no reset because UnitClass ignores it once bAsClass is set.
        bAsClass = true;
        nScale = 1;
        bSlide = false;
        args = ReadLuaArgsOpt<Point, int, Point, int, const char*, bool>(L, 3, pos, nRadius, vec, nScale, szClass,
                                                                          bSlide);
    }
    // After two attempts this is the error of the second one, since args was overwritten.
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, PushZeroPoint);
    if (nScale == 0)
        return LuaFail(L, szLabel, kScaleZero, PushZeroPoint);
    const TAV::StrID unitClass = UnitClass(L, 5, bAsClass, bUnits, szClass);
    // A seventh argument that is not a container counts as none and raises no report.
    float* pRealPos = lua_gettop(L) >= 7 ? ToRealPos(L, 7) : nullptr;
    const bool bFilter = lua_gettop(L) >= 8 && lua_type(L, 8) == LUA_TFUNCTION;
    // The filter is copied to the top of the stack and a non-null state is passed along with it.
    // The pop after the call removes just this copy, so the query must leave the stack at the
    // height it found.
    if (bFilter)
        lua_pushvalue(L, 8);
    const CollideResult r = Collide(pos, nRadius, vec, nScale, unitClass, bSlide, pRealPos, bFilter ? L : nullptr);
    if (bFilter)
        lua_pop(L, 1);
    LuaReturnPoint(L, r.m_pt);
    if (!r.m_pObject)
        return 1;
    LuaPushBool(L, r.m_bSurface);
    LuaPushObject(L, r.m_pObject);
    return 3;
}

// Never reports: an argument that cannot be read is replaced by a zero point, and the query runs
// anyway.
int l_CollidePF(lua_State* L)
{
    Point pos(0, 0), vec(0, 0);
    if (LuaGetPointValue(1, L, pos))
        pos = Point(0, 0);
    if (LuaGetPointValue(2, L, vec))
        vec = Point(0, 0);
    return LuaReturnPoint(L, CollidePF(pos, vec));
}

int l_CollideUnits(lua_State* L, const char* szLabel)
{
    std::vector<GameObject*> units;
    Point pos, vec;
    int32_t nRadius = 0;
    bool bSlide = false;
    // All five arguments are required. The object array is read separately here, and LuaSkip then
    // steps over its slot so the other arguments keep their positions.
    if (lua_gettop(L) != 5 || !LuaReadObjectArray(L, 1, units))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
    const LuaArgs args = ReadLuaArgsOpt<LuaSkip, Point, int, Point, bool>(L, 5, LuaSkip{}, pos, nRadius, vec, bSlide);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    return LuaReturnPoint(L, CollideUnits(units, pos, nRadius, vec, bSlide));
}

// Shared by the spheroid and sphere handlers. A miss pushes nothing, which a script sees as nil.
int PushNormalAndObjects(lua_State* L, bool bHit, const Point& normal, const std::vector<GameObject*>& hits)
{
    if (!bHit)
        return 0;
    LuaReturnPoint(L, normal);
    LuaPushObjectList(L, hits);
    return 2;
}

int l_CollideSpheroid(lua_State* L, const char* szLabel)
{
    Point pos, dir;
    int32_t r = 0, h = 0;
    const LuaArgs args = ReadLuaArgs<Point, int, int, Point>(L, pos, r, h, dir);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    Point normal;
    std::vector<GameObject*> hits;
    // The query fills normal and hits while the arguments are being evaluated. This works because
    // both are taken by reference and read only inside the callee; passing them by value could
    // copy them before they are filled.
    return PushNormalAndObjects(L, CollideSpheroid(pos, r, h, dir, normal, hits), normal, hits);
}

int l_CollideSphere(lua_State* L, const char* szLabel)
{
    Point pos, dir;
    int32_t r = 0;
    const LuaArgs args = ReadLuaArgs<Point, int, Point>(L, pos, r, dir);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    Point normal;
    std::vector<GameObject*> hits;
    // A sphere is the spheroid whose two extents are both r.
    return PushNormalAndObjects(L, CollideSpheroid(pos, r, r, dir, normal, hits), normal, hits);
}

// nKind selects the search and also the number of results: one for skAnyPassing, two for skAny,
// three for the others.
int CollideSegmentsHelper(lua_State* L, int32_t nKind)
{
    std::vector<Point> segments;
    const LuaArgs args = ReadLuaArgs<std::vector<Point>>(L, segments);
    if (args.m_szError)
        return LuaFail(L, kSegmentsLabel, args.m_szError, LuaNeutral::Zero);
    // Points are taken in pairs, so four points make two segments, while one or three give no
    // results and no report.
    if (segments.size() < 2 || segments.size() % 2 != 0)
        return 0;
    int32_t nHits = 0;
    std::vector<Point> results;
    std::vector<GameObject*> objects;
    const bool b = CollideSegments(segments, nKind, nHits, results, objects);
    LuaPushBool(L, b);
    if (nKind == skAnyPassing)
        return 1;
    LuaPushPointVector(L, results);
    if (nKind == skAny)
        return 2;
    if (nKind == skObjs) {
        lua_newtable(L);
        // Entries keep the index of their slot: objects {A, null, B} become t[1] = A and t[3] = B.
        // Scripts should look up by index, as the length operator is unreliable on a table with
        // holes.
        for (size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i])
                continue;
            lua_pushinteger(L, lua_Integer(i + 1));
            LuaPushObject(L, objects[i]);
            // With the key and value pushed, the table sits at -3; lua_rawset pops both and leaves
            // it on top for the next round.
            lua_rawset(L, -3);
        }
        return 3;
    }
    // The remaining kinds return the hit count as their third value.
    LuaPushInt(L, nHits);
    return 3;
}

int l_CollideSegmentsAll(lua_State* L) { return CollideSegmentsHelper(L, skAll); }
int l_CollideSegmentsObjs(lua_State* L) { return CollideSegmentsHelper(L, skObjs); }
int l_CollideSegmentsAny(lua_State* L) { return CollideSegmentsHelper(L, skAny); }
int l_CollideSegmentsAnyPassing(lua_State* L) { return CollideSegmentsHelper(L, skAnyPassing); }
int l_CollideSegmentsNearest(lua_State* L) { return CollideSegmentsHelper(L, skNearest); }
int l_CollideSegmentsCamera(lua_State* L) { return CollideSegmentsHelper(L, skCamera); }

// The normal of the object's surface that the spheroid moving along dir meets; nothing when it
// meets none.
std::optional<Point> CollideSpheroidAndObject(GameObject* pObject, const Point& pos, int32_t r, int32_t h,
                                              const Point& dir)
{
    Point normal;
    if (!CollideSpheroidWithObject(pObject, pos, r, h, dir, normal))
        return std::nullopt;
    return normal;
}

std::optional<Point> CollideSphereAndObject(GameObject* pObject, const Point& pos, int32_t r, const Point& dir)
{
    return CollideSpheroidAndObject(pObject, pos, r, r, dir);
}

int l_CollideSpheroidAndObjectBBox(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    int32_t nState = 0, r = 0, h = 0;
    Point pos, move;
    LuaArgs args{nullptr, L};
    // Exactly five arguments means no movement; any other count goes through the six-argument
    // reading. A null move pointer later carries that choice to the query.
    const bool bMove = lua_gettop(L) != 5;
    if (!bMove)
        args = ReadLuaArgs<GameObject*, EntityStateArg, Point, int, int>(L, pObject, nState, pos, r, h);
    else
        args = ReadLuaArgs<GameObject*, EntityStateArg, Point, int, int, Point>(L, pObject, nState, pos, r, h, move);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    return LuaPushBool(L, SpheroidHitsObjectBox(pObject, nState, nullptr, pos, r, h, bMove ? &move : nullptr));
}

int l_CollideSpheroidAndObjectPredictedBBox(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    int32_t nState = 0, r = 0, h = 0;
    Point pos, objPos, move;
    LuaArgs args{nullptr, L};
    const bool bMove = lua_gettop(L) != 6;
    if (!bMove)
        args = ReadLuaArgs<GameObject*, EntityStateArg, Point, Point, int, int>(L, pObject, nState, pos, objPos, r, h);
    else
        args = ReadLuaArgs<GameObject*, EntityStateArg, Point, Point, int, int, Point>(L, pObject, nState, pos, objPos,
                                                                                       r, h, move);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    // Differs from the plain variant in passing a position for the object, where that one passes
    // null.
    return LuaPushBool(L, SpheroidHitsObjectBox(pObject, nState, &objPos, pos, r, h, bMove ? &move : nullptr));
}

int l_NearestCollisionToPoint(lua_State* L, const char* szLabel)
{
    Point pos;
    int32_t r = 0;
    const LuaArgs args = ReadLuaArgs<Point, int>(L, pos, r);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    Point nearest, normal;
    if (!NearestCollisionToPoint(pos, r, nearest, normal))
        return 0;
    LuaReturnPoint(L, nearest);
    LuaReturnPoint(L, normal);
    return 2;
}

// An optional point argument: absent when missing, nil or not a point.
bool OptionalPoint(lua_State* L, int nIndex, Point& out)
{
    // LuaGetPointValue returns null on success, hence the comparison. Use out only when this
    // returns true.
    return lua_gettop(L) >= nIndex && !lua_isnil(L, nIndex) && LuaGetPointValue(nIndex, L, out) == nullptr;
}

// Only the object is required. A missing or unreadable position becomes the zero point, and the
// offset and move are simply left out.
int l_DistanceToObjBBox(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    if (lua_gettop(L) < 1 || LuaGetObject(1, L, pObject) || !pObject)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
    Point pos(0, 0);
    if (lua_gettop(L) < 2 || LuaGetPointValue(2, L, pos))
        pos = Point(0, 0);
    Point offset, move;
    if (OptionalPoint(L, 3, offset))
        pos = pos + offset;
    const bool bMove = OptionalPoint(L, 4, move);
    return LuaPushInt(L, DistanceToObjectBox(pObject, nullptr, pos, bMove ? &move : nullptr));
}

int l_DistanceToObjPredictedBBox(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    Point objPos, pos, offset, move;
    LuaArgs args{nullptr, L};
    // Stricter than DistanceToObjBBox: here the offset is a required argument, and four arguments
    // mean no move.
    const bool bMove = lua_gettop(L) != 4;
    if (!bMove)
        args = ReadLuaArgs<GameObject*, Point, Point, Point>(L, pObject, objPos, pos, offset);
    else
        args = ReadLuaArgs<GameObject*, Point, Point, Point, Point>(L, pObject, objPos, pos, offset, move);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    return LuaPushInt(L, DistanceToObjectBox(pObject, &objPos, pos + offset, bMove ? &move : nullptr));
}

int l_CollideRealPosContainer(lua_State* L)
{
    NewRealPos(L);
    return 1;
}

int l_CloneRealPosContainer(lua_State* L)
{
    const float* p = lua_gettop(L) == 1 ? ToRealPos(L, 1) : nullptr;
    if (!p)
        return 0;
    // The source stays in stack slot 1, so p remains valid even if this allocation triggers a
    // collection.
    float* q = NewRealPos(L);
    std::memcpy(q, p, 3 * sizeof(float));
    return 1;
}

int l_RealPosContainerToString(lua_State* L)
{
    const float* p = lua_gettop(L) == 1 ? ToRealPos(L, 1) : nullptr;
    // Anything but a single container gives an empty string, so the result is a string either way.
    if (!p)
        return LuaPushString(L, "");
    char sz[128];
    // Values 1.5, 0 and -2 print as "1.5000, 0.0000, -2.0000". Three huge negative floats could
    // need 139 characters; snprintf then cuts at 127 and still terminates the text.
    std::snprintf(sz, sizeof(sz), "%.4f, %.4f, %.4f", double(p[0]), double(p[1]), double(p[2]));
    return LuaPushString(L, sz);
}

int l_GetTeleportPoint(lua_State* L, const char* szLabel)
{
    Point pos, vec;
    int32_t nRadius = 0;
    bool bUnits = false, bAsClass = false;
    const char* szClass = nullptr;
    LuaArgs args = ReadLuaArgsOpt<Point, int, Point, bool>(L, 3, pos, nRadius, vec, bUnits);
    // The same boolean-then-string reading as in Collide, with the units in slot 4 and the filter
    // in slot 6.
    if (args.m_szError) {
        bAsClass = true;
        args = ReadLuaArgsOpt<Point, int, Point, const char*>(L, 3, pos, nRadius, vec, szClass);
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, PushZeroPoint);
    const TAV::StrID unitClass = UnitClass(L, 4, bAsClass, bUnits, szClass);
    const bool bFilter = lua_gettop(L) >= 6 && lua_type(L, 6) == LUA_TFUNCTION;
    if (bFilter)
        lua_pushvalue(L, 6);
    const Point v = GetTeleportPoint(pos, nRadius, vec, unitClass, bFilter ? L : nullptr);
    if (bFilter)
        lua_pop(L, 1);
    return LuaReturnPoint(L, v);
}

// The landing of the jump and its flight time; nothing when it lands nowhere.
LuaResult<std::optional<std::tuple<Point, int32_t>>> JumpPosAndTime(const Point& pos, const Point& velocity,
                                                                     int32_t nGravity, int32_t nMaxAngle)
{
    // The arc calculation requires nonzero gravity, so zero is refused before the search. This
    // function has no Lua state to report through, so it returns the failure as a value, distinct
    // from the empty optional that means no landing.
    if (nGravity == 0)
        return LuaFailure{kGravityZero};
    const std::optional<JumpLanding> landing = JumpGetPos(pos, velocity, nGravity, nMaxAngle);
    if (!landing)
        return std::optional<std::tuple<Point, int32_t>>();
    return std::optional(std::tuple(landing->m_pt, landing->m_nTime));
}

// The wall point and the wall's angle; nothing when no wall is in reach.
std::optional<std::tuple<Point, int32_t>> JumpWallAndAngle(const Point& pos, int32_t nDirection, int32_t nSpread,
                                                           int32_t nReach)
{
    Point wall;
    int32_t nAngle = 0;
    if (!FindJumpWall(pos, nDirection, nSpread, nReach, wall, nAngle))
        return std::nullopt;
    return std::tuple(wall, nAngle);
}

int l_ChooseAttackZ(lua_State* L, const char* szLabel)
{
    Point pos;
    int32_t nDirection = 0, nRange = 0, nOffset = 0, nPitch = 0;
    const LuaArgs args = ReadLuaArgs<Point, int, int, int, int>(L, pos, nDirection, nRange, nOffset, nPitch);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    // Checked here because ChooseAttackHeight requires a nonzero cosine; a pitch of a quarter turn
    // would break that.
    if (TAV::Cos(nPitch) == 0)
        return LuaFail(L, szLabel, kPitchCosZero, LuaNeutral::Zero);
    const AttackAim aim = ChooseAttackHeight(pos, nDirection, nRange, nOffset, nPitch);
    LuaReturnPoint(L, aim.m_pt);
    // A clear aim returns just the point. A blocked one returns three values: the point, the same
    // point again, and the blocking object.
    if (aim.m_nBlock == 0)
        return 1;
    LuaReturnPoint(L, aim.m_pt);
    LuaPushObject(L, aim.m_pObject);
    return 3;
}

// Plain entries receive only the Lua state, LuaHand entries also receive a label for reports, and
// LuaFn entries wrap a typed C++ function. Scripts see the quoted name, which can differ from the
// C++ one: JumpWallGetPos runs JumpWallAndAngle. The null pair ends the list and must stay last.
const luaL_Reg g_CollisionFuncs[] = {
    LuaHand<"Collide", l_Collide>,
    {"CollidePF", l_CollidePF},
    LuaHand<"CollideUnits", l_CollideUnits>,
    LuaHand<"CollideSpheroid", l_CollideSpheroid>,
    LuaHand<"CollideSphere", l_CollideSphere>,
    {"CollideSegmentsAll", l_CollideSegmentsAll},
    {"CollideSegmentsObjs", l_CollideSegmentsObjs},
    {"CollideSegmentsAny", l_CollideSegmentsAny},
    {"CollideSegmentsAnyPassing", l_CollideSegmentsAnyPassing},
    {"CollideSegmentsNearest", l_CollideSegmentsNearest},
    {"CollideSegmentsCamera", l_CollideSegmentsCamera},
    LuaFn<"CollideSphereAndObject", CollideSphereAndObject, LuaNeutral::Zero>,
    LuaFn<"CollideSpheroidAndObject", CollideSpheroidAndObject, LuaNeutral::Zero>,
    LuaHand<"CollideSpheroidAndObjectBBox", l_CollideSpheroidAndObjectBBox>,
    LuaHand<"CollideSpheroidAndObjectPredictedBBox", l_CollideSpheroidAndObjectPredictedBBox>,
    LuaHand<"NearestCollisionToPoint", l_NearestCollisionToPoint>,
    LuaHand<"DistanceToObjBBox", l_DistanceToObjBBox>,
    LuaHand<"DistanceToObjPredictedBBox", l_DistanceToObjPredictedBBox>,
    {"CollideRealPosContainer", l_CollideRealPosContainer},
    {"CloneRealPosContainer", l_CloneRealPosContainer},
    {"RealPosContainerToString", l_RealPosContainerToString},
    LuaHand<"GetTeleportPoint", l_GetTeleportPoint>,
    LuaFn<"JumpGetPos", JumpPosAndTime, LuaNeutral::Zero>,
    LuaFn<"JumpLineGetPos", JumpLineGetPos, LuaNeutral::Zero>,
    LuaFn<"JumpWallGetPos", JumpWallAndAngle, LuaNeutral::Zero>,
    LuaHand<"ChooseAttackZ", l_ChooseAttackZ>,
    {nullptr, nullptr},
};

}  // namespace

// The handlers have internal linkage, so this call is what makes them reachable from scripts; a
// new handler also needs a row in the table.
void LuaRegisterCollision(lua_State* L)
{
    LuaRegisterGlobals(L, g_CollisionFuncs);
}

}  // namespace ORB
