// The scale gizmo: a pyramid whose faces start a vertical drag that scales the selection (and, with Alt held at the click, its positions about the centre), and the numeric scaling of the script function.
#pragma once

#include <cstdint>
#include <vector>

#include "Editor/Gizmos/edGizmoBase.h"
#include "Editor/Gizmos/edGizmoMesh.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// The largest scale a numeric scaling gives.
constexpr int32_t kMaxNumericScale = 255;

// v truncated toward zero, except that a value within fTolerance of a whole number counts as
// that number: products of factors held in single precision (0.9 is 0.89999998) must not lose a
// whole unit to the representation.
int32_t TruncNearWhole(double v, double fTolerance);

// The drag's extent: the mouse's normalised y against the y of the click, scaled so that the
// farther edge of the client area gives 1 (moving up is positive).
float ScaleDragExtent(float fClickY, float fY);
// The live factor of an extent: from 1 - 1 / fMaxSingle at -1 through 1 to fMaxSingle at 1.
float ScaleDragFactor(float fExtent, float fMaxSingle);
// A drag's scale: the start scale times the factor, truncated, within 10000 / nMaxScale and
// nMaxScale (nMaxScale below 1 counts as 200).
int32_t DragScale(int32_t nStart, float fFactor, int32_t nMaxScale);
// A numeric scaling's scale: the start scale times the factor, truncated; when that leaves it
// unchanged it moves by one in the factor's direction (a factor of exactly 1 keeps it); then
// within 1 and kMaxNumericScale.
int32_t NumericScale(int32_t nStart, float fFactor);
// p scaled about the centre by nPercent / 100, per coordinate with integer divisions truncating
// toward zero; z invalid when either z is.
TAV::Point ScaleAboutCentre(const TAV::Point& centre, const TAV::Point& p, int32_t nPercent);

// The scale gizmo.
class GizmoScaleBrush : public IGizmoBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void DrawGizmo(const TAV::Vec3f& centre) override;
    bool IsPartSelected() override { return m_bFace; }
    void Render() override;

    // The pyramid and its edges at the screen scale.
    void BuildGeometry();
    // Snapshots every selected entry's scale and stored position, and the active prefab's scale.
    void TakeSnapshots();
    // Scales the snapshot by the factor as the script function does (NumericScale), positions about
    // the centre of the last Render only when Alt was held at the last click; the active prefab's
    // scale becomes the factor times its snapshot. No message. A non-finite factor is refused
    // with a report.
    void ScaleSelection(float fFactor);
    // The selection and its snapshot scales as an undo operation.
    TAV::RefPtr<IEditOp> MakeOperation();

    float GetLiveFactor() const { return m_fLive; }

private:
    TAV::Point FindCentre();

    GizmoMesh m_Pyramid;
    GizmoMesh m_Edges[6];
    bool m_bFace = false;
    GizmoMesh m_Face;  // the grabbed face's three vertices
    TAV::Vec3f m_Hit{0, 0, 0};
    float m_fLive = 1.0f;
    float m_fClickY = 0.0f;
    bool m_bAlt = false;
    std::vector<int32_t> m_SnapScales;
    float m_fPrefabScale = 1.0f;
};

}  // namespace EDIT
