// Placing, cloning, destroying and testing game objects from scripts, and the PlaceAndInit family.
#include "Orb/ScriptApi/ObjectPlace.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptApi/ObjectFlags.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/World/Entity.h"
#include "Orb/World/Realm.h"
#include "lauxlib.h"
#include "lua.h"

#include <new>
#include <string>

namespace ORB {

TAV::StrID g_LastInvalidClassName;
Handle g_pLastPlacedObject = 0;

GameObject* LastPlacedObject()
{
    if (!g_pLastPlacedObject)
        return nullptr;
    Handle h = g_pLastPlacedObject;
    GameObject* p = ResolveHandle(h);
    return p && p->IsLive() ? p : nullptr;
}

namespace {

using TAV::Point;

constexpr uint32_t kPlaceDefaultColorModifier = 0xFF646464;

// The class argument of the PlaceAndInit family: a text or a number as its text, anything else
// the empty name (which no class has).
TAV::StrID ClassNameAt(lua_State* L, int nIndex)
{
    return lua_isstring(L, nIndex) ? TAV::StrID(lua_tostring(L, nIndex)) : TAV::StrID();
}

// Whole degrees of a saved line in arc-minutes; the product wraps in 32 bits as it always has (the
// angle is taken modulo a full turn next).
int32_t DegreesToArcMinutes(int32_t nDegrees)
{
    return Point::WrapMul(nDegrees, 60);
}

// The axis of a saved line is one the engine stored, of length 4096 up to the error of its
// normalisation (which grows for long vectors, whose integer length is rounded). Normalising it
// again moves it by a few units now and then, so the map read back would save another line each
// time: an axis within that error of 4096 is kept as it was saved.
void SetSavedAxis(GameObject* pObject, const Point& axis, int32_t nTime)
{
    pObject->SetAxis(axis, nTime, 0);
    const uint32_t uLength = Point::Length(axis);
    if (uLength < 4096 - 64 || uLength > 4096 + 64)
        return;
    pObject->m_axis[0] = int16_t(axis.x);
    pObject->m_axis[1] = int16_t(axis.y);
    pObject->m_axis[2] = int16_t(axis.z);
}

// A state argument: a text or a number names a state, anything else is "idle".
int StateAt(lua_State* L, int nIndex)
{
    return Entity::GetStateIdx(TAV::StrID(lua_isstring(L, nIndex) ? lua_tostring(L, nIndex) : "idle"));
}

// A new object of the class at pt; null after a report naming the class when the pool is
// exhausted.
GameObject* Construct(lua_State* L, ClassRecord* pClass, const Point& pt)
{
    void* pMemory = GameObject::Allocate(pClass);
    if (!pMemory) {
        const std::string sMessage =
            std::string("No memory for an object of class '") + pClass->m_Name.c_str() + "': not placed";
        LuaReportError(1, L, sMessage.c_str());
        return nullptr;
    }
    return new (pMemory) GameObject(pClass, pt);
}

// The common part of PlaceAndInit and PlaceAndInit2 after the arguments were read.
void PlaceAndInitCommon(lua_State* L, TAV::StrID className, const Point& pos, int32_t nAngle, int32_t nScale,
                        const Point& axis, int nState)
{
    ClassRecord* pClass = FindClassRecord(className);
    if (!pClass) {
        if (className != g_LastInvalidClassName) {
            const std::string sMessage =
                std::string("Object of invalid class '") + className.c_str() + "' present on map";
            LuaReportError(1, L, sMessage.c_str());
        }
        g_LastInvalidClassName = className;
        return;
    }
    g_LastInvalidClassName = className;
    GameObject* pObject = Construct(L, pClass, TAV::ptInvalidPos);
    if (!pObject)
        return;
    RealmDeferral deferral;
    const int32_t nTime = pObject->GetTime();
    pObject->SetPos(pos, nTime, 0);
    pObject->SetAngle(DegreesToArcMinutes(nAngle), nTime, 0);
    pObject->SetScale(nScale);
    pObject->SetAxis(axis, nTime, 0);
    pObject->SetGameFlags(gofPermanent);
    pObject->SetState(nState, 0, 100);
}

// "Invalid object <name> present on the map" through the script function print.
void PrintInvalidObject(lua_State* L, TAV::StrID className)
{
    const std::string sText = std::string("Invalid object ") + className.c_str() + " present on the map";
    LuaCallWithString(nullptr, "print", L, sText.c_str());
}

// Whether the value at nIndex is a table holding a live object.
bool IsLiveObjectTable(lua_State* L, int nIndex)
{
    const GameObject* p = GetCObjectFromTable(L, nIndex);
    return p && p->IsLive();
}

// AnyValid (bAny) and AllValid over the array at argument 1.
int TestArray(lua_State* L, bool bAny)
{
    if (!lua_istable(L, 1))
        return LuaPushBool(L, false);
    const int n = int(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 1, i);
        const bool bLive = IsLiveObjectTable(L, -1);
        lua_pop(L, 1);
        if (bLive == bAny)
            return LuaPushBool(L, bAny);
    }
    return LuaPushBool(L, !bAny);
}

}  // namespace

int l_PlaceObject(lua_State* L)
{
    if (!lua_isstring(L, 1))
        return luaL_typerror(L, 1, "string");
    const int nArgs = lua_gettop(L);
    Point pos = TAV::ptInvalidPos;
    if (nArgs >= 2)
        pos = Point(LuaNumberOr(L, 2, 0), LuaNumberOr(L, 3, 0), nArgs >= 4 ? LuaNumberOr(L, 4, 0) : TAV::nInvalidZ);
    ClassRecord* pClass = FindClassRecord(TAV::StrID(lua_tostring(L, 1)));
    if (!pClass)
        return LuaFail(L, "ORB::l_PlaceObject", "pClass != NULL", LuaNeutral::False);
    void* pMemory = GameObject::Allocate(pClass);
    lua_pushlightuserdata(L, pMemory ? new (pMemory) GameObject(pClass, pos) : nullptr);
    return 1;
}

int l_DestroyObject(lua_State* L)
{
    const int nTop = lua_gettop(L);
    if (GameObject* p = nTop ? GetCObjectFromTable(L, nTop) : nullptr)
        p->Destroy(true, L);
    return 0;
}

int l_IsValid(lua_State* L)
{
    return LuaPushBool(L, IsLiveObjectTable(L, 1));
}

int l_AnyValid(lua_State* L)
{
    return TestArray(L, true);
}

int l_AllValid(lua_State* L)
{
    return TestArray(L, false);
}

int l_PlaceAndInit(lua_State* L)
{
    const TAV::StrID className = ClassNameAt(L, 1);
    Point pos;
    if (LuaGetPointValue(2, L, pos))
        return luaL_argerror(L, 2, "'point' expected");
    const int32_t nAngle = LuaNumberOr(L, 3, 0);
    const int32_t nScale = LuaNumberOr(L, 4, 100);
    Point axis(0, 0, 4096);
    if (lua_type(L, 5) != LUA_TNIL && LuaGetPointValue(5, L, axis))
        return luaL_argerror(L, 5, "'point' expected");
    PlaceAndInitCommon(L, className, pos, nAngle, nScale, axis, StateAt(L, 6));
    return 0;
}

int l_PlaceAndInit2(lua_State* L)
{
    const Point pos(LuaNumberOr(L, 2, 0), LuaNumberOr(L, 3, 0), LuaNumberOr(L, 4, TAV::nInvalidZ));
    const Point axis(LuaNumberOr(L, 7, 0), LuaNumberOr(L, 8, 0), LuaNumberOr(L, 9, 4096));
    PlaceAndInitCommon(L, ClassNameAt(L, 1), pos, LuaNumberOr(L, 5, 0), LuaNumberOr(L, 6, 100), axis, StateAt(L, 10));
    return 0;
}

int l_PlaceAndInit3(lua_State* L)
{
    const TAV::StrID className = ClassNameAt(L, 1);
    const Point pos(LuaNumberOr(L, 2, 0), LuaNumberOr(L, 3, 0), LuaNumberOr(L, 4, TAV::nInvalidZ));
    const int32_t nAngle = LuaNumberOr(L, 5, 0);
    const int32_t nScale = LuaNumberOr(L, 6, 100);
    const uint32_t uColor = uint32_t(LuaNumberOr(L, 7, int32_t(kPlaceDefaultColorModifier)));
    const Point axis(LuaNumberOr(L, 8, 0), LuaNumberOr(L, 9, 0), LuaNumberOr(L, 10, 4096));
    const int nState = StateAt(L, 11);
    RealmDeferral deferral;
    ClassRecord* pClass = FindClassRecord(className);
    if (!pClass) {
        if (className != g_LastInvalidClassName)
            PrintInvalidObject(L, className);
        g_LastInvalidClassName = className;
        g_pLastPlacedObject = 0;
        return 0;
    }
    g_LastInvalidClassName = className;
    GameObject* pObject = Construct(L, pClass, pos);
    g_pLastPlacedObject = pObject ? pObject->m_handle : 0;
    if (!pObject)
        return 0;
    const int32_t nTime = pObject->GetTime();
    pObject->SetAngle(DegreesToArcMinutes(nAngle), nTime, 0);
    pObject->SetScale(nScale);
    pObject->SetAxis(axis, nTime, 0);
    // Ends a running colour fade, marks the billboard and the visuals.
    pObject->SetColorModifier(uColor, 0, nTime);
    pObject->SetGameFlags(gofDirtyVisuals);
    pObject->SetGameFlags(gofPermanent);
    pObject->SetState(nState, 0, 100);
    return 0;
}

int l_PlaceAndInit4(lua_State* L)
{
    const int nTop = lua_gettop(L);
    const TAV::StrID className = ClassNameAt(L, 1);
    const int32_t x = LuaNumberOr(L, 2, 0), y = LuaNumberOr(L, 3, 0);
    const uint32_t uMask = uint32_t(nTop >= 1 ? LuaNumberOr(L, nTop, 0) : 0);
    int nNext = 4;
    auto next = [&](int32_t nDefault) { return LuaNumberOr(L, nNext++, nDefault); };
    const int32_t z = uMask & 0x1 ? next(TAV::nInvalidZ) : TAV::nInvalidZ;
    ClassRecord* pClass = FindClassRecord(className);
    if (!pClass) {
        PrintInvalidObject(L, className);
        return 0;
    }
    RealmDeferral deferral;
    GameObject* pObject = Construct(L, pClass, Point(x, y, z));
    if (!pObject)
        return 0;
    const int32_t nTime = pObject->GetTime();
    if (uMask & 0x2)
        pObject->SetAngle(DegreesToArcMinutes(next(0)), nTime, 0);
    if (uMask & 0x4)
        pObject->SetScale(next(100));
    if (uMask & 0x8)
        pObject->SetColorModifier(uint32_t(next(int32_t(kPlaceDefaultColorModifier))), 0, nTime);
    if (uMask & 0x10) {
        const int32_t ax = next(0), ay = next(0), az = next(4096);
        SetSavedAxis(pObject, Point(ax, ay, az), nTime);
    }
    if (uMask & 0x20)
        pObject->SetState(StateAt(L, nNext++), 0, 100);
    if (uMask & 0x40)
        TogglePersistentFlags(pObject, uint32_t(next(0)), 0);
    if (uMask & 0x80)
        TogglePersistentFlags(pObject, 0, uint32_t(next(0)));
    if (uMask & 0x100)
        pObject->m_collection = uint16_t(next(0));
    // 0x200 carries no field.
    if (uMask & 0x400)
        pObject->SetOpacity(next(100), nTime, 0, false);
    for (int i = 0; i < 3; ++i) {
        if (!(uMask & (0x800u << i)))
            continue;
        const uint32_t uColor = uint32_t(next(0)) + 0xFF000000u;
        const GameObjectEx* pShown = pObject->m_pEx ? pObject->m_pEx : &g_DefaultGameObjectEx;
        if (uColor != pShown->m_colors[i])
            if (GameObjectEx* pEx = pObject->GetExForWrite()) {
                pEx->m_colors[i] = uColor;
                pObject->SetGameFlags(gofDirtyVisuals);
            }
    }
    if (uMask & 0x4000) {
        const int32_t nModulation = next(100);
        if (GameObjectEx* pEx = pObject->GetExForWrite()) {
            pEx->m_siModulation = uint8_t(nModulation);
            pObject->SetGameFlags(gofDirtyVisuals);
        }
    }
    pObject->SetGameFlags(gofPermanent);
    return 0;
}

int l_Clone(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    ClassNameArg cls;
    LuaArgs args = lua_gettop(L) == 1 ? ReadLuaArgs<ObjArg>(L, obj) : ReadLuaArgs<ObjArg, ClassNameArg>(L, obj, cls);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    LuaPushObject(L, GameObject::Clone(obj, cls.m_id));
    return 1;
}

}  // namespace ORB
