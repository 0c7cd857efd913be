// The object deletion brush: listed objects under the stroke (attached ones through their root) are hidden while it lasts and deleted, undoably, at its end.
#pragma once

#include <cstdint>

#include "Editor/Brushes/edObjectMaskBrush.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// The object an attached object hangs from: parents are followed while the object is no root of
// its own and is attached.
ORB::GameObject* AttachmentRoot(ORB::GameObject* pObject);

// Deletes objects of EditorState.ObjClassList's classes that are of none of
// EditorState.ObjIgnoreClassList's, as the metre mask of the whole stroke covers their roots.
class DeleteObjectsBrush : public ObjectMaskBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void BeginStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void Apply() override;
    ORB::EEnumerationStatus Visit(ORB::GameObject* pObject) override;

    ORB::ObjList& GetDeleteList() { return m_Delete; }

private:
    void StrokeStep(const TAV::Point& pos) override;

    ORB::ClassList m_Classes;
    ORB::ClassList m_Ignored;
    ORB::ObjList m_Delete;
};

}  // namespace EDIT
