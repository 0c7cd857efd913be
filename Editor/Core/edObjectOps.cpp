// Object records and their script undo entries, the matching enumeration, recreation and deletion of recorded objects, and the selection, place, delete and transform operations.
#include "Editor/Core/edObjectOps.h"

#include <algorithm>
#include <utility>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Collections.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ShellState.h"
#include "Tav/Core/crDebug.h"
#include "lua.h"

namespace EDIT {

namespace {

// Prepares the call of szTable.szFunction (the global szFunction without a table) when it is a
// function; false, the stack as it was, when it is not: content without undo entries, collections
// or callbacks is left alone rather than reported at every object.
bool PrepareDefined(lua_State* L, const char* szTable, const char* szFunction)
{
    // The lookup below is only a test. Its values are dropped by returning to this height, and the
    // real call is set up afterwards by LuaPrepareCall on a clean stack.
    const int nTop = lua_gettop(L);
    if (szTable) {
        lua_pushstring(L, szTable);
        // Raw access runs no metamethods, so asking for a missing name can't trigger a script
        // handler or an error for undefined globals.
        lua_rawget(L, LUA_GLOBALSINDEX);
        const bool bTable = lua_istable(L, -1);
        if (bTable) {
            lua_pushstring(L, szFunction);
            lua_rawget(L, -2);
        }
        // bTable has to be tested first: when the global isn't a table, the top of the stack is
        // that global itself, and a plain function stored under the table's name would pass as the
        // member.
        const bool bDefined = bTable && lua_isfunction(L, -1);
        lua_settop(L, nTop);
        if (!bDefined)
            return false;
    } else {
        lua_pushstring(L, szFunction);
        lua_rawget(L, LUA_GLOBALSINDEX);
        const bool bDefined = lua_isfunction(L, -1);
        lua_settop(L, nTop);
        if (!bDefined)
            return false;
    }
    // From here the caller owes the rest: push the arguments, make the LuaCall, then restore the
    // stack height it noted before calling this function.
    ORB::LuaPrepareCall(szTable, L, szFunction);
    return true;
}

// Calls editor.szFunction(object or nothing, nValue); the integer result, or false when the call
// failed or gave no integer.
bool CallEntryFunction(const char* szFunction, ORB::GameObject* pObject, int32_t nValue, bool bWithValue,
                       int32_t* pResult)
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return false;
    // Noted before the call is prepared, so the lua_settop at the end drops whatever the call
    // left, be it a result or an error value.
    const int nTop = lua_gettop(L);
    if (!PrepareDefined(L, "editor", szFunction))
        return false;
    int nArgs = 0;
    if (pObject) {
        ORB::LuaPushObject(L, pObject);
        ++nArgs;
    }
    // A separate flag decides whether the number is sent, because 0 is a valid value to pass.
    // CreateUndoEntry gets only the object; CopyUndoEntry and FreeUndoEntry get only the number.
    if (bWithValue) {
        lua_pushinteger(L, nValue);
        ++nArgs;
    }
    // One result is requested even when pResult is null, as for FreeUndoEntry; the result is then
    // ignored and success depends on the call status alone.
    const int nStatus = ORB::LuaCall(nArgs, L, szFunction, 1);
    bool bOk = nStatus == 0;
    if (bOk && pResult) {
        // lua_isnumber also accepts a string that converts to a number. On any other type *pResult
        // stays untouched and the function reports failure.
        bOk = lua_isnumber(L, -1) != 0;
        if (bOk)
            *pResult = int32_t(lua_tointeger(L, -1));
    }
    lua_settop(L, nTop);
    return bOk;
}

// Null when there is no editor, so each caller tests the result before touching the list.
ORB::ObjList* Selection()
{
    return g_pEditor ? &g_pEditor->GetSelection() : nullptr;
}

bool ListHas(ORB::ObjList& list, ORB::Handle h)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == h)
            return true;
    return false;
}

// Rebuilds the list without the handle, keeping the order of the rest and dropping every
// occurrence: removing 5 from {5, 7, 5} leaves {7}.
void RemoveFromList(ORB::ObjList& list, ORB::Handle h)
{
    ORB::ObjList kept;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] != h)
            kept.Append(list[i]);
    list.Clear();
    for (size_t i = 0; i < kept.size(); ++i)
        list.Append(kept[i]);
}

// The objects of the list slot by slot: null where a handle no longer resolves.
std::vector<ORB::GameObject*> Slots(ORB::ObjList& list)
{
    // Sized from the list, not from the live objects, so that index i still pairs with entry i of
    // the before and after values. A list of A, a dead handle and C gives {A, null, C}.
    std::vector<ORB::GameObject*> out(list.size(), nullptr);
    for (auto it = list.begin(); it != list.end(); ++it)
        out[it.Position()] = *it;
    return out;
}

// Clears the object's enum flags and those of everything attached to it, then sets uFlags on them.
void ReplaceEnumFlags(ORB::GameObject* pObject, uint32_t uFlags)
{
    // efLive is left out of the clearing, so the object stays live while its other enum flags are
    // replaced.
    pObject->ClearEnumFlags(pObject->m_enumFlags & ~ORB::efLive);
    pObject->SetEnumFlags(uFlags);
    if (ORB::ComponentAttach* pAttach = pObject->GetComponentAttach())
        for (ORB::GameObject* pChild = pAttach->m_pFirstChild; pChild;) {
            // The recursion covers this child's own attachments; the loop then moves on to its
            // next sibling. The walk ends at a child without an attach component, since the
            // sibling link is stored there.
            ReplaceEnumFlags(pChild, uFlags);
            ORB::ComponentAttach* pChildAttach = pChild->GetComponentAttach();
            pChild = pChildAttach ? pChildAttach->m_pNextSibling : nullptr;
        }
}

// Parsed anew at each call, so a changed setting takes effect at the next capture.
ORB::ClassList IgnoredClasses()
{
    ORB::ClassList list;
    ORB::ParseClassListNoErrors(g_sSelectionIgnoreClasses.Get().c_str(), list);
    return list;
}

// A class is of its own kind, whether or not a class manager knows it.
bool IsIgnored(TAV::StrID cls, const ORB::ClassList& ignored)
{
    return std::find(ignored.begin(), ignored.end(), cls) != ignored.end() ||
           ORB::ClassManagerIsKindOfAny(cls, ignored);
}

// Declared without a body: just the two specialisations below can be used, and a vector of another
// element type needs its own.
template <class T>
int PushTwo(lua_State* L, const std::vector<T>& a, const std::vector<T>& b);

template <>
int PushTwo(lua_State* L, const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    // Before goes first, then after; the scripts receive them in this order. The returned 2 is
    // added to the argument count in SendEditorCallback and must match the number of pushes.
    ORB::LuaPushIntVector(L, a);
    ORB::LuaPushIntVector(L, b);
    return 2;
}

template <>
int PushTwo(lua_State* L, const std::vector<TAV::Point>& a, const std::vector<TAV::Point>& b)
{
    ORB::LuaPushPointVector(L, a);
    ORB::LuaPushPointVector(L, b);
    return 2;
}

// The object's axis: its render object's when it has one (the visual axis), else its own.
TAV::Point AxisOf(ORB::GameObject* pObject)
{
    return pObject->m_pRenderObj.load() ? pObject->GetVisualAxis(pObject->GetTime()) : pObject->GetAxis();
}

}  // namespace

// Goes through the assignment, which begins with ReleaseEntry and so reads m_bHasEntry. That
// member must therefore start as false through its own initialiser, or a new record would try to
// free an entry it never had.
ObjectRecord::ObjectRecord(const ObjectRecord& o)
{
    *this = o;
}

// Being noexcept lets std::vector move records when it grows. Otherwise it would copy them, and
// each copy would call CopyUndoEntry and later FreeUndoEntry in script.
ObjectRecord::ObjectRecord(ObjectRecord&& o) noexcept
{
    *this = std::move(o);
}

// Each record owns its undo entry alone, so a copy asks the script for a second entry instead of
// sharing the number; with a shared one, the first destructor would free it under the other
// record.
ObjectRecord& ObjectRecord::operator=(const ObjectRecord& o)
{
    // Without this test, self-assignment would free the very entry it is about to copy.
    if (this == &o)
        return *this;
    ReleaseEntry();
    ObjectDescription::operator=(o);
    if (o.m_bHasEntry) {
        int32_t nCopy = 0;
        // If the script can't copy the entry, the record keeps its description but has no entry,
        // and RecreateMatching then skips ApplyUndoEntry for it.
        m_bHasEntry = CallEntryFunction("CopyUndoEntry", nullptr, o.m_nUndoEntry, true, &nCopy);
        m_nUndoEntry = m_bHasEntry ? nCopy : 0;
    }
    return *this;
}

ObjectRecord& ObjectRecord::operator=(ObjectRecord&& o) noexcept
{
    if (this == &o)
        return *this;
    ReleaseEntry();
    ObjectDescription::operator=(o);
    // Ownership passes over and the source is left without an entry, so its destructor frees
    // nothing. No script call is made for the transfer itself.
    m_nUndoEntry = std::exchange(o.m_nUndoEntry, 0);
    m_bHasEntry = std::exchange(o.m_bHasEntry, false);
    return *this;
}

ObjectRecord::~ObjectRecord()
{
    ReleaseEntry();
}

void ObjectRecord::ReleaseEntry()
{
    // Once the process is quitting, no script call is made and the entry is simply forgotten.
    if (m_bHasEntry && !ORB::g_bQuit.load())
        CallEntryFunction("FreeUndoEntry", nullptr, m_nUndoEntry, true, nullptr);
    // Cleared in any case, so a second release does nothing.
    m_bHasEntry = false;
    m_nUndoEntry = 0;
}

// Reads the object's present state into a record. With bWithEntry the script also creates an undo
// entry; comparisons such as the one in CEnumObjs::Visit pass false to avoid a script call per
// object. A null object gives a default record.
ObjectRecord MakeObjectRecord(ORB::GameObject* pObject, bool bWithEntry)
{
    ObjectRecord r;
    if (!pObject)
        return r;
    r.m_Class = pObject->m_pClass ? pObject->m_pClass->m_Name : TAV::StrID();
    r.m_Pos = pObject->m_ptPos;
    r.m_nAngle = pObject->GetAngle();
    r.m_Axis = AxisOf(pObject);
    r.m_nState = pObject->m_state;
    r.m_uEnumFlags = pObject->m_enumFlags;
    r.m_uGameFlags = pObject->m_gameFlags.Load();
    // Taken from the object's flag, not from the editor's selection list. ChangeSelectionEditOp
    // overrides it for this reason.
    r.m_bSelected = (r.m_uGameFlags & ORB::gofEditorSelection) != 0;
    r.m_nCollection = pObject->m_collection;
    if (bWithEntry) {
        int32_t nEntry = 0;
        r.m_bHasEntry = CallEntryFunction("CreateUndoEntry", pObject, 0, false, &nEntry);
        r.m_nUndoEntry = r.m_bHasEntry ? nEntry : 0;
    }
    return r;
}

// Bounds the recorded positions in x and y, grown by one unit on each side. Records at (100, 200)
// and (300, 50) give (99, 49) to (301, 201). The z values stay nInvalidZ, so heights play no part.
TAV::Box GetRecordsBox(const std::vector<ObjectRecord>& records)
{
    // Without this the inverted starting box below would be returned for an empty list.
    if (records.empty())
        return TAV::Box{{0, 0, TAV::nInvalidZ}, {0, 0, TAV::nInvalidZ}};
    // Starts inside out, so that the first record sets both corners.
    TAV::Box box{{INT32_MAX, INT32_MAX, TAV::nInvalidZ}, {INT32_MIN, INT32_MIN, TAV::nInvalidZ}};
    for (const ObjectRecord& r : records) {
        box.min.x = std::min(box.min.x, r.m_Pos.x);
        box.min.y = std::min(box.min.y, r.m_Pos.y);
        box.max.x = std::max(box.max.x, r.m_Pos.x);
        box.max.y = std::max(box.max.y, r.m_Pos.y);
    }
    // The growth gives even a single record a box with some extent: (100, 200) becomes (99, 199)
    // to (101, 201). A coordinate already at the integer limit stays there, as one more step would
    // overflow.
    box.min.x = box.min.x == INT32_MIN ? INT32_MIN : box.min.x - 1;
    box.min.y = box.min.y == INT32_MIN ? INT32_MIN : box.min.y - 1;
    box.max.x = box.max.x == INT32_MAX ? INT32_MAX : box.max.x + 1;
    box.max.y = box.max.y == INT32_MAX ? INT32_MAX : box.max.y + 1;
    return box;
}

// Appends a record for each object whose class isn't ignored. The returned box covers the whole of
// out, including records that were there before the call.
TAV::Box CaptureObjects(ORB::ObjList& objects, bool bWithEntry, std::vector<ObjectRecord>& out)
{
    const ORB::ClassList ignored = IgnoredClasses();
    out.reserve(out.size() + objects.size());
    ForEachObjectAhead(objects, [&](ORB::GameObject* pObject) {
        // An object without a class can't be matched against the list and is recorded.
        if (!ignored.empty() && pObject->m_pClass && IsIgnored(pObject->m_pClass->m_Name, ignored))
            return;
        // The record owns its entry and moves into the vector with it.
        out.push_back(MakeObjectRecord(pObject, bWithEntry));
    });
    return GetRecordsBox(out);
}

// In kSelect mode the selection list is emptied at once, because Visit refills it match by match.
// Only the list is cleared here; the flags on the objects are the caller's task, as in
// ChangeSelectionEditOp::Select.
CEnumObjs::CEnumObjs(const std::vector<ObjectRecord>& records, Mode eMode)
    : m_Records(records), m_Matched(records.size(), false), m_eMode(eMode)
{
    if (eMode == kSelect)
        if (ORB::ObjList* pSelection = Selection())
            pSelection->Clear();
}

// Finds the recorded object by comparing descriptions, not handles: an object that was deleted and
// recreated is a new one, but it still fits its record.
ORB::EEnumerationStatus CEnumObjs::Visit(ORB::GameObject* pObject)
{
    const ObjectRecord seen = MakeObjectRecord(pObject, false);
    size_t i = 0;
    // Each record is used up by one object. With two equal records, the first matching object
    // takes record 0, the second takes record 1, and a third finds nothing and is passed over.
    for (; i < m_Records.size(); ++i)
        if (!m_Matched[i] && m_Records[i].SameObject(seen))
            break;
    if (i == m_Records.size())
        return ORB::esContinue;
    m_Matched[i] = true;
    if (m_Records[i].m_bSelected)
        if (ORB::ObjList* pSelection = Selection()) {
            // The record's selected mark brings us here. kDelete takes the object out of the
            // selection; any other mode puts it in, once.
            if (m_eMode == kDelete) {
                RemoveFromList(*pSelection, pObject->m_handle);
            } else if (!ListHas(*pSelection, pObject->m_handle)) {
                const uint16_t nLocked = g_pEditor->GetLockedCollection();
                // A locked collection of 0 means no lock. Otherwise only an object with some
                // relation to that collection joins the list. g_pEditor can't be null here, since
                // Selection() returned a list.
                if (nLocked == 0 || ORB::GetCollectionRelation(pObject, nLocked) != 0)
                    pSelection->Append(pObject->m_handle);
            }
        }
    m_Objects.push_back(pObject);
    return ORB::esContinue;
}

// Must run once after the enumeration and before m_Objects is read. It brings the selection flags
// of the matched objects in line with the mode, marks changed ones for a visual update and removes
// duplicates.
void CEnumObjs::Finish()
{
    for (ORB::GameObject* pObject : m_Objects) {
        const bool bSelected = (pObject->m_gameFlags.Load() & ORB::gofEditorSelection) != 0;
        if (m_eMode == kDelete && bSelected) {
            pObject->ClearGameFlags(ORB::gofEditorSelection);
            pObject->SetGameFlags(ORB::gofDirtyVisuals);
        } else if (m_eMode == kSelect && !bSelected) {
            pObject->SetGameFlags(ORB::gofEditorSelection | ORB::gofDirtyVisuals);
        }
    }
    // An object visited twice may have used up two equal records and so appear twice. The first
    // appearance is kept, and with it the order of the visits.
    std::vector<ORB::GameObject*> unique;
    for (ORB::GameObject* pObject : m_Objects)
        if (std::find(unique.begin(), unique.end(), pObject) == unique.end())
            unique.push_back(pObject);
    m_Objects.swap(unique);
}

// Runs a whole matching pass: construct, enumerate the box, finish, and report the records left
// over. In kSelect mode even an empty record list clears the selection, since the constructor does
// that.
std::vector<ORB::GameObject*> CaptureMatching(const std::vector<ObjectRecord>& records, const TAV::Box& box,
                                              CEnumObjs::Mode eMode)
{
    CEnumObjs e(records, eMode);
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    // Without a realm or map nothing is visited, and the log line below then counts every record
    // as missed.
    if (pRealm && pRealm->m_pMap && !records.empty())
        pRealm->m_pMap->EnumBox(box, e);
    e.Finish();
    const size_t uMissed = size_t(std::count(e.m_Matched.begin(), e.m_Matched.end(), false));
    if (uMissed > 0)
        TAV::g_LogSystem.Printf("Editor: %zu of %zu recorded objects were not found in the map", uMissed, records.size());
    // A member of a local isn't moved implicitly on return, so without std::move the vector would
    // be copied.
    return std::move(e.m_Objects);
}

void SendEditorCallback(const char* szCallback, const std::vector<ORB::GameObject*>& objects,
                        int (*pfnPushExtra)(lua_State* L, void* pContext), void* pContext)
{
    lua_State* L = ORB::g_pLuaState;
    // An empty list sends no message, which lets callers pass what they collected without testing
    // it.
    if (!L || objects.empty())
        return;
    const int nTop = lua_gettop(L);
    if (!PrepareDefined(L, nullptr, "Msg"))
        return;
    lua_pushstring(L, "EditorCallback");
    lua_pushstring(L, szCallback);
    ORB::LuaPushObjectList(L, objects);
    // The extra values go on top of the three fixed arguments, and the function must return
    // exactly how many it pushed. Move and scale callbacks add two, making five; rotate adds four,
    // making seven.
    const int nExtra = pfnPushExtra ? pfnPushExtra(L, pContext) : 0;
    ORB::LuaCall(3 + nExtra, L, "Msg", 0);
    lua_settop(L, nTop);
}

void DeleteMatching(ORB::Realm* pRealm, const std::vector<ObjectRecord>& records, const TAV::Box& box)
{
    if (!pRealm)
        return;
    const std::vector<ORB::GameObject*> matched = CaptureMatching(records, box, CEnumObjs::kDelete);
    std::vector<ORB::GameObject*> told;
    // Handles are kept beside the raw pointers because they can be resolved again after the script
    // has run.
    ORB::ObjList doomed;
    for (ORB::GameObject* pObject : matched) {
        doomed.Append(pObject->m_handle);
        if (pObject->m_gameFlags.Load() & ORB::gofEditorCallback)
            told.push_back(pObject);
    }
    // Sent before anything is destroyed, so the scripts can still query the objects.
    SendEditorCallback("EditorCallbackDelete", told);
    // The message may have destroyed some of them: the handles find those still alive.
    for (ORB::GameObject* pObject : doomed)
        if (pObject && pObject->IsLive())
            pObject->Destroy(true, ORB::g_pLuaState);
}

void RecreateMatching(const std::vector<ObjectRecord>& records)
{
    ORB::ObjList* pSelection = Selection();
    // The list is rebuilt from the records marked as selected in the loop below.
    if (pSelection)
        pSelection->Clear();
    std::vector<ORB::GameObject*> told;
    lua_State* L = ORB::g_pLuaState;
    for (const ObjectRecord& r : records) {
        ORB::GameObject* pObject = ORB::GameObject::Create(r.m_Class, r.m_Pos);
        // A record whose object can't be created is skipped; the others are still recreated.
        if (!pObject || !pObject->IsLive())
            continue;
        pObject->SetState(r.m_nState, 0, 100);
        // efLive is kept out of both the clearing and the setting, so the new object's own live
        // state stands whatever the record says.
        ReplaceEnumFlags(pObject, r.m_uEnumFlags & ~ORB::efLive);
        pObject->SetHierarchyGameFlags(r.m_uGameFlags);
        // Set even when the recorded flags lacked it.
        pObject->SetGameFlags(ORB::gofPermanent);
        // The record's angle and axis go back too, so that the object matches its record again.
        pObject->SetAngle(r.m_nAngle, pObject->GetTime(), 0);
        // A z of nInvalidZ marks an axis that isn't there to restore, and the new object keeps the
        // one it was created with.
        if (r.m_Axis.z != TAV::nInvalidZ)
            pObject->SetAxis(r.m_Axis, pObject->GetTime(), 0);
        if (pObject->m_gameFlags.Load() & ORB::gofEditorCallback)
            told.push_back(pObject);
        if (L) {
            const int nTop = lua_gettop(L);
            if (PrepareDefined(L, "Object", "SetCollectionIndex")) {
                ORB::LuaPushObject(L, pObject);
                lua_pushinteger(L, r.m_nCollection);
                ORB::LuaCall(2, L, "SetCollectionIndex", 0);
            }
            // Restored outside the if, so the stack height is right whether or not the call was
            // made.
            lua_settop(L, nTop);
        }
        // The script call above may have destroyed the object, so it is tested again. The entry
        // comes after the state, flags, angle and axis, so whatever ApplyUndoEntry sets has the
        // last word over them. The record still owns its entry afterwards and can be applied
        // again.
        if (r.m_bHasEntry && L && pObject->IsLive()) {
            const int nTop = lua_gettop(L);
            if (PrepareDefined(L, "editor", "ApplyUndoEntry")) {
                ORB::LuaPushObject(L, pObject);
                lua_pushinteger(L, r.m_nUndoEntry);
                ORB::LuaCall(2, L, "ApplyUndoEntry", 0);
            }
            lua_settop(L, nTop);
        }
        // Tested once more, because ApplyUndoEntry runs script as well.
        if (r.m_bSelected && pObject->IsLive()) {
            pObject->SetGameFlags(ORB::gofEditorSelection);
            if (pSelection && !ListHas(*pSelection, pObject->m_handle))
                pSelection->Append(pObject->m_handle);
        }
    }
    // One message for the whole batch, sent when all objects are back.
    SendEditorCallback("EditorCallbackPlace", told);
}

ChangeSelectionEditOp::ChangeSelectionEditOp(ORB::ObjList& newSelection, ORB::ObjList& oldSelection)
{
    // No undo entries are made: a change of selection recreates nothing and needs only enough to
    // find the objects again.
    m_NewBox = CaptureObjects(newSelection, false, m_New);
    m_OldBox = CaptureObjects(oldSelection, false, m_Old);
    // The flags read at capture needn't agree with the two lists, for instance when an object has
    // already left the old selection. Visit adds only records marked as selected, so both sides
    // are marked here.
    for (auto* pSide : {&m_New, &m_Old})
        for (ObjectRecord& r : *pSide)
            r.m_bSelected = true;
}

void ChangeSelectionEditOp::Select(const std::vector<ObjectRecord>& records, const TAV::Box& box)
{
    // The selection is cleared first: every object that carries the flag loses it.
    if (ORB::ObjList* pSelection = Selection()) {
        // This must happen before the matching: Finish sets flags in kSelect mode but never
        // removes them, so an object outside the records would keep looking selected.
        for (ORB::GameObject* pObject : *pSelection)
            if (pObject) {
                pObject->ClearGameFlags(ORB::gofEditorSelection);
                pObject->SetGameFlags(ORB::gofDirtyVisuals);
            }
        pSelection->Clear();
    }
    // The returned objects aren't needed; the list and the flags are updated during the pass.
    CaptureMatching(records, box, CEnumObjs::kSelect);
}

// The angles after are read here, so the operation has to be created once the objects have been
// turned.
RotateObjectsEditOp::RotateObjectsEditOp(const std::vector<int32_t>& anglesBefore, ORB::ObjList& objects)
{
    const std::vector<ORB::GameObject*> slots = Slots(objects);
    // On a mismatch both vectors stay empty, and Apply treats that as nothing to do.
    if (anglesBefore.size() != slots.size())
        return;
    m_Before = anglesBefore;
    // A dead object still gets an entry, so later indices don't shift.
    for (ORB::GameObject* pObject : slots)
        m_After.push_back(pObject ? pObject->GetAngle() : 0);
}

// Works on the current selection, not on the objects given at creation. Values pair up by index,
// so the selection must hold the same objects in the same order; only the count is checked.
void RotateObjectsEditOp::Apply(const std::vector<int32_t>& angles)
{
    ORB::ObjList* pSelection = Selection();
    if (!pSelection || angles.empty())
        return;
    const std::vector<ORB::GameObject*> slots = Slots(*pSelection);
    if (slots.size() != angles.size())
        return;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            slots[i]->SetAngle(angles[i], slots[i]->GetTime(), 0);
}

ScaleObjectsEditOp::ScaleObjectsEditOp(const std::vector<int32_t>& scalesBefore, ORB::ObjList& objects)
{
    const std::vector<ORB::GameObject*> slots = Slots(objects);
    if (scalesBefore.size() != slots.size())
        return;
    m_Before = scalesBefore;
    // A dead slot gets 100 as a filler to keep the indices aligned.
    for (ORB::GameObject* pObject : slots)
        m_After.push_back(pObject ? pObject->m_scale : 100);
}

void ScaleObjectsEditOp::Apply(const std::vector<int32_t>& scales)
{
    ORB::ObjList* pSelection = Selection();
    if (!pSelection || scales.empty())
        return;
    const std::vector<ORB::GameObject*> slots = Slots(*pSelection);
    if (slots.size() != scales.size())
        return;
    std::vector<ORB::GameObject*> told;
    std::vector<int32_t> oldScales, newScales;
    for (size_t i = 0; i < slots.size(); ++i) {
        ORB::GameObject* pObject = slots[i];
        if (!pObject)
            continue;
        // Read before SetScale, since the callback reports the old value beside the new one.
        const int32_t nOld = pObject->m_scale;
        pObject->SetScale(scales[i]);
        if (pObject->m_gameFlags.Load() & ORB::gofEditorCallback) {
            told.push_back(pObject);
            oldScales.push_back(nOld);
            newScales.push_back(scales[i]);
        }
    }
    // Only objects flagged for callbacks are reported, and the three vectors grow together, so
    // entry i describes the same object in each.
    SendScaleCallback(told, oldScales, newScales);
}

void SendScaleCallback(const std::vector<ORB::GameObject*>& objects, const std::vector<int32_t>& before,
                       const std::vector<int32_t>& after)
{
    // A lambda without captures can be passed as a plain function pointer, so its data travels
    // through pContext. Pointers to locals are enough because the message is sent before this
    // function returns.
    std::pair<const std::vector<int32_t>*, const std::vector<int32_t>*> values{&before, &after};
    SendEditorCallback("EditorCallbackScale", objects, [](lua_State* L, void* p) {
        auto* pValues = static_cast<std::pair<const std::vector<int32_t>*, const std::vector<int32_t>*>*>(p);
        return PushTwo(L, *pValues->first, *pValues->second);
    }, &values);
}

VertGizmoMoveObjectsEditOp::VertGizmoMoveObjectsEditOp(const std::vector<int32_t>& heightsBefore, ORB::ObjList& objects)
{
    const std::vector<ORB::GameObject*> slots = Slots(objects);
    if (heightsBefore.size() != slots.size())
        return;
    m_Before = heightsBefore;
    // Heights come from the visual position, the same source Apply uses for x and y.
    for (ORB::GameObject* pObject : slots)
        m_After.push_back(pObject ? pObject->GetVisualPos().z : 0);
}

void VertGizmoMoveObjectsEditOp::Apply(const std::vector<int32_t>& heights)
{
    ORB::ObjList* pSelection = Selection();
    if (!pSelection || heights.empty())
        return;
    const std::vector<ORB::GameObject*> slots = Slots(*pSelection);
    if (slots.size() != heights.size())
        return;
    for (size_t i = 0; i < slots.size(); ++i)
        if (ORB::GameObject* pObject = slots[i]) {
            // Only the height is replaced: an object now at (100, 200, 50) with a recorded height
            // of 80 goes to (100, 200, 80), so a sideways move made in between is kept.
            const TAV::Point pos = pObject->GetVisualPos();
            pObject->SetPos(TAV::Point(pos.x, pos.y, heights[i]), pObject->GetTime(), 0);
        }
}

GizmoMoveObjectsEditOp::GizmoMoveObjectsEditOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore)
{
    const std::vector<ORB::GameObject*> slots = Slots(objects);
    if (positionsBefore.size() != slots.size())
        return;
    m_Before = positionsBefore;
    // Unlike the rotate and scale operations, this one keeps its own list, so undo works whatever
    // is selected at the time. Dead handles are copied too, to keep the indices in step with
    // m_Before.
    for (size_t i = 0; i < slots.size(); ++i)
        m_Objects.Append(objects[i]);
    TakePositionsAfter();
}

// Can be called again to take newer end positions, as the old ones are cleared first. An empty
// m_Before means the constructor refused its input, and nothing is recorded.
void GizmoMoveObjectsEditOp::TakePositionsAfter()
{
    if (m_Before.empty())
        return;
    m_After.clear();
    for (ORB::GameObject* pObject : Slots(m_Objects))
        m_After.push_back(pObject ? GetEditVisualPos(pObject, pObject->GetTime()) : TAV::ptInvalidPos);
}

void GizmoMoveObjectsEditOp::Apply(const std::vector<TAV::Point>& positions)
{
    if (positions.empty())
        return;
    const std::vector<ORB::GameObject*> slots = Slots(m_Objects);
    if (slots.size() != positions.size())
        return;
    std::vector<ORB::GameObject*> told;
    std::vector<TAV::Point> oldPos, newPos;
    for (size_t i = 0; i < slots.size(); ++i) {
        ORB::GameObject* pObject = slots[i];
        if (!pObject)
            continue;
        // Read before the move, for the callback's list of old positions.
        const TAV::Point old = pObject->GetVisualPos();
        pObject->SetPos(positions[i], pObject->GetTime(), 0);
        if (pObject->m_gameFlags.Load() & ORB::gofEditorCallback) {
            told.push_back(pObject);
            oldPos.push_back(old);
            newPos.push_back(positions[i]);
        }
    }
    SendMoveCallback(told, oldPos, newPos);
}

// Gives the visual position, but without a height when the object's own position has none. An
// object shown at (100, 200, 750) whose stored position lacks z yields z = nInvalidZ, so restoring
// it doesn't pin it to 750.
TAV::Point GetEditVisualPos(ORB::GameObject* pObject, int32_t nTime)
{
    TAV::Point pos = pObject->GetVisualPosAt(nTime);
    if (!pObject->m_ptPos.HasZ())
        pos.z = TAV::nInvalidZ;
    return pos;
}

void SendMoveCallback(const std::vector<ORB::GameObject*>& objects, const std::vector<TAV::Point>& before,
                      const std::vector<TAV::Point>& after)
{
    std::pair<const std::vector<TAV::Point>*, const std::vector<TAV::Point>*> values{&before, &after};
    SendEditorCallback("EditorCallbackMove", objects, [](lua_State* L, void* p) {
        auto* pValues = static_cast<std::pair<const std::vector<TAV::Point>*, const std::vector<TAV::Point>*>*>(p);
        return PushTwo(L, *pValues->first, *pValues->second);
    }, &values);
}

GizmoRotateObjectsEditOp::GizmoRotateObjectsEditOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore,
                                                   const std::vector<TAV::Point>& axesBefore,
                                                   const std::vector<int32_t>& anglesBefore)
{
    const std::vector<ORB::GameObject*> slots = Slots(objects);
    // All three lists must fit the objects. They are stored together or not at all, which is why
    // Apply checks the size of the positions alone.
    if (positionsBefore.size() != slots.size() || axesBefore.size() != slots.size() ||
        anglesBefore.size() != slots.size())
        return;
    m_PosBefore = positionsBefore;
    m_AxisBefore = axesBefore;
    m_AngleBefore = anglesBefore;
    for (ORB::GameObject* pObject : slots) {
        m_PosAfter.push_back(pObject ? pObject->GetVisualPos() : TAV::ptInvalidPos);
        // Fillers for a dead slot keep the three after lists the same length.
        m_AxisAfter.push_back(pObject ? AxisOf(pObject) : TAV::Point(0, 0, 4096));
        m_AngleAfter.push_back(pObject ? pObject->GetAngle() : 0);
    }
}

void GizmoRotateObjectsEditOp::Apply(const std::vector<TAV::Point>& positions, const std::vector<TAV::Point>& axes,
                                     const std::vector<int32_t>& angles)
{
    ORB::ObjList* pSelection = Selection();
    if (!pSelection || positions.empty())
        return;
    const std::vector<ORB::GameObject*> slots = Slots(*pSelection);
    if (slots.size() != positions.size())
        return;
    std::vector<ORB::GameObject*> told;
    struct Values {
        std::vector<TAV::Point> oldAxes, newAxes;
        std::vector<int32_t> oldAngles, newAngles;
    } values;
    for (size_t i = 0; i < slots.size(); ++i) {
        ORB::GameObject* pObject = slots[i];
        if (!pObject)
            continue;
        // Axis and angle are read before any of the setters below, which would otherwise change
        // what the callback reports as old.
        const TAV::Point oldAxis = AxisOf(pObject);
        const int32_t nOldAngle = pObject->GetAngle();
        // Read once, so position, axis and angle are all set for the same time.
        const int32_t nTime = pObject->GetTime();
        pObject->SetPos(positions[i], nTime, 0);
        pObject->SetAxis(axes[i], nTime, 0);
        pObject->SetAngle(angles[i], nTime, 0);
        if (pObject->m_gameFlags.Load() & ORB::gofEditorCallback) {
            told.push_back(pObject);
            values.oldAxes.push_back(oldAxis);
            values.oldAngles.push_back(nOldAngle);
            values.newAxes.push_back(axes[i]);
            values.newAngles.push_back(angles[i]);
        }
    }
    SendRotateCallback(told, values.oldAxes, values.oldAngles, values.newAxes, values.newAngles);
}

void SendRotateCallback(const std::vector<ORB::GameObject*>& objects, const std::vector<TAV::Point>& axesBefore,
                        const std::vector<int32_t>& anglesBefore, const std::vector<TAV::Point>& axesAfter,
                        const std::vector<int32_t>& anglesAfter)
{
    // Holds references to the caller's vectors, so it is valid only during the call below, which
    // pushes them before it returns.
    struct Values {
        const std::vector<TAV::Point>& oldAxes;
        const std::vector<int32_t>& oldAngles;
        const std::vector<TAV::Point>& newAxes;
        const std::vector<int32_t>& newAngles;
    } values{axesBefore, anglesBefore, axesAfter, anglesAfter};
    SendEditorCallback("EditorCallbackRotate", objects, [](lua_State* L, void* p) {
        auto* v = static_cast<Values*>(p);
        // The order is old axes, old angles, new axes, new angles; the scripts receive these by
        // position, so a change here has to be made there as well.
        ORB::LuaPushPointVector(L, v->oldAxes);
        ORB::LuaPushIntVector(L, v->oldAngles);
        ORB::LuaPushPointVector(L, v->newAxes);
        ORB::LuaPushIntVector(L, v->newAngles);
        return 4;
    }, &values);
}

TAV::RefPtr<IEditOp> MakeChangeSelectionOp(ORB::ObjList& newSelection, ORB::ObjList& oldSelection)
{
    return TAV::RefPtr<IEditOp>(new ChangeSelectionEditOp(newSelection, oldSelection));
}

// The operation receives the list on construction, so call this when the objects are in the state
// to be recorded.
TAV::RefPtr<IEditOp> MakePlaceObjectsOp(ORB::ObjList& placed)
{
    return TAV::RefPtr<IEditOp>(new PlaceObjectsEditOp(placed));
}

TAV::RefPtr<IEditOp> MakeDeleteObjectsOp(ORB::ObjList& deleted)
{
    return TAV::RefPtr<IEditOp>(new DeleteObjectsEditOp(deleted));
}

// Call this after the rotation: anglesBefore holds the earlier values, slot by slot, and the
// constructor reads the present ones as the result.
TAV::RefPtr<IEditOp> MakeRotateObjectsOp(const std::vector<int32_t>& anglesBefore, ORB::ObjList& objects)
{
    return TAV::RefPtr<IEditOp>(new RotateObjectsEditOp(anglesBefore, objects));
}

TAV::RefPtr<IEditOp> MakeScaleObjectsOp(const std::vector<int32_t>& scalesBefore, ORB::ObjList& objects)
{
    return TAV::RefPtr<IEditOp>(new ScaleObjectsEditOp(scalesBefore, objects));
}

TAV::RefPtr<IEditOp> MakeVertGizmoMoveObjectsOp(const std::vector<int32_t>& heightsBefore, ORB::ObjList& objects)
{
    return TAV::RefPtr<IEditOp>(new VertGizmoMoveObjectsEditOp(heightsBefore, objects));
}

// The operation stays usable after the selection changes, because it carries its own object list.
TAV::RefPtr<IEditOp> MakeGizmoMoveObjectsOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore)
{
    return TAV::RefPtr<IEditOp>(new GizmoMoveObjectsEditOp(objects, positionsBefore));
}

TAV::RefPtr<IEditOp> MakeGizmoRotateObjectsOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore,
                                              const std::vector<TAV::Point>& axesBefore,
                                              const std::vector<int32_t>& anglesBefore)
{
    return TAV::RefPtr<IEditOp>(new GizmoRotateObjectsEditOp(objects, positionsBefore, axesBefore, anglesBefore));
}

}  // namespace EDIT
