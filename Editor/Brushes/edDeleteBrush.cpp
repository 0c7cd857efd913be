// The object deletion brush's stroke steps, its attachment-root search and the end-of-stroke deletion with its callback and undo operation.
#include "Editor/Brushes/edDeleteBrush.h"

#include <algorithm>
#include <vector>

#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Brushes/edStrokeMask.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Gx/Grass/gxGrassPack.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace EDIT {

// Collects objects under a stroke, hides them while it lasts and destroys them when it ends.
// BeginStroke clears the borrowed mask and reads the class lists, then StrokeStep stamps the mask,
// grows the stroke box and calls Apply, which has the map pass the objects in that box to Visit.
// Visit climbs from an attached object to its root and adds the root to m_Delete if class and mask
// cell allow it. EndStroke takes a last step, shows the objects again, sends the callback, makes
// the undo operation, and then destroys and empties the list.
ORB::GameObject* AttachmentRoot(ORB::GameObject* pObject)
{
    ORB::GameObject* p = pObject;
    while (p && !(p->m_enumFlags & ORB::efRoot) && p->m_pClass && (p->m_pClass->m_uClassFlags & ORB::cfComponentAttach)) {
        ORB::ComponentAttach* pAttach = p->GetComponentAttach();
        if (!pAttach || !pAttach->m_pParent)
            break;
        p = pAttach->m_pParent;
    }
    return p;
}

void DeleteObjectsBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_nRadius = 0;
    BorrowMask(pTerrain);
}

void DeleteObjectsBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pMask || !g_pEditor)
        return;
    // The mask gathers cells over the whole stroke, so cells left from the last one would delete
    // objects this stroke did not touch.
    std::fill(m_pMask, m_pMask + size_t(m_nMaskW) * size_t(m_nMaskH), 0.0f);
    m_Prev = m_Last = pos;
    const EditorState& state = g_pEditor->GetState();
    m_nRadius = state.m_nBrushSizeCopy;
    ORB::ParseClassListNoErrors(state.m_sClassList.c_str(), m_Classes);
    ORB::ParseClassListNoErrors(state.m_sIgnoreClassList.c_str(), m_Ignored);
    m_StrokeBox = BrushSquare(pos);
    GX::Grass::PackUnpack(&m_StrokeBox, 1);
    StrokeStep(pos);
    MarkBrushOperationExecuted();
}

void DeleteObjectsBrush::StrokeStep(const TAV::Point& pos)
{
    if (pos.x == INT32_MAX || m_Prev.x == INT32_MAX || !m_pMask)
        return;
    StrokeMask(m_pMask, m_nMaskW, m_nMaskH, 100, m_Prev, pos, m_nRadius, m_nRadius, &MaskFull);
    m_StrokeBox.AddBox(BrushSquare(pos));
    GX::Grass::PackUnpack(&m_StrokeBox, 1);
    Apply();
    // m_Prev trails by one point, so segments overlap: after points A, B and C the stamps were
    // A-A, A-B and A-C, and a point D gives B-D.
    m_Prev = m_Last;
    m_Last = pos;
}

ORB::EEnumerationStatus DeleteObjectsBrush::Visit(ORB::GameObject* pObject)
{
    ORB::GameObject* pRoot = AttachmentRoot(pObject);
    const TAV::StrID cls = pRoot->m_pClass ? pRoot->m_pClass->m_Name : TAV::StrID();
    if (!ORB::ClassManagerIsKindOfAny(cls, m_Classes) || ORB::ClassManagerIsKindOfAny(cls, m_Ignored))
        return ORB::esContinue;
    const int32_t cx = pRoot->m_ptPos.x / 100, cy = pRoot->m_ptPos.y / 100;
    // The range test must come before the read, as a root may lie off the mask even when its
    // attached object is in the box. Position (1250, 320) is cell (12, 3), index 3 * 512 + 12 =
    // 1548 on a mask 512 wide.
    if (cx < 0 || cy < 0 || cx >= m_nMaskW || cy >= m_nMaskH || m_pMask[size_t(cy) * size_t(m_nMaskW) + size_t(cx)] != 1.0f)
        return ORB::esContinue;
    // A root turns up repeatedly, through several attached objects and because Apply visits the
    // whole stroke box again at each step.
    for (ORB::GameObject* p : m_Delete)
        if (p == pRoot)
            return ORB::esContinue;
    m_Delete.Append(pRoot->m_handle);
    return ORB::esContinue;
}

void DeleteObjectsBrush::Apply()
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return;
    pRealm->m_pMap->EnumBox(m_StrokeBox, *this);
    for (ORB::GameObject* p : m_Delete)
        if (p)
            p->ClearEnumFlags(ORB::efVisible);
}

void DeleteObjectsBrush::EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp)
{
    StrokeStep(pos);
    std::vector<ORB::GameObject*> callbacks;
    for (ORB::GameObject* p : m_Delete) {
        if (!p)
            continue;
        // Undoes the hiding done by Apply before the callback and the undo operation get the
        // object.
        p->SetEnumFlags(ORB::efVisible);
        if (p->m_gameFlags.Load() & ORB::gofEditorCallback)
            callbacks.push_back(p);
    }
    if (!callbacks.empty())
        SendEditorCallback("EditorCallbackDelete", callbacks);
    // Made while the objects still exist; the loop below destroys them.
    pOp = MakeDeleteObjectsOp(m_Delete);
    for (size_t i = 0; i < m_Delete.size(); ++i)
        ORB::DestroyObjectByHandle(m_Delete[i]);
    // BeginStroke does not empty the list, so it has to be left empty here.
    m_Delete.Clear();
}

}  // namespace EDIT
