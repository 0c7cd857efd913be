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

const char g_szPathMissing[] = "pPath";
const char g_szValidPath[] = "pPath && pPath->IsValidPath()";
const char g_szNonNegative[] = "n >= 0";

// Null for false as the unit or an object without a path component.
LuaResult<ComponentPath*> PathOf(GameObject* pObject)
{
    ComponentPath* pPath = GetPathRequest(pObject);
    if (!pPath)
        return LuaFailure{g_szPathMissing};
    return pPath;
}

// The path component after the unit's pending posted search, whose result it may read or change.
LuaResult<ComponentPath*> WaitedPathOf(GameObject* pObject)
{
    LuaResult<ComponentPath*> r = PathOf(pObject);
    if (!r.m_szReason)
        WaitPathDone(*r.m_value);
    return r;
}

template <int32_t ComponentPath::*pField>
LuaResult<int32_t> GetField(GameObject* pObject)
{
    LuaResult<ComponentPath*> r = PathOf(pObject);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    return r.m_value->*pField;
}

template <int32_t ComponentPath::*pField>
LuaResult<> SetField(GameObject* pObject, int32_t nValue)
{
    LuaResult<ComponentPath*> r = PathOf(pObject);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    r.m_value->*pField = nValue;
    return {};
}

// ---- Step and Stop ----

int PushFailed(lua_State* L)
{
    return LuaPushInt(L, pfFailed);
}

int l_Step(lua_State* L)
{
    static const char szLabel[] = "ORB::l_Step";
    const int nArgs = lua_gettop(L);
    StepRequest req;
    GameObject* pUnit = nullptr;
    LuaArgs args{g_szLuaArgMismatch, L};
    if (nArgs == 2 && lua_istable(L, 2)) {
        args = ReadLuaArgs<GameObject*, std::vector<TAV::Point>>(L, pUnit, req.m_Dests);
        if (!args.m_szError && req.m_Dests.empty())
            args.m_szError = "s_vDests.size() > 0";
    } else if (nArgs == 2) {
        req.m_Dests.resize(1);
        args = ReadLuaArgs<GameObject*, TAV::Point>(L, pUnit, req.m_Dests[0]);
    } else if (nArgs == 3) {
        req.m_Dests.resize(1);
        const char* szMode = nullptr;
        args = ReadLuaArgs<GameObject*, TAV::Point, const char*>(L, pUnit, req.m_Dests[0], szMode);
        req.m_bDirect = true;
    } else if (nArgs == 4 && lua_istable(L, 2)) {
        GameObject* pTarget = GetCObjectFromTable(L, 2);
        if (!pTarget || !pTarget->IsLive())
            return LuaPushInt(L, pfFailed);
        args = ReadLuaArgs<GameObject*, LuaSkip, int, int>(L, pUnit, LuaSkip{}, req.m_nMaxRange, req.m_nMinRange);
        req.m_Dests.push_back(pTarget->m_ptPos);
        req.m_bTarget = true;
    } else if (nArgs == 4) {
        req.m_Dests.resize(1);
        args = ReadLuaArgs<GameObject*, TAV::Point, int, int>(L, pUnit, req.m_Dests[0], req.m_nMaxRange,
                                                              req.m_nMinRange);
    }
    if (!args.m_szError && req.m_nMaxRange < req.m_nMinRange)
        args.m_szError = "nMaxRange >= nMinRange";
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, PushFailed);
    if (!req.m_bDirect)
        for (TAV::Point& d : req.m_Dests)
            d.z = TAV::nInvalidZ;
    const char* szReason = nullptr;
    const int32_t nResult = StepUnit(pUnit, req, &szReason);
    if (szReason)
        return LuaFail(L, szLabel, szReason, PushFailed);
    return LuaPushInt(L, nResult);
}

LuaResult<> Stop(GameObject* pUnit)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    StopUnit(pUnit, *r.m_value);
    return {};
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

LuaResult<int32_t> GetPathLen(GameObject* pUnit)
{
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath || !pPath->IsValidPath())
        return LuaFailure{g_szValidPath};
    WaitPathDone(*pPath);
    const std::vector<TAV::Point>& v = pPath->m_vPath;
    if (v.empty())
        return 0;
    int64_t nLen = TAV::Point::Dist2D(pUnit->GetVisualPosAt(pUnit->GetTime()), v.back());
    for (size_t i = 1; i < v.size(); ++i)
        nLen += TAV::Point::Dist2D(v[i - 1], v[i]);
    return int32_t(std::min<int64_t>(nLen, INT_MAX));
}

LuaResult<int32_t> GetPathPointCount(GameObject* pUnit)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    return r.m_value->IsValidPath() ? int32_t(r.m_value->m_vPath.size()) : 0;
}

LuaResult<TAV::Point> GetPathPoint(GameObject* pUnit, int32_t nIndex)
{
    ComponentPath* pPath = GetPathRequest(pUnit);
    if (!pPath || !pPath->IsValidPath() || int64_t(pPath->m_vPath.size()) < nIndex || nIndex <= 0)
        return LuaFailure{"pPath && pPath->IsValidPath() && (int) pPath->m_vPath.size() >= idx && idx > 0"};
    WaitPathDone(*pPath);
    return pPath->m_vPath[size_t(nIndex - 1)];
}

LuaResult<bool> PathEndsBlocked(GameObject* pUnit)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    const ComponentPath& path = *r.m_value;
    if (path.IsValidPath() || path.m_vPath.size() > 2)
        return false;
    if (path.m_ptSidestep.x == TAV::ptInvalidPos.x && path.m_ptSidestep.y == TAV::ptInvalidPos.y)
        return false;
    return path.m_vPath.empty() || TAV::Point::Dist2D(pUnit->m_ptPos, path.m_vPath.front()) <= 600;
}

// ---- Flags and class ----

LuaResult<int32_t> GetPathFlags(GameObject* pUnit, std::optional<int32_t> mask)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    return int32_t(r.m_value->m_uFlags & uint32_t(mask.value_or(-1)));
}

LuaResult<> SetPathFlags(GameObject* pUnit, int32_t nFlags, std::optional<int32_t>)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    r.m_value->m_uFlags |= uint32_t(nFlags);
    return {};
}

LuaResult<> ClearPathFlags(GameObject* pUnit, int32_t nFlags)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    r.m_value->m_uFlags &= ~uint32_t(nFlags);
    return {};
}

LuaResult<int32_t> GetPfClass(GameObject* pUnit)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    return int32_t(r.m_value->m_uFlags & nPathClassMask);
}

LuaResult<> SetPfClass(GameObject* pUnit, int32_t nClass)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    // The class indexes the realm's seven records; a search must never read past them.
    if (nClass < 0 || nClass >= kPfClassCount)
        return LuaFailure{g_szClassRange};
    ComponentPath& path = *r.m_value;
    if (int32_t(path.m_uFlags & nPathClassMask) == nClass)
        return {};
    ResetPath(path);
    UpdatePathRegistration(path, pUnit);
    UpdateDestlockMarker(path, pUnit);
    path.m_ptRequestPos = TAV::ptInvalidPos;
    path.m_uFlags = (path.m_uFlags & ~nPathClassMask) | uint32_t(nClass);
    return {};
}

// ---- Speeds and animations ----

LuaResult<> SetStepLen(GameObject* pUnit, int32_t nLen)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    r.m_value->m_nStepLen = std::clamp(nLen, 0, 1000000);
    r.m_value->m_uFlags |= nPathChanged;
    UpdateDerivedSpeed(pUnit, *r.m_value);
    return {};
}

LuaResult<> SetMoveSpeed(GameObject* pUnit, int32_t nSpeed)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    r.m_value->m_nMoveSpeed = std::clamp(nSpeed, 0, 100000);
    UpdateDerivedSpeed(pUnit, *r.m_value);
    r.m_value->m_uFlags |= nPathChanged;
    return {};
}

LuaResult<> SetSpeed(GameObject* pUnit, int32_t nSpeed)
{
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    if (nSpeed == 0)
        return LuaFailure{"speed != 0"};
    ComponentPath& path = *r.m_value;
    if (nSpeed < 0)
        nSpeed = -1;
    if (nSpeed == path.m_nSpeed)
        return {};
    path.m_nSpeed = nSpeed;
    int64_t nMoveSpeed = 0;
    if (path.m_nStepLen > 0) {
        // A still animation's duration stands for "never": its move speed saturates.
        const int64_t nDuration = GetMoveAnimDuration(pUnit, path);
        const __int128 nProduct = __int128(nDuration) * nSpeed / path.m_nStepLen;
        nMoveSpeed = int64_t(std::clamp<__int128>(nProduct, INT_MIN, INT_MAX));
    }
    path.m_nMoveSpeed = int32_t(nMoveSpeed);
    path.m_uFlags |= nPathChanged;
    return {};
}

// A state argument valid for the object's entity; "pEntity" without one.
const char* CheckState(GameObject* pUnit, int32_t nState, const char* szInvalid)
{
    if (!pUnit->m_pEntity)
        return "pEntity";
    return pUnit->m_pEntity->GetState(nState) ? nullptr : szInvalid;
}

int l_SetMoveAnim(lua_State* L)
{
    static const char szLabel[] = "ORB::l_SetMoveAnim";
    GameObject* pUnit = nullptr;
    int32_t nState = -1;
    LuaArgs args = ReadLuaArgs<GameObject*, StateArg2>(L, pUnit, nState);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    LuaResult<ComponentPath*> r = WaitedPathOf(pUnit);
    if (r.m_szReason)
        return LuaFail(L, szLabel, r.m_szReason, LuaNeutral::False);
    if (const char* szErr = CheckState(pUnit, nState, "pEntity->IsStateValid(n.value)"))
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    ComponentPath& path = *r.m_value;
    path.m_nMoveAnim = nState;
    path.m_nStepLen = nState > 0 ? int32_t(std::min<uint32_t>(
                                       TAV::Point::Length(pUnit->GetStepVector(nState, 0, -1, 100)), INT_MAX))
                                 : 0;
    UpdateDerivedSpeed(pUnit, path);
    path.m_uFlags |= nPathChanged;
    return 0;
}

int l_SetWaitAnim(lua_State* L)
{
    static const char szLabel[] = "ORB::l_SetWaitAnim";
    GameObject* pUnit = nullptr;
    int32_t nState = -1;
    LuaArgs args = ReadLuaArgs<GameObject*, StateArg2>(L, pUnit, nState);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFail(L, szLabel, r.m_szReason, LuaNeutral::False);
    if (!pUnit->m_pEntity || !pUnit->m_pEntity->GetState(nState))
        return LuaFail(L, szLabel, "pEntity && pEntity->IsStateValid(n.value)", LuaNeutral::False);
    r.m_value->m_nWaitAnim = nState;
    return 0;
}

// ---- Timing and radii ----

LuaResult<> SetMaxSleepTime(GameObject* pUnit, int32_t nTime)
{
    return SetField<&ComponentPath::m_nMaxSleepTime>(pUnit, std::max(nTime, 0));
}

LuaResult<std::optional<int32_t>> GetRotationTime(GameObject* pUnit)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    const int32_t n = r.m_value->m_nRotation;
    return n >= 0 ? std::optional<int32_t>(n) : std::nullopt;
}

LuaResult<std::optional<int32_t>> GetRotationSpeed(GameObject* pUnit)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    const int32_t n = r.m_value->m_nRotation;
    return n < 0 ? std::optional<int32_t>(-n) : std::nullopt;
}

LuaResult<> SetRotationTime(GameObject* pUnit, int32_t nTime)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    if (nTime < 0)
        return LuaFailure{g_szNonNegative};
    r.m_value->m_nRotation = nTime;
    return {};
}

LuaResult<> SetRotationSpeed(GameObject* pUnit, int32_t nSpeed)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    if (nSpeed < 0)
        return LuaFailure{g_szNonNegative};
    r.m_value->m_nRotation = -nSpeed;
    return {};
}

LuaResult<int32_t> GetDestlockRadiusOf(GameObject* pObject)
{
    if (!pObject)
        return LuaFailure{g_szPathMissing};
    return GetDestlockRadius(pObject);
}

LuaResult<> SetDestlockRadius(GameObject* pUnit, int32_t nRadius)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    r.m_value->m_nDestlockRadius = nRadius;
    GameObject* pMarker = r.m_value->m_pDestlockObj;
    if (pMarker && (pMarker->m_enumFlags & efDestlock))
        pMarker->GetComponentCustomData()->m_custom[kDestlockWordRadius] = nRadius;
    return {};
}

LuaResult<bool> GetDebugEnabled(GameObject* pUnit)
{
    LuaResult<ComponentPath*> r = PathOf(pUnit);
    if (r.m_szReason)
        return LuaFailure{r.m_szReason};
    return (r.m_value->m_uFlags & nPathDebug) != 0;
}

LuaResult<> SetDebugEnabled(GameObject* pObject, bool bOn)
{
    if (!pObject)
        return LuaFailure{g_szPathMissing};
    GameObject* pMarked = pObject;
    if (ComponentPath* pPath = GetPathRequest(pObject)) {
        WaitPathDone(*pPath);
        pPath->m_uFlags = bOn ? pPath->m_uFlags | nPathDebug : pPath->m_uFlags & ~nPathDebug;
        pMarked = pPath->m_pDestlockObj;
    }
    if (pMarked && (pMarked->m_enumFlags & efDestlock))
        if (ComponentCustomData* pData = pMarked->GetComponentCustomData())
            pData->m_custom[kDestlockWordDebug] = bOn ? 1 : 0;
    return {};
}

const luaL_Reg s_MovementLib[] = {
    {"Step", l_Step},
    LuaBind<"Stop", Stop, "ORB::l_Stop", LuaNeutral::False>,
    LuaBind<"GetCurrentPath", GetCurrentPath, "ORB::l_GetPath", LuaNeutral::Nil>,
    LuaBind<"GetPathLen", GetPathLen, "ORB::l_GetPathLen", LuaNeutral::Zero>,
    LuaBind<"GetPathPointCount", GetPathPointCount, "ORB::l_GetPathPointCount", LuaNeutral::Zero>,
    LuaBind<"GetPathPoint", GetPathPoint, "ORB::l_GetPathPoint", LuaNeutral::Nil>,
    LuaBind<"PathEndsBlocked", PathEndsBlocked, "ORB::l_PathEndsBlocked", LuaNeutral::False>,
    LuaBind<"GetPathFlags", GetPathFlags, "ORB::l_GetPathFlags", LuaNeutral::False>,
    LuaBind<"SetPathFlags", SetPathFlags, "ORB::l_SetPathFlags", LuaNeutral::False>,
    LuaBind<"ClearPathFlags", ClearPathFlags, "ORB::l_ClearPathFlags", LuaNeutral::False>,
    LuaBind<"GetStepLen", GetField<&ComponentPath::m_nStepLen>, "ORB::l_GetStepLen", LuaNeutral::False>,
    LuaBind<"SetStepLen", SetStepLen, "ORB::l_SetStepLen", LuaNeutral::False>,
    LuaBind<"SetSpeed", SetSpeed, "ORB::l_SetSpeed", LuaNeutral::False>,
    LuaBind<"GetSpeed", GetField<&ComponentPath::m_nSpeed>, "ORB::l_GetSpeed", LuaNeutral::False>,
    LuaBind<"SetMoveSpeed", SetMoveSpeed, "ORB::l_SetMoveSpeed", LuaNeutral::False>,
    LuaBind<"GetMoveSpeed", GetField<&ComponentPath::m_nMoveSpeed>, "ORB::l_GetMoveSpeed", LuaNeutral::False>,
    LuaBind<"GetMoveAnim", GetField<&ComponentPath::m_nMoveAnim>, "ORB::l_GetMoveAnim", LuaNeutral::False>,
    {"SetMoveAnim", l_SetMoveAnim},
    LuaBind<"GetWaitAnim", GetField<&ComponentPath::m_nWaitAnim>, "ORB::l_GetWaitAnim", LuaNeutral::False>,
    {"SetWaitAnim", l_SetWaitAnim},
    LuaBind<"GetPfClass", GetPfClass, "ORB::l_GetPfClass", LuaNeutral::False>,
    LuaBind<"SetPfClass", SetPfClass, "ORB::l_SetPfClass", LuaNeutral::False>,
    LuaBind<"GetMaxSleepTime", GetField<&ComponentPath::m_nMaxSleepTime>, "ORB::l_GetMaxSleepTime",
            LuaNeutral::False>,
    LuaBind<"SetMaxSleepTime", SetMaxSleepTime, "ORB::l_SetMaxSleepTime", LuaNeutral::False>,
    LuaBind<"GetRotationTime", GetRotationTime, "ORB::l_GetRotationTime", LuaNeutral::False>,
    LuaBind<"SetRotationTime", SetRotationTime, "ORB::l_SetRotationTime", LuaNeutral::False>,
    LuaBind<"GetRotationSpeed", GetRotationSpeed, "ORB::l_GetRotationSpeed", LuaNeutral::False>,
    LuaBind<"SetRotationSpeed", SetRotationSpeed, "ORB::l_SetRotationSpeed", LuaNeutral::False>,
    LuaBind<"GetZTolerance", GetField<&ComponentPath::m_nZTolerance>, "ORB::l_GetZTolerance", LuaNeutral::False>,
    LuaBind<"SetZTolerance", SetField<&ComponentPath::m_nZTolerance>, "ORB::l_SetZTolerance", LuaNeutral::False>,
    LuaBind<"GetCollisionRadius", GetField<&ComponentPath::m_nCollisionRadius>, "ORB::l_GetCollisionRadius",
            LuaNeutral::False>,
    LuaBind<"SetCollisionRadius", SetField<&ComponentPath::m_nCollisionRadius>, "ORB::l_SetCollisionRadius",
            LuaNeutral::False>,
    LuaBind<"GetDestlockRadius", GetDestlockRadiusOf, "ORB::l_GetDestlockRadius", LuaNeutral::False>,
    LuaBind<"SetDestlockRadius", SetDestlockRadius, "ORB::l_SetDestlockRadius", LuaNeutral::False>,
    LuaBind<"GetDebugEnabled", GetDebugEnabled, "ORB::l_GetDebugEnabled", LuaNeutral::False>,
    LuaBind<"SetDebugEnabled", SetDebugEnabled, "ORB::l_SetDebugEnabled", LuaNeutral::False>,
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterMovement(lua_State* L)
{
    luaL_register(L, "pf", s_MovementLib);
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
