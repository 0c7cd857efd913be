// The passability brush: disc strokes into the forced-passability grids, their undo operation, and the work mode the scripts read and set.
#include "Editor/Brushes/edPassBrush.h"

#include "Editor/Core/edEditor.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace EDIT {

// Paints discs into the terrain's two forced-passability grids and builds an undo operation from
// copies taken before the stroke. Attach allocates the copies, BeginStroke refreshes them and
// empties the stroke box, and Step paints a disc and adds its square to the box. EndStroke paints
// the last disc, reports the box to the realm and pairs the copies with the terrain's grids as
// before and after. The work mode is read at each disc, so a change during a stroke affects the
// discs that follow.
void PassabilityBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_pTerrain = pTerrain;
    if (!pTerrain)
        return;
    // The two copies are created and dropped together, so the stroke methods test just
    // m_pSavedImpass.
    m_pSavedImpass = std::make_unique<ORB::PassGrid>();
    m_pSavedPass = std::make_unique<ORB::PassGrid>();
    if (const ORB::PassGrid* pImpass = pTerrain->GetForceImpassMap())
        m_pSavedImpass->CopyFrom(*pImpass);
    if (const ORB::PassGrid* pPass = pTerrain->GetForcePassMap())
        m_pSavedPass->CopyFrom(*pPass);
}

void PassabilityBrush::Detach()
{
    m_pSavedImpass.reset();
    m_pSavedPass.reset();
    m_pTerrain = nullptr;
}

void PassabilityBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain || !m_pSavedImpass)
        return;
    // Copied again at the stroke's start, because earlier strokes have changed the grids since
    // Attach.
    if (const ORB::PassGrid* pImpass = m_pTerrain->GetForceImpassMap())
        m_pSavedImpass->CopyFrom(*pImpass);
    if (const ORB::PassGrid* pPass = m_pTerrain->GetForcePassMap())
        m_pSavedPass->CopyFrom(*pPass);
    // Each stroke's operation covers its own discs only: a box carried over from earlier strokes
    // would make every undo copy, and rewrite, all of them.
    m_StrokeBox = TAV::Box{};
    Step(pos);
    MarkBrushOperationExecuted();
}

void PassabilityBrush::Step(const TAV::Point& pos)
{
    if (!m_pTerrain || !g_pEditor || pos.x == TAV::nInvalidZ)
        return;
    // The brush size is a diameter. Size 3000 at (10000, 8000) gives radius 1500 and a box from
    // (8500, 6500) to (11500, 9500).
    const int32_t r = g_pEditor->GetState().m_nBrushSize / 2;
    TAV::Box disc;
    disc.AddPoint(TAV::Point{pos.x + r, pos.y + r});
    disc.AddPoint(TAV::Point{pos.x - r, pos.y - r});
    switch (m_nWorkMode) {
    case kPassForcePassable: m_pTerrain->SetForcePassCircle(true, pos, r); break;
    case kPassForceImpassable: m_pTerrain->SetForceImpassCircle(true, pos, r); break;
    case kPassClearBoth:
        m_pTerrain->SetForcePassCircle(false, pos, r);
        m_pTerrain->SetForceImpassCircle(false, pos, r);
        break;
    default: break;
    }
    m_StrokeBox.AddBox(disc);
}

void PassabilityBrush::EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp)
{
    if (!m_pTerrain || !m_pSavedImpass)
        return;
    // The last disc must be painted before the box is reported and the operation is made, or both
    // would miss it. On the early return above, pOp stays as the caller passed it.
    Step(pos);
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(m_StrokeBox, 0x800);
    pOp = MakePassabilityEditOp(m_pSavedImpass.get(), m_pSavedPass.get(), m_pTerrain->GetForceImpassMap(),
                                m_pTerrain->GetForcePassMap(), m_StrokeBox, m_pTerrain->GetMapWidth(),
                                m_pTerrain->GetMapHeight());
}

namespace {

// Looks in the brush's slot and not at the current brush, so scripts can read and set the mode
// while another tool is in use. Null without an editor or when the slot holds another kind.
PassabilityBrush* SlotPassBrush()
{
    return g_pEditor ? dynamic_cast<PassabilityBrush*>(g_pEditor->GetBrush(kSlotPassability)) : nullptr;
}

}  // namespace

int32_t PassBrushGetWorkMode()
{
    const PassabilityBrush* pBrush = SlotPassBrush();
    // The fallback equals the mode a new brush starts with.
    return pBrush ? pBrush->GetWorkMode() : int32_t(kPassForceImpassable);
}

void PassBrushSetWorkMode(int32_t nMode)
{
    // The mode is stored unchecked; Step's switch ignores values it does not know.
    if (PassabilityBrush* pBrush = SlotPassBrush())
        pBrush->SetWorkMode(nMode);
}

}  // namespace EDIT
