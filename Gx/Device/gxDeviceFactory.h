// Choosing the render device from the configured graphics API.
#pragma once

#include <cstdint>

namespace ORB {
class LuaStr;
}

namespace GX {

class IShaderCache;
class RenderDevice;

// "config.GraphicsApi": "opengl", "d3d9", "d3d11" or the empty text (the platform's default:
// "d3d9" on Windows, "opengl" elsewhere), in any letter case. The device factory never rewrites
// it: the device's GetDeviceType says what runs.
extern ORB::LuaStr g_sGraphicsApi;

// The device for a "config.GraphicsApi" value. An unset value (empty or null) quietly takes the
// platform's default. Where a named API has no back end on this platform the OpenGL device
// stands in, and the first request under each spelling logs (in "GX") that OpenGL is used
// instead, with the name. Null for an unknown name or when memory is short. Makes no graphics call: the caller stores the device in g_pRenderDevice and
// calls Init.
RenderDevice* CreateRenderDeviceForApi(const char* szApi);

// The shader cache of a device type (GetDeviceType): the OpenGL cache, or the Direct3D cache
// over "ShaderCache.qpk" (Direct3D 9) or "ShaderCached3d11.qpk" (Direct3D 11) where those back
// ends exist. Null for a type this platform has no cache for. The caller owns it.
IShaderCache* CreateShaderCacheForDevice(int32_t nDeviceType);

}  // namespace GX
