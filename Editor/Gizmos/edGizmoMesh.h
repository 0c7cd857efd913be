// The gizmo handle shapes: cylinder strips, cone fans, torus and sphere strip lists and the scale pyramid, rebuilt in place around the gizmo centre; their ray tests, exact or tolerant; and their batches through the immediate drawer.
#pragma once

#include <cstdint>
#include <vector>

#include "Tav/Core/crVecMath.h"

namespace EDIT {

// Vertices in metres relative to the gizmo centre. A strip is a triangle strip (triangle k is
// v[k], v[k+1], v[k+2]); a fan has triangle k = (v[0], v[k], v[k+1]), k = 1 .. n-2.
using GizmoMesh = std::vector<TAV::Vec3f>;
// Strips drawn and tested one after the other (torus rings, sphere sections).
using GizmoStripList = std::vector<GizmoMesh>;

// An arrow: its shaft strip, its head fan and a bounding sphere (centre relative to the gizmo
// centre) that is tested before the triangles.
struct GizmoAxisMesh {
    GizmoMesh m_Strip;
    GizmoMesh m_Fan;
    TAV::Spheref m_Bound{{0.0f, 0.0f, 0.0f}, 0.0f};
};

// A full turn as the gizmo geometry sums it (single precision).
constexpr float kGizmoFullTurn = 6.2831855f;
// How much a triangle grows about its centroid in a tolerant ray test.
constexpr float kGizmoHitTolerance = 1.4f;

// A unit vector perpendicular to the direction d, found from the point p on the plane through p
// with normal d. A zero direction gives (1, 0, 0).
TAV::Vec3f PerpendicularUnit(const TAV::Vec3f& p, const TAV::Vec3f& d);

// A closed tube from a (radius r0) to b (radius r1) with nSlices slices: 2n + 2 vertices for an
// even n, the rings at a and b alternating.
void BuildCylinderStrip(GizmoMesh& strip, float r0, float r1, const TAV::Vec3f& a, const TAV::Vec3f& b,
                        int32_t nSlices);
// An open cone from the base circle around a (radius r) to the tip b: the tip, n rim points and
// the first rim point again.
void BuildConeFan(GizmoMesh& fan, float r, const TAV::Vec3f& a, const TAV::Vec3f& b, int32_t nSlices);
// A ring of major radius R and tube radius r around centre c, its axis pointing at normalPoint:
// nRings strips (the list is resized), each the tube between two ring sections with nSlices
// slices.
void BuildTorusStrips(GizmoStripList& strips, float R, float r, const TAV::Vec3f& c, const TAV::Vec3f& normalPoint,
                      int32_t nSlices, int32_t nRings);
// A sphere of radius r around c as nSections cylinder strips along x (the list is resized), each
// with nSlices slices.
void BuildSphereSections(GizmoStripList& strips, float r, const TAV::Vec3f& c, int32_t nSlices, int32_t nSections);
// The scale pyramid of size s: the base P0, P1, P2 around the origin in the z = 0 plane and the
// apex P3 on +z (four vertices).
void BuildPyramid(GizmoMesh& vertices, float s);
// Adds the offset to every vertex.
void TranslateVertices(const TAV::Vec3f& offset, GizmoMesh& vertices);

// The ray (origin, direction in metres) against the mesh placed at the centre; tolerant tests
// grow every triangle 1.4 times about its centroid. The first triangle hit answers and gives its
// world hit point; a fan of fewer than three vertices or a strip of fewer than three never hits.
bool HitTriangleFan(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                    const GizmoMesh& fan, bool bTolerant, TAV::Vec3f& hit);
bool HitTriangleStrip(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                      const GizmoMesh& strip, bool bTolerant, TAV::Vec3f& hit);
// Whether the ray meets a bounding sphere given relative to the centre (inside, crossing or
// touching all count).
bool HitBoundingSphere(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                       const TAV::Spheref& bound);

// One batch each through the immediate drawer, on its current state, in the colour (ARGB), every
// vertex offset by the centre (render thread). A fan goes as a triangle list, a strip as a
// triangle strip; an axis record switches the depth test off and sends its fan, then its strip; a
// strip list sends one strip batch per strip.
void DrawTriangleFan(const TAV::Vec3f& centre, const GizmoMesh& fan, uint32_t uColor);
void DrawTriangleStrip(const TAV::Vec3f& centre, const GizmoMesh& strip, uint32_t uColor);
void DrawAxisMesh(const TAV::Vec3f& centre, const GizmoAxisMesh& axis, uint32_t uColor);
void DrawStripList(const TAV::Vec3f& centre, const GizmoStripList& strips, uint32_t uColor);

}  // namespace EDIT
