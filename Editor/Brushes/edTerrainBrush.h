// What the terrain brushes share: the per-kind strengths and the weight combine functions, the borrowed scratch grids, segment stamping, the height write with its walkable limit, forced-passability clearing, the water-keeping commit and the end-of-stroke notification.
#pragma once

#include <cstdint>

#include "Editor/Core/edBrush.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edStrokeMask.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// The brush kinds with a strength of their own.
enum TerrainBrushKind : int {
    kStrengthChangeHeight,
    kStrengthSetHeight,
    kStrengthSmooth,
    kStrengthVertexPush,
    kTerrainBrushKinds
};

// Each kind's strength, copied from EditorState.BrushStrength at the start of its stroke: the
// combine functions are plain functions and read it here.
extern int32_t TerrainBrushStrength[kTerrainBrushKinds];

// v = s * m * w + v, capped at 1 (s the kind's strength, m EditorState.BrushStrengthMultiplier).
template <int Kind>
void CombineVertexWeight(float w, float& v);
// The smoothing brush's rate: ten times the others'.
void CombineSmoothVertexWeight(float w, float& v);
// 1 when s * m * w + v passes EditorState.PassabilityThreshold, else 0.
template <int Kind>
void CombinePassWeight(float w, float& v);

// Runs a brush's Apply inside ORB::Terrain::ApplyOperation, which keeps the lakes of the box intact.
class ModifyWaterOperation : public ORB::TTerrainOperation {
public:
    explicit ModifyWaterOperation(IEditBrush* pBrush) : m_pBrush(pBrush) {}
    void Apply() override { m_pBrush->Apply(); }

private:
    IEditBrush* m_pBrush;  // not counted: the operation lives on the brush's stack
};

// The base of the height-changing brushes: the terrain, the scratch grids borrowed from the
// current editor at Attach, the stroke points and box and the two radii. Base is IEditBrush, or
// IEditBrushWithTick for a brush that works while the button is held.
template <class Base>
class TerrainBrushBase : public Base {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    // Hands back the stroke's height operation (FinishStroke); nothing without a terrain.
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;

    ORB::Terrain* GetTerrain() const { return m_pTerrain; }
    const TAV::Box& GetStrokeBox() const { return m_StrokeBox; }

protected:
    // Saves the heights and water heights, clears both weight grids, sets the radii from the
    // editor state and the stroke box to p +- R.
    void StartStroke(const TAV::Point& p, TerrainBrushKind kind);
    // Stamps the capsule A-B into the vertex weights (and into the passability mask when height
    // strokes clear forced passability); returns the segment box.
    TAV::Box StampSegment(const TAV::Point& A, const TAV::Point& B, StrokeCombineFn pfnVertex,
                          StrokeCombineFn pfnPass);
    // Commits through ApplyOperation over the box (which grows with the water touched).
    void CommitKeepingWater(TAV::Box& segment);
    // The write of a segment that pulls heights (set height, smoothing): the stroke box takes the
    // segment before and after the commit keeping water, forced passability under the stroke is
    // cleared when height strokes clear it, and the segment is notified.
    void CommitPullSegment(TAV::Box& segment);
    // The height write over the write box, rows then columns: value(x, y, index, out) gives the
    // vertex's new height as a float and false to leave the vertex alone; the result is truncated,
    // clamped to 0..64999 and kept below a walkable surface over the vertex when asked.
    template <class ValueFn>
    void WriteHeights(ValueFn&& value)
    {
        if (!m_pTerrain || !m_pTerrain->m_pHeightMap)
            return;
        int32_t x0, y0, x1, y1;
        if (!VertexRange(m_WriteBox, x0, y0, x1, y1))
            return;
        const bool bLimit = g_nLimitsToWalkables.m_nValue != 0 && ORB::WalkableSurfaces::AnyInRect(m_WriteBox);
        const int32_t nW = m_pTerrain->GetHMapWidth();
        uint16_t* pHeights = m_pTerrain->m_pHeightMap;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const size_t i = size_t(y) * size_t(nW) + size_t(x);
                float f;
                if (!value(x, y, i, f))
                    continue;
                pHeights[i] = LimitHeight(x, y, ClampHeight(f), bLimit);
            }
    }
    // The vertices a box covers (its corners / 300, both included) on the grid; false for none.
    bool VertexRange(const TAV::Box& box, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;
    static uint16_t ClampHeight(float f);
    static uint16_t LimitHeight(int32_t x, int32_t y, uint16_t uValue, bool bLimit);
    // Clears the forced passable and impassable bits under the passability mask in the box.
    void ClearForcedPassability(const TAV::Box& box);
    // Invalidates heights and passability of the segment box and the objects' z over it.
    void NotifySegment(const TAV::Box& segment);
    // Tells the realm of the whole stroke and hands back the height operation over its box.
    void FinishStroke(TAV::RefPtr<IEditOp>& pOp);

    ORB::Terrain* m_pTerrain = nullptr;
    uint16_t* m_pSavedHeights = nullptr;
    uint16_t* m_pSavedWater = nullptr;
    float* m_pVertexWeights = nullptr;
    float* m_pPassMask = nullptr;
    TAV::Point m_Prev{TAV::nInvalidZ, 0};
    TAV::Point m_Last{TAV::nInvalidZ, 0};
    TAV::Box m_StrokeBox;
    // The box the next height write covers: the segment whose weights just changed. Vertices
    // outside it keep the weights they had at the previous write, and so the heights it gave
    // them; rewriting the whole stroke box every segment costs the square of a long drag.
    TAV::Box m_WriteBox;
    int32_t m_nInner = 0;
    int32_t m_nOuter = 0;
};

extern template class TerrainBrushBase<IEditBrush>;
extern template class TerrainBrushBase<IEditBrushWithTick>;

// Sets EditorState.BrushOperationExecuted to 1 as a script assignment would, when it is not 1.
void MarkBrushOperationExecuted();

}  // namespace EDIT
