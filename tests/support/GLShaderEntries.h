// Writing OpenGL shader-cache entries for tests and fuzz seeds: the 48-byte header, the GLSL text, the state arrays and the uniform-block records.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Gx/Shader/gxEffectStates.h"

namespace TEST {

struct GLEntryContent {
    int32_t nKind = 1;
    std::string sText;
    std::vector<GX::EffectRenderState> renderStates;
    std::vector<GX::EffectSamplerState> samplerStates;
    std::vector<std::pair<std::string, int32_t>> blocks;  // name, binding point
};

inline void PutLE32(std::vector<uint8_t>& out, size_t uAt, int32_t n)
{
    for (int i = 0; i < 4; ++i)
        out[uAt + size_t(i)] = uint8_t(uint32_t(n) >> (8 * i));
}

// Header, then the text, the render states, the sampler states and the block records.
inline std::vector<uint8_t> MakeGLEntry(const GLEntryContent& content)
{
    std::vector<uint8_t> out(48, 0);
    const auto Append = [&](const void* p, size_t n) {
        const size_t uAt = out.size();
        out.resize(uAt + n);
        if (n)
            std::memcpy(&out[uAt], p, n);
        return int32_t(uAt);
    };
    PutLE32(out, 0, content.nKind);
    PutLE32(out, 8, int32_t(content.renderStates.size()));
    PutLE32(out, 12, int32_t(content.samplerStates.size()));
    const int32_t nText = Append(content.sText.data(), content.sText.size());
    PutLE32(out, 16, nText);
    PutLE32(out, 20, int32_t(content.sText.size()));
    PutLE32(out, 32, Append(content.renderStates.data(), content.renderStates.size() * sizeof(GX::EffectRenderState)));
    PutLE32(out, 36, Append(content.samplerStates.data(), content.samplerStates.size() * sizeof(GX::EffectSamplerState)));
    const int32_t nBlocks = int32_t(out.size());
    for (const auto& [sName, nBinding] : content.blocks) {
        uint8_t record[36] = {};
        std::memcpy(record, sName.data(), std::min<size_t>(sName.size(), 31));
        std::memcpy(record + 32, &nBinding, 4);
        Append(record, sizeof(record));
    }
    PutLE32(out, 40, nBlocks);
    PutLE32(out, 44, int32_t(content.blocks.size()));
    return out;
}

inline GX::EffectSamplerState SamplerState(const char* szName, int32_t nState, int32_t nValue, int32_t nSlot = -2)
{
    GX::EffectSamplerState s = {};
    s.m_nSlot = nSlot;
    std::strncpy(s.m_szName, szName, sizeof(s.m_szName) - 1);
    s.m_nState = nState;
    s.m_nValue = nValue;
    return s;
}

}  // namespace TEST

namespace TEST {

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
