// The script object bridge and the object and entity argument getters.
#include "Orb/World/ObjectBridge.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjList.h"

#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Links game objects and their script tables in both directions. From object to table, the global
// __cobjectToCObject is looked up by the object's address, and the class's script constructor runs
// only when that gives nil. From table to object, the address stored under the key true is checked
// against the object pool and then against the same global. The member readers, method callers and
// object getter build on these two paths. Code that calls into scripts notes the stack height
// first and returns to it, so new code here must keep the stack balanced on each exit.
lua_State* StateOr(lua_State* L)
{
    return L ? L : g_pLuaState;
}

// Pushes __cobjectToCObject[object] (honouring metamethods).
void PushTableEntry(lua_State* L, GameObject* pObject)
{
    lua_getglobal(L, "__cobjectToCObject");
    // Without the global table a nil is pushed instead, so exactly one value is left either way
    // and callers can simply test the top of the stack.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, pObject);
    lua_gettable(L, -2);
    lua_remove(L, -2);
}

// The object a light or full userdata names, when it is one the pool gave as a game object.
GameObject* ObjectOfValue(lua_State* L, int nIndex)
{
    void* p = nullptr;
    if (lua_type(L, nIndex) == LUA_TLIGHTUSERDATA || lua_type(L, nIndex) == LUA_TUSERDATA)
        p = lua_touserdata(L, nIndex);
    // The pool is asked before the cast and before anything is read through the pointer. For other
    // value types p is still null, and the result is null too.
    return IsAllocatedObject(p) ? static_cast<GameObject*>(p) : nullptr;
}

}  // namespace

void LuaPushObject(lua_State* L, GameObject* pObject)
{
    L = StateOr(L);
    if (!pObject || !pObject->IsLive()) {
        lua_pushnil(L);
        return;
    }
    PushTableEntry(L, pObject);
    if (!lua_isnil(L, -1))
        return;
    lua_pop(L, 1);
    // Taken after the nil is popped, so nTop + 1 is the slot where the single result must end.
    // With nTop 4 the result moves from the top into slot 5, and lua_settop(5) drops whatever lies
    // above it.
    const int nTop = lua_gettop(L);
    const char* szClass = pObject->m_pClass ? pObject->m_pClass->m_Name.c_str() : "";
    LuaPrepareCall(szClass, L, "new");
    lua_getglobal(L, szClass);
    lua_pushnil(L);
    lua_pushlightuserdata(L, pObject);
    // On failure the value left on top is swapped for nil, so the two stack steps below serve both
    // outcomes.
    if (LuaCall(3, L, "CreateLuaObject", 1) != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    // Only the result stays: the class table and the handler below it go.
    lua_replace(L, nTop + 1);
    lua_settop(L, nTop + 1);
}

void LuaPushObjectList(lua_State* L, const std::vector<GameObject*>& objects)
{
    L = StateOr(L);
    lua_newtable(L);
    int n = 0;
    for (GameObject* p : objects) {
        if (!p)
            continue;
        LuaPushObject(L, p);
        // The counter advances only for non-null pointers, so a null one leaves no gap: {A, null,
        // B} becomes [1] = A, [2] = B.
        lua_rawseti(L, -2, ++n);
    }
    lua_getglobal(L, "objlist");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

GameObject* GetCObjectFromTable(lua_State* L, int nIndex)
{
    if (!lua_istable(L, nIndex))
        return nullptr;
    // Pushing the key below would shift a relative index, so it is made absolute first: -1 with
    // six values on the stack becomes 6. Pseudo-indices such as the registry stay as they are.
    if (nIndex < 0 && nIndex > LUA_REGISTRYINDEX)
        nIndex = lua_gettop(L) + nIndex + 1;
    lua_pushboolean(L, 1);
    // Raw access runs no __index metamethod, so only an address stored in this very table counts,
    // not an inherited one.
    lua_rawget(L, nIndex);
    GameObject* p = ObjectOfValue(L, -1);
    lua_pop(L, 1);
    if (!p)
        return nullptr;
    // The memory of a destroyed object serves later objects: a table kept from before would
    // name the new one. The table the engine made for the object at this address is the one
    // recorded for it; any other table naming the address is stale.
    lua_getglobal(L, "__cobjectToCObject");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, p);
        lua_rawget(L, -2);
        // With nothing recorded for the address the table is accepted. The comparison is raw, so
        // an __eq metamethod cannot make two tables pass as one.
        if (!lua_isnil(L, -1) && !lua_rawequal(L, -1, nIndex))
            p = nullptr;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return p;
}

bool LuaReadObjectArray(lua_State* L, int nIndex, std::vector<GameObject*>& out)
{
    out.clear();
    if (!lua_istable(L, nIndex))
        return false;
    if (nIndex < 0 && nIndex > LUA_REGISTRYINDEX)
        nIndex = lua_gettop(L) + nIndex + 1;
    const int n = static_cast<int>(lua_objlen(L, nIndex));
    out.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, nIndex, i);
        GameObject* p = GetCObjectFromTable(L, -1);
        // Popped before the test, so the early return leaves the stack as it was.
        lua_pop(L, 1);
        if (!p || !p->IsLive())
            return false;
        out.push_back(p);
    }
    return true;
}

bool LuaReadObjList(lua_State* L, int nIndex, ObjList& list)
{
    list.Clear();
    if (!lua_istable(L, nIndex))
        return false;
    if (nIndex < 0 && nIndex > LUA_REGISTRYINDEX)
        nIndex = lua_gettop(L) + nIndex + 1;
    const int n = static_cast<int>(lua_objlen(L, nIndex));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, nIndex, i);
        // Liveness is not tested here, unlike in LuaReadObjectArray: the list keeps handles, and
        // its iterator skips those that no longer resolve.
        if (const GameObject* p = GetCObjectFromTable(L, -1))
            list.Append(p->m_handle);
        lua_pop(L, 1);
    }
    return true;
}

void LuaDeleteObject(GameObject* pObject, bool bRunDelete, lua_State* L)
{
    L = StateOr(L);
    if (!L || !pObject)
        return;
    if (bRunDelete) {
        const int nTop = lua_gettop(L);
        // Looks the table up without LuaPushObject, so no constructor runs for an object that
        // scripts never saw; such an object skips the call.
        PushTableEntry(L, pObject);
        if (lua_istable(L, -1)) {
            const int nTable = lua_gettop(L);
            // A cfLuaObject object runs the delete found through its own table, the others that of
            // CObject. The first branch lays out handler and function by hand, ready for the two
            // arguments that follow.
            if (pObject->m_classFlags & cfLuaObject) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, 1);  // the script host's message handler
                lua_getfield(L, nTable, "delete");
            } else {
                LuaPrepareCall("CObject", L, "delete");
            }
            lua_pushvalue(L, nTable);
            lua_pushboolean(L, 1);
            LuaCall(2, L, "delete", 1);
        }
        lua_settop(L, nTop);
    }
    // Children are visited even when bRunDelete is false, since the flag covers only this object.
    // The recursion passes true and so reaches the whole attached subtree, each parent before its
    // children.
    if (ComponentAttach* pAttach = pObject->GetComponentAttach())
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            LuaDeleteObject(p, true, L);
}

// Two values are pushed in either case, with nil as the member when the object has no table. The
// caller reads the member at -1 and then hands the returned height to lua_settop. Metamethods are
// honoured, so a member inherited from the class is found.
int GetMember(GameObject* pObject, const char* szName, lua_State* L)
{
    L = StateOr(L);
    const int nTop = lua_gettop(L);
    LuaPushObject(L, pObject);
    if (lua_istable(L, -1))
        lua_getfield(L, -1, szName);
    else
        lua_pushnil(L);
    return nTop;
}

int32_t GetLuaMemberInt(GameObject* pObject, const char* szName, lua_State* L)
{
    L = StateOr(L);
    const int nTop = GetMember(pObject, szName, L);
    int32_t n = -0x7FFFFFFF;
    // The exact type is tested because Lua would convert numeric strings: "5" keeps the default,
    // while 5 gives 5 and true gives 1.
    if (lua_type(L, -1) == LUA_TNUMBER)
        n = int32_t(lua_tointeger(L, -1));
    else if (lua_type(L, -1) == LUA_TBOOLEAN)
        n = lua_toboolean(L, -1) ? 1 : 0;
    lua_settop(L, nTop);
    return n;
}

const std::vector<TAV::Point>& GetLuaMemberPointList(GameObject* pObject, lua_State* L)
{
    // Shared by all calls: the next call overwrites the points, so a caller that needs them longer
    // must copy them.
    static std::vector<TAV::Point> s_Points;
    s_Points.clear();
    L = StateOr(L);
    const int nTop = GetMember(pObject, "spline", L);
    if (lua_istable(L, -1)) {
        const int n = int(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            TAV::Point pt;
            if (LuaGetPointValue(-1, L, pt)) {
                // luaL_error does not return, so the stack is restored before it.
                lua_settop(L, nTop);
                luaL_error(L, "'point' expected");
            }
            s_Points.push_back(pt);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, nTop);
    return s_Points;
}

bool GetChangeTerrainHeight(GameObject* pObject)
{
    lua_State* L = g_pLuaState;
    const int nTop = GetMember(pObject, "change_terrain_height", L);
    const bool b = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_settop(L, nTop);
    return b;
}

void SetLuaMemberEntity(GameObject* pObject, const char* szEntity)
{
    lua_State* L = g_pLuaState;
    const int nTop = lua_gettop(L);
    LuaPushObject(L, pObject);
    if (lua_istable(L, -1)) {
        // A null szEntity pushes nil, which clears the member.
        lua_pushstring(L, szEntity);
        lua_setfield(L, -2, "entity");
    }
    lua_settop(L, nTop);
}

bool CallLuaFunctionInt(const char* szTable, const char* szFunction, int32_t nValue)
{
    lua_State* L = g_pLuaState;
    const int nTop = lua_gettop(L);
    LuaPrepareCall(szTable, L, szFunction);
    lua_pushinteger(L, nValue);
    const bool bOk = LuaCall(1, L, szFunction, 1) == 0;
    lua_settop(L, nTop);
    return bOk;
}

namespace {

// The call passes three arguments, so pushLast must push exactly one value. Result or error,
// whatever the call leaves is dropped by the final lua_settop.
template <class PushLast>
void CallClassMethodWith(TAV::StrID cls, const char* szMethod, GameObject* pObject, PushLast pushLast)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    LuaPrepareCall(cls.c_str(), L, szMethod);
    lua_getglobal(L, cls.c_str());
    LuaPushObject(L, pObject);
    pushLast(L);
    LuaCall(3, L, szMethod, 1);
    lua_settop(L, nTop);
}

}  // namespace

void CallClassMethod(TAV::StrID cls, const char* szMethod, GameObject* pObject, const char* szText)
{
    CallClassMethodWith(cls, szMethod, pObject, [szText](lua_State* L) { lua_pushstring(L, szText); });
}

void CallClassMethod(TAV::StrID cls, const char* szMethod, GameObject* pObject, GameObject* pOther)
{
    CallClassMethodWith(cls, szMethod, pObject, [pOther](lua_State* L) { LuaPushObject(L, pOther); });
}

const char* LuaGetObject(int nIndex, lua_State* L, GameObject*& pOut)
{
    if (!lua_istable(L, nIndex)) {
        // The boolean false is the script's way to pass no object and succeeds with null; nil and
        // true fail. On failure pOut is left untouched.
        if (lua_type(L, nIndex) == LUA_TBOOLEAN && !lua_toboolean(L, nIndex)) {
            pOut = nullptr;
            return nullptr;
        }
        return "";
    }
    GameObject* p = GetCObjectFromTable(L, nIndex);
    if (!p || !p->IsLive())
        return "";
    pOut = p;
    return nullptr;
}

const char* LuaGetEntity(int nIndex, lua_State* L, Entity*& pOut)
{
    if (lua_type(L, nIndex) != LUA_TSTRING) {
        GameObject* p = nullptr;
        // Here false fails as well, because an entity is required and a null object has none.
        if (LuaGetObject(nIndex, L, p) || !p || !p->m_pEntity)
            return "";
        pOut = p->m_pEntity;
        return nullptr;
    }
    const TAV::StrID name(lua_tostring(L, nIndex));
    if (name.IsEmpty())
        return "";
    Entity* pEntity = FindEntity(name);
    if (!pEntity)
        return "";
    pOut = pEntity;
    return nullptr;
}

namespace {
// A number argument, or table[name] of the global table szTable; false when neither gives a number.
bool NameOrNumber(lua_State* L, int nIndex, const char* szTable, int32_t& nOut, bool& bWasName)
{
    bWasName = false;
    if (lua_type(L, nIndex) == LUA_TNUMBER) {
        nOut = int32_t(lua_tointeger(L, nIndex));
        return true;
    }
    // A numeric string is a name, not a number: "3" is looked up as a key. On failure nOut keeps
    // its value.
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return false;
    bWasName = true;
    if (nIndex < 0 && nIndex > LUA_REGISTRYINDEX)
        nIndex = lua_gettop(L) + nIndex + 1;
    lua_getglobal(L, szTable);
    bool bOk = false;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, nIndex);
        lua_gettable(L, -2);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            nOut = int32_t(lua_tointeger(L, -1));
            bOk = true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return bOk;
}
}  // namespace

const char* LuaGetEntityState(int nIndex, lua_State* L, int32_t& nOut)
{
    bool bName = false;
    return NameOrNumber(L, nIndex, "EntityStates", nOut, bName) ? nullptr : "";
}

const char* LuaGetStateArg2(int nIndex, lua_State* L, int32_t& nOut)
{
    bool bName = false;
    if (NameOrNumber(L, nIndex, "EntityStates", nOut, bName))
        return nullptr;
    // Only an unmapped name turns into -1; a value that is neither number nor string still fails.
    if (!bName)
        return "";
    nOut = -1;
    return nullptr;
}

const char* LuaGetEntitySpot(int nIndex, lua_State* L, int32_t& nOut, bool& bFound, bool bOptional)
{
    bool bName = false;
    bFound = NameOrNumber(L, nIndex, "EntitySpots", nOut, bName);
    if (bFound)
        return nullptr;
    // bOptional forgives an unknown name, not a missing argument: nil fails either way.
    return bName && bOptional ? nullptr : "";
}

}  // namespace ORB
