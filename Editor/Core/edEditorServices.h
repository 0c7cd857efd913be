// The editor's links to what it makes and draws through others: one typed interface per link, each with the editor's own behaviour as its default, held in one record that tests may fill.
#pragma once

#include "Editor/Core/edEditOp.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crDefaultedSlot.h"
#include "Tav/Core/crRefCount.h"

namespace TAV {
struct Vec3f;
}

namespace EDIT {

// The object operations behind BegOperation (objects as they are, recorded to be deleted) and
// EndOperation (objects as they became, recorded to be placed). The defaults are the editor's own
// object operations. Game thread, script lock.
class IObjectOpMaker {
public:
    virtual ~IObjectOpMaker() = default;
    virtual TAV::RefPtr<IEditOp> MakeDeleteOp(ORB::ObjList& objects);
    virtual TAV::RefPtr<IEditOp> MakePlaceOp(ORB::ObjList& objects);
};

// The brushes' marker at a world point (render thread). The default is the debug drawer's.
class IPointMarker {
public:
    virtual ~IPointMarker() = default;
    virtual void Draw(const TAV::Vec3f& worldPoint);
};

// The record. Every slot is always callable: an empty slot answers with its default.
class EditorServices {
public:
    IObjectOpMaker& ObjectOps() const { return m_ObjectOps.Get(); }
    IPointMarker& PointMarker() const { return m_PointMarker.Get(); }

    // Null puts the slot's default back; what is set must outlive its installation.
    void SetObjectOps(IObjectOpMaker* p) { m_ObjectOps.Set(p); }
    void SetPointMarker(IPointMarker* p) { m_PointMarker.Set(p); }

    // Every slot back to its default.
    void Reset();

private:
    TAV::DefaultedSlot<IObjectOpMaker> m_ObjectOps;
    TAV::DefaultedSlot<IPointMarker> m_PointMarker;
};

// The one record of the process.
EditorServices& GetEditorServices();

}  // namespace EDIT
