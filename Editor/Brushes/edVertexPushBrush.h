// The vertex push brush, which lifts or sinks the ground around one height vertex as the mouse moves up or down, and its script function VertexPushHeight.
#pragma once

#include <cstdint>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// The press snaps to the nearest vertex and puts the mouse in relative mode; each move adds the
// upward movement (one unit per pixel) to the push, applied through weights that grow with every
// step from the heights saved at the press.
class VertexPushBrush : public IEditBrush {
public:
    ~VertexPushBrush() override { Detach(); }
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    virtual void Idle() {}
    virtual bool IsPushing() const { return m_bPushing; }

    // The marker grid around the vertex the cursor would take; nothing while pushing.
    void Preview(const TAV::Point& pos, int32_t nRadius, int32_t nSize);
    void DrawPreview(const TAV::Point& pos, int32_t nRadius, int32_t nSize, int32_t) override
    {
        Preview(pos, nRadius, nSize);
    }
    // One push step of the amount from freshly saved heights, as an undoable operation.
    TAV::RefPtr<IEditOp> PushOnce(int32_t nAmount);

    // The corner of the cursor's 300-unit cell nearest to it (the earlier corner on a tie).
    static TAV::Point SnapToVertex(const TAV::Point& pos);
    const TAV::Point& GetVertex() const { return m_Vertex; }
    int32_t GetPushAmount() const { return m_nPush; }
    const TAV::Box& GetPushBox() const { return m_PushBox; }

private:
    void Snap(const TAV::Point& pos);
    void Reset();
    void PushStep(int32_t nAmount);
    TAV::RefPtr<IEditOp> MakeOp() const;

    ORB::Terrain* m_pTerrain = nullptr;
    uint16_t* m_pSavedHeights = nullptr;
    uint16_t* m_pSavedWater = nullptr;
    std::vector<float> m_Weights;
    int32_t m_nInner = 0;
    int32_t m_nOuter = 0;
    TAV::Point m_Vertex{0, 0};
    int32_t m_nPush = 0;
    bool m_bPushing = false;
    TAV::Box m_PushBox;
};

// The script function: pushes the vertex the preview or last stroke left by the amount.
void VertexPushHeight(int32_t nAmount);

}  // namespace EDIT
