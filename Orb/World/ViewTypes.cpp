// Transforms and views: their matrices, the projection modes and the mappings between world, renderer and screen points.
#include "Orb/World/ViewTypes.h"

#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

#include <algorithm>

namespace GX {

// Turns camera placement and lens settings into matrices, and uses them to carry points between
// integer world units, renderer units and back-buffer pixels. A View's camera transform, field of
// view, aspect and depth range feed Update, which picks one of three projections by g_nOrtho and
// stores the results. The screen mappings read those stored matrices, so a field changed without a
// later Update still projects the old way. Transform supplies the matrix pair for objects and
// cameras, and shares its inverse routine with the view.
ORB::LuaInt g_nOrtho("gx.Ortho", nullptr, 0, false);
ORB::LuaInt g_nOrthoX("gx.OrthoX", nullptr, 512000, false);
ORB::LuaInt g_nOrthoYScale("gx.OrthoYScale", nullptr, 1000, false);
ORB::LuaInt g_nOrthoBottom("gx.OrthoBottom", nullptr, 10000, false);
ORB::LuaInt g_nOrthoTop("gx.OrthoTop", nullptr, 100000, false);

namespace {

constexpr float kUnitsToRenderer = 0.01f;
constexpr float kMinFront = 0.0001f;  // renderer units in front of the eye a visible point needs
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

TAV::Vec3f Row(const float (&m)[9], int r)
{
    return {m[3 * r], m[3 * r + 1], m[3 * r + 2]};
}

TAV::Vec3f Position(const Transform& t)
{
    return {t.m_Translation[0], t.m_Translation[1], t.m_Translation[2]};
}

TAV::Vec3f ToRenderer(const TAV::Point& p)
{
    return {float(p.x) * kUnitsToRenderer, float(p.y) * kUnitsToRenderer, float(p.z) * kUnitsToRenderer};
}

// Truncates toward zero; a value beyond the 32-bit range (a point far off screen, or behind a
// nearly edge-on camera) is clamped and NaN gives 0, where a plain conversion is undefined.
int32_t Trunc(float f)
{
    if (!(f == f))
        return 0;
    // 2147483520 is the largest float below 2^31, so anything under it converts without overflow.
    if (f >= 2147483520.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(f);
}

int32_t ToWorld(float f)
{
    // The 0.1 lifts a positive value that rounding left just short of a whole unit: 28.95 becomes
    // 29.05 and truncates to 29, not 28.
    return Trunc(f * 100.0f + 0.1f);
}

TAV::Viewport BackBufferViewport()
{
    int32_t nWidth = 0, nHeight = 0;
    ORB::GetEngineServices().WorldRenderer().GetBackBufferSize(nWidth, nHeight);
    return {0, 0, 0, nWidth, nHeight};
}

// The matrix whose rows are the transposed rotation (camera axes as columns), each element
// multiplied by fInvScale, with the translation row -(t·Ri).
// Built aside and stored whole: a view's matrices are read by scripts while the frame build
// applies the same camera again, and must never be seen half written.
void InverseRigid(const Transform& t, float fInvScale, TAV::Matrix44& out)
{
    const TAV::Vec3f pos = Position(t);
    TAV::Matrix44 m = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m(i, j) = t.m_Rotation[3 * j + i] * fInvScale;
        // Minus the position measured along each local axis, so that a point at the transform's
        // own position lands on the origin.
        m(3, i) = -pos.Dot(Row(t.m_Rotation, i)) * fInvScale;
    }
    m(3, 3) = 1;
    out = m;
}

// P for the whole map seen along the sun; false when no frame is being drawn.
bool WholeMapProjection(TAV::Matrix44& p)
{
    TAV::Vec3f d{0, 0, -1};
    if (!ORB::GetEngineServices().SceneRenderer().GetFrameSunDirection(d))
        return false;
    TAV::Box box;
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        box = pRealm->GetMapBox();
    // World sizes become renderer units here, because the view matrix is the identity in this mode
    // and positions reach the projection in those units.
    const float fWidth = float(std::max(0, box.max.x - box.min.x)) * kUnitsToRenderer;
    const float fHeight = float(std::max(0, box.max.y - box.min.y)) * kUnitsToRenderer;
    // For a map 100 renderer units wide the factor is 0.02; with the -1 in row 3, x from 0 to 100
    // runs from -1 to 1. The y factor is negative and starts from +1, so y grows down the screen.
    p(0, 0) = 2.0f / fWidth;
    p(1, 1) = -2.0f / fHeight;
    // Shears x and y by height so that a step along the sun direction cancels out: d.x · p(0, 0) +
    // d.z · p(2, 0) is 0. All points on one sun ray therefore share a pixel.
    p(2, 0) = -p(0, 0) * d.x / d.z;
    p(2, 1) = -p(1, 1) * d.y / d.z;
    // With the default heights the factor is 1 / (100 - 1000) = -1/900 and the offset below is
    // 1000/900, so height 1000 has depth 0 and height 100 has depth 1.
    p(2, 2) = 1.0f / (kUnitsToRenderer * float(g_nOrthoBottom - g_nOrthoTop));
    p(3, 0) = -1;
    p(3, 1) = 1;
    p(3, 2) = -kUnitsToRenderer * float(g_nOrthoTop) * p(2, 2);
    p(3, 3) = 1;
    return true;
}

}  // namespace

// --- Transform ---

void Transform::SetRotation(const TAV::Matrix44& m)
{
    // Copies the rows as they are and leaves m_fScale alone, so m should hold a pure rotation;
    // SetMatrix is the one that separates a scale.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_Rotation[3 * r + c] = m(r, c);
}

void Transform::GetMatrix(TAV::Matrix44& out, bool bIgnoreScale) const
{
    const bool bScaled = m_fScale != 1.0f && !bIgnoreScale;
    out = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out(r, c) = bScaled ? m_Rotation[3 * r + c] * m_fScale : m_Rotation[3 * r + c];
    for (int c = 0; c < 3; ++c)
        out(3, c) = m_Translation[c];
    out(3, 3) = 1;
}

void Transform::GetInverseMatrix(TAV::Matrix44& out, bool bIgnoreScale) const
{
    // The translation row is divided by the scale too: that is what makes this the inverse of
    // GetMatrix for a scaled transform (at scale 1, every camera's, nothing changes).
    InverseRigid(*this, m_fScale != 1.0f && !bIgnoreScale ? 1.0f / m_fScale : 1.0f, out);
}

void Transform::SetMatrix(const TAV::Matrix44& m)
{
    // Only the first row is measured and all three are divided by its length, so the scale must be
    // uniform.
    const float fScale = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2));
    // Snapping to exactly 1 keeps rounding noise out: a length of 1.000004 is stored as 1, and
    // GetMatrix then takes its unscaled path.
    const bool bUnit = std::fabs(fScale - 1.0f) < 1e-5f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_Rotation[3 * r + c] = bUnit ? m(r, c) : m(r, c) / fScale;
    m_fScale = bUnit ? 1.0f : fScale;
    for (int c = 0; c < 3; ++c)
        m_Translation[c] = m(3, c);
}

TAV::Vec3f Transform::TransformPoint(const TAV::Vec3f& p) const
{
    // Computes p × R as a sum of scaled rows, then scales and translates, which matches GetMatrix
    // without building a matrix.
    const TAV::Vec3f r = Row(m_Rotation, 0) * p.x + Row(m_Rotation, 1) * p.y + Row(m_Rotation, 2) * p.z;
    return r * m_fScale + Position(*this);
}

const char* Transform::Persist(TAV::IPersistStream* pStream)
{
    for (float& f : m_Rotation)
        if (const char* szErr = pStream->Persist(f))
            return szErr;
    for (float& f : m_Translation)
        if (const char* szErr = pStream->Persist(f))
            return szErr;
    return pStream->Persist(m_fScale);
}

void LookAt(const TAV::Vec3f& eye, const TAV::Vec3f& target, const TAV::Vec3f& up, Transform& out)
{
    const TAV::Vec3f z = TAV::Vec3f::Normalize(target - eye);
    TAV::Vec3f x = TAV::Vec3f::Normalize(up.Cross(z));
    // Reached when up is parallel to z, where the cross product vanishes. Looking straight down
    // with up (0, 0, 1), z is (0, 0, -1), x becomes (-1, 0, 0) and y becomes (0, 1, 0).
    if (x.x == 0 && x.y == 0 && x.z == 0)
        x = {z.z, 0, -z.x};  // (0, 1, 0) × z
    const TAV::Vec3f y = z.Cross(x);
    const TAV::Vec3f rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
        out.m_Rotation[3 * r] = rows[r].x, out.m_Rotation[3 * r + 1] = rows[r].y, out.m_Rotation[3 * r + 2] = rows[r].z;
    out.SetPosition(eye);
}

// --- matrix helpers ---

void RotationToMatrix(const float (&rot)[9], TAV::Matrix44& out)
{
    out = TAV::Matrix44::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out(r, c) = rot[3 * r + c];
}

void RotationToMatrixTransposed(const float (&rot)[9], TAV::Matrix44& out)
{
    out = TAV::Matrix44::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out(c, r) = rot[3 * r + c];
}

TAV::Vec3f GetInverseTranslation(const TAV::Matrix44& m)
{
    const TAV::Vec3f t{m(3, 0), m(3, 1), m(3, 2)};
    return {-t.Dot({m(0, 0), m(0, 1), m(0, 2)}), -t.Dot({m(1, 0), m(1, 1), m(1, 2)}),
            -t.Dot({m(2, 0), m(2, 1), m(2, 2)})};
}

void InverseOrthogonal(const TAV::Matrix44& m, TAV::Matrix44& out)
{
    const TAV::Vec3f t{m(3, 0), m(3, 1), m(3, 2)};
    out = {};
    for (int i = 0; i < 3; ++i) {
        const TAV::Vec3f r{m(i, 0), m(i, 1), m(i, 2)};
        // Dividing by the squared length both normalises the row and inverts its scale: a row (0,
        // 2, 0) becomes the column (0, 0.5, 0), and their product is 1. No row may be zero.
        const float fInvLen2 = 1.0f / r.Length2();
        out(0, i) = r.x * fInvLen2;
        out(1, i) = r.y * fInvLen2;
        out(2, i) = r.z * fInvLen2;
        out(3, i) = -t.Dot(r) * fInvLen2;
    }
    out(3, 3) = 1;
}

TAV::Vec3f GetAxisLengths(const TAV::Matrix44& m)
{
    float a[3];
    for (int i = 0; i < 3; ++i) {
        const float fLen2 = m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2);
        // Length is len² · 1/√len². The zero case is split off because the reciprocal root of 0
        // has no finite value.
        a[i] = fLen2 == 0.0f ? 0.0f : fLen2 * TAV::RecipSqrtEstimate(fLen2);
    }
    return {a[0], a[1], a[2]};
}

// --- View ---

View::View()
{
    // A new camera has a NaN x translation, so in the perspective and orthographic modes the
    // view's translation row is NaN until a position is set and Update runs again.
    Update();
}

void View::Update()
{
    // Every matrix is computed aside and stored whole (see InverseRigid).
    const float fScale = m_Camera.m_fScale;
    TAV::Matrix44 view, viewRot;
    InverseRigid(m_Camera, fScale != 1.0f ? 1.0f / fScale : 1.0f, view);
    // Built without the scale and stripped of translation, so it turns directions without changing
    // their length. It is stored before the whole-map branch can return early.
    InverseRigid(m_Camera, 1.0f, viewRot);
    viewRot(3, 0) = viewRot(3, 1) = viewRot(3, 2) = 0;
    m_mViewRot = viewRot;

    TAV::Matrix44 p = {};
    const float n = m_fNear, f = m_fFar;
    if (g_nOrtho == 0) {
        // Cotangent of half the vertical angle: 90° gives 1, and an aspect of 16/9 then gives an x
        // factor of 0.5625.
        const float c = 1.0f / std::tan(m_fFovY * 0.5f);
        p(0, 0) = c / m_fAspect;
        p(1, 1) = c;
        p(2, 2) = f / (f - n);
        // Puts camera z into w, so the divide by w gives perspective; depth comes out 0 at z = n
        // and 1 at z = f.
        p(2, 3) = 1;
        p(3, 2) = -n * f / (f - n);
    } else if (g_nOrtho == 1) {
        const float fWidth = kUnitsToRenderer * float(g_nOrthoX);
        // At the default settings fWidth is 5120: the visible volume is 5120 units high and
        // m_fAspect times that wide. A gx.OrthoYScale of 2000 halves the height to 2560.
        p(0, 0) = 2.0f / (m_fAspect * fWidth);
        p(1, 1) = 2.0f / (fWidth * 1000.0f / float(g_nOrthoYScale));
        p(2, 2) = 1.0f / (f - n);
        p(3, 2) = -n / (f - n);
        p(3, 3) = 1;
    } else {
        if (!WholeMapProjection(p)) {
            m_mView = view;
            return;
        }
        // Renderer-space positions go into the projection unchanged.
        view = TAV::Matrix44::Identity();
    }
    m_mView = view;
    // Multiplied in after the projection, the offset is scaled by w and survives the divide as a
    // constant shift: 0.5 moves the picture a quarter of the viewport width, at every depth.
    TAV::Matrix44 offset = TAV::Matrix44::Identity();
    offset(3, 0) = m_vProjOffset[0];
    offset(3, 1) = m_vProjOffset[1];
    TAV::Matrix44::Multiply(p, offset, m_mProj);
    m_mProj2 = m_mProj;
}

void View::SetFovY(float fDegrees)
{
    m_fFovY = float(fDegrees * kDegToRad);
    // The half-angle tangents, not the angles, are in the ratio of the aspect: 1.287 radians has a
    // half tangent of 0.75, times 4/3 is 1, which is 90° across. Set m_fAspect first.
    m_fFovX = float(2.0 * std::atan(std::tan(double(m_fFovY) / 2.0) * double(m_fAspect)));
    Update();
}

void View::SetFovX(float fDegrees)
{
    m_fFovX = float(fDegrees * kDegToRad);
    m_fFovY = float(2.0 * std::atan(std::tan(double(m_fFovX) / 2.0) / double(m_fAspect)));
    Update();
}

void View::SetViewportAspect(const TAV::Box& rect)
{
    int32_t nBackW = 0, nBackH = 0;
    ORB::GetEngineServices().WorldRenderer().GetBackBufferSize(nBackW, nBackH);
    const float w = float(std::max(0, rect.max.x - rect.min.x));
    const float h = float(std::max(0, rect.max.y - rect.min.y));
    if (w * h == 0) {
        m_fAspect = float(nBackW) / float(nBackH);
    } else {
        int32_t nMainW = 0, nMainH = 0;
        ORB::GetEngineServices().WorldRenderer().GetMainTargetSize(nMainW, nMainH);
        // Corrects for a main target stretched to the back buffer. With a 1920 × 1080 back buffer,
        // a 960 × 1080 target and a 480 × 540 rectangle, the factor is 2 and the aspect 2 ·
        // 480/540 = 1.78.
        m_fAspect = (float(nBackW) * float(nMainH)) / (float(nBackH) * float(nMainW)) * (w / h);
    }
    m_fFovY = float(2.0 * std::atan(std::tan(double(m_fFovX) / 2.0) / double(m_fAspect)));
}

bool View::GameToScreen(const TAV::Point& pt, TAV::Point& out) const
{
    TAV::Vec3f p = ToRenderer(pt);
    const TAV::Vec3f forward = Row(m_Camera.m_Rotation, 2);
    const float d = forward.Dot(p - Position(m_Camera));
    const bool bInFront = d >= kMinFront;
    // Moves the point back by twice its signed distance, so d = -5 becomes 5. Projected from
    // behind the eye, a negative w would flip the pixel to the opposite side.
    if (!bInFront)
        p = p - forward * (2.0f * d);
    const TAV::Vec3f s = TAV::ProjectPoint(p, m_mView, m_mProj, BackBufferViewport(), {m_fNear, m_fFar});
    out.x = Trunc(s.x);
    out.y = Trunc(s.y);
    // The depth range handed to the projection is near to far, so the result is compared with
    // m_fNear and not with 0.
    return bInFront && s.z > m_fNear;
}

bool View::GameToCamera(const TAV::Point& eyePt, const TAV::Point& pt, TAV::Point& out) const
{
    const TAV::Vec3f e = ToRenderer(eyePt), p = ToRenderer(pt);
    const TAV::Vec3f forward = TAV::Vec3f::Normalize(Row(m_Camera.m_Rotation, 2));
    // Tested before anything is written, which is what leaves out untouched on this path.
    if ((p - e).Dot(forward) < kMinFront)
        return false;
    Transform camera;
    // Crossing with world z keeps the right axis horizontal and so drops any roll of the camera:
    // forward (0, 1, 0) gives right (-1, 0, 0) and up (0, 0, 1).
    const TAV::Vec3f right = TAV::Vec3f::Normalize(TAV::Vec3f{0, 0, 1}.Cross(forward));
    const TAV::Vec3f up = forward.Cross(right);
    const TAV::Vec3f rows[3] = {right, up, forward};
    for (int r = 0; r < 3; ++r)
        camera.m_Rotation[3 * r] = rows[r].x, camera.m_Rotation[3 * r + 1] = rows[r].y, camera.m_Rotation[3 * r + 2] = rows[r].z;
    camera.SetPosition(e);
    TAV::Matrix44 view;
    camera.GetInverseMatrix(view);
    // Uses the local view matrix with the stored m_mProj, so the lens and offset are those of the
    // last Update while the eye is the caller's.
    const TAV::Vec3f s = TAV::ProjectPoint(p, view, m_mProj, BackBufferViewport(), {m_fNear, m_fFar});
    out.x = Trunc(s.x);
    out.y = Trunc(s.y);
    return s.z > m_fNear;
}

bool View::ScreenToGame(const TAV::Point& s, TAV::Vec3f& out) const
{
    out = TAV::UnprojectPoint({float(s.x), float(s.y), 0.0f}, m_mView, m_mProj, BackBufferViewport(), {m_fNear, m_fFar});
    return true;
}

void View::ScreenToGamePos(const TAV::Point& s, TAV::Point& out) const
{
    TAV::Vec3f p;
    // The result needs no check, since ScreenToGame writes p on every call.
    ScreenToGame(s, p);
    out.x = ToWorld(p.x);
    out.y = ToWorld(p.y);
    out.z = ToWorld(p.z);
}

void GetBackBufferBox(TAV::Box& out)
{
    // Takes its size from the same viewport as the point mappings, so their pixels and this box
    // share one coordinate system.
    const TAV::Viewport vp = BackBufferViewport();
    out = TAV::Box(TAV::Point(0, 0), TAV::Point(vp.nRight, vp.nBottom));
}

}  // namespace GX
