// What the OpenGL benchmarks share: waiting for the driver at the end of a batch of calls.
#pragma once

#include "Gx/GL/glRenderDevice_Local.h"

namespace BENCH {

// Both sides of a comparison wait for the driver at the end of each batch of calls.
inline void FinishGL()
{
    static const PFNGLFINISHPROC s_pfnFinish = reinterpret_cast<PFNGLFINISHPROC>(GX::GetGLProc("glFinish"));
    s_pfnFinish();
}

}  // namespace BENCH
