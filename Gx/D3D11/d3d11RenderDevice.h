// The Direct3D 11 render device's factory.
#pragma once

namespace GX {

class RenderDevice;

// A new Direct3D 11 device, not yet initialised (no API call is made); null when memory is short.
RenderDevice* CreateD3D11RenderDevice();

}  // namespace GX
