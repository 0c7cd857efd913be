// The interface layer: its locks and settings, the renderer layers, the drawing state, the recording operations and the per-frame record and replay.
#include "Gx/UI/gxUILayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Lighting/gxLightDebug.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/UI/gxCodeTextFonts.h"
#include "Gx/UI/gxDebugText.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILCenterRect.h"
#include "Gx/UI/gxUILExecutor.h"
#include "Gx/UI/gxTextDraw.h"
#include "Gx/UI/gxUILInterpolation.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crTime.h"

namespace GX {

// Records interface drawing calls into a list and replays that list each frame. When a recording
// is pending, UILRecordFrame empties the per-frame lists and lets the registered renderers fill
// them; UILRenderFrame then advances animations and interpolations, builds the vertices and draws
// the batches. Recorders append items under the UI lock, and an item keeps the drawing state of
// that moment. Items refer to animations, interpolations and second textures by index, so those
// lists are cleared together. Where the script lock is needed too, it is taken before the UI lock.
ORB::LuaInt g_nLightStatsTextSize("gx.LightStatsTextSize", nullptr, 20, false);

namespace {

// Read by scripts only: the rasterizer changes through SetFontRasterizer alone.
ORB::LuaInt g_nConfigFontRasterizer("config.FontRasterizer", nullptr, 1, false);
// No engine code reads it; scripts may.
ORB::LuaInt g_nUiTriggerSave("gx.uiTriggerSave", nullptr, 0, false);

// Starting capacities, not limits: the lists grow past them.
constexpr size_t kReservedItems = 1024;
constexpr size_t kReservedRecords = 5;
constexpr size_t kReservedBatches = 256;

// Null selects DefaultClock.
UILClockFn g_pfnClock = nullptr;

void DefaultClock(int32_t& nRealMs, int32_t& nGameMs)
{
    nRealMs = int32_t(TAV::GetTime(1000));
    Engine* pEngine = g_pEngine;
    // The engine holds two game times and the low bit of the render parity picks one. Without an
    // engine the game time stands at 0 while real time runs on.
    nGameMs = pEngine ? pEngine->m_nGameTime[pEngine->m_nRenderParity & 1] : 0;
}

// A draw item from the initial values with the current clip and interpolation state.
UILDrawItem NewItem(UILState& s, int32_t nType, uint32_t uColor, uint8_t uDesaturation)
{
    UILDrawItem item;
    item.type = nType;
    item.color = uColor;
    item.desaturation = uDesaturation;
    UILClipItem(s, item);
    item.blendMode = s.m_nBlendMode;
    return item;
}

TAV::Point Centre(const TAV::Box& box)
{
    // Integer halves: a box from 10 to 21 has its centre at 15.
    return TAV::Point((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
}

int32_t AppendAnimation(UILState& s, const UILAnimParams* pAnimation)
{
    if (!pAnimation)
        return -1;
    // The record is copied, so the caller's may go away after the call. The index holds until the
    // next recording clears the list.
    s.m_Animations.push_back(*pAnimation);
    return int32_t(s.m_Animations.size() - 1);
}

bool HasArea(const TAV::Box& box) { return box.max.x > box.min.x && box.max.y > box.min.y; }

// The second-texture record of the item just appended, from the pending request: a registered
// texture drawn whole, else the image-cache entry of the name (no record when there is none).
void AttachSecondTexture(UILState& s)
{
    UILSecondTextureRequest& r = s.m_Request;
    if (!r.m_bActive || s.m_Items.empty())
        return;
    const TextureId nId = g_pTextureManager ? g_pTextureManager->GetTexture(r.m_szName, kResidencyAsync) : -1;
    // A box turned inside out counts as empty too, and so stands for the whole texture.
    const bool bRectEmpty = r.m_Rect.IsEmpty() || r.m_Rect.max.x < r.m_Rect.min.x || r.m_Rect.max.y < r.m_Rect.min.y;
    UILSecondTexture rec;
    // A registered texture serves only when no part of it was asked for; a request with a box goes
    // through the image cache.
    if (nId != -1 && bRectEmpty) {
        rec.kind = 1;
        rec.texture = nId;
    } else {
        rec.kind = 0;
        rec.entry = UILGetImageEntry(r.m_szName);
        // The item is already in the list and is then drawn with secondTexture at -1.
        if (rec.entry < 0)
            return;
    }
    UILDrawItem& item = s.m_Items.back();
    rec.angle = r.m_fAngle;
    rec.clamp = r.m_bClamp ? 1 : 0;
    // The interpolation is the one current at the drawing call, while the animation was copied
    // when the request was made.
    rec.interpolation = s.m_nInterpolationTop;
    rec.animation = r.m_nAnimation;
    // Unfitted, the source is as large as the destination, one texel to a pixel: a 200 x 50 item
    // addresses 200 x 50 texels whatever the texture's size.
    if (!r.m_bFit)
        rec.source = TAV::Box(TAV::Point(0, 0), TAV::Point(item.P[1].x - item.P[0].x, item.P[1].y - item.P[0].y));
    else if (r.m_bMapped && HasArea(r.m_Whole)) {
        // The piece's share of the whole drawing, scaled to the second texture's size.
        TAV::Point size(r.m_Rect.max.x - r.m_Rect.min.x, r.m_Rect.max.y - r.m_Rect.min.y);
        TAV::Point base = r.m_Rect.min;
        if (bRectEmpty) {
            base = TAV::Point(0, 0);
            // Kind 1 is chosen only with an id from the texture manager, so the manager is known
            // to exist in the other branch.
            if (rec.kind == 0) {
                const UILImageEntry& e = s.m_ImageEntries[size_t(rec.entry)];
                size = TAV::Point(e.width, e.height);
            } else
                size = g_pTextureManager->GetTextureSize(rec.texture);
        }
        const TAV::Box& w = r.m_Whole;
        // With a whole box from x 100 to 300 and a second texture 64 wide, a piece from 150 to 200
        // gets 50 * 64 / 200 = 16 to 100 * 64 / 200 = 32. HasArea has ruled out a zero divisor,
        // and the product is taken in 64 bits so that it cannot overflow before the division.
        const auto map = [&](const TAV::Point& p) {
            return TAV::Point(base.x + int32_t(int64_t(p.x - w.min.x) * size.x / (w.max.x - w.min.x)),
                              base.y + int32_t(int64_t(p.y - w.min.y) * size.y / (w.max.y - w.min.y)));
        };
        rec.source = TAV::Box(map(item.P[0]), map(item.P[1]));
    } else if (rec.kind == 0 && bRectEmpty) {
        // The entry's size stands in for the missing box. A registered texture has no size filled
        // in here and keeps the request's empty box.
        const UILImageEntry& e = s.m_ImageEntries[size_t(rec.entry)];
        rec.source = TAV::Box(TAV::Point(0, 0), TAV::Point(e.width, e.height));
    } else
        rec.source = r.m_Rect;
    s.m_SecondTextures.push_back(rec);
    item.secondTexture = int32_t(s.m_SecondTextures.size() - 1);
}

void AppendMaskItem(int32_t nType)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    // Built without NewItem and UILAppendItem: a mask item carries no clip or interpolation, and a
    // pending second-texture request stays for the drawing call after it.
    UILDrawItem item;
    item.type = nType;
    s.m_Items.push_back(item);
    s.m_bRebuild = true;
}

void RestartAfterFontChange()
{
    // The purge is asked for first. In the other order a recording could start between the two
    // calls, and the purge would wait for the one after it.
    UILRequestPurge();
    UILInvalidate();
}

}  // namespace

void UILClipItem(const UILState& s, UILDrawItem& item)
{
    item.P[4] = s.m_Clip.min;
    item.P[5] = s.m_Clip.max;
    // The clip's interpolation is the one that was current when the clip was set, which may differ
    // from the item's own.
    item.clipInterpolation = s.m_nClipInterpolation;
    item.interpolation = s.m_nInterpolationTop;
}

UILDrawItem UILNewItem(int32_t nType, uint32_t uColor, uint8_t uDesaturation)
{
    return NewItem(GetUILState(), nType, uColor, uDesaturation);
}

int32_t UILAppendAnimation(const UILAnimParams* pAnimation) { return AppendAnimation(GetUILState(), pAnimation); }

void UILAppendItem(const UILDrawItem& item, bool bKeepRequest)
{
    UILState& s = GetUILState();
    s.m_Items.push_back(item);
    s.m_bRebuild = true;
    // Must follow the push, as it works on the last item of the list.
    AttachSecondTexture(s);
    // A caller that keeps the request, for instance to draw several pieces, has to clear it itself
    // at the end.
    if (!bKeepRequest)
        UILClearSecondTexture();
}

void UILMapSecondTexture(const TAV::Box& whole)
{
    UILSecondTextureRequest& r = GetUILState().m_Request;
    // Call this after UILSetSecondTexture, which takes an earlier mapping away.
    r.m_bMapped = true;
    r.m_Whole = whole;
}

void UILClearSecondTexture()
{
    UILSecondTextureRequest& r = GetUILState().m_Request;
    // Dropping the two flags is enough, since a new request overwrites the other fields.
    r.m_bActive = false;
    r.m_bMapped = false;
}

// Made on first use, so recorders called during static initialisation find them.
std::recursive_mutex& UILLock()
{
    // Recursive because locked calls nest: UILRecordFrame holds it while renderers record, and
    // UILDrawImage calls UILDrawTexture under it.
    static std::recursive_mutex s_lock;
    return s_lock;
}

std::recursive_mutex& TextDrawLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}
ORB::LuaInt g_nUiTextureWidth("gx.uiTextureWidth", nullptr, 2048, false);
ORB::LuaInt g_nUiTextureHeight("gx.uiTextureHeight", nullptr, 1024, false);

const TAV::StrID g_idUILPassClamp = TAV::InternString("|PASS_UI_CLAMP");
const TAV::StrID g_idUILPassClampAA = TAV::InternString("|PASS_UI_CLAMP|ANTIALIASING");
const TAV::StrID g_idUILPassWrap = TAV::InternString("|PASS_UI_WRAP");
const TAV::StrID g_idUILPassYuv = TAV::InternString("|PASS_YUV");
const TAV::StrID g_idUILPassIndex = TAV::InternString("|PASS_INDEX");

UILState::UILState() : m_Layers(kUILInitialLayers)
{
    m_Effect.SetFile("UIL.fx");
    m_Items.reserve(kReservedItems);
    m_Batches.reserve(kReservedBatches);
    m_ImageEntries.reserve(32);
    m_TextEntries.reserve(400);
}

UILState& GetUILState()
{
    // Made on first use like the locks, so a renderer can be registered during static
    // initialisation.
    static UILState s_state;
    return s_state;
}

// Scripts may write any value; larger pages fail anyway, and areas beyond 8192 x 8192 overflow
// the 32-bit sizes the atlas computes with.
int32_t UILTextureWidth() { return std::clamp<int32_t>(g_nUiTextureWidth.m_nValue, 64, 8192); }
int32_t UILTextureHeight() { return std::clamp<int32_t>(g_nUiTextureHeight.m_nValue, 64, 8192); }

void UILRegisterRenderer(IUILRenderer* pRenderer, int32_t nLayer)
{
    if (!pRenderer)
        return;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    // Slots are one above the layer numbers: layer -1 goes to slot 0, layer 0 to slot 1, and
    // numbers below -1 share slot 0. Layer 10 needs slot 11 and grows the list to 12.
    const size_t uLayer = size_t(std::max(0, nLayer + 1));
    if (s.m_Layers.size() <= uLayer)
        s.m_Layers.resize(uLayer + 1);
    // The state's destructor deletes the renderers still listed, so pRenderer must come from new
    // and be registered once.
    s.m_Layers[uLayer].push_back(pRenderer);
}

int32_t UILLayerCount()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    // Counts slots, including the one for layer -1 and empty ones.
    return int32_t(GetUILState().m_Layers.size());
}

// These accessors lock for a single read or write. A caller that saves, changes and restores a
// value as one step has to hold the UI lock around all of it.
uint32_t UILGetColor() { std::lock_guard<std::recursive_mutex> lock(UILLock()); return GetUILState().m_uColor; }
void UILSetColor(uint32_t uArgb) { std::lock_guard<std::recursive_mutex> lock(UILLock()); GetUILState().m_uColor = uArgb; }
uint8_t UILGetDesaturation() { std::lock_guard<std::recursive_mutex> lock(UILLock()); return GetUILState().m_uDesaturation; }
void UILSetDesaturation(uint8_t uValue)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    GetUILState().m_uDesaturation = uValue;
}
int32_t UILGetFont() { std::lock_guard<std::recursive_mutex> lock(UILLock()); return GetUILState().m_nFont; }
void UILSetFont(int32_t nFont) { std::lock_guard<std::recursive_mutex> lock(UILLock()); GetUILState().m_nFont = nFont; }
int32_t UILGetBlendMode() { std::lock_guard<std::recursive_mutex> lock(UILLock()); return GetUILState().m_nBlendMode; }
void UILSetBlendMode(int32_t nMode) { std::lock_guard<std::recursive_mutex> lock(UILLock()); GetUILState().m_nBlendMode = nMode; }
TAV::Box UILGetClipRect() { std::lock_guard<std::recursive_mutex> lock(UILLock()); return GetUILState().m_Clip; }

TAV::Point UILGetBackBufferSize()
{
    // The size stays 0 x 0 without a device.
    int32_t w = 0, h = 0;
    if (RenderDevice* pDevice = g_pRenderDevice)
        pDevice->GetRenderTargetSize(pDevice->GetBackBuffer(), &w, &h);
    return TAV::Point(w, h);
}

bool UILIsInvalidationEnabled()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    return GetUILState().m_bInvalidationEnabled;
}
void UILEnableInvalidation(bool bOn)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    // While this is off UILRecordFrame returns at once. A pending request is not lost; it is
    // served after recording is enabled again.
    GetUILState().m_bInvalidationEnabled = bOn;
}
// The flag is atomic and needs no lock. This asks for the renderers to record anew, whereas
// UILRequestRebuild keeps the recorded items and has only their vertices made again.
void UILInvalidate() { GetUILState().m_bRecordPending = true; }
bool UILIsRecordPending() { return GetUILState().m_bRecordPending; }
void UILRequestRebuild() { GetUILState().m_bRebuild = true; }
bool UILIsRebuildNeeded() { return GetUILState().m_bRebuild; }
// Served by the next recording and does not cause one, so it is paired with UILInvalidate where
// the purge should happen soon.
void UILRequestPurge() { GetUILState().m_bPurge = true; }

int32_t UILGetInterpolationTop()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    return GetUILState().m_nInterpolationTop;
}
void UILSetInterpolationTop(int32_t nIndex)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    GetUILState().m_nInterpolationTop = nIndex;
}

void UILResetInterpolationTop(int32_t nAncestor)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    // Climbs from the current top to the ancestor. With the chain 5, 3, 1, 0, ancestor 3 makes 3
    // the top, while ancestor 4 is not on the path and the walk ends at 0.
    int32_t t = s.m_nInterpolationTop;
    // Parents always have smaller indices, so the walk ends.
    while (t > 0 && t != nAncestor && size_t(t) < s.m_Interpolations.size())
        t = s.m_Interpolations[size_t(t)].parent < t ? s.m_Interpolations[size_t(t)].parent : 0;
    // An index past the end of the list, or a negative one, falls back to the root.
    s.m_nInterpolationTop = size_t(t) < s.m_Interpolations.size() ? t : 0;
}

int32_t UILPushInterpolation(const UILInterpolation& rec)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    // The old top is returned so that the caller can put it back with UILSetInterpolationTop.
    const int32_t nOld = s.m_nInterpolationTop;
    UILInterpolation r = rec;
    r.parent = nOld;
    // The size before the push is the new record's index. Entry 0 is the root, so the first record
    // pushed in a recording gets 1. The parent in the caller's record is ignored.
    s.m_nInterpolationTop = int32_t(s.m_Interpolations.size());
    s.m_Interpolations.push_back(r);
    return nOld;
}

void UILQueueTextureRelease(int32_t nDeviceTexture)
{
    if (nDeviceTexture < 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    // The handle is kept until the next UILRenderFrame with a device, which releases the queue
    // before it draws.
    GetUILState().m_ReleaseQueue.push_back(nDeviceTexture);
}

void UILDrawImage(const TAV::Box& destination, const char* szImage, const TAV::Box& source, uint32_t uColor,
                  uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation, bool bIndexed)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    bool bTexture = false;
    // An indexed image skips the texture manager, and so does a null or empty name. A registered
    // texture is used only when the whole of it is wanted; a part goes through the image cache.
    if (!bIndexed && g_pTextureManager && szImage && *szImage) {
        const TextureId nId = g_pTextureManager->GetTexture(szImage, kResidencyAsync);
        if (nId != -1 && source.IsEmpty()) {
            UILDrawTexture(pAnimation, nId, uColor, uDesaturation, fAngle, destination);
            // Set even if UILDrawTexture recorded nothing because the size is not known yet, so
            // the image cache is not tried instead.
            bTexture = true;
        }
    }
    if (const int32_t n = bTexture ? -1 : UILGetImageEntry(szImage); n >= 0) {
        UILImageEntry& e = s.m_ImageEntries[size_t(n)];
        // The flag belongs to the shared cache entry, not to the item, so the latest call with
        // this image decides it.
        e.indexed = bIndexed ? 1 : 0;
        UILDrawItem item = NewItem(s, kUILImage, uColor, uDesaturation);
        item.entry = n;
        item.P[0] = destination.min;
        item.P[1] = destination.max;
        // A source box without area means the whole image.
        const TAV::Box src = HasArea(source) ? source : TAV::Box(TAV::Point(0, 0), TAV::Point(e.width, e.height));
        item.P[2] = src.min;
        item.P[3] = src.max;
        item.pivot = Centre(destination);
        item.angle = fAngle;
        item.animation = AppendAnimation(s, pAnimation);
        UILAppendItem(item, true);
    }
    // Runs on all paths. Otherwise a request whose image could not be recorded would pass to the
    // next drawing call.
    UILClearSecondTexture();
}

void UILDrawTexture(const UILAnimParams* pAnimation, TextureId nTexture, uint32_t uColor, uint8_t uDesaturation,
                    float fAngle, const TAV::Box& destination)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    const TAV::Point size = g_pTextureManager ? g_pTextureManager->GetTextureSize(nTexture) : TAV::Point(0, 0);
    // A texture whose size is not known yet (0 x 0) has no texel the source box could hold.
    if (size.x <= 0 || size.y <= 0)
        return;
    UILDrawItem item = NewItem(s, kUILTexture, uColor, uDesaturation);
    item.texture = nTexture;
    item.P[0] = destination.min;
    item.P[1] = destination.max;
    item.P[2] = TAV::Point(0, 0);
    item.P[3] = TAV::Point(size.x, size.y);
    item.pivot = Centre(destination);
    item.angle = fAngle;
    item.animation = AppendAnimation(s, pAnimation);
    // Keeps the second-texture request: UILDrawImage clears it after this returns, and a direct
    // caller finds it still pending.
    UILAppendItem(item, true);
}

void UILDrawSolidRect(const TAV::Box& box, uint32_t uColor, uint8_t uDesaturation)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    UILDrawItem item = NewItem(s, kUILSolidRect, uColor, uDesaturation);
    item.P[0] = box.min;
    item.P[1] = box.max;
    UILAppendItem(item, false);
}

void UILDrawSolidTriangle(const TAV::Point& p0, const TAV::Point& p1, const TAV::Point& p2, uint32_t uColor,
                          uint8_t uDesaturation)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    UILDrawItem item = NewItem(s, kUILSolidTriangle, uColor, uDesaturation);
    item.P[0] = p0;
    item.P[1] = p1;
    item.P[2] = p2;
    UILAppendItem(item, false);
}

void UILDrawLine(int32_t nWidth, const TAV::Point& from, const TAV::Point& to, uint32_t uColor, uint8_t uDesaturation)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    UILDrawItem item = NewItem(s, kUILLine, uColor, uDesaturation);
    // A line has no use for depth, so both z values carry its width.
    item.P[0] = TAV::Point(from.x, from.y, nWidth);
    item.P[1] = TAV::Point(to.x, to.y, nWidth);
    // Width -1 asks for a plain line; other widths are drawn antialiased.
    item.flags = nWidth != -1 ? kUILFlagAntialiased : 0;
    UILAppendItem(item, false);
}

void UILSetClipRect(const TAV::Box& box)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    // A rotated clip box cannot be an axis-aligned one: ignored under a rotation.
    for (int32_t i = s.m_nInterpolationTop; i > 0 && size_t(i) < s.m_Interpolations.size();) {
        const UILInterpolation& rec = s.m_Interpolations[size_t(i)];
        // The whole chain of parents is searched, since a rotation further up turns the box as
        // well. On this return the earlier clip stays in force.
        if (rec.type == kIntRotate && rec.current[2] != 0)
            return;
        // A parent index that is not smaller ends the walk, so a bad record cannot make it loop.
        i = rec.parent < i ? rec.parent : 0;
    }
    s.m_Clip = box;
    // Remembers the interpolation under which the box was given; items recorded later carry both.
    s.m_nClipInterpolation = s.m_nInterpolationTop;
}

void UILSetSecondTexture(const char* szName, const TAV::Box& rect, bool bFit, bool bClamp, float fAngle,
                         const UILAnimParams* pAnimation)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    UILSecondTextureRequest& r = s.m_Request;
    // A null name withdraws the pending request.
    if (!szName) {
        UILClearSecondTexture();
        return;
    }
    r.m_bActive = true;
    r.m_bMapped = false;
    std::strncpy(r.m_szName, szName, sizeof(r.m_szName) - 1);
    // strncpy writes no terminator when the name fills the buffer; longer names are cut to 259
    // characters.
    r.m_szName[sizeof(r.m_szName) - 1] = 0;
    r.m_Rect = rect;
    r.m_bFit = bFit;
    r.m_bClamp = bClamp;
    r.m_fAngle = fAngle;
    // Copied once per request, so pieces drawn under the same request share one animation record.
    r.m_nAnimation = AppendAnimation(s, pAnimation);
}

void UILBeginMask() { AppendMaskItem(kUILBeginMask); }
void UILEndMask() { AppendMaskItem(kUILEndMask); }
void UILDisableMask() { AppendMaskItem(kUILDisableMask); }

void UILRecordFrame()
{
    UILState& s = GetUILState();
    IMinimapRenderer& minimap = GetRendererServices().Minimap();
    // Taken only while frames are recorded: a change taken and dropped would never be drawn.
    if (!UILIsInvalidationEnabled())
        return;
    TAV::Box dirty;
    const bool bMinimapDirty = minimap.TakeDirtyBox(dirty);
    // A destroyed video may be freed only once a list without it is recorded.
    if (IsVideoPurgeRequested())
        s.m_bRecordPending = true;
    if (s.m_bRecordPending) {
        // The script lock comes first, here and for the minimap below. Taking the two in opposite
        // orders on two threads could deadlock.
        std::lock_guard<std::recursive_mutex> scriptLock(ORB::g_LuaLock);
        std::lock_guard<std::recursive_mutex> lock(UILLock());
        s.m_Interpolations.clear();
        // Index 0 must exist before recording starts: it is the root, where the parent walks end.
        s.m_Interpolations.push_back(UILInterpolation());
        // Both indices pointed into the list just cleared. The clip box itself is kept.
        s.m_nInterpolationTop = 0;
        s.m_nClipInterpolation = 0;
        s.m_Items.clear();
        s.m_Items.reserve(kReservedItems);
        UILDrawItem first;
        first.type = kUILDisableMask;
        s.m_Items.push_back(first);
        // Placed after the items are cleared, because they hold Video pointers they do not own,
        // and before the renderers can add new ones.
        ServeVideoPurge();
        s.m_Animations.clear();
        s.m_Animations.reserve(kReservedRecords);
        s.m_SecondTextures.clear();
        s.m_SecondTextures.reserve(kReservedRecords);
        s.m_Batches.reserve(kReservedBatches);
        // Cleared before the renderers run, so a UILInvalidate made while they record asks for
        // another recording instead of being lost.
        s.m_bRecordPending = false;
        s.m_bRebuild = true;
        // The exchange takes the request and resets it in one step; one that arrives later waits
        // for the next recording. The old items are gone by now, and the renderers look their
        // entries up again afterwards.
        if (s.m_bPurge.exchange(false))
            UILPurgeCaches();
        // By index: a renderer may register another while it records.
        for (size_t l = 0; l < s.m_Layers.size(); ++l)
            for (size_t r = 0; r < s.m_Layers[l].size(); ++r)
                s.m_Layers[l][r]->Record();
    }
    // Stands outside the recording block, so the minimap follows its changes in frames that record
    // nothing new.
    if (bMinimapDirty) {
        // The collection reads the objects' script members: the script lock, then the UI lock.
        std::lock_guard<std::recursive_mutex> scriptLock(ORB::g_LuaLock);
        std::lock_guard<std::recursive_mutex> lock(UILLock());
        minimap.CollectObjects(dirty);
    }
}

// Null brings the default clock back.
void UILSetClock(UILClockFn fn) { g_pfnClock = fn; }

void UILReadClock(int32_t& nRealMs, int32_t& nGameMs)
{
    (g_pfnClock ? g_pfnClock : DefaultClock)(nRealMs, nGameMs);
}

void UILRenderFrame()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return;
    // The queue is emptied before this frame's vertices are built. Without a device it is left as
    // it is.
    for (int32_t h : s.m_ReleaseQueue)
        pDevice->ReleaseResource(h);
    s.m_ReleaseQueue.clear();
    UILPollRequestedImages();
    UILUpdateCaches();
    int32_t nRealMs = 0, nGameMs = 0;
    UILReadClock(nRealMs, nGameMs);
    // A new animation frame changes the picture though no new items were recorded.
    if (UILUpdateAnimFrames(s.m_Animations, nGameMs, nRealMs))
        s.m_bRebuild = true;
    if (s.m_Interpolations.size() > 1) {
        // Starts at 1 to pass over the root. Rising order reaches a parent before the records
        // pushed under it.
        for (size_t i = 1; i < s.m_Interpolations.size(); ++i)
            UILEvalInterpolation(s.m_Interpolations[i], nRealMs, nGameMs);
        // As long as one interpolation is recorded, the vertices are rebuilt each frame, even when
        // its value has settled.
        s.m_bRebuild = true;
    }
    UILBuildVertices();
    UILUploadPalette();
    // The mask items need a stencil: the engine's main depth buffer, when it fits the target.
    int32_t hDepth = -1;
    if (Engine* pEngine = g_pEngine; pEngine && pEngine->m_hMainDepth >= 0) {
        int32_t dw = 0, dh = 0, cw = 0, ch = 0;
        pDevice->GetRenderTargetSize(pEngine->m_hMainDepth, &dw, &dh);
        pDevice->GetRenderTargetSize(pDevice->GetRenderTarget(0), &cw, &ch);
        // Both sizes must agree; otherwise hDepth stays -1 and the batches are drawn without a
        // depth buffer.
        if (dw == cw && dh == ch)
            hDepth = pEngine->m_hMainDepth;
    }
    pDevice->SetRenderTarget(-1, hDepth);
    UILDrawBatches();
    // Takes the depth buffer off again, so later drawing does not inherit it.
    pDevice->SetRenderTarget(-1, -1);
}


namespace {

// The debug text: its list opens at the start of every drawn frame and is drawn over the view.
class DebugTextPass : public IDrawPass {
public:
    const char* GetName() const override { return "debug text"; }
    BeginPhase GetBeginPhase() const override { return BeginPhase::OpenLists; }
    void BeginFrame(const DrawPassArgs& args) override { BeginDebugText(*args.m_pFrame); }
    void Draw(const DrawPassArgs&) override { DrawDebugText(); }
};
// The interface over the back buffer.
class InterfacePass : public IDrawPass {
public:
    const char* GetName() const override { return "interface"; }
    // Drawing only replays the list. Recording is a separate step that the engine reaches through
    // EngineInterfaceLayerRenderer::Record.
    void Draw(const DrawPassArgs&) override { UILRenderFrame(); }
};

}  // namespace

namespace {

// The interface layer, as the render engine drives it.
class EngineInterfaceLayerRenderer final : public IInterfaceLayerRenderer {
public:
    // The engine's start-up: the fonts first, so the layer's default font opens.
    void Init() override
    {
        RegisterFontsOnce();
        UILInit();
        // Called with null when there is no device.
        InitDebugTextFont(g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr);
    }
    void Shutdown() override { UILShutdown(); }
    void ResetClip() override { UILResetClip(); }
    void Record() override { UILRecordFrame(); }
    // A text shown once, centred 30 pixels over the light.
    void DrawLightStatsText(const char* szText, const TAV::Vec3f& p) override
    {
        int32_t w = 0, h = 0;
        if (g_pRenderDevice)
            g_pRenderDevice->GetRenderTargetSize(g_pRenderDevice->GetBackBuffer(), &w, &h);
        CDrawText* pText = CreateDrawText(g_nLightStatsTextSize.m_nValue);
        pText->SetText(szText);
        // The placement needs the text's width, so SetText has to come before this.
        const TAV::Vec3f at = LightStatsPlacement(p, w, h, pText->GetWidth());
        pText->SetPosition(at.x, at.y);
        pText->ShowOnce();
    }
};

// The start-up pass's centre rectangles go to the layer's cache.
class InterfaceRectLoader final : public IUIRectLoader {
public:
    // Called for its effect on the cache; the answer is not used.
    void Load(const char* szFile) override { UILGetCenterRectangle(szFile); }
};

// The reload script's textures: a cached image of that name is uploaded again and the images are
// placed again.
class InterfaceImageReloader final : public IUIImageReloader {
public:
    void Reload(const char* szName) override
    {
        // The layout is redone only when the reload answers true, so names the cache does not know
        // cost nothing more.
        if (UILReloadTexture(szName))
            UILRequestImageRelayout();
    }
};

// The scripts' video drawing: the colour and the desaturation (clamped to a byte) of the command.
class InterfaceVideoDrawer final : public IVideoDrawer {
public:
    void Draw(const TAV::Box& box, Video* pVideo, int32_t nColor, int32_t nDesaturation) override
    {
        // A desaturation of 300 becomes 255 and -5 becomes 0, where a bare cast would wrap round.
        UILDrawVideo(box, pVideo, uint32_t(nColor), uint8_t(std::clamp(nDesaturation, 0, 255)));
    }
};

}  // namespace

IInterfaceLayerRenderer& GetInterfaceLayerRenderer()
{
    static EngineInterfaceLayerRenderer s_layer;
    return s_layer;
}

void InstallInterfaceLayer()
{
    // Static, because the pass list and the setters below take addresses that must outlive this
    // call.
    static DebugTextPass s_text;
    static InterfacePass s_interface;
    DrawPassList& passes = GetDrawPasses();
    passes.Register(DrawStep::Text, &s_text);
    passes.Register(DrawStep::Interface, &s_interface);
    GetRendererServices().SetInterfaceLayer(&GetInterfaceLayerRenderer());
    static InterfaceVideoDrawer s_video;
    SetVideoDrawer(&s_video);
    // A font change reaches the layer through this handler, which drops the caches and has the
    // interface recorded again.
    SetFontRestartHandler(RestartAfterFontChange);
    InstallCodeTextFonts();
    static InterfaceRectLoader s_rects;
    SetUIRectLoader(&s_rects);
    static InterfaceImageReloader s_images;
    SetUIImageReloader(&s_images);
}

// These accessors hand out the live lists without locking. Hold the UI lock while reading them, as
// the next recording clears the items and records in place.
const std::vector<UILDrawItem>& UILItems() { return GetUILState().m_Items; }
const std::vector<UILBatch>& UILBatches() { return GetUILState().m_Batches; }
const std::vector<UILSecondTexture>& UILSecondTextures() { return GetUILState().m_SecondTextures; }
// The view points into the vertex array and is stale once that array grows or is released.
std::span<const UILVertex> UILVertices() { return GetUILState().m_Vertices.View(); }
std::vector<UILInterpolation>& UILInterpolations() { return GetUILState().m_Interpolations; }
std::vector<UILAnimParams>& UILAnimations() { return GetUILState().m_Animations; }

}  // namespace GX
