// The back ends' table as the services record's render-device slot.
#include "Gx/Backends/gxRenderDeviceServices.h"

#include "Gx/Backends/gxDeviceFactory.h"
#include "Gx/Backends/gxShaderCacheFactory.h"
#include "Orb/World/EngineServices.h"

namespace GX {

namespace {

// Forwards each call of the services record's device interface to the matching free function. It
// holds no state, so one shared object can serve all callers.
class RenderDeviceServices final : public ORB::IRenderDevices {
public:
    void ApplyGraphicsApiFile() override { ApplyOpenglFile(); }
    RenderDevice* CreateDevice(const char* szApi) override { return CreateRenderDeviceForApi(szApi); }
    IShaderCache* CreateShaderCache(int32_t nDeviceType) override { return CreateShaderCacheForDevice(nDeviceType); }
};

}  // namespace

ORB::IRenderDevices& GetRenderDeviceServices()
{
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // reference.
    static RenderDeviceServices s_services;
    return s_services;
}

}  // namespace GX
