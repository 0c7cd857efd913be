// Object queries: reading a script query table, the map enumerator that tests each object against it, the pooled instance, and the drag-rectangle enumerator.
#pragma once

#include "Orb/Script/luaClassManager.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

struct GameObject;
struct Realm;

// Area kinds of a query and the map enumeration each one runs.
enum ELuaQueryArea : int32_t {
    qaAll = 0,        // the slot grid, then the objects outside the map's bounds
    qaDetached = 1,   // the objects without a position
    qaBox = 2,
    qaCircle = 3,
    qaLine = 4,       // within the radius of a segment
    qaRealm = 5,      // the detached objects, then those of qaAll
    qaOutsiders = 6,  // the objects outside the map's bounds
};

// Actions applied to the matches in place of collecting them.
enum ELuaQueryAction : int32_t {
    qxCollect = 0,
    qxDelete = 1,
    qxSetGameFlags = 2,
    qxClearGameFlags = 3,
    qxSetEnumFlags = 4,
    qxClearEnumFlags = 5,
    qxSetHierarchyEnumFlags = 6,
    qxClearHierarchyEnumFlags = 7,
    qxSetCollectionIndex = 8,
};

// The selection a script query table describes. Runs on the script thread under the script lock;
// a query is used by one call at a time.
class CLuaQuery : public IMapEnum {
public:
    CLuaQuery();
    ~CLuaQuery() override = default;

    // The per-object test after the map's enum masks: attachment, game and class flags, class,
    // collection, random share. A match is counted, then collected, or kept for its action,
    // which ApplyActions performs: the map forbids changing objects while it walks them.
    EEnumerationStatus Visit(GameObject* pObject) override;
    uint32_t GetRequiredMask() override { return m_uRequiredMask; }
    uint32_t GetAnyOfMask() override { return m_uAnyMask; }

    // The state after construction: nothing selected, the any-of masks all bits, the key "filter".
    void Reset();
    // Applies the action to the matches kept for it, in visiting order; objects an earlier
    // action destroyed are skipped.
    void ApplyActions();

    std::vector<GameObject*> m_results;
    std::vector<uint16_t> m_subCollections;
    int32_t m_nValue = 0;
    int32_t m_nCount = 0;
    GameObject* m_pBest = nullptr;
    bool m_bCountOnly = false;
    bool m_bSingleClass = false;
    bool m_bRecursive = false;
    const char* m_szCallbackKey = "filter";
    int32_t m_nAttached = 0;  // 0 no test, 1 only unattached objects, 2 only attached ones
    uint16_t m_nCollection = 0;
    TAV::Point m_ptReference{0, 0, TAV::nInvalidZ};
    int32_t m_nAction = qxCollect;
    int32_t m_nActionData = 0;
    int32_t m_nAreaKind = qaAll;
    uint32_t m_uRequiredMask = 0;
    uint32_t m_uAnyMask = 0xFFFFFFFF;
    uint32_t m_uGameAll = 0;
    uint32_t m_uGameAny = 0xFFFFFFFF;
    uint32_t m_uClassAll = 0;
    uint32_t m_uClassAny = 0xFFFFFFFF;
    bool m_bGameAll = false;
    bool m_bGameAny = false;
    bool m_bClassAll = false;
    bool m_bClassAny = false;
    ClassList m_classes;
    TAV::StrID m_class;
    lua_State* m_L = nullptr;
    TAV::Box m_areaBox{TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ)};
    TAV::Point m_areaCentre{0, 0, TAV::nInvalidZ};
    int32_t m_nAreaRadius = 0;
    TAV::Point m_segStart{0, 0, TAV::nInvalidZ};
    TAV::Point m_segEnd{0, 0, TAV::nInvalidZ};
    uint32_t m_uRandomThreshold = 0;  // 65536 keeps every match; 0 samples nothing out
    uint32_t m_uRandomState = 0;

private:
    std::vector<GameObject*> m_pending;
};

// The pooled instance when it is free (reset and taken), else a new one: a query started from a
// callback of another gets its own. FreeLuaQuery gives the pooled one back and deletes others.
CLuaQuery* AllocLuaQuery();
void FreeLuaQuery(CLuaQuery* pQuery);

// A query owned for a scope; freed on every way out, script errors included.
class LuaQueryHandle {
public:
    LuaQueryHandle() : m_pQuery(AllocLuaQuery()) {}
    ~LuaQueryHandle() { FreeLuaQuery(m_pQuery); }
    LuaQueryHandle(const LuaQueryHandle&) = delete;
    LuaQueryHandle& operator=(const LuaQueryHandle&) = delete;
    CLuaQuery* operator->() const { return m_pQuery; }
    CLuaQuery& operator*() const { return *m_pQuery; }

private:
    CLuaQuery* m_pQuery;
};

// Reads the query table at argument 1 of L with the callback key (null: "filter"). Unknown
// classes, bad areas and the like are reported and replaced by their defaults. True with the
// table's callback field (a function or anything else) pushed; false, after a report with an
// empty message and nothing pushed, when argument 1 is no table.
bool ReadLuaQuery(CLuaQuery& query, lua_State* L, const char* szCallbackKey);

// Runs the enumeration of the query's area on the realm's map, then the query's actions.
// Nothing without a realm or a map.
void RunLuaQuery(Realm* pRealm, CLuaQuery& query);

// The visible objects of some classes under a drag rectangle on the ground.
class CLuaDragRectQuery : public IMapEnum {
public:
    CLuaDragRectQuery() = default;
    EEnumerationStatus Visit(GameObject* pObject) override;

    // Fills m_results with the visible objects of the listed classes inside the rectangle
    // whose diagonal runs from a to b, its sides along and across the camera's heading
    // (arc-minutes, read from the views layout; 0 without one). The quad stays for the caller.
    void Run(const char* szClasses, const TAV::Point& a, const TAV::Point& b);

    TAV::Point m_quad[4] = {{0, 0, TAV::nInvalidZ}, {0, 0, TAV::nInvalidZ}, {0, 0, TAV::nInvalidZ},
                            {0, 0, TAV::nInvalidZ}};
    std::vector<GameObject*> m_results;
    ClassList m_classes;
    TAV::Box m_bbox{TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ)};
};

// The current view's camera heading in arc-minutes (0..21599); 0 without a views layout.
int32_t GetCameraHeading();

}  // namespace ORB
