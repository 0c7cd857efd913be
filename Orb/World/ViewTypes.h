// The renderer's camera records as the world model holds them: an object or camera transform and a view's projection state.
#pragma once

#include "Tav/Core/crPersist.h"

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

// The camera and projection state of one view. Only the leading values and the camera transform
// exist until the renderer's matrices and frustum come in with it.
struct View {
    float m_fFovX = 1.287f;          // radians
    float m_fFovY = 1.5707964f;      // radians
    float m_fAspect = 1;
    float m_fNear = 1;
    float m_fFar = 2047;
    int32_t m_nReserved[2] = {0, 0};
    Transform m_Camera;

    // Recomputes the matrices and frustum from m_Camera; the record holds none of them yet.
    void Update() {}
};

}  // namespace GX
