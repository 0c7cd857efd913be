// The table of render back ends.
#include "Gx/Backends/gxDeviceFactory.h"

#include "Gx/Backends/gxNullRenderDevice.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"

#if defined(_WIN32)
#include "Gx/D3D11/d3d11RenderDevice.h"
#include "Gx/D3D9/d3d9RenderDevice.h"
#else
#include "Gx/GL/glRenderDevice.h"
#endif

namespace GX {

// Turns the name of a graphics API into a new device by walking a table of creation functions from
// the top. ApplyOpenglFile may change the setting, so it has to run before the setting is read and
// its value passed to CreateRenderDeviceForApi, which looks only at its argument.
ORB::LuaStr g_sGraphicsApi("", "config.GraphicsApi", nullptr);

namespace {

struct ApiChoice {
    const char* szName;
    RenderDevice* (*pfnCreate)();
    // False: the OpenGL device stands in for the API here.
    bool bNative;
};

// The first entry is the platform's default.
#if defined(_WIN32)
constexpr ApiChoice kApis[] = {
    {"d3d9", CreateD3D9RenderDevice, true},
    {"d3d11", CreateD3D11RenderDevice, true},
    {"null", CreateNullRenderDevice, true},
};
#else
constexpr ApiChoice kApis[] = {
    {"opengl", CreateGLRenderDevice, true},
    {"d3d9", CreateGLRenderDevice, false},
    {"d3d11", CreateGLRenderDevice, false},
    {"null", CreateNullRenderDevice, true},
};
#endif

}  // namespace

RenderDevice* CreateRenderDeviceForApi(const char* szApi)
{
    if (!szApi || !*szApi)
        return kApis[0].pfnCreate();
    for (const ApiChoice& api : kApis) {
        if (!TAV::EqualNoCaseAscii(szApi, api.szName))
            continue;
        // The message quotes the caller's own spelling, so "D3D9" off Windows is logged as typed
        // before CreateGLRenderDevice runs.
        if (!api.bNative)
            g_LogGX.PrintfOnce("config.GraphicsApi '%s' is not available on this platform; using OpenGL", szApi);
        return api.pfnCreate();
    }
    // Only a non-empty name that matches no row gets here; empty and null were answered above.
    return nullptr;
}

void ApplyOpenglFile()
{
    if (TAV::FS::Exists("opengl"))
        g_sGraphicsApi.Set("opengl");
}

}  // namespace GX
