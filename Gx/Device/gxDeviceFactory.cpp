// Choosing the render device from the configured graphics API.
#include "Gx/Device/gxDeviceFactory.h"

#include "Gx/GL/glRenderDevice.h"
#include "Tav/Core/crCaseFold.h"

namespace GX {

RenderDevice* CreateRenderDeviceForApi(const char* szApi)
{
    if (!szApi || !*szApi)
        szApi = "d3d9";
    for (const char* szKnown : {"opengl", "d3d9", "d3d11"})
        if (TAV::EqualNoCaseAscii(szApi, szKnown))
            return CreateGLRenderDevice();
    return nullptr;
}

}  // namespace GX
