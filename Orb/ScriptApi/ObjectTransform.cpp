// Position and orientation methods of game objects.
#include "Orb/ScriptApi/ObjectTransform.h"

#include "Orb/ScriptApi/EntityArgs.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crIntSat.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

#include <optional>

namespace ORB {

namespace {

using TAV::Point;

// Heights a position may be given with: the ground marker, the no-position point, or a height
// well inside the range the map's arithmetic takes.
bool IsSettableHeight(const Point& pt)
{
    // The bounds are exclusive: 1999999 is accepted and 2000000 is not.
    return pt.z == TAV::nInvalidZ || (pt.z > -2000000 && pt.z < 2000000) || pt == TAV::ptInvalidPos;
}

// The text SetPos reports when IsSettableHeight refuses a point, so it has to be kept in step with
// that condition.
const char g_szHeightCheck[] =
    "pt->z == TAV::nInvalidZ || (pt->z > -2000000 && pt->z < 2000000) || *pt == ptInvalidPos";
const char g_szSpotOutside[] = "result";

// A heading 0..21599 towards the vector (x, y).
int32_t Heading(int32_t y, int32_t x)
{
    // Angles are counted 21600 to a full turn. A result of -5400 becomes 16200, and the final
    // remainder turns a full 21600 into 0.
    int32_t nAngle = TAV::Atan2(y, x);
    if (nAngle < 0)
        nAngle += 21600;
    return nAngle % 21600;
}

Point GetPos(ObjArg obj)
{
    return obj->m_ptPos;
}

Point GetVisualPos(ObjArg obj, std::optional<int32_t> dt, std::optional<int32_t> extrapolate)
{
    // The sum is formed in 64 bits and clamped, so a large offset stops at the end of the int32
    // range instead of wrapping to the other end of time.
    return obj->GetVisualPosAt(TAV::SaturateInt32(int64_t(obj->GetTime()) + dt.value_or(0)),
                               extrapolate.value_or(0) != 0);
}

Point GetVisualPos2D(ObjArg obj, std::optional<int32_t> dt, std::optional<int32_t> extrapolate)
{
    Point pt = GetVisualPos(obj, dt, extrapolate);
    // The height is replaced by the invalid marker rather than 0, so the point does not claim a
    // real height.
    pt.z = TAV::nInvalidZ;
    return pt;
}

Point GetVisualPosPrecise(ObjArg obj, std::optional<int32_t> precision)
{
    float af[3];
    obj->GetVisualPosPrecise(obj->GetTime(), af);
    // The default precision of 10 gives a factor of 1000, so a coordinate of 1.5 is returned as
    // 1500; precision 1 would give 150.
    const float fScale = float(precision.value_or(10)) * 100.0f;
    // Saturated: an object placed without a position, or far out, scaled past the int32 range.
    return Point(TAV::TruncToIntSat(af[0] * fScale), TAV::TruncToIntSat(af[1] * fScale),
                 TAV::TruncToIntSat(af[2] * fScale));
}

LuaResult<> SetPos(ObjArg obj, Point pt, std::optional<int32_t> time)
{
    // The check comes before any change, so a refused point leaves the object where it was.
    if (!IsSettableHeight(pt))
        return LuaFailure{g_szHeightCheck};
    obj->SetPos(pt, obj->GetTime(), time.value_or(0));
    return {};
}

// Drops the stored ground height and flags the transform as changed; the object's position itself
// is not touched.
void ClearCachedZ(ObjArg obj)
{
    obj->m_zGround = TAV::nInvalidZ;
    obj->m_gameFlags |= gofTransformChanged;
}

bool IsValidZ(ObjArg obj)
{
    return obj->m_ptPos.z != TAV::nInvalidZ;
}

// Looks for INT32_MIN in each coordinate, while IsValidZ compares the height alone with the ground
// marker.
bool IsValidPos(ObjArg obj)
{
    const Point& p = obj->m_ptPos;
    return p.x != INT32_MIN && p.y != INT32_MIN && p.z != INT32_MIN;
}

// Moves obj onto the spot of other at the session's game time; refused when the spot lies
// outside the terrain.
LuaResult<> MoveToSpot(GameObject* pObject, GameObject* pOther, int32_t nSpot, int32_t nTime)
{
    const Point pt = pOther->GetSpotPos(nSpot);
    const Realm* pRealm = GameSession::GetRealm();
    const ITerrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    // The map limits are half-open: on a map 1000 wide, x from 0 to 999 is accepted. No realm or
    // no terrain is refused in the same way, and nothing has been moved at this point.
    if (!pTerrain || pt.x < 0 || pt.y < 0 || pt.x >= pTerrain->GetMapWidth() || pt.y >= pTerrain->GetMapHeight())
        return LuaFailure{g_szSpotOutside};
    int32_t nAngle = 0;
    Point axis;
    // Position and rotation are both read before the first setter runs, so they stay consistent
    // even if both arguments name the same object.
    pOther->GetSpotRotation(nSpot, nAngle, axis);
    // One time stamp serves all three setters, so position, angle and axis start their change
    // together and last equally long.
    const int32_t nNow = SessionGameTime();
    pObject->SetPos(pt, nNow, nTime);
    pObject->SetAngle(nAngle, nNow, nTime);
    pObject->SetAxis(axis, nNow, nTime);
    return {};
}

LuaResult<> SetLocationToObjSpot(ObjArg obj, ObjArg other, int32_t nSpot, std::optional<int32_t> time)
{
    return MoveToSpot(obj, other, nSpot, time.value_or(0));
}

// The spot is drawn from the other object's current state; SetLocationToRandomObjStateSpot lets
// the script name the state instead.
LuaResult<> SetLocationToRandomObjSpot(ObjArg obj, ObjArg other, int32_t nType, std::optional<int32_t> time)
{
    return MoveToSpot(obj, other, other->GetRandomSpot(other->m_state, nType), time.value_or(0));
}

LuaResult<> SetLocationToRandomObjStateSpot(ObjArg obj, ObjArg other, int32_t nState, int32_t nType,
                                            std::optional<int32_t> time)
{
    return MoveToSpot(obj, other, other->GetRandomSpot(nState, nType), time.value_or(0));
}

int32_t GetAngle(ObjArg obj)
{
    return obj->GetAngle();
}

int32_t GetVisualAngle(ObjArg obj)
{
    return obj->GetVisualAngle(obj->GetTime());
}

void SetAngle(ObjArg obj, int32_t nAngle, std::optional<int32_t> time)
{
    // The change starts at the session's game time, as in SetAxis and Rotate, whereas SetPos and
    // FacePt use the object's own time.
    obj->SetAngle(nAngle, SessionGameTime(), time.value_or(0));
}

Point GetAxis(ObjArg obj)
{
    return obj->GetAxis();
}

Point GetVisualAxis(ObjArg obj)
{
    return obj->GetVisualAxis(obj->GetTime());
}

void SetAxis(ObjArg obj, Point axis, std::optional<int32_t> time)
{
    obj->SetAxis(axis, SessionGameTime(), time.value_or(0));
}

void SetOrientation(ObjArg obj, Point normal, std::optional<int32_t> angle, std::optional<int32_t> time)
{
    obj->SetOrientation(normal, angle.value_or(0), time.value_or(0));
}

// Returns the object's up vector and the heading that remains once its tilt is taken out. This is
// the counterpart of SetOrientation, which takes a normal and an angle.
std::tuple<Point, int32_t> GetOrientation(ObjArg obj)
{
    const int32_t nAngle = obj->GetAngle();
    const Point axis = obj->GetAxis();
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(nAngle, nSin, nCos);
    Point up, forward;
    // 4096 is the length used for a unit vector, so the vertical and the x axis are both turned by
    // the object's axis and angle at that scale.
    TAV::RotateAxisSinCos(axis, up, Point(0, 0, 4096), nSin, nCos);
    TAV::RotateAxisSinCos(axis, forward, Point(4096, 0, 0), nSin, nCos);
    // The half-way vector between the up vector and the vertical: half a turn about it carries
    // the up vector onto the vertical, taking out the tilt. In the plane it also turns the
    // forward vector half round, which the heading turns back, so an upright object reads its
    // own angle.
    const Point half(up.x / 2, up.y / 2, up.z == TAV::nInvalidZ ? TAV::nInvalidZ : (up.z + 4096) / 2);
    // The sine and cosine are replaced by those of half a turn, so up and forward must be computed
    // before this line.
    TAV::SinCos(10800, nSin, nCos);
    Point turned;
    TAV::RotateAxisSinCos(half, turned, forward, nSin, nCos);
    // For an upright object at 5400, forward is (0, 4096) and the half turn makes it (0, -4096).
    // Negating both parts restores it, and Heading gives 5400 again.
    return {up, Heading(-turned.y, -turned.x)};
}

void FacePt(ObjArg obj, Point target, std::optional<int32_t> time)
{
    const Point pos = obj->GetVisualPosAt(obj->GetTime());
    // A target straight above, below or at the object gives no direction, so the present angle is
    // kept.
    if (target.x == pos.x && target.y == pos.y)
        return;
    // WrapSub lets far-apart coordinates wrap, where a plain signed subtraction could overflow.
    // From (100, 100) to (100, 200) the difference is (0, 100), a heading of 5400.
    obj->SetAngle(Heading(Point::WrapSub(target.y, pos.y), Point::WrapSub(target.x, pos.x)), obj->GetTime(),
                  time.value_or(0));
}

void FacePt3D(ObjArg obj, Point target, std::optional<int32_t> time)
{
    obj->Face3D(target, time.value_or(0));
}

void Rotate(ObjArg obj, Point axis, int32_t nAngle, std::optional<int32_t> time)
{
    obj->Rotate(axis, nAngle, SessionGameTime(), time.value_or(0));
}

// Turns a vector of the given length along x by the drawn angle: length 100 at 5400 gives about
// (0, 100). The result is an offset, not a map position.
Point GetFaceDir(ObjArg obj, int32_t nLength)
{
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(obj->GetVisualAngle(obj->GetTime()), nSin, nCos);
    Point out;
    TAV::RotateXYSinCos(out, Point(nLength, 0, 0), nSin, nCos);
    return out;
}

int32_t TimeToPosInterpolationEnd(ObjArg obj)
{
    return obj->TimeToPosInterpolationEnd();
}

int32_t TimeToAngleInterpolationEnd(ObjArg obj)
{
    return obj->TimeToAngleInterpolationEnd();
}

int32_t TimeToAxisInterpolationEnd(ObjArg obj)
{
    return obj->TimeToAxisInterpolationEnd();
}

Point GetDestination(ObjArg obj)
{
    const ComponentPath* pPath = obj->GetComponentPath();
    // An object without a path, or with an invalid or empty one, reports its own position. The
    // emptiness test also protects front(), which needs at least one point.
    if (pPath && pPath->IsValidPath() && !pPath->m_vPath.empty())
        return pPath->m_vPath.front();
    return obj->m_ptPos;
}

void DetachFromMap(ObjArg obj)
{
    obj->DetachFromMap();
}

}  // namespace

int l_SetPosAndNormalOrientation(lua_State* L, const char* szLabel)
{
    GameObject* pObject = GetCObjectFromTable(L, 1);
    // Arguments are read by hand here, so the object has to be checked for null and for being live
    // before it is used.
    if (!pObject || !pObject->IsLive())
        return LuaFail(L, szLabel, "pObj", LuaNeutral::Nothing);
    Point pos = pObject->m_ptPos;
    // The result is not checked, so a second argument that yields no point is no error; the
    // position was set beforehand to the object's own.
    LuaGetPointValue(2, L, pos);
    int32_t nHeading = 0;
    Point dir;
    // The third argument may be a number, taken as the heading, or a point, taken as a direction;
    // otherwise the object keeps its angle. lua_type keeps a numeric text from being read as a
    // number.
    if (lua_type(L, 3) == LUA_TNUMBER)
        nHeading = int32_t(lua_tointeger(L, 3));
    else if (!LuaGetPointValue(3, L, dir))
        nHeading = TAV::Atan2(dir.y, dir.x);
    else
        nHeading = pObject->GetAngle();
    const int32_t nTime = LuaNumberOr(L, 4, 0);
    const int32_t nJitter = LuaNumberOr(L, 5, 0);
    // Straight up is the normal used when there is no current terrain.
    TAV::Vec3f n{0.0f, 0.0f, 1.0f};
    if (const Terrain* pTerrain = GetCurrentTerrain())
        n = pTerrain->GetNormal(pos);
    // The normal is stored in hundredths. The conversion cuts off the fraction, so the added 0.1
    // lets a product of 70.9999 become 71 instead of 70.
    Point normal(int32_t(n.x * 100.0f + 0.1f), int32_t(n.y * 100.0f + 0.1f), int32_t(n.z * 100.0f + 0.1f));
    // Each component gets its own random offset, which tilts the object slightly away from the
    // terrain normal. Zero jitter draws no random numbers.
    if (nJitter != 0 && TAV::g_pRandom) {
        normal.x += TAV::g_pRandom->Random(-nJitter, nJitter);
        normal.y += TAV::g_pRandom->Random(-nJitter, nJitter);
        normal.z += TAV::g_pRandom->Random(-nJitter, nJitter);
    }
    pObject->SetPos(pos, pObject->GetTime(), nTime);
    pObject->SetOrientation(normal, nHeading, nTime);
    return 0;
}

int l_GetDestlock(lua_State* L, const char* szLabel)
{
    GameObject* pObject = nullptr;
    {
        ObjArg obj;
        if (LuaArgs args = ReadLuaArgs<ObjArg>(L, obj); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
        pObject = obj;
    }
    const ComponentPath* pPath = pObject->GetComponentPath();
    // An object without a path component is reported as a failure, unlike in GetDestination, which
    // falls back to the object's position.
    if (!pPath)
        return LuaFail(L, szLabel, "pPath", LuaNeutral::Nil);
    LuaPushObject(L, pPath->m_pDestlockObj);
    return 1;
}

// SetPos is bound through LuaFnAtMost with a limit of 3, matching its object, point and time.
// GetDestination's failure answer is the invalid position, where other point getters give the zero
// point.
const luaL_Reg g_ObjectTransformMethods[] = {
    LuaFn<"GetPos", GetPos, ObjNeutral::ZeroPoint>,
    LuaFn<"GetVisualPosPrecise", GetVisualPosPrecise, ObjNeutral::ZeroPoint>,
    LuaFn<"GetVisualPos", GetVisualPos, ObjNeutral::ZeroPoint>,
    LuaFn<"GetVisualPos2D", GetVisualPos2D, ObjNeutral::ZeroPoint>,
    LuaFnAtMost<"SetPos", SetPos, LuaNeutral::Nil, 3>,
    LuaFn<"ClearCachedZ", ClearCachedZ, LuaNeutral::Nil>,
    LuaFn<"IsValidZ", IsValidZ, LuaNeutral::Nil>,
    LuaFn<"IsValidPos", IsValidPos, LuaNeutral::Nil>,
    LuaFn<"SetLocationToObjSpot", SetLocationToObjSpot, LuaNeutral::Nil>,
    LuaFn<"SetLocationToRandomObjSpot", SetLocationToRandomObjSpot, LuaNeutral::Nil>,
    LuaFn<"SetLocationToRandomObjStateSpot", SetLocationToRandomObjStateSpot, LuaNeutral::Nil>,
    LuaFn<"GetAngle", GetAngle, LuaNeutral::Zero>,
    LuaFn<"GetVisualAngle", GetVisualAngle, LuaNeutral::Zero>,
    LuaFn<"SetAngle", SetAngle, LuaNeutral::Nil>,
    LuaFn<"GetAxis", GetAxis, ObjNeutral::ZeroPoint>,
    LuaFn<"GetVisualAxis", GetVisualAxis, ObjNeutral::ZeroPoint>,
    LuaFn<"SetAxis", SetAxis, LuaNeutral::Nil>,
    LuaFn<"SetOrientation", SetOrientation, LuaNeutral::Nil>,
    LuaFn<"GetOrientation", GetOrientation, ObjNeutral::ZeroPoint>,
    LuaHand<"SetPosAndNormalOrientation", l_SetPosAndNormalOrientation>,
    LuaBind<"Face", FacePt, "ORB::l_FacePt", LuaNeutral::Nil>,
    LuaBind<"Face3D", FacePt3D, "ORB::l_FacePt3D", LuaNeutral::Nil>,
    LuaFn<"Rotate", Rotate, LuaNeutral::Nil>,
    LuaFn<"GetFaceDir", GetFaceDir, ObjNeutral::ZeroPoint>,
    LuaBind<"TimeToPosInterpolationEnd", TimeToPosInterpolationEnd, "ORB::l_GetTimeToPosInterpolationEnd", ObjNeutral::MinusOne>,
    LuaBind<"TimeToAngleInterpolationEnd", TimeToAngleInterpolationEnd, "ORB::l_GetTimeToAngleInterpolationEnd", ObjNeutral::MinusOne>,
    LuaBind<"TimeToAxisInterpolationEnd", TimeToAxisInterpolationEnd, "ORB::l_GetTimeToAxisInterpolationEnd", ObjNeutral::MinusOne>,
    LuaHand<"GetDestlock", l_GetDestlock>,
    LuaFn<"GetDestination", GetDestination, ObjNeutral::InvalidPos>,
    LuaFn<"DetachFromMap", DetachFromMap, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
