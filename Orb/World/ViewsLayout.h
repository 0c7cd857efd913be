// The views layout: the one or two views on screen, each with its camera, scene parameters, viewport and four camera controllers.
#pragma once

#include "Orb/World/FrameController.h"
#include "Orb/World/ViewTypes.h"
#include "Orb/World/SceneParams.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <mutex>

namespace ORB {

// Controller types as stored in saved games.
enum ControllerType : int32_t {
    kControllerNone = 0,
    kControllerFlying = 1,
    kControllerOrbit = 2,
    kControllerStrategy = 3,
    kControllerThirdPerson = 4,
};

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

// Every operation taking a view index uses the current view for a negative index. Active
// controllers change only under the views lock (game thread and main thread); the renderer reads
// the current view's camera under it.
class ViewsLayout {
public:
    struct View {
        GX::Transform m_Camera;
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
    // Once per frame from the renderer; fTimeStep in seconds.
    void UpdateCameras(float fTimeStep);

    // The view's scene parameters under their lock; empty when no layout exists.
    static LockedSceneParams LockView(int nView);

    bool m_bChanged = false;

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
