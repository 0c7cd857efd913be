// The table of render back ends: the device for the configured graphics API, the null device among them.
#pragma once

namespace ORB {
class LuaStr;
}

namespace GX {

class RenderDevice;

// "config.GraphicsApi": "opengl", "d3d9", "d3d11", "null" or the empty text (the platform's
// default: "d3d9" on Windows, "opengl" elsewhere), in any letter case. The device factory never
// rewrites it (but for the "opengl" file below): the device's GetDeviceType says what runs.
extern ORB::LuaStr g_sGraphicsApi;

// Before a device is chosen: a file named "opengl" in the game's files sets "config.GraphicsApi"
// to "opengl" as a script would (changed flag, on-change callback) unless it is that already.
void ApplyOpenglFile();

// The device for a "config.GraphicsApi" value. An unset value (empty or null) quietly takes the
// platform's default; "null" is the null device, which draws nothing (headless runs). Where a
// named API has no back end on this platform the OpenGL device stands in, and the first request
// under each spelling logs (in "GX") that OpenGL is used instead, with the name. Null for an
// unknown name or when memory is short. Makes no graphics call: the caller stores the device in
// g_pRenderDevice and calls Init.
RenderDevice* CreateRenderDeviceForApi(const char* szApi);

}  // namespace GX
