// The editing tools of the editor's brush slots: the one place that names every brush and gizmo.
#include "Editor/Core/edEditTools.h"

#include <iterator>

#include "Editor/Brushes/edCombineBrush.h"
#include "Editor/Brushes/edDeleteBrush.h"
#include "Editor/Brushes/edHeightBrush.h"
#include "Editor/Brushes/edNullBrush.h"
#include "Editor/Brushes/edPassBrush.h"
#include "Editor/Brushes/edPathBrush.h"
#include "Editor/Brushes/edPlaceBrush.h"
#include "Editor/Brushes/edPrefabBrush.h"
#include "Editor/Brushes/edRampBrush.h"
#include "Editor/Brushes/edScatterBrush.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Brushes/edSmoothBrush.h"
#include "Editor/Brushes/edTypeBrush.h"
#include "Editor/Brushes/edVertexPushBrush.h"
#include "Editor/Brushes/edWaterBrush.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Gizmos/edMoveGizmo.h"
#include "Editor/Gizmos/edRotateGizmo.h"
#include "Editor/Gizmos/edScaleGizmo.h"

namespace EDIT {

namespace {

// Each instantiation is a plain function with the same signature, which lets the table hold makers
// for unrelated brush classes. Brush must be default constructible and convertible to IEditBrush
// by pointer. Every call creates a new brush, owned by the returned reference.
template <class Brush>
TAV::RefPtr<IEditBrush> MakeTool()
{
    return TAV::RefPtr<IEditBrush>(new Brush);
}

// Each row ties a slot to its display name and its maker. The table stores only the function, so
// no brush is constructed until a maker is called. A new slot needs its row here as well as its
// brush header above.
const EditTool kEditTools[] = {
    {kSlotTerrainType, "terrain type", MakeTool<TerrainTypeBrush>},
    {kSlotSetHeight, "set height", MakeTool<SetHeightBrush>},
    {kSlotChangeHeight, "change height", MakeTool<ChangeHeightBrush>},
    {kSlotSmoothHeight, "smooth height", MakeTool<SmoothHeightBrush>},
    {kSlotAddWater, "add water", MakeTool<AddWaterBrush>},
    {kSlotRemoveWater, "remove water", MakeTool<RemoveWaterBrush>},
    {kSlotSelectObjects, "select objects", MakeTool<SelectObjectsBrush>},
    {kSlotSelectPrefab, "select prefab", MakeTool<SelectPrefabBrush>},
    {kSlotDeleteObjects, "delete objects", MakeTool<DeleteObjectsBrush>},
    {kSlotPlaceObjects, "place objects", MakeTool<PlaceObjectsBrush>},
    {kSlotPlaceSingleObject, "place single object", MakeTool<PlaceSingleObjectBrush>},
    {kSlotGizmoMove, "move gizmo", MakeTool<GizmoMoveBrush>},
    {kSlotGizmoScale, "scale gizmo", MakeTool<GizmoScaleBrush>},
    {kSlotGizmoRotate, "rotate gizmo", MakeTool<GizmoRotateBrush>},
    {kSlotNull, "null", MakeTool<NullBrush>},
    {kSlotCombine, "combine", MakeTool<CombineBrush>},
    {kSlotVertexPush, "vertex push", MakeTool<VertexPushBrush>},
    {kSlotMakePath, "make path", MakeTool<MakePathBrush>},
    {kSlotRamp, "ramp", MakeTool<TerrainRampBrush>},
    {kSlotPassability, "passability", MakeTool<PassabilityBrush>},
};
// Stops the build when a slot is added without a row. It compares counts only, so a slot listed
// twice in place of another is not noticed.
static_assert(std::size(kEditTools) == kBrushSlotCount, "one tool per brush slot");

}  // namespace

// The span refers to the static table without copying it, so it stays valid after the call and
// callers must not free it.
std::span<const EditTool> GetEditTools()
{
    return kEditTools;
}

}  // namespace EDIT
