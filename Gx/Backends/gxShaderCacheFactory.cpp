// Making the shader cache of a render device's type.
#include "Gx/Backends/gxShaderCacheFactory.h"

#include <new>

#include "Gx/Device/gxRenderDevice.h"

#if defined(_WIN32)
#include "Gx/D3D11/d3d11ShaderProgram.h"
#include "Gx/D3D9/d3d9ShaderProgram.h"
#include "Gx/Shader/gxD3DShaderCache.h"
#else
#include "Gx/GL/glShaderCache.h"
#endif

namespace GX {

// Pairs a device type with its shader cache and answers null for a type without one on this
// platform. The Direct3D caches differ in package file, program maker and a final flag; a failed
// allocation of either also gives null.
IShaderCache* CreateShaderCacheForDevice(int32_t nDeviceType)
{
#if defined(_WIN32)
    if (nDeviceType == kDeviceD3D9)
        return new (std::nothrow) D3DShaderCache("ShaderCache.qpk", CreateD3D9ShaderProgram, true);
    if (nDeviceType == kDeviceD3D11)
        return new (std::nothrow) D3DShaderCache("ShaderCached3d11.qpk", CreateD3D11ShaderProgram, false);
    return nullptr;
#else
    return nDeviceType == kDeviceOpenGL ? CreateGLShaderCache() : nullptr;
#endif
}

}  // namespace GX
