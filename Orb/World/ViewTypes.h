// The renderer's camera records as the world model holds them: an object or camera transform and a view's projection state.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crPersist.h"
#include "Tav/Core/crVecMath.h"

#include <cmath>
#include <cstdint>

namespace GX {

// 3x3 rotation (row-major), translation (world units), uniform scale: thirteen 4-byte values on
// disk in this order. A NaN x translation on a camera means "no position yet".
struct Transform {
    float m_Rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float m_Translation[3] = {NAN, 0, 0};
    float m_fScale = 1;

    const char* Persist(TAV::IPersistStream* pStream)
    {
        for (float& f : m_Rotation)
            if (const char* szErr = pStream->Persist(f))
                return szErr;
        for (float& f : m_Translation)
            if (const char* szErr = pStream->Persist(f))
                return szErr;
        return pStream->Persist(m_fScale);
    }
};

// The camera and projection state of one view. The matrices are a plain left-handed perspective
// camera until the renderer's own camera code takes them over; the frustum comes with it.
// Positions here are metres (world units × 0.01); depth runs 0 (near plane) to 1 (far plane).
struct View {
    float m_fFovX = 1.287f;          // radians
    float m_fFovY = 1.5707964f;      // radians
    float m_fAspect = 1;
    float m_fNear = 1;
    float m_fFar = 2047;
    int32_t m_nReserved[2] = {0, 0};
    Transform m_Camera;

    // From the last Update: the eye, the unit look direction and the two matrices.
    TAV::Vec3f m_vEye{0, 0, 0};
    TAV::Vec3f m_vLook{0, 0, 1};
    TAV::Matrix44 m_mView = TAV::Matrix44::Identity();
    TAV::Matrix44 m_mProj = TAV::Matrix44::Identity();

    // Recomputes the eye, look direction and matrices from m_Camera: its rotation's rows are the
    // camera's right, up and look axes in the world, its translation the eye in world units. A
    // camera without a position yet leaves them as they were.
    void Update();

    // The pixel of a world point inside the viewport, with its depth in z. True when the point
    // lies at least 0.0001 m in front of the eye and beyond the near plane; a point behind is
    // mirrored through the camera plane first, so the pixel is filled in either way.
    bool GameToScreen(const TAV::Vec3f& p, const TAV::Box& viewport, TAV::Vec3f& out) const;
    // The world point (metres) under a pixel, on the near plane.
    TAV::Vec3f ScreenToGame(float x, float y, const TAV::Box& viewport) const;
    // The pixel of p seen from eye along this view's look direction, world z up, through this
    // view's projection; false when p lies less than 0.0001 m in front of the eye or not beyond
    // the near plane.
    bool GameToCamera(const TAV::Vec3f& p, const TAV::Vec3f& eye, const TAV::Box& viewport, TAV::Vec3f& out) const;
};

}  // namespace GX
