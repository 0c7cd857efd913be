// The camera frame a view's controller writes, the controller kinds, and the camera controller base with its attach and persistence steps.
#pragma once

#include "Orb/World/ViewTypes.h"
#include "Tav/Persist/crPersist.h"

#include <atomic>
#include <cstdint>

namespace GX {

// The pose of one view: rotation rows right, up and forward (unit vectors), the eye as its
// translation, metres with z up. The views layout's camera transform is that record; controllers
// leave its scale at 1 and never touch the layout's copy of the previous frame.
using CameraFrame = Transform;

// How a view's active controller is chosen (views layout, scripts); stored in saved games.
enum CameraControllerKind : int32_t {
    kCameraNone = 0,
    kCameraFlying = 1,
    kCameraMax = 2,
    kCameraRts = 3,
    kCameraThirdPerson = 4,
};

// A camera controller. Each view record embeds one of every kind by value; at most one is the
// view's active controller, attached to the view's frame. The views layout attaches, activates,
// locks and unlocks it under its views lock (game thread); Update runs on the render thread.
class FrameController {
public:
    // The same for every controller.
    static constexpr uint32_t kTypeTag = TAV::ClassTag("fctl");

    FrameController() = default;
    FrameController(const FrameController&) = delete;
    FrameController& operator=(const FrameController&) = delete;
    virtual ~FrameController() = default;

    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    // Forgets every object the camera follows.
    virtual void DropFollowedObjects() {}
    // Steps the camera and writes the frame; fSeconds since the previous frame (at most 1).
    virtual void Update(float fSeconds) = 0;
    // While locked the controller ignores user input.
    virtual bool IsLocked() const { return m_bLocked.load(std::memory_order_acquire); }
    virtual void Lock() { m_bLocked.store(true, std::memory_order_release); }
    virtual void Unlock() { m_bLocked.store(false, std::memory_order_release); }
    virtual uint32_t GetTypeTag() const { return kTypeTag; }

    // Attaches the controller to a frame (null detaches). Detaching an attached controller
    // deactivates it first; attaching activates it, also when it was attached already.
    void SetView(CameraFrame* pFrame);
    CameraFrame* GetView() const { return m_pView; }
    // The locked flag as one bool; reading also detaches (without deactivating). The stream's
    // first error, null on success. Every controller's own record begins with this step.
    const char* PersistBase(TAV::IPersistStream* pStream);

protected:
    // The frame of the view it is attached to; null while detached.
    CameraFrame* m_pView = nullptr;
    // Set by the script thread, read by the render thread.
    std::atomic<bool> m_bLocked{false};
};

}  // namespace GX
