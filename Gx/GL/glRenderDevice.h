// Creating the OpenGL render device, the back end of every graphics-API choice on this platform.
#pragma once

namespace GX {

class RenderDevice;

// Makes the device object without touching OpenGL; Init then creates the context on the game
// window. Null when memory is short. Only one device exists at a time.
RenderDevice* CreateGLRenderDevice();

}  // namespace GX
