// Motion and ballistic queries of game objects.
#include "Orb/ScriptApi/ObjectMotion.h"

#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

#include <cstdlib>
#include <optional>
#include <tuple>

namespace ORB {

namespace {

using TAV::Point;

constexpr int32_t kDefaultGravity = 980;

// a·b / c rounded half away from zero with every step in 64 bits; c must not be 0. Equal to
// TAV::MulDiv wherever that one's operands and result fit 32 bits.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c)
{
    if (c < 0) {
        b = -b;
        c = -c;
    }
    const int64_t p = a * b;
    const int64_t h = c / 2;
    return p >= 0 ? (p + h) / c : (p - h) / c;
}

// The floored root of a non-negative 64-bit value, 0 for a negative one.
int32_t Root(int64_t v)
{
    return v > 0 ? int32_t(TAV::Sqrt64(uint64_t(v))) : 0;
}

int32_t Gravity(int32_t g)
{
    return g ? g : kDefaultGravity;
}

// Time (ms) to fall h under g: sqrt(2h / g) seconds.
int32_t FallTime(int64_t h, int32_t g)
{
    return Root(MulDiv64(2000000, h, g));
}

// n·t / 1000 rounded half away from zero.
int32_t SpeedChange(int64_t nAccel, int32_t t)
{
    const int64_t p = nAccel * t;
    return int32_t(p >= 0 ? (p + 500) / 1000 : (p - 500) / 1000);
}

Point LaunchPoint(GameObject* pObject)
{
    return pObject->GetVisualPosAt(pObject->GetTime());
}

// A target resting on the ground takes the height this object would stand at there.
Point Target(GameObject* pObject, Point target)
{
    if (target.z == TAV::nInvalidZ)
        target.z = pObject->ComputeGroundZ(target);
    return target;
}

int32_t StoredGravity(GameObject* pObject)
{
    return pObject->m_pEx ? pObject->m_pEx->m_nGravity : 0;
}

int32_t CurrentSpeed(GameObject* pObject)
{
    return int32_t(Point::Length(pObject->GetVelocityVector(pObject->GetTime(), false)));
}

void SetGravity(ObjArg obj, std::optional<int32_t> gravity)
{
    if (GameObjectEx* pEx = obj->GetExForWrite())
        pEx->m_nGravity = gravity.value_or(kDefaultGravity);
}

int32_t GetGravity(ObjArg obj)
{
    return StoredGravity(obj);
}

void SetAcceleration(ObjArg obj, int32_t nAccel)
{
    if (GameObjectEx* pEx = obj->GetExForWrite())
        pEx->m_nAcceleration = nAccel;
}

int32_t GetAcceleration(ObjArg obj)
{
    return obj->m_pEx ? obj->m_pEx->m_nAcceleration : 0;
}

int32_t GetGravityFallTime(ObjArg obj, int32_t h, std::optional<int32_t> g)
{
    return CalcGravityFallTime(h, g.value_or(StoredGravity(obj)));
}

int32_t GetGravityHeightTime(ObjArg obj, Point target, int32_t nTopZ, std::optional<int32_t> g)
{
    return CalcGravityHeightTime(LaunchPoint(obj), Target(obj, target), nTopZ, g.value_or(StoredGravity(obj)));
}

int32_t GetGravityAngleTime(ObjArg obj, Point target, int32_t nAngle, std::optional<int32_t> g)
{
    return CalcGravityAngleTime(LaunchPoint(obj), Target(obj, target), nAngle, g.value_or(StoredGravity(obj)));
}

std::tuple<int32_t, int32_t> GetAccelerationAndTime(ObjArg obj, Point target, int32_t v, std::optional<int32_t> u)
{
    int32_t nAccel = 0, nTime = 0;
    CalcAccelerationAndTime(LaunchPoint(obj), Target(obj, target), u ? *u : CurrentSpeed(obj), v, nAccel, nTime);
    return {nAccel, nTime};
}

std::tuple<int32_t, int32_t> GetAccelerationAndStartSpeed(ObjArg obj, Point target, int32_t v, int32_t t)
{
    int32_t nAccel = 0, nStart = 0;
    CalcAccelerationAndStartSpeed(LaunchPoint(obj), Target(obj, target), t, v, nAccel, nStart);
    return {nAccel, nStart};
}

// (obj, target, time) starts at the object's current speed; (obj, target, speed, time) at the
// given one.
std::tuple<int32_t, int32_t> GetAccelerationAndFinalSpeed(ObjArg obj, Point target, int32_t nThird,
                                                          std::optional<int32_t> fourth)
{
    const int32_t u = fourth ? nThird : CurrentSpeed(obj);
    const int32_t t = fourth ? *fourth : nThird;
    int32_t nAccel = 0, nFinal = 0;
    CalcAccelerationAndFinalSpeed(LaunchPoint(obj), Target(obj, target), t, u, nAccel, nFinal);
    return {nAccel, nFinal};
}

Point GetVelocityVector(ObjArg obj, std::optional<int32_t> time, std::optional<bool> extrapolate)
{
    return obj->GetVelocityVector(time ? *time : obj->GetTime(), extrapolate.value_or(false));
}

int32_t GetVelocity(ObjArg obj, std::optional<int32_t> time, std::optional<bool> extrapolate)
{
    return int32_t(Point::Length(GetVelocityVector(obj, time, extrapolate)));
}

Point PredictPos(ObjArg obj, int32_t dt, bool bExtrapolate)
{
    return obj->GetVisualPosAt(obj->GetTime() + dt, bExtrapolate);
}

}  // namespace

int32_t CalcGravityFallTime(int32_t h, int32_t g)
{
    return h <= 0 ? 0 : FallTime(h, Gravity(g));
}

int32_t CalcGravityHeightTime(const Point& L, const Point& T, int32_t nTopZ, int32_t g)
{
    g = Gravity(g);
    const int64_t nUp = int64_t(nTopZ) - L.z, nDown = int64_t(nTopZ) - T.z;
    if (nUp >= 0 && nDown >= 0)
        return FallTime(nDown, g) + FallTime(nUp, g);
    return FallTime(std::llabs(int64_t(T.z) - L.z), g);
}

int32_t CalcGravityAngleTime(const Point& L, const Point& T, int32_t nAngle, int32_t g)
{
    const int64_t d = Point::Dist2D(L, T);
    int64_t nRise = int64_t(L.z) - T.z;
    if (d != 0) {
        int32_t s = 0, c = 0;
        TAV::SinCos(nAngle, s, c);
        if (c == 0)
            return 0;
        nRise += MulDiv64(d, s, c);
    }
    return nRise <= 0 ? 0 : FallTime(nRise, Gravity(g));
}

void CalcAccelerationAndTime(const Point& L, const Point& T, int32_t u, int32_t v, int32_t& nAccel, int32_t& nTime)
{
    nAccel = nTime = 0;
    const uint64_t d2 = Point::Dist2(T, L);
    if (d2 == 0 || u < 0 || v < 0 || (u == 0 && v == 0))
        return;
    const int64_t d = TAV::Sqrt64(d2);
    nTime = int32_t(MulDiv64(1000, 2 * d, int64_t(u) + v));
    nAccel = int32_t(MulDiv64(int64_t(v) - u, int64_t(u) + v, 2 * d));
}

namespace {

// The acceleration of covering L -> T in t ms when the speed at one end, nKnown, is given (the
// start speed when bKnownAtStart, else the final one), and the speed it makes at the other end.
void CalcAccelerationAndOtherSpeed(const Point& L, const Point& T, int32_t t, int32_t nKnown, bool bKnownAtStart,
                                   int32_t& nAccel, int32_t& nOther)
{
    if (t == 0) {
        nAccel = 0;
        nOther = nKnown;
        return;
    }
    const int64_t d = TAV::Sqrt64(Point::Dist2(L, T));
    // The time squared in 64 bits: beyond 46340 ms it no longer fits 32.
    const int64_t nCover = MulDiv64(2000000, d, int64_t(t) * t), nKeep = MulDiv64(2000, nKnown, t);
    nAccel = int32_t(bKnownAtStart ? nCover - nKeep : nKeep - nCover);
    nOther = bKnownAtStart ? nKnown + SpeedChange(nAccel, t) : nKnown - SpeedChange(nAccel, t);
}

}  // namespace

void CalcAccelerationAndFinalSpeed(const Point& L, const Point& T, int32_t t, int32_t u, int32_t& nAccel,
                                   int32_t& nFinal)
{
    CalcAccelerationAndOtherSpeed(L, T, t, u, true, nAccel, nFinal);
}

void CalcAccelerationAndStartSpeed(const Point& L, const Point& T, int32_t t, int32_t v, int32_t& nAccel,
                                   int32_t& nStart)
{
    CalcAccelerationAndOtherSpeed(L, T, t, v, false, nAccel, nStart);
}

const luaL_Reg g_ObjectMotionMethods[] = {
    LuaFn<"SetGravity", SetGravity, LuaNeutral::Nil>,
    LuaFn<"GetGravity", GetGravity, LuaNeutral::Nil>,
    LuaFn<"GetGravityFallTime", GetGravityFallTime, LuaNeutral::Nil>,
    LuaFn<"GetGravityAngleTime", GetGravityAngleTime, LuaNeutral::Nil>,
    LuaFn<"GetGravityHeightTime", GetGravityHeightTime, LuaNeutral::Nil>,
    LuaFn<"SetAcceleration", SetAcceleration, LuaNeutral::Nil>,
    LuaFn<"GetAcceleration", GetAcceleration, LuaNeutral::Nil>,
    LuaFn<"GetAccelerationAndTime", GetAccelerationAndTime, LuaNeutral::Nil>,
    LuaFn<"GetAccelerationAndStartSpeed", GetAccelerationAndStartSpeed, LuaNeutral::Nil>,
    LuaFn<"GetAccelerationAndFinalSpeed", GetAccelerationAndFinalSpeed, LuaNeutral::Nil>,
    LuaFn<"GetVelocityVector", GetVelocityVector, LuaNeutral::Origin>,
    LuaFn<"GetVelocity", GetVelocity, LuaNeutral::Zero>,
    LuaFn<"PredictPos", PredictPos, LuaNeutral::Origin>,
    {nullptr, nullptr}};

}  // namespace ORB
