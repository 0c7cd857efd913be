// A view's camera matrices and its projections between world points and pixels.
#include "Orb/World/ViewTypes.h"

namespace GX {

namespace {

constexpr float kUnitsToMetres = 0.01f;
constexpr float kMinFront = 0.0001f;  // metres in front of the eye a visible point needs

TAV::Viewport ToViewport(const TAV::Box& box)
{
    return {box.min.x, box.min.y, 0, box.max.x, box.max.y};
}

constexpr TAV::DepthRange kDepth{0.0f, 1.0f};

TAV::Vec3f Row(const float* m, int r)
{
    return {m[3 * r], m[3 * r + 1], m[3 * r + 2]};
}

TAV::Vec3f Unit(const TAV::Vec3f& v)
{
    const float fLen2 = v.Dot(v);
    if (fLen2 <= 0.0f)
        return v;
    return v * (1.0f / std::sqrt(fLen2));
}

}  // namespace

void View::Update()
{
    if (std::isnan(m_Camera.m_Translation[0]))
        return;
    m_vEye = {m_Camera.m_Translation[0] * kUnitsToMetres, m_Camera.m_Translation[1] * kUnitsToMetres,
              m_Camera.m_Translation[2] * kUnitsToMetres};
    m_vLook = Unit(Row(m_Camera.m_Rotation, 2));
    m_mView = TAV::Matrix44::LookAt(m_vEye + m_vLook, m_vEye, Row(m_Camera.m_Rotation, 1));
    m_mProj = TAV::Matrix44::PerspectiveFov(m_fFovY, m_fAspect, m_fNear, m_fFar);
}

bool View::GameToScreen(const TAV::Vec3f& p, const TAV::Box& viewport, TAV::Vec3f& out) const
{
    const float fFront = (p - m_vEye).Dot(m_vLook);
    const TAV::Vec3f q = fFront < kMinFront ? p - m_vLook * (2.0f * fFront) : p;
    out = TAV::ProjectPoint(q, m_mView, m_mProj, ToViewport(viewport), kDepth);
    return fFront >= kMinFront && out.z > kDepth.fMinZ;
}

TAV::Vec3f View::ScreenToGame(float x, float y, const TAV::Box& viewport) const
{
    return TAV::UnprojectPoint({x, y, kDepth.fMinZ}, m_mView, m_mProj, ToViewport(viewport), kDepth);
}

bool View::GameToCamera(const TAV::Vec3f& p, const TAV::Vec3f& eye, const TAV::Box& viewport, TAV::Vec3f& out) const
{
    if ((p - eye).Dot(m_vLook) < kMinFront)
        return false;
    const TAV::Matrix44 view = TAV::Matrix44::LookAt(eye + m_vLook, eye, {0, 0, 1});
    out = TAV::ProjectPoint(p, view, m_mProj, ToViewport(viewport), kDepth);
    return out.z > kDepth.fMinZ;
}

}  // namespace GX
