// The defaults of the editor's links and the one record that holds them.
#include "Editor/Core/edEditorServices.h"

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edObjectOps.h"
#include "Gx/Debug/gxDebugDraw.h"
#include "Gx/Picking/gxCursorPicking.h"
#include "Gx/Render/gxPreciseSelection.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Terminal/tmInput.h"

namespace EDIT {

// Supplies the engine-backed defaults behind the editor's replaceable links. Callers take the
// record from GetEditorServices and ask it for an interface; unless something else was installed,
// the call lands here and is forwarded to the object operations, the debug drawer, the picking
// code, the view camera or the terminal. The picking defaults prefer the editor's own pointer and
// fall back to the terminal's mouse when no editor exists.
TAV::RefPtr<IEditOp> IObjectOpMaker::MakeDeleteOp(ORB::ObjList& objects)
{
    return MakeDeleteObjectsOp(objects);
}
TAV::RefPtr<IEditOp> IObjectOpMaker::MakePlaceOp(ORB::ObjList& objects)
{
    return MakePlaceObjectsOp(objects);
}

void IPointMarker::Draw(const TAV::Vec3f& worldPoint)
{
    GX::DbgDrawPointMarker(worldPoint);
}

void ISelectionPicking::GetCandidates(std::vector<std::pair<ORB::GameObject*, uint64_t>>& out)
{
    const TAV::Point mouse = g_pEditor ? g_pEditor->GetPointerPixel() : TAV::Terminal::GetMousePos();
    GX::GetCursorObjects(GX::GetCursorPickState(), mouse.x, mouse.y, ORB::efVisible, out);
}

ORB::GameObject* ISelectionPicking::GetPreciseObject()
{
    return GX::GetPreciseSelectionObject();
}

bool ISelectionPicking::GetCamera(float& fDirX, float& fDirY, TAV::Point& eye)
{
    // Both early returns leave the three outputs unwritten, so a caller must test the result
    // before using them.
    if (!ORB::g_pViewsLayout)
        return false;
    const GX::Transform& camera = ORB::g_pViewsLayout->GetCameraTransform(-1);
    if (!camera.IsValid())
        return false;
    fDirX = camera.m_Rotation[6];
    fDirY = camera.m_Rotation[7];
    // The 0.1 is added before truncation so that float error just below a whole unit isn't lost:
    // 12.34 may scale to 1233.9999, which becomes 1234, not 1233.
    eye = {int32_t(camera.m_Translation[0] * 100.0f + 0.1f), int32_t(camera.m_Translation[1] * 100.0f + 0.1f),
           int32_t(camera.m_Translation[2] * 100.0f + 0.1f)};
    return true;
}

int32_t ISelectionPicking::GetKeyState(int32_t nVKey)
{
    return TAV::Terminal::GetKeyState(nVKey);
}

void ISelectionPicking::GetMouseNDC(float& fX, float& fY)
{
    TAV::Terminal::GetMouseNDC(fX, fY);
}

void ISelectionPicking::GetPointerNDC(float& fX, float& fY)
{
    if (g_pEditor)
        TAV::Terminal::GetPointNDC(g_pEditor->GetPointerPixel(), fX, fY);
    else
        TAV::Terminal::GetMouseNDC(fX, fY);
}

bool ISelectionPicking::IsAppActive()
{
    return TAV::Terminal::IsWindowActive();
}

void EditorServices::Reset()
{
    SetObjectOps(nullptr);
    SetPointMarker(nullptr);
    SetPicking(nullptr);
}

EditorServices& GetEditorServices()
{
    // Built on the first call, so static initialisers elsewhere can use it too.
    static EditorServices s_Services;
    return s_Services;
}

}  // namespace EDIT
