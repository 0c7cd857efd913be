// Making the shader cache of a render device's type.
#pragma once

#include <cstdint>

namespace GX {

class IShaderCache;

// The shader cache of a device type (GetDeviceType): the OpenGL cache, or the Direct3D cache over
// "ShaderCache.qpk" (Direct3D 9) or "ShaderCached3d11.qpk" (Direct3D 11) where those back ends
// exist. Null for a type this platform has no cache for. The caller owns it.
IShaderCache* CreateShaderCacheForDevice(int32_t nDeviceType);

}  // namespace GX
