// Script functions that query the entity database by entity name, change per-entity and per-state values, and choose the terrain remapping of terrain surfaces.
#include "Orb/ScriptApi/EntityInfo.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/Entity.h"
#include "Orb/World/SurfaceKinds.h"
#include "lua.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

// Answers script queries about entities and passes script changes on to them. Most functions take
// a ClassNameArg, look the entity up anew on each call and fall back to a neutral value when there
// is none, so no Entity pointer is kept between calls. The functions taking a lua_State read the
// stack themselves, because they build tables or accept more than one argument layout. Terrain
// remapping takes two steps: one function stores pairs under a name, another selects by name. The
// table at the end ties the functions to their script names.
const char kInvalidState[] = "--invalid state--";

Entity* Find(const ClassNameArg& name)
{
    return FindEntity(name.m_id);
}

// Tests whether a state was given, not its value, so an explicit state 0 stays 0 and is not
// replaced by the default.
int StateOrDefault(const std::optional<int32_t>& nState)
{
    return nState ? *nState : GetDefaultState();
}

bool IsValid(ClassNameArg name)
{
    return Find(name) != nullptr;
}

// Answers without looking the name up, so known and unknown entities give the same result.
bool Unpacked(ClassNameArg)
{
    return false;
}

bool StateUnpacked(ClassNameArg, int32_t)
{
    return false;
}

bool StateInherited(ClassNameArg name, int32_t nState)
{
    Entity* pEntity = Find(name);
    // A negative index is turned away before it reaches the entity, and an unknown entity counts
    // as not inherited.
    return pEntity && nState >= 0 && pEntity->IsStateInherited(nState);
}

std::tuple<int32_t, int32_t> Size(ClassNameArg name, std::optional<int32_t> nState)
{
    // Both stay 0 when there is no such entity, so the script still gets two numbers.
    int32_t nWidth = 0, nDepth = 0;
    if (Entity* pEntity = Find(name))
        pEntity->GetStateSize(StateOrDefault(nState), nWidth, nDepth);
    return {nWidth, nDepth};
}

TAV::Box BoundingBox(ClassNameArg name, std::optional<int32_t> nState)
{
    TAV::Box box(TAV::Point(0, 0, 0), TAV::Point(0, 0, 0));
    Entity* pEntity = Find(name);
    // GetStateBBox writes straight into the corners of box, so a failed call is followed by a
    // reset to keep half-written corners from reaching the script.
    if (pEntity && !pEntity->GetStateBBox(StateOrDefault(nState), box.min, box.max))
        box = TAV::Box(TAV::Point(0, 0, 0), TAV::Point(0, 0, 0));
    return box;
}

int32_t MaxSurfacesRadius()
{
    return GetMaxSurfacesRadius();
}

TAV::Box MaxSurfacesBox()
{
    TAV::Box box;
    GetEntitySurfacesBox(box);
    return box;
}

// ClassNameArg serves here only to turn the state's name into an id; no entity is looked up.
int32_t StateIdx(ClassNameArg name)
{
    return Entity::GetStateIdx(name.m_id);
}

const char* StateName(int32_t nState)
{
    // Valid indices run from 0 to size - 1: with 3 names, 2 gives the last one and 3 gives the
    // invalid-state text.
    if (nState < 0 || size_t(nState) >= g_StateNames.size())
        return kInvalidState;
    // The pointer refers to the string held in g_StateNames, so it is good only while that entry
    // stays unchanged.
    return g_StateNames[size_t(nState)].c_str();
}

int32_t SpeedModifier(ClassNameArg name, int32_t nState)
{
    Entity* pEntity = Find(name);
    // An unknown entity reports 100 percent, the value that leaves a speed as it is.
    return pEntity ? pEntity->GetAnimSpeed(nState) : 100;
}

// The modifier lives with the state, so every object of the entity in that state follows it.
void SetSpeedModifier(ClassNameArg name, int32_t nState, int32_t nPercent)
{
    Entity* pEntity = Find(name);
    // With no such entity or state the call changes nothing and reports nothing.
    if (Entity::State* pState = pEntity ? pEntity->GetState(nState) : nullptr)
        pState->m_nSpeed = nPercent;
}

int32_t StepModifier(ClassNameArg name, int32_t nState)
{
    Entity* pEntity = Find(name);
    return pEntity ? pEntity->GetStepScale(nState) : 100;
}

void SetStepModifier(ClassNameArg name, int32_t nState, int32_t nPercent)
{
    if (Entity* pEntity = Find(name))
        pEntity->SetStepScale(nState, nPercent);
}

std::string SpotNameByType(int32_t nId)
{
    // Copied into a std::string, so the result does not depend on how long the name object
    // returned by the call lives.
    return GetSpotTypeName(nId).c_str();
}

std::optional<std::tuple<int32_t, int32_t>> FadeDistances(ClassNameArg name)
{
    Entity* pEntity = Find(name);
    // An empty optional marks a missing entity, which keeps it apart from an entity whose
    // distances are both 0.
    if (!pEntity)
        return std::nullopt;
    uint32_t uNear = 0, uFar = 0;
    pEntity->GetFadeDistances(uNear, uFar);
    return std::tuple<int32_t, int32_t>(int32_t(uNear), int32_t(uFar));
}

void SetFadeDistances(ClassNameArg name, int32_t nNear, int32_t nFar)
{
    if (Entity* pEntity = Find(name))
        pEntity->SetFadeDistances(uint32_t(nNear), uint32_t(nFar));
}

void SetSurfacesTerrainRemap(const char* szName)
{
    SelectSurfacesTerrainRemap(szName);
}

// The index of the highest bit set; 0 for no bit.
int HighestBit(uint32_t uMask)
{
    // Counts the shifts until nothing is left: 10 becomes 5, 2, 1, 0, which gives 3. Masks 0 and 1
    // both give 0.
    int n = 0;
    while (uMask >>= 1)
        ++n;
    return n;
}

}  // namespace

int l_GetAllEntities(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 0)
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    lua_newtable(L);
    for (int i = 0, n = GetEntityCount(); i < n; ++i) {
        lua_pushstring(L, GetEntityName(i).c_str());
        lua_pushboolean(L, true);
        // Takes the key and value off the stack, leaving the table on top for the next round and
        // for the return.
        lua_rawset(L, -3);
    }
    return 1;
}

int l_GetInheritedEntities(lua_State* L, const char* szLabel)
{
    ClassNameArg name;
    LuaArgs args = ReadLuaArgs<ClassNameArg>(L, name);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    lua_newtable(L);
    // An absolute index keeps pointing at the table whatever the recursion below pushes above it.
    const int nTable = lua_gettop(L);
    // Each parent, then its own parents, depth first; a loop of parents ends at a name already listed.
    auto add = [&](auto& self, Entity* pEntity) -> void {
        for (int i = 0; i < pEntity->GetParentCount(); ++i) {
            Entity* pParent = pEntity->GetParent(i);
            if (!pParent)
                continue;
            lua_getfield(L, nTable, pParent->m_Name.c_str());
            const bool bSeen = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (bSeen)
                continue;
            // The name is listed before the recursion, which is what ends a loop: if A and B are
            // each other's parent, asking for A lists B, then A, then finds B already there.
            lua_pushboolean(L, true);
            lua_setfield(L, nTable, pParent->m_Name.c_str());
            self(self, pParent);
        }
    };
    // The entity itself is not listed unless a loop of parents leads back to it. An unknown name
    // gives an empty table.
    if (Entity* pEntity = Find(name))
        add(add, pEntity);
    return 1;
}

namespace {
// Used when the arguments of GetEntityBoundingBox cannot be read; it matches what BoundingBox
// gives for an unknown entity.
int ZeroBox(lua_State* L)
{
    return LuaReturnBox(L, TAV::Box(TAV::Point(0, 0, 0), TAV::Point(0, 0, 0)));
}
}  // namespace

int l_GetEntityNumSurfaces(lua_State* L, const char* szLabel)
{
    ClassNameArg name;
    int32_t nState = GetDefaultState();
    uint32_t uMask = 0;
    // The argument count picks the layout: three are name, state, mask; otherwise name and mask
    // are read and nState keeps the default set above.
    LuaArgs args = lua_gettop(L) == 3 ? ReadLuaArgs<ClassNameArg, int, unsigned>(L, name, nState, uMask)
                                      : ReadLuaArgs<ClassNameArg, unsigned>(L, name, uMask);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // Only the highest bit counts: mask 6 has bits 1 and 2 set, so type 2 is counted and type 1
    // ignored.
    const int nType = HighestBit(uMask);
    Entity* pEntity = Find(name);
    int nCount = 0;
    // The count is asked for only with a state the entity has and a type below kSurfaceListCount;
    // otherwise the answer is 0.
    if (pEntity && pEntity->HasState(nState) && nType < kSurfaceListCount)
        nCount = pEntity->GetSurfacesCount(nState, nType);
    return LuaPushInt(L, nCount);
}

namespace {
// Index 0 can be a real state, so a failed GetStateIdx call needs a value outside the valid range.
int MinusOne(lua_State* L)
{
    return LuaPushInt(L, -1);
}
}  // namespace

int l_GetTerrainTextureFiles(lua_State* L, const char* szLabel)
{
    int32_t nType = 0;
    LuaArgs args = ReadLuaArgs<int>(L, nType);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    // An index out of range returns no value at all, not an empty table.
    if (nType < 0 || nType >= GetTerrainTypeCount())
        return 0;
    const TerrainTypeDef& def = GetTerrainTypeDef(nType);
    lua_newtable(L);
    int i = 0;
    for (const std::string* p : {&def.diffuse, &def.normal, &def.specular})
        if (!p->empty()) {
            // The index advances only for names that are stored, so the table has no holes: with
            // no normal texture, specular takes position 2. A position therefore does not tell
            // which kind of texture it holds.
            lua_pushstring(L, p->c_str());
            lua_rawseti(L, -2, ++i);
        }
    return 1;
}

int l_AddSurfacesTerrainRemap(lua_State* L, const char* szLabel)
{
    const char* szName = nullptr;
    LuaStackRef table;
    LuaArgs args = ReadLuaArgs<const char*, LuaTableArg>(L, szName, table);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    std::map<int32_t, int32_t> pairs;
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        // The exact type test drops numeric strings along with everything else that is not a
        // number; such pairs are skipped without an error.
        if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER)
            pairs[int32_t(lua_tointeger(L, -2))] = int32_t(lua_tointeger(L, -1));
        // Removes the value but keeps the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
    StoreSurfacesTerrainRemap(szName, pairs);
    return 0;
}

// The null pair ends the list, so new lines must go above it.
const luaL_Reg g_EntityInfoEntityExports[] = {
    LuaHand<"GetAllEntities", l_GetAllEntities>,
    LuaHand<"GetInheritedEntities", l_GetInheritedEntities>,
    LuaHand<"AddSurfacesTerrainRemap", l_AddSurfacesTerrainRemap>,
    LuaFn<"SetSurfacesTerrainRemap", SetSurfacesTerrainRemap, LuaNeutral::Nil>,
    LuaFn<"IsValidEntity", IsValid, LuaNeutral::Nil>,
    LuaFn<"IsEntityUnpacked", Unpacked, LuaNeutral::Nil>,
    LuaFn<"IsEntityStateUnpacked", StateUnpacked, LuaNeutral::Nil>,
    LuaFn<"IsEntityStateInherited", StateInherited, LuaNeutral::Nil>,
    LuaFn<"GetEntityBoundingBox", BoundingBox, ZeroBox>,
    LuaFn<"GetEntitySize", Size, LuaNeutral::False>,
    LuaFn<"GetEntityMaxSurfacesBox", MaxSurfacesBox, LuaNeutral::Nil>,
    LuaFn<"GetEntityMaxSurfacesRadius", MaxSurfacesRadius, LuaNeutral::Nil>,
    LuaHand<"GetEntityNumSurfaces", l_GetEntityNumSurfaces>,
    LuaFn<"SetEntityFadeDistances", SetFadeDistances, LuaNeutral::Nil>,
    LuaFn<"GetEntityFadeDistances", FadeDistances, LuaNeutral::Nil>,
    LuaBind<"GetStateName", StateName, "ORB::l_StateName", LuaNeutral::Nil>,
    LuaBind<"GetStateIdx", StateIdx, "ORB::l_StateIdx", MinusOne>,
    LuaFn<"GetStateSpeedModifier", SpeedModifier, LuaNeutral::Nil>,
    LuaFn<"SetStateSpeedModifier", SetSpeedModifier, LuaNeutral::Nil>,
    LuaFn<"SetStateStepModifier", SetStepModifier, LuaNeutral::Nil>,
    LuaFn<"GetStateStepModifier", StepModifier, LuaNeutral::Nil>,
    LuaFn<"GetSpotNameByType", SpotNameByType, LuaNeutral::Nil>,
    LuaHand<"GetTerrainTextureFiles", l_GetTerrainTextureFiles>,
    {nullptr, nullptr}};

}  // namespace ORB
