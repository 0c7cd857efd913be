// The views layout's view count, viewports, controller switching and locking, camera updates and its saved-game record.
#include "Orb/World/ViewsLayout.h"

#include "Orb/World/EngineServices.h"
#include "Tav/Core/crError.h"

#include <algorithm>
#include <cmath>

namespace ORB {

PixelWorldPosRequest g_PixelWorldPos;

ViewsLayout* g_pViewsLayout = nullptr;

namespace {

// Guards the active controllers of both views.
std::recursive_mutex g_ViewsLock;

}  // namespace

// The caller holds g_ViewsLock. The controller is told to let go of the camera while the view
// still points to it; a view without one is left as it is.
void ViewsLayout::DetachActive(View& view)
{
    if (GX::FrameController* p = view.m_pActive)
        p->SetView(nullptr);
    view.m_pActive = nullptr;
}

void ViewsLayout::SetCurrentView(int32_t nIndex)
{
    // Before the count is set min(index, count - 1) would be -1, which names no view.
    m_nCurrentView = nIndex < 0 ? 0 : std::max(0, std::min(nIndex, m_nViewCount - 1));
}

void ViewsLayout::SetViewCount(int32_t n)
{
    n = std::clamp(n, 1, 2);
    // View 0 is the source of the copy and is skipped. Going from 0 views to 1 therefore copies
    // nothing, and from 1 to 2 fills view 1.
    for (int32_t i = m_nViewCount; i < n; ++i)
        if (i > 0)
            SceneParams::CopyFrom(m_Views[i].m_SceneParams, m_Views[0].m_SceneParams);
    for (int32_t i = n; i < m_nViewCount; ++i) {
        std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
        DetachActive(m_Views[i]);
    }
    m_nViewCount = n;
    m_bChanged = false;
}

void ViewsLayout::SetViewport(int nView, const TAV::Box& box)
{
    int32_t nBackWidth = 0, nBackHeight = 0, nWidth = 0, nHeight = 0;
    GetEngineServices().WorldRenderer().GetBackBufferSize(nBackWidth, nBackHeight);
    GetEngineServices().WorldRenderer().GetMainTargetSize(nWidth, nHeight);
    View& view = GetView(nView);
    // The whole box is taken first, because the scaling below rewrites only x and y.
    view.m_Viewport = box;
    // A device without a back buffer (minimised, lost) has no scale to apply; the box is kept.
    if (nBackWidth > 0 && nBackHeight > 0) {
        // The product is formed in 64 bits so that it cannot overflow. With a back buffer 1920
        // wide and a target 1280 wide, 960 becomes 640. Each edge is scaled by itself, so two
        // viewports sharing an edge still share it after rounding.
        auto scale = [](int32_t v, int32_t nTo, int32_t nFrom) { return int32_t(int64_t(v) * nTo / nFrom); };
        view.m_Viewport.min.x = scale(box.min.x, nWidth, nBackWidth);
        view.m_Viewport.min.y = scale(box.min.y, nHeight, nBackHeight);
        view.m_Viewport.max.x = scale(box.max.x, nWidth, nBackWidth);
        view.m_Viewport.max.y = scale(box.max.y, nHeight, nBackHeight);
    }
    GetEngineServices().WorldRenderer().SetViewport(view.m_Viewport, view.m_View);
}

GX::FrameController* ViewsLayout::ControllerOfType(View& view, int32_t nType)
{
    switch (nType) {
    case kControllerFlying:
        return &view.m_Flying;
    case kControllerOrbit:
        return &view.m_Orbit;
    case kControllerStrategy:
        return &view.m_Strategy;
    case kControllerThirdPerson:
        return &view.m_ThirdPerson;
    default:
        return nullptr;
    }
}

// The kind is not stored in the view; it is found by comparing the active pointer with the view's
// own four controllers. Any other controller given to SetController reads as kControllerNone.
int32_t ViewsLayout::GetControllerType(int nView)
{
    View& view = GetView(nView);
    for (int32_t nType = kControllerFlying; nType <= kControllerThirdPerson; ++nType)
        if (view.m_pActive && view.m_pActive == ControllerOfType(view, nType))
            return nType;
    return kControllerNone;
}

void ViewsLayout::SetControllerType(int nView, int32_t nType)
{
    // Without this check an unknown type would get null from ControllerOfType and switch the
    // active controller off.
    if (nType < kControllerNone || nType > kControllerThirdPerson)
        return;
    SetController(nView, ControllerOfType(GetView(nView), nType));
}

// The old controller gives up the camera before the new one receives it, so the two never hold it
// together. The new one has its locked state set before SetView. Without an old controller it
// starts unlocked, so passing null in between forgets a lock.
void ViewsLayout::SetController(int nView, GX::FrameController* pController)
{
    View& view = GetView(nView);
    std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
    GX::FrameController* pOld = view.m_pActive;
    if (pOld)
        pOld->SetView(nullptr);
    const bool bWasLocked = pOld && pOld->IsLocked();
    view.m_pActive = pController;
    if (pController) {
        if (bWasLocked)
            pController->Lock();
        else
            pController->Unlock();
        pController->SetView(&view.m_Camera);
    }
}

bool ViewsLayout::IsLocked(int nView)
{
    View& view = GetView(nView);
    std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
    return view.m_pActive && view.m_pActive->IsLocked();
}

// Has no effect on a view without a controller, and the request is not remembered for a later one.
void ViewsLayout::LockCamera(int nView)
{
    View& view = GetView(nView);
    std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
    if (view.m_pActive)
        view.m_pActive->Lock();
}

void ViewsLayout::UnlockCamera(int nView)
{
    View& view = GetView(nView);
    std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
    if (view.m_pActive)
        view.m_pActive->Unlock();
}

void ViewsLayout::ResetCameras()
{
    // Runs over both views whatever the view count is. Once a view is detached under the lock
    // UpdateCameras can no longer step its controllers, so their followed objects are dropped
    // outside it.
    for (View& view : m_Views) {
        {
            std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
            DetachActive(view);
        }
        view.m_Flying.DropFollowedObjects();
        view.m_Orbit.DropFollowedObjects();
        view.m_Strategy.DropFollowedObjects();
        view.m_ThirdPerson.DropFollowedObjects();
    }
}

void ViewsLayout::UpdateCameras(float fTimeStep)
{
    // The render thread must not step a controller the game thread is switching away from.
    std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
    for (int32_t i = 0; i < m_nViewCount; ++i) {
        View& view = m_Views[i];
        // The controller moves m_Camera first, then the result is copied into the render view and
        // its derived data refreshed; copying earlier would show the previous step. A view without
        // a controller still takes over changes made to its camera. The mutex is recursive, so
        // Update may call methods here that lock it again.
        if (view.m_pActive)
            view.m_pActive->Update(fTimeStep);
        view.m_View.m_Camera = view.m_Camera;
        view.m_View.Update();
    }
}

LockedSceneParams ViewsLayout::LockView(int nView)
{
    if (!g_pViewsLayout)
        return LockedSceneParams();
    return LockedSceneParams(g_pViewsLayout->GetSceneParams(nView));
}

// One path serves reading and writing, so the order of the calls is the saved format and must not
// change. Null means success. An error while reading returns at once and leaves the records before
// it already replaced.
const char* ViewsLayout::Persist(TAV::IPersistStream* pStream)
{
    if (pStream->m_uVersion <= 3)
        return nullptr;
    const bool bWriting = pStream->IsWriting() != 0;
    int32_t nCount = m_nViewCount;
    if (const char* szErr = pStream->Persist(nCount))
        return szErr;
    // Both records are written whatever the view count is. A stream with fewer leaves the
    // remaining views untouched.
    int32_t nRecords = 2;
    if (const char* szErr = pStream->Persist(nRecords))
        return szErr;
    if (!bWriting) {
        // No build writes other counts; taking them would index past the two records.
        if (nCount < 0 || nCount > 2)
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "view count %d", int(nCount));
        if (nRecords < 0 || nRecords > 2)
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "%d view records", int(nRecords));
        // Stored directly and not through SetViewCount, which would raise 0 to 1 and copy scene
        // parameters.
        m_nViewCount = nCount;
    }
    for (int32_t i = 0; i < nRecords; ++i) {
        View& view = m_Views[i];
        // Reading detaches the controllers: the active one leaves the terminal's targets before
        // its record is replaced, and the stored kind is activated afresh below.
        if (!bWriting) {
            std::lock_guard<std::recursive_mutex> lock(g_ViewsLock);
            DetachActive(view);
        }
        if (const char* szErr = view.m_Camera.Persist(pStream))
            return szErr;
        if (const char* szErr = view.m_Flying.PersistBase(pStream))
            return szErr;
        for (float& f : view.m_Flying.m_fValues)
            if (const char* szErr = pStream->Persist(f))
                return szErr;
        if (const char* szErr = view.m_Orbit.PersistBase(pStream))
            return szErr;
        if (const char* szErr = view.m_Strategy.Persist(pStream))
            return szErr;
        if (const char* szErr = view.m_ThirdPerson.Persist(pStream))
            return szErr;
        int32_t nType = bWriting ? GetControllerType(i) : 0;
        if (const char* szErr = pStream->Persist(nType))
            return szErr;
        if (bWriting)
            continue;
        // SetControllerType would silently ignore such a value, so bad data has to be reported
        // here.
        if (nType < kControllerNone || nType > kControllerThirdPerson)
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "camera controller type %d", int(nType));
        if (nType == kControllerStrategy) {
            // The strategy camera places itself anew from a camera without a position.
            view.m_Camera.m_Translation[0] = NAN;
            view.m_Camera.m_Translation[1] = 0;
            view.m_Camera.m_Translation[2] = 0;
        }
        // Must follow the camera changes above, since it hands the camera to the controller. The
        // view was detached earlier, so SetController finds no old controller and unlocks the new
        // one.
        SetControllerType(i, nType);
    }
    return nullptr;
}

}  // namespace ORB
