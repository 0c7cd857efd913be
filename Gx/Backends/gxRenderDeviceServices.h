// The back ends' table as the renderer reaches it: the services record's render-device slot.
#pragma once

namespace ORB {
class IRenderDevices;
}

namespace GX {

// The "opengl" file, the device factory and the shader caches of the back ends, for the services
// record (the shell's installer puts it there; tests that make a real device may too).
ORB::IRenderDevices& GetRenderDeviceServices();

}  // namespace GX
