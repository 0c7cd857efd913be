// The orbit camera: an editor-style free camera on the view's frame, orbited, panned and dollied with the middle mouse button and the wheel, able to frame the current selection.
#pragma once

#include "Orb/World/FrameController.h"
#include "Tav/Core/crVecMath.h"
#include "Tav/Terminal/tmInput.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace ORB {
struct GameObject;
}

namespace GX {

// A bounding sphere in metres.
struct Sphere {
    TAV::Vec3f m_vCentre{0, 0, 0};
    float m_fRadius = 0;
};

// The smallest sphere of the merge rule holding the spheres in list order; false for none.
bool MergeSpheres(const std::vector<Sphere>& spheres, Sphere& out);

// Keeps no pose of its own: it reads and writes the view's frame (metres, z up). Not persisted
// beyond the base part.
class MaxCam : public FrameController, public TAV::Terminal::Target {
public:
    MaxCam() = default;
    ~MaxCam() override;

    void Activate() override;
    void Deactivate() override;
    void Update(float fSeconds) override;
    // A locked camera passes everything on.
    int OnKey(const TAV::Terminal::KeyData& key) override;
    int OnMouse(const TAV::Terminal::MouseData& mouse) override;

    // Position and a point 5 m ahead, world units; (0, 0, INT_MAX) twice without a frame.
    void GetPosLookAt(TAV::Point& pos, TAV::Point& lookAt) const;
    // Looks from position at lookAt (world units, thousandths with bPrecise), z up.
    void SetCamera(const TAV::Point& pos, const TAV::Point& lookAt, bool bPrecise);
    // The same in thousandths of world units with a roll about the view direction (radians).
    void SetPoseWithRoll(const TAV::Point& pos, const TAV::Point& lookAt, float fRoll);

    // The selection's merged sphere (the editor's while it is active, else the script table
    // "Selection"); game thread, script lock held.
    static bool GetSelectionSphere(Sphere& out);
    // Once per tick on the game thread: the sphere the render thread's Update reads, so that a
    // frame never waits for the script lock.
    static void PublishSelection();
    // What PublishSelection left.
    static bool GetPublishedSelection(Sphere& out);

    // Wheel input of every orbit camera: the handlers add on the game thread, Update drains it on
    // the render thread.
    static std::atomic<int32_t> s_nWheelAccum;

    float m_fValue = -1000;  // not used
    // Eye position to jump to on the next frame without mouse movement; x <= -100: none.
    TAV::Vec3f m_vJumpTarget{-1000, 0, 0};

private:
    static void CollectObjects(std::vector<ORB::GameObject*>& out);
};

}  // namespace GX
