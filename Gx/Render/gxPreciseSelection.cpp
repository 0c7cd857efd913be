// Precise selection: the two registration buckets, the mouse ray and sphere test, the registration with its slot limit, the resolve's one-pixel points and read-back, and the decode of the read-back pixel.
#include "Gx/Render/gxPreciseSelection.h"

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"

#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Terminal/tmInput.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <cmath>

namespace GX {

namespace {

// The enum flag of objects the player may select.
constexpr uint32_t kEfSelectable = 0x40000;

// A new build resets its bucket's count but leaves the old pointers in place, so a slot may be
// read after a check against the count and not on a non-null pointer alone.
ORB::GameObject* g_SelectionObjects[2][kSelectionSlots] = {};
// Counts attempts, refused ones included: RegisterSelectable adds before it knows whether a slot
// is free, so a reader compares with kSelectionSlots as well. Being atomic, it gives two threads
// that register at once different slots.
std::atomic<int32_t> g_nSelectionCount[2] = {0, 0};
std::atomic<bool> g_bRefusalReported{false};
int32_t g_nSelectionBucket = 0;
// Stays on the last published bucket while the next build fills the other one, so a decode does
// not see a half-filled list.
int32_t g_nSelectionReadBucket = 0;
ORB::GameObject* g_pPickedObject = nullptr;
SelectionRay g_SelectionRay;
// The frame's group filter: the collection (0 none) and its sub-collections, and whether the
// editor was editing when the build began.
uint16_t g_nSelectionCollection = 0;
std::vector<uint16_t> g_SelectionCollections;
bool g_bSelectionEditing = false;
Shader* g_pSelectionShader = nullptr;
int32_t g_hSelectionDecl = kNoResource;
int32_t g_hSelectionReadback = kNoResource;

// The point's vertex: position in clip space, texture coordinate (u, 0).
struct SelectionVertex {
    float x, y, u, v;
};

TAV::Vec3f Row(const float (&rot)[9], int r)
{
    return {rot[3 * r], rot[3 * r + 1], rot[3 * r + 2]};
}

}  // namespace

SelectionRay ComputeSelectionRay(const View& view, float x, float y)
{
    const Transform& cam = view.m_Camera;
    SelectionRay ray;
    // Row 2 of the camera looks forward, row 0 to the right and row 1 up; the last is subtracted
    // because y grows downward. The tangent of half the field of view is the offset at the
    // screen's edge: with 90 degrees and x = 1 it is 1, a ray 45 degrees off the axis.
    const TAV::Vec3f dir = Row(cam.m_Rotation, 2) + Row(cam.m_Rotation, 0) * (std::tan(view.m_fFovX * 0.5f) * x) -
                           Row(cam.m_Rotation, 1) * (std::tan(view.m_fFovY * 0.5f) * y);
    ray.m_vDir = TAV::Vec3f::Normalize(dir);
    ray.m_vOrigin = {cam.m_Translation[0], cam.m_Translation[1], cam.m_Translation[2]};
    return ray;
}

bool RayHitsSphere(const SelectionRay& ray, const TAV::Vec3f& centre, float fRadius)
{
    // Distance along the ray to the point nearest the centre, negative when the centre lies
    // behind. This holds only for a unit direction.
    const float t = (centre - ray.m_vOrigin).Dot(ray.m_vDir);
    if (t < -fRadius)
        return false;
    // Example: origin 0, direction +z, centre (3, 0, 10), radius 5. Then t = 10, the offset is
    // (-3, 0, 0), and 9 <= 25 is a hit.
    const TAV::Vec3f closest = ray.m_vOrigin + ray.m_vDir * t - centre;
    return closest.Length2() <= fRadius * fRadius;
}

void BeginPreciseSelectionFrame(const SelectionRay& ray)
{
    g_nSelectionBucket ^= 1;
    g_SelectionRay = ray;
    g_nSelectionCount[g_nSelectionBucket].store(0);
    g_bRefusalReported.store(false);
    // Cleared before the editor is asked, so a frame without editing runs with collection 0, which
    // switches the group filter off in RegisterSelectable.
    g_SelectionCollections.clear();
    g_nSelectionCollection = 0;
    ISelectionEditor& editor = GetRendererServices().SelectionEditor();
    g_bSelectionEditing = editor.IsEditing();
    if (g_bSelectionEditing)
        g_nSelectionCollection = editor.GetGroupCollection(g_SelectionCollections);
}

void BeginPreciseSelectionFrame(const View* pView)
{
    // Starting from the stored ray means that a view whose camera is not valid also keeps the
    // previous ray.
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
    // Set before the tests, so that each early return below leaves the object unpickable.
    id = kNotSelectable;
    const int32_t nBucket = g_nSelectionBucket;
    if (!ORB::g_nEnablePreciseSelection.m_nValue || !pObject)
        return;
    if (g_bSelectionEditing ? (pObject->m_classFlags & ORB::cfParticles) != 0 : !(pObject->m_enumFlags & kEfSelectable))
        return;
    // Tested before a slot is taken: objects away from the cursor must not use up the few slots.
    if (!RayHitsSphere(g_SelectionRay, {sphere[0], sphere[1], sphere[2]}, sphere[3]))
        return;
    // With filter 5 and sub-collections {7}, objects of collection 5 or 7 pass, while collection 9
    // and objects in no collection (0) are turned away.
    if (g_nSelectionCollection != 0 && pObject->m_collection != g_nSelectionCollection &&
        (pObject->m_collection == 0 || std::find(g_SelectionCollections.begin(), g_SelectionCollections.end(),
                                                 pObject->m_collection) == g_SelectionCollections.end()))
        return;
    // Takes a slot number no other caller gets in this build. The count is not lowered again when
    // the number is too high.
    const int32_t s = g_nSelectionCount[nBucket].fetch_add(1);
    if (s >= kSelectionSlots) {
        // A further id would alias a slot in the stencil's bits: refused, never a wrong pick.
        if (!g_bRefusalReported.exchange(true))
            TAV::g_LogSystem.Printf("Precise selection: more than %d objects under the cursor; the rest cannot be picked",
                                    int(kSelectionSlots));
        return;
    }
    g_SelectionObjects[nBucket][s] = pObject;
    // Slot 0 gets id 2 and slot 30 gets 62, so 0 stays free to mean that nothing selectable was
    // drawn.
    id = uint8_t(2 * (s + 1));
}

void PublishPreciseSelectionBucket()
{
    // The next build flips to the other bucket before emptying it, so a published bucket stays
    // intact through that build and is reused by the one after.
    g_nSelectionReadBucket = g_nSelectionBucket;
}

void DecodePreciseSelection(uint32_t uPixel)
{
    // The shift keeps the upper five bits of the top byte: 8 gives slot 0, 248 gives slot 30, and
    // anything below 8 gives -1, no object.
    const int32_t s = int32_t(uPixel >> 27) - 1;
    const int32_t nCount = g_nSelectionCount[g_nSelectionReadBucket].load();
    // The comparison with the count rejects slots that hold a pointer from an earlier build.
    g_pPickedObject = s >= 0 && s < nCount && s < kSelectionSlots ? g_SelectionObjects[g_nSelectionReadBucket][s] : nullptr;
}

void ClearPreciseSelection()
{
    g_pPickedObject = nullptr;
}

ORB::GameObject* GetPreciseSelectionObject()
{
    // Tested here too, so that switching the feature off hides the last pick without waiting for
    // another resolve.
    if (!ORB::g_nEnablePreciseSelection.m_nValue)
        return nullptr;
    ORB::GameObject* p = g_pPickedObject;
    return p && p->IsLive() ? p : nullptr;
}

int32_t GetPreciseSelectionCount()
{
    return g_nSelectionCount[g_nSelectionBucket].load();
}

bool IsPreciseSelectionView(int32_t nView)
{
    // The range test keeps the shift below the width of the word. The setting is a mask: 5 selects
    // views 0 and 2.
    return nView >= 0 && nView < 32 && (uint32_t(ORB::g_nEnablePreciseSelection.m_nValue) >> nView) & 1;
}

void InitPreciseSelection(RenderDevice& device)
{
    IShaderCache* pCache = device.GetShaderCache();
    g_pSelectionShader = pCache ? pCache->GetShaderForName(TAV::StrID("PreciseSelection.fx")) : nullptr;
    // Created only while no handle is held, so a repeated call does not replace a texture that was
    // never released.
    if (device.GetDeviceType() == kDeviceD3D11 && g_hSelectionReadback < 0)
        g_hSelectionReadback = device.CreateTexture(1, 1, 1, 3, 8);
    if (g_hSelectionDecl < 0) {
        // Offsets 0 and 8 follow SelectionVertex: x and y first, then u and v. A change to that
        // struct has to be made here as well.
        const VertexElement aElements[2] = {{kUsagePosition, 0, kElemFloat2, 0, 0},
                                            {kUsageTexCoord0, 0, kElemFloat2, 8, 0}};
        g_hSelectionDecl = device.CreateVertexDeclaration(2, aElements);
    }
}

void ReleasePreciseSelection(RenderDevice& device)
{
    if (g_hSelectionDecl >= 0)
        device.ReleaseResource(g_hSelectionDecl);
    if (g_hSelectionReadback >= 0)
        device.ReleaseResource(g_hSelectionReadback);
    // The negative handles let a later InitPreciseSelection create the resources anew.
    g_hSelectionDecl = kNoResource;
    g_hSelectionReadback = kNoResource;
    g_pSelectionShader = nullptr;
    g_pPickedObject = nullptr;
}

bool GetPreciseSelectionPixel(int32_t nWidth, int32_t nHeight, float x, float y, int32_t& px, int32_t& py)
{
    // Maps -1..1 to 0..size - 1: at a width of 1920, x = 0 gives 959.5, hence pixel 959.
    const float fx = (x + 1.0f) * float(nWidth - 1) * 0.5f, fy = (y + 1.0f) * float(nHeight - 1) * 0.5f;
    // Compared as floats first: a mouse far outside would overflow the conversion.
    if (!(fx > -1.0f && fy > -1.0f && fx < float(nWidth) && fy < float(nHeight)))
        return false;
    px = int32_t(fx);
    py = int32_t(fy);
    // The conversion truncates towards zero, so -0.5 counts as pixel 0. At x = 1 and width 1920 px
    // is 1919, and 1920 < 1920 fails: the last column is refused.
    return px >= 0 && py >= 0 && px + 1 < nWidth && py + 1 < nHeight;
}

void ResolvePreciseSelection(RenderDevice& device, int32_t hDepth, float fMouseX, float fMouseY)
{
    Shader* pShader = g_pSelectionShader;
    if (!pShader || !ORB::g_nEnablePreciseSelection.m_nValue) {
        g_pPickedObject = nullptr;
        return;
    }
    int32_t w = 0, h = 0, px = 0, py = 0;
    device.GetRenderTargetSize(hDepth, &w, &h);
    if (!GetPreciseSelectionPixel(w, h, fMouseX, fMouseY, px, py)) {
        g_pPickedObject = nullptr;
        return;
    }
    // OpenGL's rows run upwards: the scissor addresses the mouse's row from the bottom (the
    // point, in clip space, lands there by itself).
    const bool bUpwards = device.GetDeviceType() == kDeviceOpenGL;
    const int32_t nRow = bUpwards ? h - 1 - py : py;
    const TAV::Box scissor(TAV::Point(px, nRow, INT32_MIN), TAV::Point(px + 1, nRow + 1, INT32_MAX));
    device.SetScissor(1, &scissor);
    // Three pixels wide so that the point surely covers the mouse pixel; the scissor cuts it back
    // to one. The state takes an integer, hence the float's bit pattern.
    device.SetRasterState(kRasterPointSize, std::bit_cast<int32_t>(3.0f));
    device.SetRenderTarget(-1, hDepth);
    device.SetVertexDeclaration(g_hSelectionDecl);
    // The point draws over whatever depth the scene left.
    device.SetDepthState(0, -1, 0);
    pShader->EnsureLoaded();
    pShader->Apply();
    // Only the top channel takes the id; the pixel's colour stays.
    device.SetColorWriteMask(0, 8);
    // The pixel's corner in clip space, y turned to grow upwards: px = 960 of 1920 gives 0. u
    // starts at 0 for the clearing point.
    SelectionVertex vertex{2.0f * float(px) / float(w) - 1.0f, 1.0f - 2.0f * float(py) / float(h), 0.0f, 0.0f};

    // The clearing point, then one adding point per id bit the stencil keeps. The passes before
    // leave the stencil test off: it is switched on here, keeping the stencil as it is.
    device.SetStencilState(1, kCmpAlways, -1, -1, -1, kStencilKeep, kStencilKeep, kStencilKeep, 0);
    // With blending off the first point overwrites the channel with 0; without it the sums below
    // would start from the scene's value.
    device.SetBlendState(0, -1, -1, -1, 0);
    DrawDynamicPrimitives(kPrimPointList, 1, &vertex, sizeof(vertex));
    device.SetStencilState(-1, kCmpEqual, 255, -1, -1, -1, -1, -1, 0);
    device.SetBlendState(1, kBlendOne, kBlendOne, kBlendOpAdd, 0);
    // A point passes where the stencil has the bit nBit and adds that bit's weight. A stencil of
    // 24 passes for 8 and 16, the channel becomes 24, and the decode finds slot 24 / 8 - 1 = 2.
    for (int32_t nBit = 4; nBit <= 128; nBit *= 2) {
        device.SetStencilState(-1, -1, -1, nBit, -1, -1, -1, -1, 0);
        vertex.u = float(nBit) * (1.0f / 255.0f);
        DrawDynamicPrimitives(kPrimPointList, 1, &vertex, sizeof(vertex));
    }

    pShader->UnbindTextures();
    // From here the states are put back for the draws that follow: stencil test and scissor off,
    // full colour writes, depth test on, point size 1.
    device.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
    device.SetScissor(0, nullptr);
    device.SetColorWriteMask(0, 15);
    device.SetBlendState(0, -1, -1, -1, 0);
    device.SetDepthState(1, kCmpLessEqual, 1);
    device.SetRasterState(kRasterPointSize, std::bit_cast<int32_t>(1.0f));

    const int32_t hColour = device.GetRenderTarget(0);
    // The copy is queued here and read later, so on this device the pick keeps its former value
    // until ReadPreciseSelection runs.
    if (device.GetDeviceType() == kDeviceD3D11) {
        if (g_hSelectionReadback >= 0)
            device.Blit(g_hSelectionReadback, 0, 0, 0, 0, 1, 1, hColour, 0, 0, px, py, 1, 1, 0);
        return;
    }
    // So does the read-back of a target of ours; the device reads the display top down already.
    uint32_t uPixel = 0;
    device.ReadTexture(hColour, 0, 0, px, hColour == device.GetBackBuffer() ? py : nRow, 1, 1, 4, &uPixel);
    DecodePreciseSelection(uPixel);
}

void ResolvePreciseSelection()
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice || !g_pEngine) {
        g_pPickedObject = nullptr;
        return;
    }
    float x = 0, y = 0;
    TAV::Terminal::GetMouseNDC(x, y);
    ResolvePreciseSelection(*pDevice, g_pEngine->m_hMainDepth, x, y);
}

void ReadPreciseSelection(RenderDevice& device)
{
    // On the other devices ResolvePreciseSelection has already decoded the pixel.
    if (device.GetDeviceType() != kDeviceD3D11 || g_hSelectionReadback < 0)
        return;
    int32_t nPitch = 0;
    void* pData = nullptr;
    if (device.LockTexture(g_hSelectionReadback, 0, 0, 0, 0, 1, 1, kLockRead, &nPitch, &pData) != 0 || !pData) {
        g_pPickedObject = nullptr;
        return;
    }
    uint32_t uPixel = 0;
    // Copied out before the unlock, since the mapped pointer is not valid afterwards.
    std::memcpy(&uPixel, pData, sizeof(uPixel));
    device.UnlockTexture(g_hSelectionReadback, 0, 0);
    DecodePreciseSelection(uPixel);
}

}  // namespace GX
