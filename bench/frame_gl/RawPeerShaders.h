// The hand-written peer's own GLSL: one text per kind of draw, compiled with a kind's defines.
#pragma once

namespace FRAMEGL {

// Every program's text: "#version 150", then the defines, then this (VERTEX or FRAGMENT chooses the
// stage). Attributes are named ATTRn and bound to location n, as the frame's vertex formats lay
// them out.
extern const char* const g_szRawPeerShaders;

}  // namespace FRAMEGL
