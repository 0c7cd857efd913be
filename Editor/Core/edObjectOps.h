// The undoable object changes: records of saved objects, the enumeration that finds them again, and the selection, place, delete and transform operations.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "Editor/Core/edEditOp.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

struct lua_State;

namespace ORB {
struct GameObject;
}

namespace EDIT {

// A saved object as it stood: everything a record copies by plain assignment.
struct ObjectDescription {
    TAV::StrID m_Class;
    TAV::Point m_Pos{0, 0, TAV::nInvalidZ};
    int32_t m_nAngle = 0;
    TAV::Point m_Axis{0, 0, TAV::nInvalidZ};
    int32_t m_nState = 0;
    uint32_t m_uEnumFlags = 0;
    uint32_t m_uGameFlags = 0;
    bool m_bSelected = false;
    int32_t m_nCollection = 0;
};

// One saved object. Two records describe the same object when class, position, angle and axis are
// equal. A record that owns a script undo entry copies it through the scripts when copied and
// frees it when destroyed (not while the application quits); an entry the scripts failed to give
// leaves the record without one.
struct ObjectRecord : ObjectDescription {
    int32_t m_nUndoEntry = 0;
    bool m_bHasEntry = false;

    ObjectRecord() = default;
    ObjectRecord(const ObjectRecord& o);
    ObjectRecord(ObjectRecord&& o) noexcept;
    ObjectRecord& operator=(const ObjectRecord& o);
    ObjectRecord& operator=(ObjectRecord&& o) noexcept;
    ~ObjectRecord();

    bool SameObject(const ObjectRecord& o) const
    {
        return m_Class == o.m_Class && m_Pos == o.m_Pos && m_nAngle == o.m_nAngle && m_Axis == o.m_Axis;
    }
    // Frees the entry (when owned and the application is not quitting) and forgets it.
    void ReleaseEntry();
};

// Calls fn with each object of the list that resolves, in list order. A selection's objects lie all
// over the pool: their first two lines are fetched some entries ahead, so the misses overlap.
template <class Fn>
void ForEachObjectAhead(ORB::ObjList& list, Fn&& fn)
{
    constexpr size_t kAhead = 8;
    // Each entry resolved once (the list's iterator resolves twice), all before the first visit.
    std::vector<ORB::GameObject*> objects;
    objects.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        ORB::Handle h = list[i];
        if (ORB::GameObject* p = ORB::ResolveHandle(h))
            objects.push_back(p);
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i + kAhead < objects.size()) {
            __builtin_prefetch(objects[i + kAhead]);
            __builtin_prefetch(reinterpret_cast<const char*>(objects[i + kAhead]) + 64);
        }
        fn(objects[i]);
    }
}

// Fills a record from a live object; with bWithEntry the scripts' editor.CreateUndoEntry gives
// the entry.
ObjectRecord MakeObjectRecord(ORB::GameObject* pObject, bool bWithEntry);
// The records of the list's objects (classes in editor.sBrushesIgnoreClasses skipped) and their box.
TAV::Box CaptureObjects(ORB::ObjList& objects, bool bWithEntry, std::vector<ObjectRecord>& out);
// The positions' span, one unit wider on every side in x and y, z invalid.
TAV::Box GetRecordsBox(const std::vector<ObjectRecord>& records);

// The matching enumeration: each visited object is matched by the first equal record not matched
// yet. Mode 0 selects what it matches, mode 1 unselects it.
class CEnumObjs : public ORB::IMapEnum {
public:
    enum Mode { kSelect = 0, kDelete = 1 };
    CEnumObjs(const std::vector<ObjectRecord>& records, Mode eMode);
    ORB::EEnumerationStatus Visit(ORB::GameObject* pObject) override;
    // The flag changes after the enumeration, and duplicates dropped from the matched list.
    void Finish();

    const std::vector<ObjectRecord>& m_Records;
    std::vector<bool> m_Matched;
    Mode m_eMode;
    std::vector<ORB::GameObject*> m_Objects;
};

// Runs the enumeration over the current realm's map in the box; the matched objects.
std::vector<ORB::GameObject*> CaptureMatching(const std::vector<ObjectRecord>& records, const TAV::Box& box,
                                              CEnumObjs::Mode eMode);
// Unselects and destroys the objects the records match (with the delete message); records that
// match nothing are logged by count.
void DeleteMatching(ORB::Realm* pRealm, const std::vector<ObjectRecord>& records, const TAV::Box& box);
// Creates the records' objects anew (with the place message); they become the selection where
// their records were selected.
void RecreateMatching(const std::vector<ObjectRecord>& records);

class ChangeSelectionEditOp : public IEditOp {
public:
    ChangeSelectionEditOp(ORB::ObjList& newSelection, ORB::ObjList& oldSelection);
    void Redo(ORB::Realm*) override { Select(m_New, m_NewBox); }
    void Undo(ORB::Realm*) override { Select(m_Old, m_OldBox); }
    int32_t GetDirtyMask() override { return 0; }

    std::vector<ObjectRecord> m_New, m_Old;
    TAV::Box m_NewBox, m_OldBox;

private:
    static void Select(const std::vector<ObjectRecord>& records, const TAV::Box& box);
};

class PlaceObjectsEditOp : public IEditOp {
public:
    explicit PlaceObjectsEditOp(ORB::ObjList& placed) { m_Box = CaptureObjects(placed, true, m_Records); }
    void Redo(ORB::Realm*) override { RecreateMatching(m_Records); }
    void Undo(ORB::Realm* pRealm) override { DeleteMatching(pRealm, m_Records, m_Box); }

    std::vector<ObjectRecord> m_Records;
    TAV::Box m_Box;
};

class DeleteObjectsEditOp : public IEditOp {
public:
    explicit DeleteObjectsEditOp(ORB::ObjList& deleted) { m_Box = CaptureObjects(deleted, true, m_Records); }
    void Redo(ORB::Realm* pRealm) override { DeleteMatching(pRealm, m_Records, m_Box); }
    void Undo(ORB::Realm*) override { RecreateMatching(m_Records); }

    std::vector<ObjectRecord> m_Records;
    TAV::Box m_Box;
};

class RotateObjectsEditOp : public IEditOp {
public:
    RotateObjectsEditOp(const std::vector<int32_t>& anglesBefore, ORB::ObjList& objects);
    void Redo(ORB::Realm*) override { Apply(m_After); }
    void Undo(ORB::Realm*) override { Apply(m_Before); }
    std::vector<int32_t> m_Before, m_After;

private:
    void Apply(const std::vector<int32_t>& angles);
};

class ScaleObjectsEditOp : public IEditOp {
public:
    ScaleObjectsEditOp(const std::vector<int32_t>& scalesBefore, ORB::ObjList& objects);
    void Redo(ORB::Realm*) override { Apply(m_After); }
    void Undo(ORB::Realm*) override { Apply(m_Before); }
    std::vector<int32_t> m_Before, m_After;

private:
    void Apply(const std::vector<int32_t>& scales);
};

class VertGizmoMoveObjectsEditOp : public IEditOp {
public:
    VertGizmoMoveObjectsEditOp(const std::vector<int32_t>& heightsBefore, ORB::ObjList& objects);
    void Redo(ORB::Realm*) override { Apply(m_After); }
    void Undo(ORB::Realm*) override { Apply(m_Before); }
    std::vector<int32_t> m_Before, m_After;

private:
    void Apply(const std::vector<int32_t>& heights);
};

class GizmoMoveObjectsEditOp : public IEditOp {
public:
    GizmoMoveObjectsEditOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore);
    // Reads the positions after from the objects as they are now: a record begun when a drag
    // starts takes them again when the drag ends.
    void TakePositionsAfter();
    void Redo(ORB::Realm*) override { Apply(m_After); }
    void Undo(ORB::Realm*) override { Apply(m_Before); }
    std::vector<TAV::Point> m_After, m_Before;
    ORB::ObjList m_Objects;

private:
    void Apply(const std::vector<TAV::Point>& positions);
};

class GizmoRotateObjectsEditOp : public IEditOp {
public:
    GizmoRotateObjectsEditOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore,
                             const std::vector<TAV::Point>& axesBefore, const std::vector<int32_t>& anglesBefore);
    void Redo(ORB::Realm*) override { Apply(m_PosAfter, m_AxisAfter, m_AngleAfter); }
    void Undo(ORB::Realm*) override { Apply(m_PosBefore, m_AxisBefore, m_AngleBefore); }
    std::vector<TAV::Point> m_PosAfter, m_AxisAfter, m_PosBefore, m_AxisBefore;
    std::vector<int32_t> m_AngleAfter, m_AngleBefore;

private:
    void Apply(const std::vector<TAV::Point>& positions, const std::vector<TAV::Point>& axes,
               const std::vector<int32_t>& angles);
};

// The object's visual position at the time, with z invalid when the object has no height of its
// own: an object on the ground stays on it when the position is set back.
TAV::Point GetEditVisualPos(ORB::GameObject* pObject, int32_t nTime);

// The factories: each allocates and builds its operation.
TAV::RefPtr<IEditOp> MakeChangeSelectionOp(ORB::ObjList& newSelection, ORB::ObjList& oldSelection);
TAV::RefPtr<IEditOp> MakePlaceObjectsOp(ORB::ObjList& placed);
TAV::RefPtr<IEditOp> MakeDeleteObjectsOp(ORB::ObjList& deleted);
TAV::RefPtr<IEditOp> MakeRotateObjectsOp(const std::vector<int32_t>& anglesBefore, ORB::ObjList& objects);
TAV::RefPtr<IEditOp> MakeScaleObjectsOp(const std::vector<int32_t>& scalesBefore, ORB::ObjList& objects);
TAV::RefPtr<IEditOp> MakeVertGizmoMoveObjectsOp(const std::vector<int32_t>& heightsBefore, ORB::ObjList& objects);
TAV::RefPtr<IEditOp> MakeGizmoMoveObjectsOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore);
TAV::RefPtr<IEditOp> MakeGizmoRotateObjectsOp(ORB::ObjList& objects, const std::vector<TAV::Point>& positionsBefore,
                                              const std::vector<TAV::Point>& axesBefore,
                                              const std::vector<int32_t>& anglesBefore);

// Sends "Msg"("EditorCallback", szCallback, objects, ...): the extra arguments are pushed by
// pfnPushExtra (which returns their count). Nothing when no object is given.
void SendEditorCallback(const char* szCallback, const std::vector<ORB::GameObject*>& objects,
                        int (*pfnPushExtra)(lua_State* L, void* pContext) = nullptr, void* pContext = nullptr);
// "EditorCallbackMove" with the objects' positions before and after (in the objects' order).
void SendMoveCallback(const std::vector<ORB::GameObject*>& objects, const std::vector<TAV::Point>& before,
                      const std::vector<TAV::Point>& after);
// "EditorCallbackScale" with the objects' scales before and after.
void SendScaleCallback(const std::vector<ORB::GameObject*>& objects, const std::vector<int32_t>& before,
                       const std::vector<int32_t>& after);
// "EditorCallbackRotate" with the objects' axes and angles (arc-minutes) before and after.
void SendRotateCallback(const std::vector<ORB::GameObject*>& objects, const std::vector<TAV::Point>& axesBefore,
                        const std::vector<int32_t>& anglesBefore, const std::vector<TAV::Point>& axesAfter,
                        const std::vector<int32_t>& anglesAfter);

}  // namespace EDIT
