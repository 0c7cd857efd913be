// Choosing the render device from the configured graphics API.
#pragma once

namespace GX {

class RenderDevice;

// The device for a "config.GraphicsApi" value: "opengl", "d3d9", "d3d11" or the empty text (the
// default, "d3d9"), in any letter case. This platform has one back end, so every known name gets
// the OpenGL device. Null for an unknown name or when memory is short. Makes no graphics call:
// the caller stores the device in g_pRenderDevice and calls Init.
RenderDevice* CreateRenderDeviceForApi(const char* szApi);

}  // namespace GX
