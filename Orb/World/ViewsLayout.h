// The views layout: the one or two views on screen, each with its camera, scene parameters, viewport and four camera controllers.
#pragma once

#include "Orb/World/FlyingCam.h"
#include "Orb/World/FrameController.h"
#include "Orb/World/MaxCam.h"
#include "Orb/World/RtsCam.h"
#include "Orb/World/ThirdPersonCam.h"
#include "Orb/World/ViewTypes.h"
#include "Orb/World/SceneParams.h"
#include "Tav/Core/crGeomTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ORB {

// Controller types as stored in saved games: the cameras' own kinds.
using ControllerType = GX::CameraControllerKind;
inline constexpr ControllerType kControllerNone = GX::kCameraNone;
inline constexpr ControllerType kControllerFlying = GX::kCameraFlying;
inline constexpr ControllerType kControllerOrbit = GX::kCameraMax;
inline constexpr ControllerType kControllerStrategy = GX::kCameraRts;
inline constexpr ControllerType kControllerThirdPerson = GX::kCameraThirdPerson;

// A view's scene parameters with their lock entered, left when the holder goes.
class LockedSceneParams {
public:
    LockedSceneParams() = default;
    explicit LockedSceneParams(SceneParams& params) : m_pParams(&params), m_Lock(params.GetLock()) {}
    SceneParams* operator->() const { return m_pParams; }
    SceneParams* Get() const { return m_pParams; }
    explicit operator bool() const { return m_pParams != nullptr; }

private:
    SceneParams* m_pParams = nullptr;
    std::unique_lock<std::recursive_mutex> m_Lock;
};

// A point the render thread writes and the game thread reads, one coordinate at a time.
class AtomicPoint {
public:
    AtomicPoint() { Store(TAV::ptInvalidPos); }
    void Store(const TAV::Point& p)
    {
        m_x.store(p.x, std::memory_order_relaxed);
        m_y.store(p.y, std::memory_order_relaxed);
        m_z.store(p.z, std::memory_order_release);
    }
    TAV::Point Load() const
    {
        const int32_t z = m_z.load(std::memory_order_acquire);
        return {m_x.load(std::memory_order_relaxed), m_y.load(std::memory_order_relaxed), z};
    }

private:
    std::atomic<int32_t> m_x, m_y, m_z;
};

// What the renderer's picking found under the cursors at its last frame: the terrain points
// under the mouse and the gamepad cursor, a fallback point for each, and the cursor ray (its start
// and its extent to the far end, world units). Every point is ptInvalidPos until a picking pass
// writes it.
struct CursorRecord {
    AtomicPoint m_Mouse;
    AtomicPoint m_Gamepad;
    AtomicPoint m_MouseFallback;
    AtomicPoint m_GamepadFallback;
    AtomicPoint m_RayStart;
    AtomicPoint m_RayDir;
};

// The scripts' request for the world position under a pixel. The game thread writes the pixel
// and then sets the pending flag; the render thread writes the position and then clears it; the
// position is read only while the flag is clear.
class PixelWorldPosRequest {
public:
    void Request(int32_t x, int32_t y)
    {
        m_nX.store(x, std::memory_order_relaxed);
        m_nY.store(y, std::memory_order_relaxed);
        m_bPending.store(true, std::memory_order_release);
    }
    bool IsPending() const { return m_bPending.load(std::memory_order_acquire); }
    // Render thread: the requested pixel, when one is pending.
    bool GetPixel(int32_t& x, int32_t& y) const
    {
        if (!IsPending())
            return false;
        x = m_nX.load(std::memory_order_relaxed);
        y = m_nY.load(std::memory_order_relaxed);
        return true;
    }
    // Render thread: the position (metres) found for the pending request.
    void Serve(float x, float y, float z)
    {
        m_fPos[0].store(x, std::memory_order_relaxed);
        m_fPos[1].store(y, std::memory_order_relaxed);
        m_fPos[2].store(z, std::memory_order_relaxed);
        m_bPending.store(false, std::memory_order_release);
    }
    // The last served position; false while a request is pending.
    bool GetResult(float aPos[3]) const
    {
        if (IsPending())
            return false;
        for (int i = 0; i < 3; ++i)
            aPos[i] = m_fPos[i].load(std::memory_order_relaxed);
        return true;
    }

private:
    std::atomic<int32_t> m_nX{0}, m_nY{0};
    std::atomic<float> m_fPos[3] = {0.0f, 0.0f, 0.0f};
    std::atomic<bool> m_bPending{false};
};

// The process's pixel request.
extern PixelWorldPosRequest g_PixelWorldPos;

// Every operation taking a view index uses the current view for a negative index. Active
// controllers change only under the views lock (game thread and main thread); the renderer reads
// the current view's camera under it.
class ViewsLayout {
public:
    struct View {
        GX::CameraFrame m_Camera;
        GX::View m_View;
        SceneParams m_SceneParams;
        TAV::Box m_Viewport{TAV::Point(0, 0), TAV::Point(0, 0)};  // main-target pixels
        GX::FrameController* m_pActive = nullptr;  // one of the four below, or null
        GX::RtsCam m_Strategy;
        GX::MaxCam m_Orbit;
        GX::ThirdPersonCam m_ThirdPerson;
        GX::FlyingCam m_Flying;
    };

    ViewsLayout() = default;
    virtual ~ViewsLayout() = default;
    ViewsLayout(const ViewsLayout&) = delete;
    ViewsLayout& operator=(const ViewsLayout&) = delete;

    // Streams of version 3 or older hold no layout. Reading refuses a view count outside 0..2,
    // more than two records and a controller type outside 0..4 ("Invalid Format").
    virtual const char* Persist(TAV::IPersistStream* pStream);

    View& GetView(int nView) { return m_Views[Index(nView)]; }
    GX::Transform& GetCameraTransform(int nView) { return GetView(nView).m_Camera; }
    GX::View& GetGxView(int nView) { return GetView(nView).m_View; }
    SceneParams& GetSceneParams(int nView) { return GetView(nView).m_SceneParams; }
    const TAV::Box& GetViewport(int nView) { return GetView(nView).m_Viewport; }
    GX::FrameController* GetActiveController(int nView) { return GetView(nView).m_pActive; }
    // The current view's active controller; null when it has none.
    GX::FrameController* GetCurrentCamera() { return GetView(-1).m_pActive; }

    int32_t GetViewCount() const { return m_nViewCount; }
    int32_t GetCurrentView() const { return m_nCurrentView; }
    // A negative index, or any index before the count is set, selects view 0.
    void SetCurrentView(int32_t nIndex);
    // Clamped to 1..2; new views copy view 0's scene parameters, dropped views lose their
    // controller.
    void SetViewCount(int32_t n);
    // box in back-buffer pixels; stored scaled to the main render target.
    void SetViewport(int nView, const TAV::Box& box);

    int32_t GetControllerType(int nView);
    // 0 deactivates; types outside 0..4 are ignored.
    void SetControllerType(int nView, int32_t nType);
    // The locked state carries over from the old controller to the new one.
    void SetController(int nView, GX::FrameController* pController);
    bool IsLocked(int nView);
    void LockCamera(int nView);
    void UnlockCamera(int nView);

    // Both views lose their controller and every camera drops its followed objects.
    void ResetCameras();
    // Once per frame from the renderer, under the views lock; fTimeStep in seconds.
    void UpdateCameras(float fTimeStep);

    // The view's scene parameters under their lock; empty when no layout exists.
    static LockedSceneParams LockView(int nView);

    bool m_bChanged = false;
    CursorRecord m_Cursor;

private:
    int Index(int nView) const { return nView < 0 ? m_nCurrentView : (nView > 1 ? 1 : nView); }
    GX::FrameController* ControllerOfType(View& view, int32_t nType);
    static void DetachActive(View& view);

    View m_Views[2];
    int32_t m_nViewCount = 0;
    int32_t m_nCurrentView = 0;
};

// The application's layout; null before its game state exists and after it is deleted.
extern ViewsLayout* g_pViewsLayout;

}  // namespace ORB
