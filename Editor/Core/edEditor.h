// The map editor: its state mirror, the twenty brush slots and brush switching, mouse strokes with the Shift axis lock, the pattern list, the scratch grids and the process's one editor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Editor/Core/edBrushPattern.h"
#include "Editor/Core/edEditOp.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/Terminal/tmInput.h"

struct lua_State;

namespace ORB {
struct Realm;
class Terrain;
}

namespace EDIT {

class Prefab;

// The editor as the rest of the engine sees it, and its input target.
class IEditor : public TAV::RefCounted, public TAV::Terminal::Target {
public:
    // Makes this editor the current one (g_pEditor).
    virtual void Init() = 0;
    // Detaches the brushes when they were created, then clears g_pEditor.
    virtual void Done() = 0;
    // The current brush's preview (render thread; takes the script lock).
    virtual void DrawBrush() = 0;
    virtual bool IsActive() = 0;
    // The locked collection index, 0 for none.
    virtual uint16_t GetLockedCollection() = 0;
    // Switches to the realm's map; null changes nothing.
    virtual void SetRealm(ORB::Realm* pRealm) = 0;
};

// The editor's copy of the "EditorState." variables, read at Reload and written back by
// UpdateInterface; the radius and the size copy are derived from the size.
struct EditorState {
    bool m_bActive = false;
    int32_t m_nMode = 0;
    int32_t m_nBrushSize = 0;
    int32_t m_nBrushType = 0;
    uint16_t m_nLockedCollection = 0;  // written by the collection locks, not mirrored
    int32_t m_nBrushRadius = 0;
    int32_t m_nBrushPattern = 1;
    int32_t m_nHorizontalType = 0;
    int32_t m_nVerticalType = 0;
    int32_t m_nSecHorizontalType = 0;
    int32_t m_nSecVerticalType = 0;
    int32_t m_nBrushSizeCopy = 0;
    int32_t m_nStrength = 0;
    int32_t m_nHeightChange = 0;
    int32_t m_nObjectsDensity = 0;
    std::string m_sClassList;
    std::string m_sIgnoreClassList;
    std::string m_asStatusText[3];
    std::string m_asStatusIcon[2];
};

// The brush slots, in the editor's slot order.
enum BrushSlot : int {
    kSlotTerrainType,
    kSlotSetHeight,
    kSlotChangeHeight,
    kSlotSmoothHeight,
    kSlotAddWater,
    kSlotRemoveWater,
    kSlotSelectObjects,
    kSlotSelectPrefab,
    kSlotDeleteObjects,
    kSlotPlaceObjects,
    kSlotPlaceSingleObject,
    kSlotGizmoMove,
    kSlotGizmoScale,
    kSlotGizmoRotate,
    kSlotNull,
    kSlotCombine,
    kSlotVertexPush,
    kSlotMakePath,
    kSlotRamp,
    kSlotPassability,
    kBrushSlotCount
};

// The slot a brush type id selects, comparing the ids in the editor's fixed order (so equal ids
// pick the first slot that matches); -1 for none. bEnrich becomes false for const.ebtPlaceObjects
// and true for const.ebtEnrichTerrain and is left alone otherwise.
int FindBrushSlot(int32_t nType, bool& bEnrich);

// The status icon folder and the brush pattern folder.
extern const char kStatusIconFolder[];
extern const char kPatternFolder[];

// The terrain of the current realm; null without a realm or a loaded terrain.
ORB::Terrain* CurrentTerrain();
// Pushes the scripts' global table editor, looked up raw (no metamethod of the globals runs);
// whether it is a table.
bool PushEditorTable(lua_State* L);

class Editor : public IEditor {
public:
    Editor();
    ~Editor() override;

    void Init() override;
    void Done() override;
    void DrawBrush() override;
    bool IsActive() override { return m_State.m_bActive; }
    uint16_t GetLockedCollection() override { return m_State.m_nLockedCollection; }
    void SetRealm(ORB::Realm* pRealm) override;

    // Input target: 0 consumes the event, 1 passes it on.
    int OnKey(const TAV::Terminal::KeyData& key) override;
    int OnMouse(const TAV::Terminal::MouseData& mouse) override;
    int OnSystem(const TAV::Terminal::SystemData& sys) override;

    // The brush of the slot the id selects; the current brush for an id that selects none.
    TAV::RefPtr<IEditBrush> GetBrushByType(int32_t nType, bool& bEnrich);
    // Chooses the current brush from the state's type and rebuilds the status line.
    void SelectBrush();
    // The script function Reload: loads the variables and selects a brush unless a stroke is
    // under way.
    void ReloadFromState();
    void LoadBrushPatterns();
    void CreateBrushes();
    // The given realm's terrain, else the current realm's.
    void AttachBrushes(ORB::Realm* pRealm);
    void DetachBrushes();
    // The scripts' editor.OnStopDrawing, when defined.
    void OnStopDrawing();
    void LoadFromVariables();
    // Writes back every mirrored field that differs from its variable, then calls the scripts'
    // editor.UpdateInterface.
    void UpdateInterface();
    // The per-tick stroke work: the current brush's Tick while a stroke lasts.
    void Tick();
    // The script function Leave: ends a stroke in progress and releases the capture.
    void Leave();
    // The script functions BegOperation and EndOperation over their objects.
    void BeginOperation(ORB::ObjList& objects);
    void EndOperation(ORB::ObjList& objects);

    EditorState& GetState() { return m_State; }
    IEditBrush* GetCurrentBrush() const { return m_pCurrent.Get(); }
    IEditBrush* GetBrush(int nSlot) const { return m_aSlots[nSlot].Get(); }
    // Puts a brush into a slot of created brushes (the slot's own brush is released); the current
    // brush follows when it was the slot's.
    void SetSlotBrush(int nSlot, TAV::RefPtr<IEditBrush> pBrush);
    UndoQueue& GetUndoQueue() { return *m_pUndo; }
    // The prefab clipboard, created with the editor.
    Prefab& GetPrefab() { return *m_pPrefab; }
    IEditOp* GetPendingOperation() const { return m_pPending.Get(); }
    ORB::ObjList& GetSelection() { return m_Selection; }
    ORB::ObjList& GetSecondList() { return m_Second; }
    ORB::ObjList& GetLastPlaced() { return m_LastPlaced; }
    const std::vector<std::unique_ptr<BrushPattern>>& GetPatterns() const { return m_Patterns; }
    const TAV::Point& GetBrushPos() const { return m_BrushPos; }
    // The pointer's pixel in the window: that of the mouse event being handled, which the game
    // thread may take well after the pointer moved on, else where the pointer is now.
    TAV::Point GetPointerPixel() const;
    bool IsStrokeInProgress() const { return m_bStroke; }
    bool AreBrushesCreated() const { return m_bBrushesCreated; }
    int32_t GetAxisLock() const { return m_nAxisLock; }
    void SetPatternAngleScale(int32_t nAngle, int32_t nScale)
    {
        m_nPatternAngle = nAngle;
        m_nPatternScale = nScale;
    }

    // The scratch grids, empty while the brushes are detached.
    std::vector<uint16_t> m_HeightsBefore;   // one per height vertex
    std::vector<uint16_t> m_WaterBefore;     // one per water cell
    std::vector<float> m_VertexWeights;      // one per height vertex
    std::vector<float> m_PassWeights;        // one per passability cell
    std::vector<float> m_MetreCells;         // one per square metre of the map

private:
    void UpdateBrushPos(const TAV::Point& mouse);
    void ApplyAxisLock();
    void WriteStatus(int nSlot);

    bool m_bBrushesCreated = false;
    bool m_bStroke = false;
    int32_t m_nAxisLock = 0;  // 0 none, 1 keeps the start's y, 2 keeps the start's x
    TAV::Point m_BrushPos{0, 0, TAV::nInvalidZ};
    TAV::Point m_StrokeStart{-1, -1, TAV::nInvalidZ};
    TAV::Point m_LastPickPixel{INT32_MIN, INT32_MIN};
    TAV::Point m_EventPixel{0, 0};
    bool m_bInMouseEvent = false;
    TAV::Point m_Last3DPos{0, 0, 0};
    int32_t m_nPatternScale = 100;
    int32_t m_nPatternAngle = 0;
    std::vector<std::unique_ptr<BrushPattern>> m_Patterns;
    TAV::RefPtr<IEditBrush> m_pCurrent;
    std::array<TAV::RefPtr<IEditBrush>, kBrushSlotCount> m_aSlots;
    ORB::ObjList m_Selection;
    ORB::ObjList m_Second;
    ORB::ObjList m_LastPlaced;
    TAV::RefPtr<IEditOp> m_pPending;
    std::unique_ptr<UndoQueue> m_pUndo;
    std::unique_ptr<Prefab> m_pPrefab;
    EditorState m_State;
};

// The current editor; null before Init and after Done.
extern Editor* g_pEditor;
// True from the left button going down on a brush until it goes up; the terrain baker's stroke
// flag (GX::SetTerrainEditorStroke) is raised and lowered with it.
extern std::atomic<bool> g_bStrokeInProgress;

// An editor exists and its state is active.
bool IsEditorActive();
// The width and height of the editor's metre grid (map size / 100), 0 while detached.
int32_t GetMetreGridWidth();
int32_t GetMetreGridHeight();

}  // namespace EDIT
