// Precise selection: the two registration buckets, the mouse ray and sphere test, the registration with its slot limit, and the decode of the read-back pixel.
#include "Gx/Render/gxPreciseSelection.h"

#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Terminal/tmInput.h"

#include <atomic>
#include <cmath>

namespace GX {

namespace {

// The enum flag of objects the player may select.
constexpr uint32_t kEfSelectable = 0x40000;

ORB::GameObject* g_SelectionObjects[2][kSelectionSlots] = {};
std::atomic<int32_t> g_nSelectionCount[2] = {0, 0};
std::atomic<bool> g_bRefusalReported{false};
int32_t g_nSelectionBucket = 0;
int32_t g_nSelectionReadBucket = 0;
ORB::GameObject* g_pPickedObject = nullptr;
SelectionRay g_SelectionRay;

TAV::Vec3f Row(const float (&rot)[9], int r)
{
    return {rot[3 * r], rot[3 * r + 1], rot[3 * r + 2]};
}

}  // namespace

SelectionRay ComputeSelectionRay(const View& view, float x, float y)
{
    const Transform& cam = view.m_Camera;
    SelectionRay ray;
    const TAV::Vec3f dir = Row(cam.m_Rotation, 2) + Row(cam.m_Rotation, 0) * (std::tan(view.m_fFovX * 0.5f) * x) -
                           Row(cam.m_Rotation, 1) * (std::tan(view.m_fFovY * 0.5f) * y);
    ray.m_vDir = TAV::Vec3f::Normalize(dir);
    ray.m_vOrigin = {cam.m_Translation[0], cam.m_Translation[1], cam.m_Translation[2]};
    return ray;
}

bool RayHitsSphere(const SelectionRay& ray, const TAV::Vec3f& centre, float fRadius)
{
    const float t = (centre - ray.m_vOrigin).Dot(ray.m_vDir);
    if (t < -fRadius)
        return false;
    const TAV::Vec3f closest = ray.m_vOrigin + ray.m_vDir * t - centre;
    return closest.Length2() <= fRadius * fRadius;
}

void BeginPreciseSelectionFrame(const SelectionRay& ray)
{
    g_nSelectionBucket ^= 1;
    g_SelectionRay = ray;
    g_nSelectionCount[g_nSelectionBucket].store(0);
    g_bRefusalReported.store(false);
}

void BeginPreciseSelectionFrame(const View* pView)
{
    SelectionRay ray = g_SelectionRay;
    if (pView && pView->m_Camera.IsValid()) {
        float x = 0, y = 0;
        TAV::Terminal::GetMouseNDC(x, y);
        ray = ComputeSelectionRay(*pView, x, y);
    }
    BeginPreciseSelectionFrame(ray);
}

void RegisterSelectable(const float (&sphere)[4], uint8_t& id, ORB::GameObject* pObject)
{
    id = kNotSelectable;
    const int32_t nBucket = g_nSelectionBucket;
    if (!ORB::g_nEnablePreciseSelection.m_nValue || !pObject || !(pObject->m_enumFlags & kEfSelectable))
        return;
    if (!RayHitsSphere(g_SelectionRay, {sphere[0], sphere[1], sphere[2]}, sphere[3]))
        return;
    const int32_t s = g_nSelectionCount[nBucket].fetch_add(1);
    if (s >= kSelectionSlots) {
        // A further id would alias a slot in the stencil's bits: refused, never a wrong pick.
        if (!g_bRefusalReported.exchange(true))
            TAV::g_LogSystem.Printf("Precise selection: more than %d objects under the cursor; the rest cannot be picked",
                                    int(kSelectionSlots));
        return;
    }
    g_SelectionObjects[nBucket][s] = pObject;
    id = uint8_t(2 * (s + 1));
}

void PublishPreciseSelectionBucket()
{
    g_nSelectionReadBucket = g_nSelectionBucket;
}

void DecodePreciseSelection(uint32_t uPixel)
{
    const int32_t s = int32_t(uPixel >> 27) - 1;
    const int32_t nCount = g_nSelectionCount[g_nSelectionReadBucket].load();
    g_pPickedObject = s >= 0 && s < nCount && s < kSelectionSlots ? g_SelectionObjects[g_nSelectionReadBucket][s] : nullptr;
}

void ClearPreciseSelection()
{
    g_pPickedObject = nullptr;
}

ORB::GameObject* GetPreciseSelectionObject()
{
    if (!ORB::g_nEnablePreciseSelection.m_nValue)
        return nullptr;
    ORB::GameObject* p = g_pPickedObject;
    return p && p->IsLive() ? p : nullptr;
}

int32_t GetPreciseSelectionCount()
{
    return g_nSelectionCount[g_nSelectionBucket].load();
}

}  // namespace GX
