// The flying camera: a mouse-look camera on the view's frame moved with WASD and the arrow keys, whose wheel steps the renderer's field of view.
#pragma once

#include "Orb/World/FrameController.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Terminal/tmInput.h"

#include <atomic>
#include <cstdint>

namespace GX {

// Keeps its orientation as pitch and yaw; the position lives in the view's frame (metres, z up).
class FlyingCam : public FrameController, public TAV::Terminal::Target {
public:
    FlyingCam() = default;
    ~FlyingCam() override;

    void Activate() override;
    void Deactivate() override;
    void Update(float fSeconds) override;
    // The wheel is collected also while locked; everything else passes on.
    int OnMouse(const TAV::Terminal::MouseData& mouse) override;

    // Looks from position at lookAt (world units), z up; the angles follow the new view.
    void SetCamera(const TAV::Point& pos, const TAV::Point& lookAt);
    void SetFastSpeed(float f) { m_fValues[0] = f < 0 ? 1.0f : f; }
    void SetNormalSpeed(float f) { m_fValues[1] = f < 0 ? 0.0f : f; }
    float GetFastSpeed() const { return m_fValues[0]; }
    float GetNormalSpeed() const { return m_fValues[1]; }

    float m_fPitch = 0;  // radians, -pi/2..pi/2, positive looks down
    float m_fYaw = 0;    // radians, -pi..pi, 0 looks along -y
    // The speeds in metres per second: with Ctrl, then without; the views layout persists them.
    float m_fValues[2] = {150, 80};
    int32_t m_nSavedFov = 0;  // "gx.FovAngle" at activation
    std::atomic<int32_t> m_nWheel{0};

private:
    // Pitch and yaw from the frame's forward row.
    void AnglesFromFrame();
};

}  // namespace GX
