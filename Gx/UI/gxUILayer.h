// The interface layer: its locks and settings, the renderer layers, the drawing state, the recording operations and the per-frame record and replay.
#pragma once
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "Gx/UI/gxUILTypes.h"
#include "Orb/Script/luaConfigVars.h"

namespace ORB {
class LuaInt;
}

namespace GX {

class IInterfaceLayerRenderer;

// The UI lock: the command list, the per-frame lists, the drawing state and the renderer list.
// Lock order: the script lock before it. The text-draw lock guards the engine's queue of texts
// and is taken inside the UI lock.
std::recursive_mutex& UILLock();
std::recursive_mutex& TextDrawLock();

// "gx.uiTextureWidth" (2048) and "gx.uiTextureHeight" (1024): the atlas page size, clamped to
// 64..8192 when read.
extern ORB::LuaInt g_nUiTextureWidth;
extern ORB::LuaInt g_nUiTextureHeight;
int32_t UILTextureWidth();
int32_t UILTextureHeight();

// Draws one frame's interface through the recording operations; the layer list owns it.
class IUILRenderer {
public:
    virtual void Record() = 0;
    virtual ~IUILRenderer() = default;
};

// Adds a renderer to layer nLayer + 1 (the default -1 is the first layer), growing the list as
// needed; within a layer renderers keep their order. The layers own their renderers.
void UILRegisterRenderer(IUILRenderer* pRenderer, int32_t nLayer = -1);
int32_t UILLayerCount();

// ---- Drawing state (any thread, under the UI lock) ----
uint32_t UILGetColor();
void UILSetColor(uint32_t uArgb);
uint8_t UILGetDesaturation();
void UILSetDesaturation(uint8_t uValue);
int32_t UILGetFont();
void UILSetFont(int32_t nFont);
int32_t UILGetBlendMode();
void UILSetBlendMode(int32_t nMode);
TAV::Box UILGetClipRect();
// The back buffer's size; (0, 0) without a device.
TAV::Point UILGetBackBufferSize();
bool UILIsInvalidationEnabled();
void UILEnableInvalidation(bool bOn);
// Any thread: asks the game thread to record the next frame.
void UILInvalidate();
bool UILIsRecordPending();
// Any thread: asks for a rebuild of vertices and batches at the next replay.
void UILRequestRebuild();
bool UILIsRebuildNeeded();
// Any thread: asks the next recorded frame to empty the image and text caches.
void UILRequestPurge();
int32_t UILGetInterpolationTop();
void UILSetInterpolationTop(int32_t nIndex);
// Moves the top back along its parents until nAncestor or 0 is reached (the top becomes that).
void UILResetInterpolationTop(int32_t nAncestor);
// Appends an interpolation record as the new top; answers the previous top.
int32_t UILPushInterpolation(const UILInterpolation& rec);
// Queues a device texture the game thread gives up; released by the next replay.
void UILQueueTextureRelease(int32_t nDeviceTexture);

// ---- Recording operations (game thread) ----
// A registered texture drawn whole is a texture item; anything else (a source box, an indexed
// image) is an image item of the image cache, or nothing when the file gives no entry.
void UILDrawImage(const TAV::Box& destination, const char* szImage, const TAV::Box& source, uint32_t uColor,
                  uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation, bool bIndexed);
void UILDrawTexture(const UILAnimParams* pAnimation, TextureId nTexture, uint32_t uColor, uint8_t uDesaturation,
                    float fAngle, const TAV::Box& destination);
void UILDrawSolidRect(const TAV::Box& box, uint32_t uColor, uint8_t uDesaturation);
void UILDrawSolidTriangle(const TAV::Point& p0, const TAV::Point& p1, const TAV::Point& p2, uint32_t uColor,
                          uint8_t uDesaturation);
// Width -1: a plain line; any other width an antialiased one.
void UILDrawLine(int32_t nWidth, const TAV::Point& from, const TAV::Point& to, uint32_t uColor, uint8_t uDesaturation);
void UILSetClipRect(const TAV::Box& box);
// Null clears the request; otherwise the next drawing call takes this second texture.
void UILSetSecondTexture(const char* szName, const TAV::Box& rect, bool bFit, bool bClamp, float fAngle,
                         const UILAnimParams* pAnimation);
void UILBeginMask();
void UILEndMask();
void UILDisableMask();

// ---- The frame ----
// Game thread, once per tick (the main thread before a "st ui" frame): records the renderers'
// frame when one is pending.
void UILRecordFrame();
// Render thread, inside every drawn frame: replays the list.
void UILRenderFrame();

// What the replay reads of the moment (ms), the real time and the render engine's game time by
// default; tests replace it. Null restores the default.
using UILClockFn = void (*)(int32_t& nRealMs, int32_t& nGameMs);
void UILSetClock(UILClockFn fn);

// The layer as the render engine drives it: its device objects, clip reset and tick record.
IInterfaceLayerRenderer& GetInterfaceLayerRenderer();

// Puts the layer into the render engine's frame and device steps and into the video player, and
// the font manager's faces behind the code-drawn text labels.
void InstallInterfaceLayer();

// Read access for tests and the executor (under the UI lock).
const std::vector<UILDrawItem>& UILItems();
const std::vector<UILBatch>& UILBatches();
const std::vector<UILSecondTexture>& UILSecondTextures();
std::span<const UILVertex> UILVertices();
std::vector<UILInterpolation>& UILInterpolations();
std::vector<UILAnimParams>& UILAnimations();

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nLightStatsTextSize;  // "gx.LightStatsTextSize", 20

}  // namespace GX
