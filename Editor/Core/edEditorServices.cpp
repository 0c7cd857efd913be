// The defaults of the editor's links and the one record that holds them.
#include "Editor/Core/edEditorServices.h"

#include "Editor/Core/edObjectOps.h"
#include "Gx/Debug/gxDebugDraw.h"

namespace EDIT {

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

void EditorServices::Reset()
{
    SetObjectOps(nullptr);
    SetPointMarker(nullptr);
}

EditorServices& GetEditorServices()
{
    static EditorServices s_Services;
    return s_Services;
}

}  // namespace EDIT
