// The select-objects brush: picking with cycling, the screen-aligned selection rectangle, collection widening, the press decisions, the drag list and its transforms (move, turn, rotate, scale, clone) and the end-of-stroke records.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edSelectFilter.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// A virtual key held (bit 0), and the editor's pointer in normalised coordinates, as the editor's
// selection picking answers them.
bool IsPickingKeyHeld(int32_t nVKey);
void GetPickingMouseNDC(float& fX, float& fY);

// The virtual keys the press reads besides Control (edBrush.h).
constexpr int32_t kVKeyCapsLock = 20;
constexpr int32_t kVKeyLShift = 0xA0;
constexpr int32_t kVKeyRShift = 0xA1;
constexpr int32_t kVKeyLAlt = 0xA4;
constexpr int32_t kVKeyRAlt = 0xA5;

// The process's selection lock: the guard of the drag list, the drag set, the offsets and the
// recorded vectors.
std::recursive_mutex& SelectionLock();

// An object's rotation axis: the resolved one of an attached object with a parent, else its own.
TAV::Point CurrentAxis(ORB::GameObject* p);

class SelectObjectsBrush : public IEditBrush, public ORB::IMapEnum {
public:
    enum Mode : int32_t {
        kIdle = 0,
        kRectangle = 1,
        kDeselect = 2,
        kMove = 3,
        kTurn = 4,
        kRotate = 5,
        kScale = 6,
    };

    SelectObjectsBrush();
    ~SelectObjectsBrush() override;

    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;

    // Rectangle selection's per-object step.
    ORB::EEnumerationStatus Visit(ORB::GameObject* pObject) override;

    // Refused (answers 0) while locked, and while dragging unless a move has run (answers the
    // mode); otherwise unselects everything.
    int32_t ClearSelection();
    // Selects the object, widened to its collection where the rules allow; the count added.
    int32_t SelectObject(ORB::GameObject* pObject, bool bRefreshInterface);
    // The nStart-th accepted candidate under the cursor (cycling), with its index.
    std::pair<ORB::GameObject*, int32_t> PickUnderCursor(int32_t nStart);
    void UpdateRectangle(const TAV::Point& pos);
    void BuildDragList(ORB::ObjList& list);
    void AddToDragList(ORB::GameObject* pObject);
    void ResetDrag();
    void ReleaseDragList();

    // The drag steps.
    void MoveStep(const TAV::Point& pos);
    void TurnStep(const TAV::Point& pos);
    void RotateStep(const TAV::Point& pos);
    void ScaleStep();
    void CloneObjects(ORB::ObjList& list);
    ORB::GameObject* CloneOne(ORB::GameObject* pObject);

    // Destroys the list's objects (classes named in editor.sBrushesIgnoreClasses stay), telling
    // the scripts first; the list is empty afterwards.
    static void DeleteObjects(ORB::ObjList& list);

    // The preview: the rectangle, or the rotation or scale line (render thread).
    void Draw(const TAV::Point& cursor);
    void DrawPreview(const TAV::Point& pos, int32_t, int32_t, int32_t) override { Draw(pos); }

    // Where a cursor point lands at the drag height.
    TAV::Point Project(const TAV::Point& p) const;

    SelectionFilter& Filter() { return m_Filter; }
    int32_t GetMode() const { return m_nMode; }
    bool IsLocked() const { return m_bLocked; }
    void SetLocked(bool b) { m_bLocked = b; }
    ORB::ObjList* GetSelectionList() { return m_pSelection; }
    ORB::ObjList* GetDragList() { return m_pDragList; }
    const TAV::Point* GetCorners() const { return m_Corners; }
    const TAV::Box& GetRectBox() const { return m_RectBox; }
    int32_t GetDragHeight() const { return m_nDragHeight; }

private:
    void RectanglePass();
    void RecordStarts(bool bPivot, bool bPositions, bool bAxes, bool bAngles, bool bFacing, bool bScales);
    void ComputeDragHeight(ORB::GameObject* pPicked);
    void SnapDragList();
    bool IsSelected(const ORB::GameObject* p) const;
    void RemoveFromSelection(ORB::GameObject* p);
    void AppendToSelection(ORB::GameObject* p);

    int32_t m_nMode = kIdle;
    TAV::Point m_Press{0, 0, TAV::nInvalidZ};
    TAV::Point m_ProjectedPress{0, 0, TAV::nInvalidZ};
    int32_t m_nPressTime = 0;
    bool m_bShiftAtPress = false;
    TAV::Box m_RectBox;
    TAV::Point m_Corners[4];
    SelectionFilter m_Filter;
    float m_fScaleStart = 0;
    ORB::ObjList* m_pSelection = nullptr;
    ORB::ObjList* m_pSnapshot = nullptr;  // owned
    ORB::ObjList* m_pDragList = nullptr;
    std::set<ORB::Handle> m_DragSet;
    std::vector<TAV::Point> m_Offsets;
    bool m_bMoved = false;
    bool m_bCloning = false;
    int32_t m_nPickCounter = 0;
    TAV::Point m_Pivot{-1, -1, TAV::nInvalidZ};
    int32_t m_nStartAngle = 0;
    std::vector<int32_t> m_FacingAngles;
    std::vector<TAV::Point> m_StartPositions;
    std::vector<TAV::Point> m_StartAxes;
    std::vector<int32_t> m_StartAngles;
    std::vector<int32_t> m_StartScales;
    int32_t m_nDragHeight = TAV::nInvalidZ;
    TAV::RefPtr<IEditOp> m_pPending;
    bool m_bLocked = false;
};

// The editor's select-objects brush; null without one.
SelectObjectsBrush* GetSelectObjectsBrush();

// Calls editor.EditorSelChangedHook (errors reported and ignored).
void CallSelChangedHook();

// const.MaxScale (percent).
extern ORB::LuaInt g_nMaxScale;

}  // namespace EDIT
