// The clock and frame slots of the frame the scene prepares and of the frame it draws.
#include "Gx/Render/gxRenderFrame.h"

namespace GX {

RenderFrame g_RenderFrame;

}  // namespace GX
