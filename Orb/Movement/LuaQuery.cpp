// Object queries: reading a script query table, the map enumerator that tests each object against it, the pooled instance, and the drag-rectangle enumerator.
#include "Orb/Movement/LuaQuery.h"

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Collections.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace ORB {

namespace {

// Turns a script table into an object query and runs it over the realm's map. A caller gets a
// CLuaQuery from AllocLuaQuery, fills it with ReadLuaQuery, runs it with RunLuaQuery and hands it
// back to FreeLuaQuery. The map calls Visit for its objects; matches are counted and either
// collected or queued for an action that is applied once the enumeration is over.
// CLuaDragRectQuery is a separate, smaller enumerator that selects visible objects inside a
// rectangle aligned with the camera.
const char g_szInvalidClasses[] = "invalid class names given to query : ";
const char g_szExpectedRadius[] = "expected number in 'arearadius' field";
const char g_szExpectedPoints[] = "expected points in 'areapoint1' and 'areapoint2' fields";
const char g_szInvalidAreaString[] = "invalid string in 'area' field";
const char g_szInvalidArea[] = "invalid area given to query; using default";

constexpr int32_t kDefaultAreaRadius = 100;

// The action names, in the order of their codes from 1.
const char* const s_aActions[] = {"delete",         "SetGameFlags",          "ClearGameFlags",
                                  "SetEnumFlags",   "ClearEnumFlags",        "SetHierarchyEnumFlags",
                                  "ClearHierarchyEnumFlags", "SetCollectionIndex"};

// Reads t[key] of the table at nTable; the value is pushed and its index returned.
int PushField(lua_State* L, int nTable, const char* szKey)
{
    lua_getfield(L, nTable, szKey);
    // The index is absolute, so it stays valid while more values are pushed. The caller has to pop
    // the value.
    return lua_gettop(L);
}

// A number, or a numeric string converted; anything else 0.
int32_t ReadIntField(lua_State* L, int nTable, const char* szKey)
{
    const int i = PushField(L, nTable, szKey);
    const int32_t n = lua_isnumber(L, i) ? int32_t(lua_tointeger(L, i)) : 0;
    lua_pop(L, 1);
    return n;
}

// Whether the field is present and not nil; its mask when it is.
bool ReadFlagsField(lua_State* L, int nTable, const char* szKey, uint32_t& uMask)
{
    const int i = PushField(L, nTable, szKey);
    const bool bGiven = !lua_isnil(L, i);
    // A field that is given but not numeric yields mask 0 and still switches its test on: an "any"
    // test then rejects every object, an "all" test accepts every one.
    if (bGiven)
        uMask = lua_isnumber(L, i) ? uint32_t(lua_tointeger(L, i)) : 0;
    lua_pop(L, 1);
    return bGiven;
}

const TAV::Point* ToPoint(lua_State* L, int i)
{
    return static_cast<const TAV::Point*>(LuaToRefUserdata(i, L, nLuaRefPoint));
}

// Adds a name, known or not, to the class list or to the invalid-name text.
void AddClassName(const char* szName, ClassList& list, std::string& strInvalid)
{
    const TAV::StrID name(szName);
    if (ClassManagerIsClass(name)) {
        list.push_back(name);
        return;
    }
    if (!strInvalid.empty())
        strInvalid += ", ";
    strInvalid += szName;
}

// The "class" field wins over "classes", which may be a string list or an array. Unknown names are
// gathered and reported once at the end.
void ReadClasses(CLuaQuery& q, lua_State* L, int nTable)
{
    std::string strInvalid;
    int i = PushField(L, nTable, "class");
    // A number is accepted too; lua_tostring converts only the copy on the stack, not the value in
    // the table.
    if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
        q.m_classes.clear();
        AddClassName(lua_tostring(L, i), q.m_classes, strInvalid);
    } else {
        // The first value is popped before the second is pushed, so the single pop at the end
        // balances both branches.
        lua_pop(L, 1);
        i = PushField(L, nTable, "classes");
        if (lua_type(L, i) == LUA_TSTRING) {
            ParseClassList(lua_tostring(L, i), strInvalid, q.m_classes);
        } else if (lua_istable(L, i)) {
            q.m_classes.clear();
            const int n = int(lua_objlen(L, i));
            for (int k = 1; k <= n; ++k) {
                lua_rawgeti(L, i, k);
                if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
                    AddClassName(lua_tostring(L, -1), q.m_classes, strInvalid);
                } else {
                    // A bad entry is reported with its index and skipped; the rest of the array is
                    // still read.
                    char szMessage[64];
                    std::snprintf(szMessage, sizeof(szMessage), "non string class given to query at index %d", k);
                    LuaReportError(1, L, szMessage);
                }
                lua_pop(L, 1);
            }
        } else {
            q.m_classes.clear();
        }
    }
    lua_pop(L, 1);
    if (!strInvalid.empty())
        LuaReportError(1, L, (g_szInvalidClasses + strInvalid).c_str());
    // A single class lets Visit use the plain kind-of test instead of walking a list. An empty
    // list means no class filter at all.
    if (q.m_classes.size() == 1) {
        q.m_bSingleClass = true;
        q.m_class = q.m_classes[0];
    }
}

// The enum masks the map compares, from the classes and the two enum fields.
void ReadEnumMasks(CLuaQuery& q, lua_State* L, int nTable)
{
    // The flags that all the classes share can be demanded up front, so the map drops other
    // objects before Visit is called. efLive is always demanded.
    q.m_uRequiredMask = (ClassCommonEnumFlags(q.m_classes) & g_uClassEnumFlagsMask) |
                        uint32_t(ReadIntField(L, nTable, "enum_flags_all")) | efLive;
    uint32_t uAny = uint32_t(ReadIntField(L, nTable, "enum_flags_any"));
    if (uAny == 0) {
        for (const TAV::StrID& cls : q.m_classes) {
            const ClassRecord* pRecord = FindClassRecord(cls);
            const uint32_t uFlags = (pRecord ? pRecord->m_uEnumFlags : 0) & g_uClassEnumFlagsMask & ~efLive;
            // efLive is first removed from the class flags, since every candidate has it and it
            // would defeat the mask. A class without any other usable flag adds it back, because
            // its objects could not pass otherwise; Visit then sorts them out by class.
            uAny |= uFlags ? uFlags : efLive;
        }
    }
    q.m_uAnyMask = uAny ? uAny : efLive;
}

// The area radius field: a number, else reported and the default.
int32_t ReadAreaRadius(lua_State* L, int nTable)
{
    const int i = PushField(L, nTable, "arearadius");
    int32_t nRadius = kDefaultAreaRadius;
    // Stricter than ReadIntField: the string "50" is reported and gives the default radius of 100.
    if (lua_type(L, i) == LUA_TNUMBER)
        nRadius = int32_t(lua_tointeger(L, i));
    else
        LuaReportError(1, L, g_szExpectedRadius);
    lua_pop(L, 1);
    return nRadius;
}

// Sets the area kind and the geometry that kind needs. An unknown string or bad line points fall
// back to the whole realm, while a missing area or a value of another type falls back to qaAll,
// which leaves out the extra pass over objects without a position.
void ReadArea(CLuaQuery& q, lua_State* L, int nTable)
{
    const int i = PushField(L, nTable, "area");
    if (const TAV::Point* pPoint = ToPoint(L, i)) {
        q.m_nAreaKind = qaCircle;
        q.m_areaCentre = *pPoint;
        q.m_nAreaRadius = ReadAreaRadius(L, nTable);
    } else if (const auto* pBox = static_cast<const TAV::Box*>(LuaToRefUserdata(i, L, nLuaRefBox))) {
        q.m_nAreaKind = qaBox;
        q.m_areaBox = *pBox;
    } else if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
        // A number gets here as text, matches no keyword and is reported like an unknown string.
        const char* szArea = lua_tostring(L, i);
        if (std::strcmp(szArea, "detached") == 0) {
            q.m_nAreaKind = qaDetached;
        } else if (std::strcmp(szArea, "outsiders") == 0) {
            q.m_nAreaKind = qaOutsiders;
        } else if (std::strcmp(szArea, "realm") == 0) {
            q.m_nAreaKind = qaRealm;
        } else if (std::strcmp(szArea, "line") == 0) {
            const int i1 = PushField(L, nTable, "areapoint1");
            const int i2 = PushField(L, nTable, "areapoint2");
            const TAV::Point* p1 = ToPoint(L, i1);
            const TAV::Point* p2 = ToPoint(L, i2);
            if (p1 && p2) {
                q.m_segStart = *p1;
                q.m_segEnd = *p2;
                q.m_nAreaRadius = ReadAreaRadius(L, nTable);
                q.m_nAreaKind = qaLine;
            } else {
                LuaReportError(1, L, g_szExpectedPoints);
                q.m_nAreaKind = qaRealm;
            }
            // Popped only after the points were copied, as p1 and p2 point into the values on the
            // stack.
            lua_pop(L, 2);
        } else {
            LuaReportError(1, L, g_szInvalidAreaString);
            q.m_nAreaKind = qaRealm;
        }
    } else if (lua_isnil(L, i)) {
        q.m_nAreaKind = qaAll;
    } else {
        // Tables, booleans, functions and userdata of other types alike.
        LuaReportError(1, L, g_szInvalidArea);
        q.m_nAreaKind = qaAll;
    }
    lua_pop(L, 1);
}

bool IsAttached(GameObject* pObject)
{
    // An object flagged efRoot counts as unattached, even if its component has a parent.
    if (!(pObject->m_classFlags & cfComponentAttach) || (pObject->m_enumFlags & efRoot))
        return false;
    const ComponentAttach* pAttach = pObject->GetComponentAttach();
    return pAttach && pAttach->m_pParent;
}

TAV::StrID ClassOf(const GameObject* pObject)
{
    return pObject->m_pClass ? pObject->m_pClass->m_Name : TAV::StrID();
}

}  // namespace

CLuaQuery::CLuaQuery()
{
    // Reset clears the vector without giving up its capacity, so a reused query does not have to
    // grow it again.
    m_results.reserve(512);
    Reset();
}

// Prepares a query for reuse. The area geometry, the radius and m_class keep their old values, as
// they are read only under an area kind or single-class flag that is set along with them.
void CLuaQuery::Reset()
{
    m_uAnyMask = m_uGameAny = m_uClassAny = 0xFFFFFFFF;
    m_uRequiredMask = m_uGameAll = m_uClassAll = 0;
    m_bGameAll = m_bGameAny = m_bClassAll = m_bClassAny = false;
    m_nCount = m_nValue = 0;
    m_pBest = nullptr;
    m_bCountOnly = m_bSingleClass = m_bRecursive = false;
    m_nAttached = 0;
    m_nCollection = 0;
    m_nAction = qxCollect;
    m_nActionData = 0;
    m_nAreaKind = qaAll;
    m_uRandomThreshold = m_uRandomState = 0;
    m_szCallbackKey = "filter";
    m_results.clear();
    m_subCollections.clear();
    m_pending.clear();
}

// An object must pass every test to be counted. The return value is always esContinue, so a query
// never ends the enumeration early.
EEnumerationStatus CLuaQuery::Visit(GameObject* pObject)
{
    // 0 accepts both, 1 only unattached and 2 only attached objects.
    if (m_nAttached != 0 && IsAttached(pObject) != (m_nAttached == 2))
        return esContinue;
    if (m_bGameAny && (pObject->m_gameFlags & m_uGameAny) == 0)
        return esContinue;
    if (m_bGameAll && (pObject->m_gameFlags & m_uGameAll) != m_uGameAll)
        return esContinue;
    if (m_bClassAny && (pObject->m_classFlags & m_uClassAny) == 0)
        return esContinue;
    if (m_bClassAll && (pObject->m_classFlags & m_uClassAll) != m_uClassAll)
        return esContinue;
    if (m_bSingleClass) {
        if (!ClassManagerIsKindOf(ClassOf(pObject), m_class))
            return esContinue;
    } else if (!m_classes.empty() && !ClassManagerIsKindOfAny(ClassOf(pObject), m_classes)) {
        return esContinue;
    }
    if (m_nCollection != 0 && pObject->m_collection != m_nCollection &&
        !(m_bRecursive &&
          std::find(m_subCollections.begin(), m_subCollections.end(), pObject->m_collection) != m_subCollections.end()))
        return esContinue;
    // The state advances once for each object that passed the tests above, so the same seed with
    // the same visiting order picks the same objects. Moving this test among the others would
    // change the selection.
    if (m_uRandomThreshold != 0) {
        uint32_t s = m_uRandomState * 0x7FF8A3EDu + 0x2AA01D31u;
        s = ((s << 16) | (s >> 16)) ^ 0x31415926u;
        m_uRandomState = s;
        // The low 16 bits are compared with the threshold. At 25 percent it is 16384, so draws
        // from 0 to 16384 are kept; at 100 percent it is 65536 and no draw exceeds it. A threshold
        // of 0 switches the test off and keeps everything.
        if ((s & 0xFFFF) > m_uRandomThreshold)
            return esContinue;
    }
    ++m_nCount;
    // Objects meant for an action are only queued, so none is changed or destroyed while the map
    // is still being walked. They are counted but do not appear in the results.
    if (m_nAction != qxCollect)
        m_pending.push_back(pObject);
    else if (!m_bCountOnly)
        m_results.push_back(pObject);
    return esContinue;
}

void CLuaQuery::ApplyActions()
{
    std::vector<GameObject*> pending;
    // The list is taken over first, so that code run by an action cannot change the vector being
    // looped over.
    pending.swap(m_pending);
    const uint32_t uData = uint32_t(m_nActionData);
    for (GameObject* p : pending) {
        // An earlier action in this loop may have ended the life of a later object.
        if (!p->IsLive())
            continue;
        switch (m_nAction) {
        case qxDelete: p->Destroy(true, m_L); break;
        case qxSetGameFlags: p->SetGameFlags(uData); break;
        case qxClearGameFlags: p->ClearGameFlags(uData); break;
        case qxSetEnumFlags: p->SetEnumFlags(uData); break;
        case qxClearEnumFlags: p->ClearEnumFlags(uData); break;
        case qxSetHierarchyEnumFlags: p->SetHierarchyEnumFlags(uData); break;
        case qxClearHierarchyEnumFlags: p->ClearHierarchyEnumFlags(uData); break;
        // Only the low 16 bits are kept: 65537 becomes collection 1.
        case qxSetCollectionIndex: p->m_collection = uint16_t(uData); break;
        default: break;
        }
    }
}

namespace {

CLuaQuery& PooledQuery()
{
    static CLuaQuery s_query;
    return s_query;
}
// A plain flag without a lock, so allocating and freeing queries must not run on several threads
// at once.
bool s_bPooledBusy = false;

}  // namespace

CLuaQuery* AllocLuaQuery()
{
    // A query started while another is in use, such as from a callback, gets its own heap
    // instance. Each allocation needs its FreeLuaQuery, or the pooled query stays busy and all
    // later ones come from the heap.
    if (s_bPooledBusy)
        return new CLuaQuery;
    CLuaQuery& q = PooledQuery();
    q.Reset();
    s_bPooledBusy = true;
    return &q;
}

void FreeLuaQuery(CLuaQuery* pQuery)
{
    if (pQuery == &PooledQuery())
        s_bPooledBusy = false;
    else
        delete pQuery;
}

bool ReadLuaQuery(CLuaQuery& q, lua_State* L, const char* szCallbackKey)
{
    // Only the pointer is kept, so the key string must outlive its use by the query.
    q.m_szCallbackKey = szCallbackKey ? szCallbackKey : "filter";
    q.m_L = L;
    // The query table must be at stack index 1. On failure nothing is left on the stack.
    if (!lua_istable(L, 1)) {
        LuaReportError(1, L, "");
        return false;
    }
    ReadClasses(q, L, 1);
    // Must follow ReadClasses, since the masks are derived from the class list.
    ReadEnumMasks(q, L, 1);
    q.m_bGameAll = ReadFlagsField(L, 1, "game_flags_all", q.m_uGameAll);
    q.m_bGameAny = ReadFlagsField(L, 1, "game_flags_any", q.m_uGameAny);
    q.m_bClassAll = ReadFlagsField(L, 1, "class_flags_all", q.m_uClassAll);
    q.m_bClassAny = ReadFlagsField(L, 1, "class_flags_any", q.m_uClassAny);

    int i = PushField(L, 1, "attached");
    q.m_nAttached = lua_type(L, i) == LUA_TBOOLEAN ? (lua_toboolean(L, i) ? 2 : 1) : 0;
    lua_pop(L, 1);

    q.m_nCollection = uint16_t(ReadIntField(L, 1, "collection"));
    i = PushField(L, 1, "recursive");
    q.m_bRecursive = lua_toboolean(L, i) != 0;
    lua_pop(L, 1);
    if (q.m_nCollection != 0 && q.m_bRecursive)
        GetSubCollections(q.m_nCollection, q.m_subCollections);

    q.m_uRandomState = uint32_t(ReadIntField(L, 1, "random_seed"));
    // Scales the percentage to 16 bits, so 50 becomes 32768.
    q.m_uRandomThreshold = uint32_t(TAV::MulDiv(ReadIntField(L, 1, "random_percent"), 65536, 100));

    i = PushField(L, 1, "action");
    q.m_nAction = qxCollect;
    if (lua_type(L, i) == LUA_TSTRING) {
        const char* szAction = lua_tostring(L, i);
        for (int k = 0; k < int(std::size(s_aActions)); ++k)
            if (std::strcmp(szAction, s_aActions[k]) == 0) {
                // Codes start at 1, so "delete" at index 0 becomes 1. An unknown name leaves the
                // query collecting.
                q.m_nAction = k + 1;
                break;
            }
    }
    lua_pop(L, 1);
    q.m_nActionData = ReadIntField(L, 1, "action_data");

    ReadArea(q, L, 1);
    // The callback, or nil, stays on top of the stack when true is returned; the caller has to
    // remove it.
    lua_getfield(L, 1, q.m_szCallbackKey);
    return true;
}

void RunLuaQuery(Realm* pRealm, CLuaQuery& q)
{
    IMap* pMap = pRealm ? pRealm->m_pMap : nullptr;
    if (!pMap)
        return;
    switch (q.m_nAreaKind) {
    case qaAll: pMap->EnumAll(q); break;
    case qaDetached: pMap->EnumWithoutPos(q); break;
    case qaBox: pMap->EnumBox(q.m_areaBox, q); break;
    case qaCircle: pMap->EnumCircle(q.m_areaCentre, q.m_nAreaRadius, q); break;
    case qaLine: pMap->EnumCapsule(q.m_segStart, q.m_segEnd, q.m_nAreaRadius, q); break;
    case qaRealm:
        // Objects without a position are visited first and so come first in the results.
        pMap->EnumWithoutPos(q);
        pMap->EnumAll(q);
        break;
    case qaOutsiders: pMap->EnumOutside(q); break;
    default: break;
    }
    // Has to come after the enumeration, which fills the queue.
    q.ApplyActions();
}

int32_t GetCameraHeading()
{
    if (!g_pViewsLayout)
        return 0;
    // The camera's forward axis is the second column of its rotation.
    const float* r = g_pViewsLayout->GetCameraTransform(-1).m_Rotation;
    // The factor turns radians into arc-minutes, 180 * 60 / pi. Subtracting from three full turns
    // reverses the sense and keeps the value positive: an angle of 5400 gives 59400, which is
    // 16200 after the modulo.
    const double fAngle = std::atan2(double(r[4]), double(r[1])) * 180.0 * 60.0 * 0.3183099;
    const int32_t nHeading = (64800 - int32_t(fAngle)) % 21600;
    return nHeading < 0 ? nHeading + 21600 : nHeading;
}

EEnumerationStatus CLuaDragRectQuery::Visit(GameObject* pObject)
{
    // The map is asked for the bounding box only, so the exact test against the turned quad
    // happens here.
    if (ClassManagerIsKindOfAny(ClassOf(pObject), m_classes) && TAV::IsPointInPoly2D(4, pObject->m_ptPos, m_quad) &&
        (pObject->m_enumFlags & efVisible))
        m_results.push_back(pObject);
    return esContinue;
}

void CLuaDragRectQuery::Run(const char* szClasses, const TAV::Point& a, const TAV::Point& b)
{
    // Cleared before the early returns, so a click without a drag or a missing map leaves an empty
    // result and not the previous one.
    m_results.clear();
    m_bbox = {TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ)};
    if (a == b)
        return;
    std::string strInvalid;
    ParseClassList(szClasses, strInvalid, m_classes);
    if (!strInvalid.empty())
        LuaReportError(1, g_pLuaState, (g_szInvalidClasses + strInvalid).c_str());
    Realm* pRealm = GameSession::GetRealm();
    IMap* pMap = pRealm ? pRealm->m_pMap : nullptr;
    if (!pMap)
        return;

    const int32_t x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const int32_t y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    // In both cases corners 0 and 2 are the two dragged points, and 1 and 3 are the free ones.
    // Dragging from (100, 300) to (200, 50) gives (200, 50), (100, 50), (100, 300), (200, 300).
    const bool bMainDiagonal = (a.x <= b.x) == (a.y <= b.y);
    if (bMainDiagonal) {
        m_quad[0] = {x0, y0, TAV::nInvalidZ};
        m_quad[1] = {x1, y0, TAV::nInvalidZ};
        m_quad[2] = {x1, y1, TAV::nInvalidZ};
        m_quad[3] = {x0, y1, TAV::nInvalidZ};
    } else {
        m_quad[0] = {x1, y0, TAV::nInvalidZ};
        m_quad[1] = {x0, y0, TAV::nInvalidZ};
        m_quad[2] = {x0, y1, TAV::nInvalidZ};
        m_quad[3] = {x1, y1, TAV::nInvalidZ};
    }
    const int32_t nHeading = GetCameraHeading();
    if (nHeading != 0) {
        const TAV::Point centre(int32_t((int64_t(x0) + x1) / 2), int32_t((int64_t(y0) + y1) / 2), TAV::nInvalidZ);
        // The free corners move on the circle that has the dragged diagonal as its diameter, so
        // the shape stays a rectangle through both dragged points while its sides follow the
        // camera. At heading 5400 the turn is 0, as a quarter turn gives the same rectangle.
        for (int k : {1, 3})
            m_quad[k] = centre + TAV::RotateXY(m_quad[k] - centre, 10800 - 2 * nHeading);
    }
    // Max is exclusive: the box holds the quad's corners on its far edges too.
    m_bbox = {m_quad[0], m_quad[0]};
    for (const TAV::Point& p : m_quad) {
        m_bbox.min = {std::min(m_bbox.min.x, p.x), std::min(m_bbox.min.y, p.y), TAV::nInvalidZ};
        m_bbox.max = {std::max(m_bbox.max.x, p.x), std::max(m_bbox.max.y, p.y), TAV::nInvalidZ};
    }
    // The guard keeps the increment from overflowing.
    for (int32_t* pMax : {&m_bbox.max.x, &m_bbox.max.y})
        *pMax = *pMax == INT32_MAX ? INT32_MAX : *pMax + 1;

    int32_t nWidth = pMap->GetSize().x, nHeight = pMap->GetSize().y;
    if (ITerrain* pTerrain = pRealm->GetTerrain()) {
        nWidth = pTerrain->GetMapWidth();
        nHeight = pTerrain->GetMapHeight();
    }
    // Only the search box is clipped to the map; the quad that Visit tests keeps its full size.
    m_bbox.IntersectWith({TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(nWidth - 1, nHeight - 1, TAV::nInvalidZ)});
    m_results.reserve(512);
    pMap->EnumBox(m_bbox, *this);
}

}  // namespace ORB
