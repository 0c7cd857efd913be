// The renderer's math records, below the renderer so the world model can hold them: the object and camera transform, the view with its matrices and projections, the culling frustum and the geometric helpers they share.
#pragma once

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crVecMath.h"

#include <cmath>
#include <cstdint>

// Conventions of every type here: renderer units are world units × 0.01 (metres); points are row
// vectors (p × M) and the translation is row 3; camera space is left-handed (x right, y up, z
// forward); projected depth runs 0 (near) to 1 (far); a plane (a, b, c, d) keeps the points with
// a·x + b·y + c·z + d >= 0.
namespace GX {

// How the views project: 0 perspective, 1 orthographic (gx.OrthoX hundredths of a metre wide,
// gx.OrthoYScale thousandths of that high), anything else the whole map seen along the sun
// between the heights gx.OrthoTop and gx.OrthoBottom (world units).
extern ORB::LuaInt g_nOrtho;        // "gx.Ortho", 0
extern ORB::LuaInt g_nOrthoX;       // "gx.OrthoX", 512000
extern ORB::LuaInt g_nOrthoYScale;  // "gx.OrthoYScale", 1000
extern ORB::LuaInt g_nOrthoBottom;  // "gx.OrthoBottom", 10000
extern ORB::LuaInt g_nOrthoTop;     // "gx.OrthoTop", 100000

// What the culling tests return for a volume wholly outside; any other value may be visible.
constexpr uint32_t kFrustumOutside = 0x40000000;

// Rotation (row-major; rows = the local x, y, z axes in the parent frame), translation (renderer
// units) and uniform scale: thirteen 4-byte values on disk in this order. A local point p maps
// to s·(p × R) + t. A NaN x translation means "no position yet".
struct Transform {
    float m_Rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float m_Translation[3] = {NAN, 0, 0};
    float m_fScale = 1;

    void ResetPosition() { m_Translation[0] = NAN, m_Translation[1] = 0, m_Translation[2] = 0; }
    bool IsValid() const { return !std::isnan(m_Translation[0]); }
    void SetPosition(const TAV::Vec3f& p) { m_Translation[0] = p.x, m_Translation[1] = p.y, m_Translation[2] = p.z; }
    void SetScale(float fScale) { m_fScale = fScale; }
    // The upper-left 3 × 3 of m.
    void SetRotation(const TAV::Matrix44& m);
    // Local to parent. The rotation rows are scaled unless the scale is exactly 1 or bIgnoreScale.
    void GetMatrix(TAV::Matrix44& out, bool bIgnoreScale = false) const;
    // Parent to local: the exact inverse of GetMatrix with the same flag.
    void GetInverseMatrix(TAV::Matrix44& out, bool bIgnoreScale = false) const;
    // The scale is the length of m's first row; within 1e-5 of 1 it is stored as exactly 1 and
    // the rows are taken unchanged, otherwise the rows are divided by it.
    void SetMatrix(const TAV::Matrix44& m);
    TAV::Vec3f TransformPoint(const TAV::Vec3f& p) const;
    // Reads or writes the thirteen floats; the stream's first failure ends it and is returned.
    const char* Persist(TAV::IPersistStream* pStream);
};

// Fills the rotation and position (not the scale): forward = target - eye, right = up × forward,
// up = forward × right. An up parallel to forward falls back to the world y axis (the right axis
// is then not normalised).
void LookAt(const TAV::Vec3f& eye, const TAV::Vec3f& target, const TAV::Vec3f& up, Transform& out);

// A 3 × 3 rotation (or its transpose) in the upper-left of a matrix with no translation.
void RotationToMatrix(const float (&rot)[9], TAV::Matrix44& out);
void RotationToMatrixTransposed(const float (&rot)[9], TAV::Matrix44& out);
// -(t·Ri) for the rows Ri and the translation t: for a rigid matrix the point it maps to the origin.
TAV::Vec3f GetInverseTranslation(const TAV::Matrix44& m);
// The inverse of an affine matrix whose first three rows are orthogonal, of any lengths.
void InverseOrthogonal(const TAV::Matrix44& m, TAV::Matrix44& out);
// The lengths of rows 0, 1 and 2, from the processor's square-root estimate (no refinement).
TAV::Vec3f GetAxisLengths(const TAV::Matrix44& m);

// A camera: field of view, depth range, placement and the matrices derived from them. The
// matrices are valid after Update; whoever changes a field calls it (SetFovX and SetFovY do).
struct View {
    float m_fFovY = 1.287f;           // radians (0x3FA4BC6A: 90° across at 4:3)
    float m_fFovX = 1.5707964f;       // radians
    float m_fAspect = 1;              // width / height
    float m_fNear = 1;                // renderer units
    float m_fFar = 2047;              // renderer units
    float m_vProjOffset[2] = {0, 0};  // added in clip space after projection
    Transform m_Camera;               // rows: right, up, forward; position: the eye
    TAV::Matrix44 m_mView;            // world to camera
    TAV::Matrix44 m_mViewRot;         // its rotation alone
    TAV::Matrix44 m_mProj;            // projection with the offset
    TAV::Matrix44 m_mProj2;           // the same as m_mProj after Update

    View();

    // Recomputes the four matrices from the fields and gx.Ortho. In the whole-map mode the
    // projection follows the realm's map box and the sun of the frame in build; without a frame
    // both projections stay as they were.
    void Update();
    void SetFovY(float fDegrees);
    void SetFovX(float fDegrees);
    // The aspect of a pixel rectangle of the main scene target, measured in back-buffer pixels
    // (an empty rectangle: the back buffer's own); keeps the horizontal angle. No Update.
    void SetViewportAspect(const TAV::Box& rect);

    // The back-buffer pixel of a world point (x and y of out; z untouched). True when the point
    // lies in front of the eye and beyond the near plane; a point behind is mirrored through the
    // eye's plane first, so out is written either way.
    bool GameToScreen(const TAV::Point& p, TAV::Point& out) const;
    // The pixel of p seen from eye along this view's forward axis with world z up, through this
    // view's projection. False (out untouched) when p is not in front of that eye; otherwise
    // whether its depth lies beyond the near plane.
    bool GameToCamera(const TAV::Point& eye, const TAV::Point& p, TAV::Point& out) const;
    // The renderer-space point at screen depth 0 under a back-buffer pixel. Always true.
    bool ScreenToGame(const TAV::Point& s, TAV::Vec3f& out) const;
    // The same in world units: each coordinate × 100 + 0.1, truncated toward zero.
    void ScreenToGamePos(const TAV::Point& s, TAV::Point& out) const;
};

// (0, 0) to the back buffer's width and height.
void GetBackBufferBox(TAV::Box& out);

// Up to 28 planes (renderer units) and an optional bounding sphere (radius <= 0: none). No planes
// and no sphere reject nothing. Plane masks hold bit i for plane i.
struct Frustum {
    static constexpr uint32_t kMaxPlanes = 28;

    float m_Planes[kMaxPlanes][4] = {};
    uint32_t m_nPlanes = 0;
    uint8_t m_bFromView = 0;
    float m_vSphereCenter[3] = {0, 0, 0};
    float m_fSphereRadius = 0;

    // Everything zero.
    void Reset();
    void Assign(const Frustum& other);
    // No planes and no sphere; the plane values stay.
    void Clear();
    // The caller keeps the total within kMaxPlanes.
    void AppendPlanes(const Frustum& other);
    // The other's planes whose bit is set, in order, and its sphere; not from a view.
    void CopyPlanes(const Frustum& other, uint32_t uMask);
    // The six planes of a perspective view (near, left, right, bottom, top, far); no planes in
    // the orthographic modes. The projection offset is ignored.
    void FromView(const View& view);

    // Box: min x, y, z, max x, y, z. Tests the planes of uMask and returns kFrustumOutside, or the
    // planes the box straddles (0: wholly inside), so its children skip the others.
    uint32_t TestBox(const float (&box)[6], uint32_t uMask) const;
    // Sphere: centre x, y, z and radius. kFrustumOutside or 0.
    uint32_t TestSphere(const float (&sphere)[4]) const;
    // A box in local coordinates under its local-to-renderer matrix. kFrustumOutside or 0.
    uint32_t TestTransformedBox(const float (&box)[6], const TAV::Matrix44& m) const;
};

// n·(p - q) < 1e-4: p is behind the plane through q with normal n.
bool IsBehindPlane(const TAV::Vec3f& n, const TAV::Vec3f& q, const TAV::Vec3f& p);
// Where the line shared by planes A and B (a, b, c, d) meets the plane z = h: out = (x, y). False
// (out untouched) when the two planes are parallel in x and y.
bool PlanesMeetAtHeight(const float* A, const float* B, float h, float out[2]);
// Squared distance from p to the box (0 inside).
float BoxDistanceSq(const float (&box)[6], const TAV::Vec3f& p);
// The box becomes the axis-aligned box of its eight corners transformed by m.
void TransformBox(const TAV::Matrix44& m, float (&box)[6]);
// Möller–Trumbore with t0 as the base corner; the direction need not be unit length. On a hit
// (t >= 0) pOut, when given, receives origin + t·dir.
bool IntersectRayTriangle(const TAV::Vec3f& t2, const TAV::Vec3f& t1, const TAV::Vec3f& t0, const TAV::Vec3f& origin,
                          const TAV::Vec3f& dir, TAV::Vec3f* pOut);
// (cos pitch·cos yaw, cos pitch·sin yaw, -sin pitch, 1): yaw clamped to 0…360 and pitch to 0…180
// degrees; pitch 0 is horizontal, 90 straight down.
void DirectionFromYawPitch(TAV::Vec4f& out, float fYawDegrees, float fPitchDegrees);

}  // namespace GX
