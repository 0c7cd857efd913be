// The object mask brushes' borrowing of the editor's metre mask and their brush square.
#include "Editor/Brushes/edObjectMaskBrush.h"

#include "Editor/Core/edEditor.h"

namespace EDIT {

void ObjectMaskBrush::Detach()
{
    m_pMask = nullptr;
    m_nMaskW = m_nMaskH = 0;
}

void ObjectMaskBrush::BorrowMask(ORB::Terrain* pTerrain)
{
    if (pTerrain && g_pEditor && !g_pEditor->m_MetreCells.empty()) {
        m_pMask = g_pEditor->m_MetreCells.data();
        m_nMaskW = GetMetreGridWidth();
        m_nMaskH = GetMetreGridHeight();
    }
}

TAV::Box ObjectMaskBrush::BrushSquare(const TAV::Point& pos) const
{
    return TAV::Box(TAV::Point(pos.x - m_nRadius, pos.y - m_nRadius, TAV::nInvalidZ),
                    TAV::Point(pos.x + m_nRadius, pos.y + m_nRadius, TAV::nInvalidZ));
}

}  // namespace EDIT
