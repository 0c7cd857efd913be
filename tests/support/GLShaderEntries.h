// The GLSL effects the OpenGL tests draw with, their vertex, and a field writer for damaging shader-cache entries (entries are written by Gx/GL/glShaderEntry).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Gx/GL/glShaderEntry.h"

namespace TEST {

// Writes a little-endian 32-bit field at uAt (for entries a test damages on purpose).
inline void PutLE32(std::vector<uint8_t>& out, size_t uAt, int32_t n)
{
    for (int i = 0; i < 4; ++i)
        out[uAt + size_t(i)] = uint8_t(uint32_t(n) >> (8 * i));
}

// A vertex of kColorGlsl's drawings.
struct ColorVertex {
    float x, y;
    uint32_t uColor;  // 0xAARRGGBB, bytes B, G, R, A in memory
};

// Position (ATTR0, two floats), a per-instance offset (ATTR1) and a packed colour (ATTR4).
inline const char* const kColorGlsl = R"(
#ifdef VertexShader
in vec2 ATTR0;
in vec2 ATTR1;
in vec4 ATTR4;
out vec4 vColor;
void main() { vColor = ATTR4; gl_Position = vec4(ATTR0 + ATTR1, 0.0, 1.0); }
#endif
#ifdef FragmentShader
in vec4 vColor;
out vec4 FO_COL0;
void main() { FO_COL0 = vColor; }
#endif
)";

// Position (ATTR0) and texture coordinates (ATTR6); the sampler "tex".
inline const char* const kTexturedGlsl = R"(
#ifdef VertexShader
in vec2 ATTR0;
in vec2 ATTR6;
out vec2 vUV;
void main() { vUV = ATTR6; gl_Position = vec4(ATTR0, 0.0, 1.0); }
#endif
#ifdef FragmentShader
uniform sampler2D tex;
in vec2 vUV;
out vec4 FO_COL0;
void main() { FO_COL0 = texture(tex, vUV); }
#endif
)";

}  // namespace TEST
