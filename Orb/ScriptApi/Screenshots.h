// Screenshots and pixel reads the scripts ask the render loop for, and Targa files turned or mirrored in place.
#pragma once

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct lua_State;

namespace ORB {

// The one screenshot request. The game thread fills the fields, then sets m_bPending; the
// render loop copies them, writes the picture and clears m_bPending last. Both hold m_Lock
// while they touch the fields, so a request that replaces one being served is never seen torn.
struct ScreenshotRequest {
    std::mutex m_Lock;
    std::atomic<bool> m_bPending{false};
    int32_t m_nKind = 0;            // 0: asked by WriteScreenshot; 1: add the frame to the accumulation
    float m_fOffsetX = 0.0f;        // kind 1: the sample's sub-pixel offset (pixels, x right, y down)
    float m_fOffsetY = 0.0f;
    uint32_t m_uSample = 0;         // kind 1: counts the samples asked for (never 0 once asked)
    bool m_bWithInterface = false;  // taken after the interface is drawn (from the back buffer)
    std::string m_sPath;            // ".jpg" or ".tga"; any other name writes nothing
    int32_t m_nWidth = 0;           // 0: the cropped area's
    int32_t m_nHeight = 0;
    TAV::Box m_Rect;                // an empty box: the whole picture
    int32_t m_nQuality = 100;
    bool m_bAlpha = false;
};
extern ScreenshotRequest g_ScreenshotRequest;
// "gx.InterfaceInScreenshot": whether requests are served after the interface is drawn.
extern LuaInt g_nInterfaceInScreenshot;

// The one pixel request, shared the same way.
struct PixelRequest {
    std::atomic<bool> m_bPending{false};
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    uint32_t m_uResult = 0;
};
extern PixelRequest g_PixelRequest;

// Main thread, once per full engine frame: answers a pending pixel request with uValue.
void AnswerPixelRequest(uint32_t uValue);

// Turns or mirrors an uncompressed Targa held in file: "rot90", "rot270", "rot180", "flipx",
// "flipy", "flipxy"; any other operation leaves it as it is. Null on success; otherwise the
// reason, with the file untouched: shorter than its header and pixels, a colour map, run-length
// encoding, or a transposition of pixels that are not 2, 3 or 4 bytes. A transposed file loses
// its identification field and anything after the pixels.
const char* RotateTargaImage(std::vector<uint8_t>& file, const char* szOperation);

// WriteScreenshot(path [, w, h] [, rectangle] [, quality [, alpha]]): true when the request was
// posted (a render engine, and "scene" or "ui" with gx.InterfaceInScreenshot set).
int l_WriteScreenshot(lua_State* L, const char* szLabel);
// true when no screenshot is pending (false without a render engine), and false.
int l_ScreenshotWritten(lua_State* L);
// RotateTarga(path, operation): rewrites the file in place; refusals are reported.
int l_RotateTarga(lua_State* L, const char* szLabel);
int l_RequestPixel(lua_State* L, const char* szLabel);
// The answer once the request was served; no value while it is pending.
int l_ReturnPixel(lua_State* L);

}  // namespace ORB
