// The editor's links to what it makes and draws through others: one typed interface per link, each with the editor's own behaviour as its default, held in one record that tests may fill.
#pragma once

#include "Editor/Core/edEditOp.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crDefaultedSlot.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRefCount.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace TAV {
struct Vec3f;
}

namespace ORB {
struct GameObject;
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

// What the select-objects brush, the scatter brush and the gizmos ask of the renderer's picking,
// the camera and the input. The defaults read the engine's cursor picking, the precise-selection
// pass, the current view and the terminal. Game thread.
class ISelectionPicking {
public:
    virtual ~ISelectionPicking() = default;
    // The visible objects the cursor ray crosses, each with its squared distance from the ray's
    // origin to its hit point.
    virtual void GetCandidates(std::vector<std::pair<ORB::GameObject*, uint64_t>>& out);
    // The object the precise-selection pass found under the cursor; null for none.
    virtual ORB::GameObject* GetPreciseObject();
    // The current view camera's look direction (x, y) and its eye in world units; false without a
    // camera.
    virtual bool GetCamera(float& fDirX, float& fDirY, TAV::Point& eye);
    // Key state of a virtual key: bit 0 held.
    virtual int32_t GetKeyState(int32_t nVKey);
    // Normalised coordinates (-1 at the top of the window, +1 at the bottom): of the mouse now, and
    // of the editor's pointer, which inside a mouse event is where that event happened.
    virtual void GetMouseNDC(float& fX, float& fY);
    virtual void GetPointerNDC(float& fX, float& fY);
    // Whether the application window is active.
    virtual bool IsAppActive();
};

// The record. Every slot is always callable: an empty slot answers with its default.
class EditorServices {
public:
    IObjectOpMaker& ObjectOps() const { return m_ObjectOps.Get(); }
    IPointMarker& PointMarker() const { return m_PointMarker.Get(); }
    ISelectionPicking& Picking() const { return m_Picking.Get(); }

    // Null puts the slot's default back; what is set must outlive its installation.
    void SetObjectOps(IObjectOpMaker* p) { m_ObjectOps.Set(p); }
    void SetPointMarker(IPointMarker* p) { m_PointMarker.Set(p); }
    void SetPicking(ISelectionPicking* p) { m_Picking.Set(p); }

    // Every slot back to its default.
    void Reset();

private:
    TAV::DefaultedSlot<IObjectOpMaker> m_ObjectOps;
    TAV::DefaultedSlot<IPointMarker> m_PointMarker;
    TAV::DefaultedSlot<ISelectionPicking> m_Picking;
};

// The one record of the process.
EditorServices& GetEditorServices();

}  // namespace EDIT
