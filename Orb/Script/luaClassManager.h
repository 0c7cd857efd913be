// Script class managers: class hierarchy queries, the per-class records and the class-list helpers.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crStrID.h"

struct lua_State;

namespace ORB {

struct Entity;

// Classes in the order they were listed or found.
using ClassList = std::vector<TAV::StrID>;

// Visitor of ForEachClass.
class IClassEnum : public TAV::MemObject {
public:
    virtual ~IClassEnum() = default;
    virtual void Visit(TAV::StrID cls) = 0;
};

// Questions about the script classes. Unknown names are never an error: they answer false or
// an empty list. The operations keep their documented order.
class IClassManager : public TAV::MemObject {
public:
    virtual ~IClassManager() = default;
    // cls equals base, or base is one of its ancestors (true for (a, a) even when a is no class).
    virtual bool IsKindOf(TAV::StrID cls, TAV::StrID base);
    // cls is in the list, or some list member is one of its ancestors.
    virtual bool IsKindOfAny(TAV::StrID cls, const ClassList& list);
    virtual bool HasAncestor(TAV::StrID cls, TAV::StrID base) = 0;
    virtual bool HasAnyAncestor(TAV::StrID cls, const ClassList& list) = 0;
    // The direct parents in "__parents" order; an unknown class clears the list.
    virtual void GetParents(TAV::StrID cls, ClassList& list) = 0;
    virtual void GetAncestors(TAV::StrID cls, ClassList& list) = 0;
    virtual bool IsClass(TAV::StrID cls) = 0;
    virtual void ForEachClass(IClassEnum& visitor) = 0;
};

// Answers from the script tables of the main state, read on every call. The caller holds the
// script lock; every operation restores the stack height it found.
class CLuaClassManager : public IClassManager {
public:
    bool HasAncestor(TAV::StrID cls, TAV::StrID base) override;
    bool HasAnyAncestor(TAV::StrID cls, const ClassList& list) override;
    void GetParents(TAV::StrID cls, ClassList& list) override;
    void GetAncestors(TAV::StrID cls, ClassList& list) override;
    // g_Classes[cls] is a table.
    bool IsClass(TAV::StrID cls) override;
    // "CObject", then each class name key of ClassDescendants("CObject"); nothing when that
    // call fails.
    void ForEachClass(IClassEnum& visitor) override;
    // The type of _G[cls][member]; false when the class table is missing.
    virtual bool IsMemberNumber(TAV::StrID cls, TAV::StrID member);
    virtual bool IsMemberString(TAV::StrID cls, TAV::StrID member);
    virtual bool IsMemberFunction(TAV::StrID cls, TAV::StrID member);
    // A number's value, a boolean 0 or 1, anything else (absence included) -1.
    virtual int32_t GetMemberInt(TAV::StrID cls, TAV::StrID member);
    // A string member's own characters (valid while the class table holds that value), else
    // szDefault.
    virtual const char* GetMemberString(TAV::StrID cls, TAV::StrID member, const char* szDefault);
};

// Never called by the engine itself; here for tools that want live answers.
IClassManager* CreateLuaClassManager();

// The hierarchy cached at the last reload; its queries read engine-side data only, so they may
// run on any thread while no reload runs. Construction reads the hierarchy from the scripts
// (script lock held).
class CLuaStaticClassManager : public IClassManager, public IClassEnum {
public:
    CLuaStaticClassManager();
    bool HasAncestor(TAV::StrID cls, TAV::StrID base) override;
    bool HasAnyAncestor(TAV::StrID cls, const ClassList& list) override;
    void GetParents(TAV::StrID cls, ClassList& list) override;
    void GetAncestors(TAV::StrID cls, ClassList& list) override;
    bool IsClass(TAV::StrID cls) override;
    // Every cached class, in map order (stable within a run, not alphabetical).
    void ForEachClass(IClassEnum& visitor) override;
    // Creates or replaces the cached hierarchy of cls from its class table.
    void Visit(TAV::StrID cls) override;

private:
    struct Hierarchy {
        ClassList m_Parents;
        ClassList m_Ancestors;
    };
    std::map<TAV::StrID, Hierarchy> m_Map;
};

// The manager the engine asks; null until the first ReloadStaticClasses.
extern IClassManager* g_pClassManager;

// Engine-side facts about one class, read from its class table at each reload. Records stay at
// one address until FreeClassRecords, so game objects may keep pointers to them.
struct ClassRecord : public TAV::MemObject {
    TAV::StrID m_Name;
    uint32_t m_uEnumFlags = 0;
    uint32_t m_uGameFlags = 0;
    uint32_t m_uClassFlags = 0;
    int32_t m_nScaleDev = 0;
    int32_t m_nColorDev = 0;
    int32_t m_nMinimapPriority = 0;
    int32_t m_nRadius = 0;
    int32_t m_nApplySurfacesOrder = 0;
    int32_t m_nDtmPriorityModifier = 0;
    int32_t m_nTerrainAOModifier = 0;
    int16_t m_nVisOrder = 0;
    TAV::StrID m_TemplateClass;
    int32_t m_nDistortionScale = 0;
    int32_t m_nTexScrollTime = 0;
    Entity* m_pEntity = nullptr;
    TAV::StrID m_ShadowBias;
    TAV::StrID m_OrientMode;
    int32_t m_nOrientModeBias = 0;
    // The renderer's shadow-bias class of the class's objects (0: the default class).
    int32_t m_nShadowBiasClass = 0;
};

extern std::map<TAV::StrID, ClassRecord*> g_ClassRecords;

// Every stored record looks its entity up again (after entities were reloaded). Script lock held.
void ReloadClassEntities();

// Fills g_ClassRecords over the classes the scripts list.
class TReloadStaticClassesEnum : public IClassEnum {
public:
    explicit TReloadStaticClassesEnum(std::map<TAV::StrID, ClassRecord*>* pRecords) : m_pRecords(pRecords) {}
    void Visit(TAV::StrID cls) override;

private:
    std::map<TAV::StrID, ClassRecord*>* m_pRecords;
};

// Creates the static manager on first use, then re-reads the hierarchy and every class record.
// Game thread; takes the script lock.
void ReloadStaticClasses();
// The record of cls, or a new one (name set, not yet stored; null when memory is exhausted).
ClassRecord* GetOrCreateClassRecord(TAV::StrID cls);
ClassRecord* FindClassRecord(TAV::StrID cls);
// Shut-down: frees the records and the static manager and clears g_pClassManager.
void FreeClassRecords();

// Splits "A, B" at each ", " (a comma without a space does not split; text without a comma is
// one name). Known classes go to list in order; unknown names go to strError, joined by ", ".
// A null text gives an empty list.
void ParseClassList(const char* szText, std::string& strError, ClassList& list);
void ParseClassListNoErrors(const char* szText, ClassList& list);

// The enum-flag bits the class queries consider (bit 0 is ignored by ClassAnyEnumFlags).
extern uint32_t g_uClassQueryEnumFlags;
// A class without a record counts as a class whose enum flags are 0.
// 0 for an empty list, else the AND of the enum flags, OR 1.
uint32_t ClassCommonEnumFlags(const ClassList& list);
// 0 for an empty list, else the OR of each class's flags within the query mask, a class with
// none of those bits giving 1.
uint32_t ClassAnyEnumFlags(const ClassList& list);

// The class's EditorCanPlace answer; when that call fails, whether its record has an entity.
// Script lock held.
bool CanPlaceClass(TAV::StrID cls);
// The class itself and the entries of ClassDescendantsList(cls) that CanPlaceClass accepts.
void GetPlaceableDescendants(TAV::StrID cls, ClassList& list);
// GetPlaceableDescendants of each listed class appended in order (repeats kept).
void GetClassesDescendants(const ClassList& classes, ClassList& list);

// Forwarders to g_pClassManager; with no manager they answer false and visit nothing.
void ClassManagerForEachClass(IClassEnum& visitor);
bool ClassManagerIsClass(TAV::StrID cls);
bool ClassManagerHasAncestor(TAV::StrID cls, TAV::StrID base);
bool ClassManagerIsKindOf(TAV::StrID cls, TAV::StrID base);
bool ClassManagerIsKindOfAny(TAV::StrID cls, const ClassList& list);
void SetClassManager(IClassManager* pManager);

// Script function ReloadStaticClasses(), and the registration of the class functions.
int l_ReloadStaticClasses(lua_State* L);
void OpenClassManagerLib(lua_State* L);

}  // namespace ORB
