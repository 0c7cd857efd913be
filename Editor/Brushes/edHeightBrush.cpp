// The change-height and set-height brushes: their strokes, height writes and commits.
#include "Editor/Brushes/edHeightBrush.h"

#include "Editor/Core/edEditor.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Terminal/tmInput.h"

namespace EDIT {

namespace {


// Moves terrain heights under a stroke, either by an amount or toward a target, and has the
// heights of objects over the changed ground refreshed through this helper. Both brushes stamp a
// segment of weights, write heights through Apply and then advance their two stroke points. New
// heights are computed from the heights saved for the stroke and the gathered weights, not from
// the current ground, so repeated passes do not add up. The two share the editor's
// m_nHeightChange: one reads it as an amount, while the other reads it as a height and may also
// store the sampled ground height there.
void InvalidateObjectsOver(const TAV::Box& box)
{
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->InvalidateObjectsZ(box, true);
}

}  // namespace

void ChangeHeightBrush::Attach(ORB::Terrain* pTerrain)
{
    TerrainBrushBase::Attach(pTerrain);
    m_nHeightChange = 0;
}

void ChangeHeightBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain)
        return;
    StartStroke(pos, kStrengthChangeHeight);
    m_Prev = m_Last = pos;
    m_nHeightChange = g_pEditor->GetState().m_nHeightChange;
    Step(pos);
    MarkBrushOperationExecuted();
}

void ChangeHeightBrush::ContinueStroke(const TAV::Point& pos)
{
    if (m_pTerrain)
        Step(pos);
}

void ChangeHeightBrush::Step(const TAV::Point& pos)
{
    if (pos.x == TAV::nInvalidZ || m_Prev.x == TAV::nInvalidZ)
        return;
    TAV::Box segment = StampSegment(m_Prev, pos, &CombineVertexWeight<kStrengthChangeHeight>,
                                    &CombinePassWeight<kStrengthChangeHeight>);
    // The box must hold the new segment before Apply runs, since Apply clears forced passability
    // over the whole stroke box.
    m_StrokeBox.AddBox(segment);
    // Raised ground cannot let water out; lowered ground may take it in.
    if (m_nHeightChange > 0)
        Apply();
    else
        CommitKeepingWater(segment);
    NotifySegment(segment);
    m_StrokeBox.AddBox(segment);
    // The next segment starts at the point before the last, so it overlaps the one just drawn.
    m_Prev = m_Last;
    m_Last = pos;
    InvalidateObjectsOver(segment);
}

void ChangeHeightBrush::Apply()
{
    if (!m_pTerrain)
        return;
    const float fChange = float(m_nHeightChange);
    WriteHeights([&](int32_t, int32_t, size_t i, float& f) {
        // With a change of -300, a weight of 0.5 and a saved height of 4000 the vertex becomes
        // 3850.
        f = fChange * m_pVertexWeights[i] + float(m_pSavedHeights[i]);
        return true;
    });
    if (g_nClearsForcedPassability.m_nValue != 0)
        ClearForcedPassability(m_StrokeBox);
}

void SetHeightBrush::Attach(ORB::Terrain* pTerrain)
{
    TerrainBrushBase::Attach(pTerrain);
    // A placeholder until BeginStroke picks the target.
    m_uTarget = 0xFFFF;
}

void SetHeightBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain)
        return;
    StartStroke(pos, kStrengthSetHeight);
    EditorState& state = g_pEditor->GetState();
    if (TAV::Terminal::GetKeyState(kVKeyControl) & 1) {
        m_uTarget = uint16_t(state.m_nHeightChange);
    } else {
        m_uTarget = uint16_t(ORB::SampleHeightMap(pos, ORB::Terrain::HTILE_SIZE, m_pTerrain->m_pHeightMap,
                                                  m_pTerrain->GetHMapWidth(), m_pTerrain->GetHMapHeight()));
        // The sampled height goes back into the editor state, so a later stroke that takes the
        // other branch reuses it: after a start on ground at 5200, that stroke pulls toward 5200.
        state.m_nHeightChange = m_uTarget;
        g_pEditor->UpdateInterface();
    }
    m_Prev = m_Last = pos;
    MarkBrushOperationExecuted();
}

void SetHeightBrush::ContinueStroke(const TAV::Point& pos)
{
    if (!m_pTerrain || pos.x == TAV::nInvalidZ || m_Prev.x == TAV::nInvalidZ)
        return;
    TAV::Box segment = StampSegment(m_Prev, pos, &CombineVertexWeight<kStrengthSetHeight>,
                                    &CombinePassWeight<kStrengthSetHeight>);
    CommitPullSegment(segment);
    m_Prev = m_Last;
    m_Last = pos;
    InvalidateObjectsOver(segment);
}

void SetHeightBrush::Apply()
{
    if (!m_pTerrain)
        return;
    const float fTarget = float(m_uTarget);
    WriteHeights([&](int32_t, int32_t, size_t i, float& f) {
        const float w = m_pVertexWeights[i];
        // A vertex the stroke has not reached is turned down without setting f.
        if (w == 0.0f)
            return false;
        const float fSaved = float(m_pSavedHeights[i]);
        // Saved height 4000, target 5000 and weight 0.25 give 4250; weight 1 gives the target
        // itself.
        f = (fTarget - fSaved) * w + fSaved;
        return true;
    });
}

}  // namespace EDIT
