// Script class managers: the cached and the live hierarchy, class records, class lists and placement queries.
#include "Orb/Script/luaClassManager.h"

#include <cstring>
#include <mutex>

#include "Orb/Script/luaError.h"
#include "Orb/Script/ScriptServices.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

// Answers questions about script classes, either straight from the Lua class tables or from a
// cached map of parents and ancestors, and copies chosen class members into ClassRecord objects.
// ReloadStaticClasses ties these together: under the script lock it creates a cached manager if
// none is installed, then walks the live hierarchy with visitors that refresh the cache and the
// records. List parsing and the forwarders go through g_pClassManager, flag queries read
// g_ClassRecords, and placement asks script functions. Code that works on the Lua stack saves its
// top on entry and restores it before returning.
IClassManager* g_pClassManager = nullptr;
// Owns its records: FreeClassRecords deletes them, and pointers handed out by FindClassRecord are
// dead after that.
std::map<TAV::StrID, ClassRecord*> g_ClassRecords;
// Limits the bits ClassAnyEnumFlags reports. Bit 0 is masked out there, so this starting value
// acts as 0x0020AB02.
uint32_t g_uClassQueryEnumFlags = 0x0020AB03;

namespace {

// Member names, interned once so each reload reads them without touching the pool lock.
const TAV::StrID s_Parents("__parents");
const TAV::StrID s_Ancestors("__ancestors");
const TAV::StrID s_ScaleDev("scale_dev");
const TAV::StrID s_ColorDev("color_dev");
const TAV::StrID s_MinimapPriority("minimap_priority");
const TAV::StrID s_Radius("radius");
const TAV::StrID s_ApplySurfacesOrder("apply_surfaces_order");
const TAV::StrID s_DtmPriorityModifier("dtm_priority_modifier");
const TAV::StrID s_TerrainAOModifier("terrain_ao_modifier");
const TAV::StrID s_VisOrder("vis_order");
const TAV::StrID s_TemplateClass("template_class");
const TAV::StrID s_DistortionScale("distortion_scale");
const TAV::StrID s_TexScrollTime("tex_scroll_time");
const TAV::StrID s_Entity("entity");
const TAV::StrID s_ShadowBias("ShadowBias");
const TAV::StrID s_OrientMode("orient_mode");
const TAV::StrID s_OrientModeBias("orient_mode_bias");
// Interned for the class tables although no engine code reads them yet.
[[maybe_unused]] const TAV::StrID s_TrailNumSamples("trail_num_samples");
[[maybe_unused]] const TAV::StrID s_TrailMinLength("trail_min_length");
[[maybe_unused]] const TAV::StrID s_ParSystem("ParSystem");

const char* const c_szRootClass = "CObject";

// Pushes _G[cls][member] (nil when the class table is missing or no table). Returns false, with
// nothing pushed, when there is no class table.
bool PushMember(lua_State* L, TAV::StrID cls, TAV::StrID member)
{
    lua_getglobal(L, cls.c_str());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // lua_getfield follows __index, so a member inherited through a metatable is found as well.
    // Removing the class table afterwards leaves only the member, which callers expect at index
    // -1.
    lua_getfield(L, -1, member.c_str());
    lua_remove(L, -2);
    return true;
}

// Reads _G[cls][member] as a list: its string values (bValues) or string keys, in traversal order.
void ReadClassList(lua_State* L, TAV::StrID cls, TAV::StrID member, bool bValues, ClassList& list)
{
    list.clear();
    int nTop = lua_gettop(L);
    if (PushMember(L, cls, member) && lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // lua_next leaves the key at -2 and the value at -1. The type test must come before
            // lua_tostring, which would turn a number key into a string in place and upset the
            // traversal.
            int nIndex = bValues ? -1 : -2;
            if (lua_type(L, nIndex) == LUA_TSTRING)
                list.push_back(TAV::StrID(lua_tostring(L, nIndex)));
            // Drops the value only; the key must stay on top for the next lua_next.
            lua_pop(L, 1);
        }
    }
    lua_settop(L, nTop);
}

// A flag word from a global table of flags indexed by class name; 0 when missing or no number.
uint32_t ReadFlagWord(lua_State* L, const char* szTable, TAV::StrID cls)
{
    int nTop = lua_gettop(L);
    uint32_t uFlags = 0;
    lua_getglobal(L, szTable);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, cls.c_str());
        if (lua_type(L, -1) == LUA_TNUMBER) {
            // Flag words above 0x7FFFFFFF arrive as large positive numbers.
            double d = lua_tonumber(L, -1);
            // Negative values go through int32_t because converting a negative double directly to
            // unsigned is undefined. So -1 gives 0xFFFFFFFF and 2147483648 gives 0x80000000;
            // anything outside the range, NaN included, leaves 0.
            if (d >= -2147483648.0 && d < 4294967296.0)
                uFlags = d < 0 ? uint32_t(int32_t(d)) : uint32_t(d);
        }
    }
    lua_settop(L, nTop);
    return uFlags;
}

// LUA_TNONE stands for a missing class table and LUA_TNIL for a missing member; neither matches a
// type the IsMember functions test for.
int MemberType(TAV::StrID cls, TAV::StrID member)
{
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    int nType = PushMember(L, cls, member) ? lua_type(L, -1) : LUA_TNONE;
    lua_settop(L, nTop);
    return nType;
}

}  // namespace

// A class counts as its own kind, even when the manager does not know the name.
bool IClassManager::IsKindOf(TAV::StrID cls, TAV::StrID base)
{
    return cls == base || HasAncestor(cls, base);
}

// Compares the names of the whole list first, so an exact match needs no ancestor lookup.
bool IClassManager::IsKindOfAny(TAV::StrID cls, const ClassList& list)
{
    for (const TAV::StrID& c : list)
        if (c == cls)
            return true;
    return HasAnyAncestor(cls, list);
}

// ---- live manager

bool CLuaClassManager::HasAncestor(TAV::StrID cls, TAV::StrID base)
{
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    bool bFound = false;
    if (PushMember(L, cls, s_Ancestors) && lua_istable(L, -1)) {
        // Ancestors are the keys of the table, so one field lookup decides without a traversal. An
        // entry whose value is false does not count.
        lua_getfield(L, -1, base.c_str());
        bFound = lua_toboolean(L, -1) != 0;
    }
    lua_settop(L, nTop);
    return bFound;
}

bool CLuaClassManager::HasAnyAncestor(TAV::StrID cls, const ClassList& list)
{
    for (const TAV::StrID& base : list)
        if (HasAncestor(cls, base))
            return true;
    return false;
}

void CLuaClassManager::GetParents(TAV::StrID cls, ClassList& list)
{
    // Parents are stored as values and ancestors as keys, which is why the flag differs between
    // this call and the one in GetAncestors.
    ReadClassList(g_pLuaState, cls, s_Parents, true, list);
}

void CLuaClassManager::GetAncestors(TAV::StrID cls, ClassList& list)
{
    ReadClassList(g_pLuaState, cls, s_Ancestors, false, list);
}

// A class is a table entry in g_Classes; a global table of the same name is not enough.
bool CLuaClassManager::IsClass(TAV::StrID cls)
{
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    bool bClass = false;
    lua_getglobal(L, "g_Classes");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, cls.c_str());
        bClass = lua_istable(L, -1);
    }
    lua_settop(L, nTop);
    return bClass;
}

void CLuaClassManager::ForEachClass(IClassEnum& visitor)
{
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    LuaPrepareCall(nullptr, L, "ClassDescendants");
    lua_pushstring(L, c_szRootClass);
    // The root is visited explicitly before the names in the returned table. If the call fails
    // nothing is visited, not even the root.
    if (LuaCall(1, L, "ClassDescendants", 1) == 0) {
        visitor.Visit(TAV::StrID(c_szRootClass));
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // The class names are the keys here. Popping the value first leaves the key on
                // top, where both the visitor call and the next lua_next need it.
                lua_pop(L, 1);
                // The visitor reads script tables too; it leaves the stack as it found it.
                if (lua_type(L, -1) == LUA_TSTRING)
                    visitor.Visit(TAV::StrID(lua_tostring(L, -1)));
            }
        }
    }
    lua_settop(L, nTop);
}

bool CLuaClassManager::IsMemberNumber(TAV::StrID cls, TAV::StrID member)
{
    return MemberType(cls, member) == LUA_TNUMBER;
}

bool CLuaClassManager::IsMemberString(TAV::StrID cls, TAV::StrID member)
{
    return MemberType(cls, member) == LUA_TSTRING;
}

bool CLuaClassManager::IsMemberFunction(TAV::StrID cls, TAV::StrID member)
{
    return MemberType(cls, member) == LUA_TFUNCTION;
}

int32_t CLuaClassManager::GetMemberInt(TAV::StrID cls, TAV::StrID member)
{
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    // -1 is the answer for a missing class or member and for types other than number and boolean,
    // so a caller cannot tell it from a stored -1. Booleans give 1 or 0.
    int32_t nValue = -1;
    if (PushMember(L, cls, member)) {
        if (lua_type(L, -1) == LUA_TNUMBER)
            nValue = int32_t(lua_tointeger(L, -1));
        else if (lua_type(L, -1) == LUA_TBOOLEAN)
            nValue = lua_toboolean(L, -1) ? 1 : 0;
    }
    lua_settop(L, nTop);
    return nValue;
}

// Numbers are not converted and yield the default. The result is borrowed, either from the script
// string or from szDefault, so copy it if it must outlive them.
const char* CLuaClassManager::GetMemberString(TAV::StrID cls, TAV::StrID member, const char* szDefault)
{
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    const char* sz = szDefault;
    // The class table keeps the string alive after it leaves the stack.
    if (PushMember(L, cls, member) && lua_type(L, -1) == LUA_TSTRING)
        sz = lua_tostring(L, -1);
    lua_settop(L, nTop);
    return sz;
}

// The caller owns the new object, unless it is installed through SetClassManager, after which
// FreeClassRecords deletes it.
IClassManager* CreateLuaClassManager()
{
    return new CLuaClassManager();
}

// ---- static manager

CLuaStaticClassManager::CLuaStaticClassManager()
{
    // The live manager calls back into Visit for each class it finds, so the script state and its
    // class tables must exist before construction.
    CLuaClassManager live;
    live.ForEachClass(*this);
}

void CLuaStaticClassManager::Visit(TAV::StrID cls)
{
    // Creates the entry or reuses the present one, so visiting a class again refreshes both lists.
    // Entries are not removed here.
    Hierarchy& entry = m_Map[cls];
    ReadClassList(g_pLuaState, cls, s_Parents, true, entry.m_Parents);
    ReadClassList(g_pLuaState, cls, s_Ancestors, false, entry.m_Ancestors);
}

bool CLuaStaticClassManager::HasAncestor(TAV::StrID cls, TAV::StrID base)
{
    auto it = m_Map.find(cls);
    if (it == m_Map.end())
        return false;
    // Searches the cached ancestor names one by one. A class that was not cached has no ancestors,
    // so the answer is false.
    for (const TAV::StrID& a : it->second.m_Ancestors)
        if (a == base)
            return true;
    return false;
}

bool CLuaStaticClassManager::HasAnyAncestor(TAV::StrID cls, const ClassList& list)
{
    for (const TAV::StrID& base : list)
        if (HasAncestor(cls, base))
            return true;
    return false;
}

void CLuaStaticClassManager::GetParents(TAV::StrID cls, ClassList& list)
{
    // An unknown class clears the output, so the caller's earlier contents never pass for an
    // answer.
    auto it = m_Map.find(cls);
    if (it == m_Map.end())
        list.clear();
    else
        list = it->second.m_Parents;
}

void CLuaStaticClassManager::GetAncestors(TAV::StrID cls, ClassList& list)
{
    auto it = m_Map.find(cls);
    if (it == m_Map.end())
        list.clear();
    else
        list = it->second.m_Ancestors;
}

bool CLuaStaticClassManager::IsClass(TAV::StrID cls)
{
    // Being in the cache is the whole test; unlike the live manager, this does not look at
    // g_Classes.
    return m_Map.count(cls) != 0;
}

void CLuaStaticClassManager::ForEachClass(IClassEnum& visitor)
{
    // Visits in key order of the map, not in the order the script tables were traversed.
    for (auto& entry : m_Map)
        visitor.Visit(entry.first);
}

// ---- class records

void TReloadStaticClassesEnum::Visit(TAV::StrID cls)
{
    ClassRecord* pRecord = GetOrCreateClassRecord(cls);
    if (!pRecord)
        return;
    lua_State* L = g_pLuaState;
    CLuaClassManager live;
    ClassRecord& r = *pRecord;
    // Both bits of 0x01000001 are set whatever the scripts say, so even a class absent from
    // __enumflags gets a nonzero word.
    r.m_uEnumFlags = ReadFlagWord(L, "__enumflags", cls) | 0x01000001u;
    r.m_uGameFlags = ReadFlagWord(L, "__gameflags", cls);
    r.m_uClassFlags = ReadFlagWord(L, "__classflags", cls);
    r.m_nScaleDev = live.GetMemberInt(cls, s_ScaleDev);
    r.m_nColorDev = live.GetMemberInt(cls, s_ColorDev);
    r.m_nMinimapPriority = live.GetMemberInt(cls, s_MinimapPriority);
    // A radius that is missing or no number becomes 0 instead of the -1 that GetMemberInt would
    // give.
    r.m_nRadius = live.IsMemberNumber(cls, s_Radius) ? live.GetMemberInt(cls, s_Radius) : 0;
    r.m_nApplySurfacesOrder = live.GetMemberInt(cls, s_ApplySurfacesOrder);
    r.m_nDtmPriorityModifier = live.GetMemberInt(cls, s_DtmPriorityModifier);
    int32_t nAO = live.GetMemberInt(cls, s_TerrainAOModifier);
    // Clamped to 0..100: a missing modifier reads as -1 and becomes 0, and 130 becomes 100.
    r.m_nTerrainAOModifier = nAO < 0 ? 0 : (nAO > 100 ? 100 : nAO);
    // Stored in 16 bits, so only orders from -32768 to 32767 keep their value.
    r.m_nVisOrder = int16_t(live.GetMemberInt(cls, s_VisOrder));
    r.m_TemplateClass = TAV::StrID(live.GetMemberString(cls, s_TemplateClass, ""));
    r.m_nDistortionScale = live.GetMemberInt(cls, s_DistortionScale);
    r.m_nTexScrollTime = live.GetMemberInt(cls, s_TexScrollTime);
    // The class name itself is the default entity name. An empty name means no entity and skips
    // the lookup.
    TAV::StrID entity(live.GetMemberString(cls, s_Entity, cls.c_str()));
    r.m_pEntity = entity.IsEmpty() ? nullptr : GetScriptServices().WorldQueries().FindEntity(entity);
    r.m_ShadowBias = TAV::StrID(live.GetMemberString(cls, s_ShadowBias, ""));
    r.m_OrientMode = TAV::StrID(live.GetMemberString(cls, s_OrientMode, ""));
    r.m_nOrientModeBias = live.GetMemberInt(cls, s_OrientModeBias);
    (*m_pRecords)[cls] = pRecord;
}

// Looks up only the entity pointers again and leaves the other record fields alone. Without a
// script state the class name serves as the entity name.
void ReloadClassEntities()
{
    CLuaClassManager live;
    for (auto& entry : g_ClassRecords) {
        TAV::StrID entity(g_pLuaState ? live.GetMemberString(entry.first, s_Entity, entry.first.c_str())
                                      : entry.first.c_str());
        entry.second->m_pEntity = entity.IsEmpty() ? nullptr : GetScriptServices().WorldQueries().FindEntity(entity);
    }
}

ClassRecord* GetOrCreateClassRecord(TAV::StrID cls)
{
    if (ClassRecord* pRecord = FindClassRecord(cls))
        return pRecord;
    ClassRecord* pRecord = TAV::New<ClassRecord>();
    // The new record is not put into g_ClassRecords here; the caller stores it, as
    // TReloadStaticClassesEnum::Visit does at its end. Null comes back when the allocation fails.
    if (pRecord)
        pRecord->m_Name = cls;
    return pRecord;
}

ClassRecord* FindClassRecord(TAV::StrID cls)
{
    // Uses find because operator[] would insert a null record for every unknown name asked about.
    auto it = g_ClassRecords.find(cls);
    return it == g_ClassRecords.end() ? nullptr : it->second;
}

void ReloadStaticClasses()
{
    // The mutex is recursive, so a thread already holding the script lock can reload from inside a
    // script call.
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    if (!g_pClassManager)
        g_pClassManager = new CLuaStaticClassManager();
    // A cached manager created just above was already filled by its constructor; the pass below is
    // what brings an older one up to date.
    CLuaClassManager live;
    // A manager installed through SetClassManager may cache nothing.
    if (auto* pCache = dynamic_cast<IClassEnum*>(g_pClassManager))
        live.ForEachClass(*pCache);
    TReloadStaticClassesEnum records(&g_ClassRecords);
    live.ForEachClass(records);
}

void FreeClassRecords()
{
    // Records come from TAV::New and so go back through TAV::Delete, while the manager was made
    // with plain new. Clearing the map and the pointer lets a later ReloadStaticClasses start
    // afresh.
    for (auto& entry : g_ClassRecords)
        TAV::Delete(entry.second);
    g_ClassRecords.clear();
    delete g_pClassManager;
    g_pClassManager = nullptr;
}

// ---- class lists

void ParseClassList(const char* szText, std::string& strError, ClassList& list)
{
    // Both outputs are reset before the null test, so null text gives an empty list and no error.
    list.clear();
    strError.clear();
    if (!szText)
        return;
    // Without a class manager no name is recognised, and the names all end up in strError.
    auto isClass = [](const std::string& strName) {
        return g_pClassManager && g_pClassManager->IsClass(TAV::StrID(strName.c_str()));
    };
    std::string strText(szText);
    if (strText.find(',') == std::string::npos) {
        if (isClass(strText))
            list.push_back(TAV::StrID(strText.c_str()));
        else
            strError = strText;
        return;
    }
    size_t uStart = 0;
    for (;;) {
        // Only a comma followed by a space separates names, so "A,B" is tried as one name. With A
        // and B known, "A, X, B, Y" starts names at 0, 3, 6 and 9, lists A and B, and sets
        // strError to "X, Y".
        size_t uEnd = strText.find(", ", uStart);
        std::string strName = strText.substr(uStart, uEnd == std::string::npos ? std::string::npos : uEnd - uStart);
        if (isClass(strName)) {
            list.push_back(TAV::StrID(strName.c_str()));
        } else {
            if (!strError.empty())
                strError += ", ";
            strError += strName;
        }
        if (uEnd == std::string::npos)
            break;
        // Skips the two characters of the separator. If the text ends with one, uStart equals the
        // length, which substr still accepts.
        uStart = uEnd + 2;
    }
}

void ParseClassListNoErrors(const char* szText, ClassList& list)
{
    std::string strError;
    ParseClassList(szText, strError, list);
}

uint32_t ClassCommonEnumFlags(const ClassList& list)
{
    if (list.empty())
        return 0;
    // Starts with all bits set and keeps those shared by the whole list: 0x01000003 and 0x01000005
    // give 0x01000001. A class without a record clears everything, but bit 0 is set again at the
    // end.
    uint32_t uFlags = ~0u;
    for (const TAV::StrID& cls : list) {
        const ClassRecord* pRecord = FindClassRecord(cls);
        uFlags &= pRecord ? pRecord->m_uEnumFlags : 0;
    }
    return uFlags | 1;
}

uint32_t ClassAnyEnumFlags(const ClassList& list)
{
    if (list.empty())
        return 0;
    uint32_t uMask = g_uClassQueryEnumFlags & ~1u;
    uint32_t uFlags = 0;
    for (const TAV::StrID& cls : list) {
        const ClassRecord* pRecord = FindClassRecord(cls);
        uint32_t uMasked = pRecord ? (pRecord->m_uEnumFlags & uMask) : 0;
        // A class with no bit under the mask, or no record, contributes bit 0 instead. With the
        // starting mask, flags 0x01000003 and 0x01000001 contribute 2 and 1, giving 3.
        uFlags |= uMasked ? uMasked : 1;
    }
    return uFlags;
}

// ---- placement

bool CanPlaceClass(TAV::StrID cls)
{
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    LuaPrepareCall(cls.c_str(), L, "EditorCanPlace");
    lua_getglobal(L, cls.c_str());
    bool bPlace;
    // The class table is the only argument. If the call fails, the class is placeable when its
    // record has an entity.
    if (LuaCall(1, L, "EditorCanPlace", 1) == 0) {
        // Only a real boolean true allows placement; other values, such as 1, count as no.
        bPlace = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    } else {
        const ClassRecord* pRecord = FindClassRecord(cls);
        bPlace = pRecord && pRecord->m_pEntity;
    }
    lua_settop(L, nTop);
    return bPlace;
}

void GetPlaceableDescendants(TAV::StrID cls, ClassList& list)
{
    list.clear();
    // The class itself comes first, ahead of its descendants, and must pass the same placement
    // test.
    if (CanPlaceClass(cls))
        list.push_back(cls);
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    LuaPrepareCall(nullptr, L, "ClassDescendantsList");
    lua_pushstring(L, cls.c_str());
    if (LuaCall(1, L, "ClassDescendantsList", 1) == 0 && lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // Here the names are the values of the table, not its keys. CanPlaceClass restores the
            // stack it found, so the key and value of this traversal survive the nested call.
            if (lua_type(L, -1) == LUA_TSTRING) {
                TAV::StrID descendant(lua_tostring(L, -1));
                if (CanPlaceClass(descendant))
                    list.push_back(descendant);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, nTop);
}

void GetClassesDescendants(const ClassList& classes, ClassList& list)
{
    // The output is emptied before the input is read, so the two must be different lists. A class
    // descended from two of the inputs appears twice.
    list.clear();
    ClassList one;
    for (const TAV::StrID& cls : classes) {
        GetPlaceableDescendants(cls, one);
        list.insert(list.end(), one.begin(), one.end());
    }
}

// ---- forwarders

void ClassManagerForEachClass(IClassEnum& visitor)
{
    // With no manager installed the visitor is never called, and the forwarders below answer
    // false.
    if (g_pClassManager)
        g_pClassManager->ForEachClass(visitor);
}

bool ClassManagerIsClass(TAV::StrID cls)
{
    return g_pClassManager && g_pClassManager->IsClass(cls);
}

bool ClassManagerHasAncestor(TAV::StrID cls, TAV::StrID base)
{
    return g_pClassManager && g_pClassManager->HasAncestor(cls, base);
}

bool ClassManagerIsKindOf(TAV::StrID cls, TAV::StrID base)
{
    return g_pClassManager && g_pClassManager->IsKindOf(cls, base);
}

bool ClassManagerIsKindOfAny(TAV::StrID cls, const ClassList& list)
{
    return g_pClassManager && g_pClassManager->IsKindOfAny(cls, list);
}

void SetClassManager(IClassManager* pManager)
{
    // The previous manager is not deleted, so its owner must keep or free it. The new one must
    // come from new, since FreeClassRecords deletes it; after null, the next ReloadStaticClasses
    // creates a cached manager.
    g_pClassManager = pManager;
}

// ---- script functions

int l_ReloadStaticClasses(lua_State*)
{
    ReloadStaticClasses();
    return 0;
}

static const luaL_Reg s_ClassManagerLib[] = {
    {"ReloadStaticClasses", l_ReloadStaticClasses},
    {nullptr, nullptr}};

void OpenClassManagerLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_ClassManagerLib);
}

}  // namespace ORB
