// The walking methods of the script table pf: Step and Stop, the path getters and the movement parameters of a unit's path component.
#include "Orb/Movement/MovementLua.h"

#include "Orb/Movement/Destlock.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/Movement/PathRegistry.h"
#include "Orb/Movement/PathTask.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Movement/Stepping.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/TerrainLuaChecks.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

namespace ORB {

namespace {

// Binds a table of C++ functions to Lua so that scripts can order a unit to walk and can read or
// tune its path component. A binding reads its arguments, finds the component through PathOf or
// WaitedPathOf, usually by way of WithPath, and returns either a value or a reason string that
// becomes the script error. Bindings that read a search's result or change what a search works
// from first wait for the pending one; plain parameter getters and setters do not. Setters of step
// length, speeds and move animation also keep the related speed fields in step and mark the path
// changed.
const char g_szMovementPathMissing[] = "pPath";
const char g_szValidPath[] = "pPath && pPath->IsValidPath()";
const char g_szNonNegative[] = "n >= 0";

// Null for false as the unit or an object without a path component.
LuaResult<ComponentPath*> PathOf(GameObject* pObject)
{
    // A null result here becomes a reason string, so callers test m_szReason before they touch
    // m_value.
    ComponentPath* pPath = GetPathRequest(pObject);
    if (!pPath)
        return LuaFailure{g_szMovementPathMissing};
    return pPath;
}

// The path component after the unit's pending posted search, whose result it may read or change.
LuaResult<ComponentPath*> WaitedPathOf(GameObject* pObject)
{
    // A failed lookup passes through unchanged and nothing is waited for, since there is no
    // component to wait on.
    LuaResult<ComponentPath*> r = PathOf(pObject);
    if (!r.m_szReason)
        WaitPathDone(*r.m_value);
    return r;
}

// Runs fn on the unit's path component, found by pfnFind (PathOf or WaitedPathOf), or fails
// with the reason the unit has none: the opening of every method that works on the component.
template <auto pfnFind = PathOf, class Fn>
auto WithPath(GameObject* pUnit, Fn fn) -> decltype(fn(std::declval<ComponentPath&>()))
{
    LuaResult<ComponentPath*> r = pfnFind(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    return fn(*r.m_value);
}

template <int32_t ComponentPath::*pField>
LuaResult<int32_t> GetField(GameObject* pObject)
{
    return WithPath(pObject, [&](ComponentPath& path) -> LuaResult<int32_t> {
        return path.*pField;
    });
}

template <int32_t ComponentPath::*pField>
LuaResult<> SetField(GameObject* pObject, int32_t nValue)
{
    return WithPath(pObject, [&](ComponentPath& path) -> LuaResult<> {
        path.*pField = nValue;
        return {};
    });
}

// ---- Step and Stop ----

int PushFailed(lua_State* L)
{
    return LuaPushInt(L, pfFailed);
}

// The argument count and the type of argument 2 choose the form: a list of points, one point, a
// point with a mode string, or a target or point with two ranges. The request is filled from the
// matching form and handed to StepUnit, whose result code goes back to the script.
int l_Step(lua_State* L, const char* szLabel)
{
    const int nArgs = lua_gettop(L);
    StepRequest req;
    GameObject* pUnit = nullptr;
    // Starts as the mismatch error, so a call with an argument count that no branch takes fails
    // without a separate check.
    LuaArgs args{g_szLuaArgMismatch, L};
    if (nArgs == 2 && lua_istable(L, 2)) {
        args = ReadLuaArgs<GameObject*, std::vector<TAV::Point>>(L, pUnit, req.m_Dests);
        // An empty list reads without error, so it is refused here, before StepUnit gets a request
        // with no destination.
        if (!args.m_szError && req.m_Dests.empty())
            args.m_szError = "s_vDests.size() > 0";
    } else if (nArgs == 2) {
        req.m_Dests.resize(1);
        args = ReadLuaArgs<GameObject*, TAV::Point>(L, pUnit, req.m_Dests[0]);
    } else if (nArgs == 3) {
        req.m_Dests.resize(1);
        const char* szMode = nullptr;
        args = ReadLuaArgs<GameObject*, TAV::Point, const char*>(L, pUnit, req.m_Dests[0], szMode);
        // The presence of the third argument selects direct movement; the string's content is not
        // examined here.
        req.m_bDirect = true;
    } else if (nArgs == 4 && lua_istable(L, 2)) {
        GameObject* pTarget = GetCObjectFromTable(L, 2);
        // A missing or dead target yields pfFailed quietly, without the error report that bad
        // arguments cause.
        if (!pTarget || !pTarget->IsLive())
            return LuaPushInt(L, pfFailed);
        // LuaSkip passes over the table at argument 2, already resolved above, so the two ranges
        // come from arguments 3 and 4: maximum first, then minimum.
        args = ReadLuaArgs<GameObject*, LuaSkip, int, int>(L, pUnit, LuaSkip{}, req.m_nMaxRange, req.m_nMinRange);
        // The position is copied now, so the destination in the request is where the target stood
        // at the time of the call.
        req.m_Dests.push_back(pTarget->m_ptPos);
        req.m_bTarget = true;
    } else if (nArgs == 4) {
        req.m_Dests.resize(1);
        args = ReadLuaArgs<GameObject*, TAV::Point, int, int>(L, pUnit, req.m_Dests[0], req.m_nMaxRange,
                                                              req.m_nMinRange);
    }
    // Tested once for all forms; equal ranges pass, while a maximum of 100 with a minimum of 200
    // fails.
    if (!args.m_szError && req.m_nMaxRange < req.m_nMinRange)
        args.m_szError = "nMaxRange >= nMinRange";
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, PushFailed);
    // Searched destinations lose their explicit height, whereas a direct step keeps the z the
    // script gave.
    if (!req.m_bDirect)
        for (TAV::Point& d : req.m_Dests)
            d.z = TAV::nInvalidZ;
    const char* szReason = nullptr;
    const int32_t nResult = StepUnit(pUnit, req, &szReason);
    if (szReason)
        return LuaFail(L, szLabel, szReason, PushFailed);
    return LuaPushInt(L, nResult);
}

// Does not wait for a pending search itself; StopUnit receives the component as it is.
LuaResult<> Stop(GameObject* pUnit)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        StopUnit(pUnit, path);
        return {};
    });
}

// ---- The path ----

LuaResult<std::vector<TAV::Point>> GetCurrentPath(GameObject* pUnit)
{
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath || !pPath->IsValidPath())
        return LuaFailure{g_szValidPath};
    WaitPathDone(*pPath);
    return pPath->m_vPath;
}

// Sums the leg from the unit to its next waypoint, v.back(), and the legs between stored points.
// With the unit at (0,0) and v = {(300,0), (100,0)}, that is 100 + 200 = 300.
LuaResult<int32_t> GetPathLen(GameObject* pUnit)
{
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath || !pPath->IsValidPath())
        return LuaFailure{g_szValidPath};
    WaitPathDone(*pPath);
    const std::vector<TAV::Point>& v = pPath->m_vPath;
    if (v.empty())
        return 0;
    // Starts from the visual position at the unit's current time, so the length follows a unit in
    // the middle of a step. The sum is 64-bit and capped at INT_MAX on return, so long paths
    // cannot wrap negative.
    int64_t nLen = TAV::Point::Dist2D(pUnit->GetVisualPosAt(pUnit->GetTime()), v.back());
    for (size_t i = 1; i < v.size(); ++i)
        nLen += TAV::Point::Dist2D(v[i - 1], v[i]);
    return int32_t(std::min<int64_t>(nLen, INT_MAX));
}

// A component without a valid path counts as 0 points and is no error, unlike in GetPathLen; only
// a missing component fails.
LuaResult<int32_t> GetPathPointCount(GameObject* pUnit)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<int32_t> {
        return path.IsValidPath() ? int32_t(path.m_vPath.size()) : 0;
    });
}

// The index is 1-based, as in Lua, and follows stored order: 1 gives the final destination and the
// highest index the next waypoint.
LuaResult<TAV::Point> GetPathPoint(GameObject* pUnit, int32_t nIndex)
{
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath || !pPath->IsValidPath() || int64_t(pPath->m_vPath.size()) < nIndex || nIndex <= 0)
        return LuaFailure{"pPath && pPath->IsValidPath() && (int) pPath->m_vPath.size() >= idx && idx > 0"};
    WaitPathDone(*pPath);
    return pPath->m_vPath[size_t(nIndex - 1)];
}

// True when the component has no valid path, at most two points are left, a sidestep position is
// set, and the unit is close to the end. An empty list counts as being there; otherwise the
// distance to the final point decides, so 600 gives true and 601 false.
LuaResult<bool> PathEndsBlocked(GameObject* pUnit)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<bool> {
        if (path.IsValidPath() || path.m_vPath.size() > 2)
            return false;
        // Only x and y are compared with the invalid position; z plays no part in whether a
        // sidestep is set.
        if (path.m_ptSidestep.x == TAV::ptInvalidPos.x && path.m_ptSidestep.y == TAV::ptInvalidPos.y)
            return false;
        return path.m_vPath.empty() || TAV::Point::Dist2D(pUnit->m_ptPos, path.m_vPath.front()) <= 600;
    });
}

// ---- Flags and class ----

LuaResult<int32_t> GetPathFlags(GameObject* pUnit, std::optional<int32_t> mask)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<int32_t> {
        // Without a mask, -1 converts to all bits set and the whole flag word is returned.
        return int32_t(path.m_uFlags & uint32_t(mask.value_or(-1)));
    });
}

// Adds bits and never clears one; ClearPathFlags is the counterpart. The optional third argument
// is accepted and ignored.
LuaResult<> SetPathFlags(GameObject* pUnit, int32_t nFlags, std::optional<int32_t>)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        path.m_uFlags |= uint32_t(nFlags);
        return {};
    });
}

LuaResult<> ClearPathFlags(GameObject* pUnit, int32_t nFlags)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        path.m_uFlags &= ~uint32_t(nFlags);
        return {};
    });
}

// The class sits in the lowest bits of the flag word, so masking gives the number directly, with
// no shift.
LuaResult<int32_t> GetPfClass(GameObject* pUnit)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<int32_t> {
        return int32_t(path.m_uFlags & nPathClassMask);
    });
}

LuaResult<> SetPfClass(GameObject* pUnit, int32_t nClass)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        // The class indexes the realm's seven records; a search must never read past them.
        if (nClass < 0 || nClass >= kPfClassCount)
            return LuaFailure{g_szClassRange};
        // Setting the class the unit already has leaves its current path untouched.
        if (int32_t(path.m_uFlags & nPathClassMask) == nClass)
            return {};
        // The path, its registration and the destlock marker are updated while the flags still
        // hold the old class; the class bits change last.
        ResetPath(path);
        UpdatePathRegistration(path, pUnit);
        UpdateDestlockMarker(path, pUnit);
        path.m_ptRequestPos = TAV::ptInvalidPos;
        // The old class bits are cleared before the new ones go in. Going from class 2 to 5 with a
        // plain OR would give 7, which is outside the valid 0..6.
        path.m_uFlags = (path.m_uFlags & ~nPathClassMask) | uint32_t(nClass);
        return {};
    });
}

// ---- Speeds and animations ----

LuaResult<> SetStepLen(GameObject* pUnit, int32_t nLen)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        // Clamped to 0..1000000 and stored before UpdateDerivedSpeed, which is handed the
        // component with the new length in it. Zero is allowed, and SetSpeed tests for it before
        // dividing.
        path.m_nStepLen = std::clamp(nLen, 0, 1000000);
        path.m_uFlags |= nPathChanged;
        UpdateDerivedSpeed(pUnit, path);
        return {};
    });
}

// The inverse direction of SetSpeed: the script gives the move speed, clamped to 0..100000, and
// UpdateDerivedSpeed runs afterwards.
LuaResult<> SetMoveSpeed(GameObject* pUnit, int32_t nSpeed)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        path.m_nMoveSpeed = std::clamp(nSpeed, 0, 100000);
        UpdateDerivedSpeed(pUnit, path);
        path.m_uFlags |= nPathChanged;
        return {};
    });
}

// Stores the speed and computes the matching move speed from the move animation's duration and the
// step length. Zero is refused, and each negative value is stored as -1, so -500 and -1 mean the
// same.
LuaResult<> SetSpeed(GameObject* pUnit, int32_t nSpeed)
{
    return WithPath<WaitedPathOf>(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        if (nSpeed == 0)
            return LuaFailure{"speed != 0"};
        if (nSpeed < 0)
            nSpeed = -1;
        // Compared after negatives are folded to -1, so repeating any negative speed changes
        // nothing and does not mark the path changed.
        if (nSpeed == path.m_nSpeed)
            return {};
        path.m_nSpeed = nSpeed;
        int64_t nMoveSpeed = 0;
        // Guards the division below; with a step length of 0 the move speed becomes 0.
        if (path.m_nStepLen > 0) {
            // A still animation's duration stands for "never": its move speed saturates.
            const int64_t nDuration = GetMoveAnimDuration(pUnit, path);
            // Duration times speed over step length, truncated: a duration of 1000, speed 1500 and
            // step length 750 give 2000. The product is taken in 128 bits because a very long
            // duration would overflow 64, and the quotient is clamped to the int32 range.
            const __int128 nProduct = __int128(nDuration) * nSpeed / path.m_nStepLen;
            nMoveSpeed = int64_t(std::clamp<__int128>(nProduct, INT_MIN, INT_MAX));
        }
        path.m_nMoveSpeed = int32_t(nMoveSpeed);
        path.m_uFlags |= nPathChanged;
        return {};
    });
}

// Both checks come before the first write, so a refused state leaves the component as it was. The
// step length is then taken from the new animation, and the speed is derived after it.
LuaResult<> SetMoveAnim(GameObject* pUnit, int32_t nState, ComponentPath& path)
{
    if (!pUnit->m_pEntity)
        return LuaFailure{"pEntity"};
    if (!pUnit->m_pEntity->GetState(nState))
        return LuaFailure{"pEntity->IsStateValid(n.value)"};
    path.m_nMoveAnim = nState;
    // The length is unsigned, so it is capped at INT_MAX before the cast. State 0 is accepted and
    // gives a step length of 0.
    path.m_nStepLen = nState > 0 ? int32_t(std::min<uint32_t>(
                                       TAV::Point::Length(pUnit->GetStepVector(nState, 0, -1, 100)), INT_MAX))
                                 : 0;
    UpdateDerivedSpeed(pUnit, path);
    path.m_uFlags |= nPathChanged;
    return {};
}

// Changes nothing but the wait animation: no speed depends on it here and the path is not marked
// changed. It is bound with PathOf, so it does not wait for a search.
LuaResult<> SetWaitAnim(GameObject* pUnit, int32_t nState, ComponentPath& path)
{
    if (!pUnit->m_pEntity || !pUnit->m_pEntity->GetState(nState))
        return LuaFailure{"pEntity && pEntity->IsStateValid(n.value)"};
    path.m_nWaitAnim = nState;
    return {};
}

// The binding of an animation setter: the (unit, state) arguments, then pfnSet on the unit's path
// as pfnFind finds it (PathOf or WaitedPathOf). The state argument has no parameter type of its own.
template <auto pfnFind, LuaResult<> (*pfnSet)(GameObject*, int32_t, ComponentPath&)>
int l_SetAnim(lua_State* L, const char* szLabel)
{
    GameObject* pUnit = nullptr;
    int32_t nState = -1;
    const char* szErr = ReadLuaArgs<GameObject*, StateArg2>(L, pUnit, nState).m_szError;
    if (!szErr)
        szErr = WithPath<pfnFind>(pUnit, [&](ComponentPath& path) { return pfnSet(pUnit, nState, path); })
                    .m_szReason;
    if (szErr)
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    return 0;
}

// ---- Timing and radii ----

LuaResult<> SetMaxSleepTime(GameObject* pUnit, int32_t nTime)
{
    return SetField<&ComponentPath::m_nMaxSleepTime>(pUnit, std::max(nTime, 0));
}

// One field holds both forms of the rotation setting: a value of 0 or more is a time, a negative
// one is a speed with its sign flipped. A stored 250 reads as time 250 and no speed; a stored -250
// reads as speed 250 and no time.
LuaResult<std::optional<int32_t>> GetRotationTime(GameObject* pUnit)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<std::optional<int32_t>> {
        const int32_t n = path.m_nRotation;
        return n >= 0 ? std::optional<int32_t>(n) : std::nullopt;
    });
}

LuaResult<std::optional<int32_t>> GetRotationSpeed(GameObject* pUnit)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<std::optional<int32_t>> {
        const int32_t n = path.m_nRotation;
        return n < 0 ? std::optional<int32_t>(-n) : std::nullopt;
    });
}

// Overwrites a speed set earlier, because both share the field. Negative input is refused, since
// its sign would turn it into a speed.
LuaResult<> SetRotationTime(GameObject* pUnit, int32_t nTime)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        if (nTime < 0)
            return LuaFailure{g_szNonNegative};
        path.m_nRotation = nTime;
        return {};
    });
}

LuaResult<> SetRotationSpeed(GameObject* pUnit, int32_t nSpeed)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        if (nSpeed < 0)
            return LuaFailure{g_szNonNegative};
        // Stored negated to mark it as a speed, which replaces any rotation time.
        path.m_nRotation = -nSpeed;
        return {};
    });
}

// Needs only an object, not a path component, so it also answers for objects that do not walk.
LuaResult<int32_t> GetDestlockRadiusOf(GameObject* pObject)
{
    if (!pObject)
        return LuaFailure{g_szMovementPathMissing};
    return GetDestlockRadius(pObject);
}

// The radius is kept in two places, the component and the custom data of the unit's destlock
// marker, and both must agree. The marker is written only if one exists and carries efDestlock, as
// the word index has its meaning only there.
LuaResult<> SetDestlockRadius(GameObject* pUnit, int32_t nRadius)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<> {
        path.m_nDestlockRadius = nRadius;
        GameObject* pMarker = path.m_pDestlockObj;
        if (pMarker && (pMarker->m_enumFlags & efDestlock))
            pMarker->GetComponentCustomData()->m_custom[kDestlockWordRadius] = nRadius;
        return {};
    });
}

LuaResult<bool> GetDebugEnabled(GameObject* pUnit)
{
    return WithPath(pUnit, [&](ComponentPath& path) -> LuaResult<bool> {
        return (path.m_uFlags & nPathDebug) != 0;
    });
}

// With a path component, the debug bit is set there and mirrored to the unit's destlock marker.
// Without one, the object itself is taken as the marker. An object that is neither is left
// unchanged, with no error.
LuaResult<> SetDebugEnabled(GameObject* pObject, bool bOn)
{
    if (!pObject)
        return LuaFailure{g_szMovementPathMissing};
    GameObject* pMarked = pObject;
    if (ComponentPath* pPath = GetPathRequest(pObject)) {
        // The flag word is rewritten as a whole, so the pending search has to finish first.
        WaitPathDone(*pPath);
        pPath->m_uFlags = bOn ? pPath->m_uFlags | nPathDebug : pPath->m_uFlags & ~nPathDebug;
        pMarked = pPath->m_pDestlockObj;
    }
    if (pMarked && (pMarked->m_enumFlags & efDestlock))
        if (ComponentCustomData* pData = pMarked->GetComponentCustomData())
            pData->m_custom[kDestlockWordDebug] = bOn ? 1 : 0;
    return {};
}

// The last argument of a LuaFn row is the neutral value for a failed call, so getters bound with
// False give false, not 0, when the unit has no path component. The two animation setters differ
// in their lookup: SetMoveAnim waits for a pending search and SetWaitAnim does not. The null row
// ends the list for luaL_register.
const luaL_Reg s_MovementLib[] = {
    LuaHand<"Step", l_Step>,
    LuaFn<"Stop", Stop, LuaNeutral::False>,
    LuaBind<"GetCurrentPath", GetCurrentPath, "ORB::l_GetPath", LuaNeutral::Nil>,
    LuaFn<"GetPathLen", GetPathLen, LuaNeutral::Zero>,
    LuaFn<"GetPathPointCount", GetPathPointCount, LuaNeutral::Zero>,
    LuaFn<"GetPathPoint", GetPathPoint, LuaNeutral::Nil>,
    LuaFn<"PathEndsBlocked", PathEndsBlocked, LuaNeutral::False>,
    LuaFn<"GetPathFlags", GetPathFlags, LuaNeutral::False>,
    LuaFn<"SetPathFlags", SetPathFlags, LuaNeutral::False>,
    LuaFn<"ClearPathFlags", ClearPathFlags, LuaNeutral::False>,
    LuaFn<"GetStepLen", GetField<&ComponentPath::m_nStepLen>, LuaNeutral::False>,
    LuaFn<"SetStepLen", SetStepLen, LuaNeutral::False>,
    LuaFn<"SetSpeed", SetSpeed, LuaNeutral::False>,
    LuaFn<"GetSpeed", GetField<&ComponentPath::m_nSpeed>, LuaNeutral::False>,
    LuaFn<"SetMoveSpeed", SetMoveSpeed, LuaNeutral::False>,
    LuaFn<"GetMoveSpeed", GetField<&ComponentPath::m_nMoveSpeed>, LuaNeutral::False>,
    LuaFn<"GetMoveAnim", GetField<&ComponentPath::m_nMoveAnim>, LuaNeutral::False>,
    LuaHand<"SetMoveAnim", l_SetAnim<WaitedPathOf, SetMoveAnim>>,
    LuaFn<"GetWaitAnim", GetField<&ComponentPath::m_nWaitAnim>, LuaNeutral::False>,
    LuaHand<"SetWaitAnim", l_SetAnim<PathOf, SetWaitAnim>>,
    LuaFn<"GetPfClass", GetPfClass, LuaNeutral::False>,
    LuaFn<"SetPfClass", SetPfClass, LuaNeutral::False>,
    LuaFn<"GetMaxSleepTime", GetField<&ComponentPath::m_nMaxSleepTime>, LuaNeutral::False>,
    LuaFn<"SetMaxSleepTime", SetMaxSleepTime, LuaNeutral::False>,
    LuaFn<"GetRotationTime", GetRotationTime, LuaNeutral::False>,
    LuaFn<"SetRotationTime", SetRotationTime, LuaNeutral::False>,
    LuaFn<"GetRotationSpeed", GetRotationSpeed, LuaNeutral::False>,
    LuaFn<"SetRotationSpeed", SetRotationSpeed, LuaNeutral::False>,
    LuaFn<"GetZTolerance", GetField<&ComponentPath::m_nZTolerance>, LuaNeutral::False>,
    LuaFn<"SetZTolerance", SetField<&ComponentPath::m_nZTolerance>, LuaNeutral::False>,
    LuaFn<"GetCollisionRadius", GetField<&ComponentPath::m_nCollisionRadius>, LuaNeutral::False>,
    LuaFn<"SetCollisionRadius", SetField<&ComponentPath::m_nCollisionRadius>, LuaNeutral::False>,
    LuaFn<"GetDestlockRadius", GetDestlockRadiusOf, LuaNeutral::False>,
    LuaFn<"SetDestlockRadius", SetDestlockRadius, LuaNeutral::False>,
    LuaFn<"GetDebugEnabled", GetDebugEnabled, LuaNeutral::False>,
    LuaFn<"SetDebugEnabled", SetDebugEnabled, LuaNeutral::False>,
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterMovement(lua_State* L)
{
    luaL_register(L, "pf", s_MovementLib);
    // luaL_register leaves the library table on the stack; popping it keeps the stack balanced for
    // the caller.
    lua_pop(L, 1);
    LuaSetConst(L, "pfmDestlock", int32_t(pfmDestlock), "const");
    LuaSetConst(L, "pfmDestlockSmart", int32_t(pfmDestlockSmart), "const");
    LuaSetConst(L, "pfmCollisionAvoidance", int32_t(pfmCollisionAvoidance), "const");
}

void OpenMovementLibs(lua_State* L)
{
    LuaRegisterMovement(L);
    LuaRegisterPathfind(L);
}

}  // namespace ORB
