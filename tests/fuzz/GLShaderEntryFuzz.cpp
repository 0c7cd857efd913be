// Fuzz target of the OpenGL shader-cache entry reader, which reads prepared-GLSL entries from shader packs, and its seeds.
#include <cstring>
#include <memory>

#include "FuzzReplay.h"
#include "Gx/GL/glShaderEntry.h"

// The input is read from an exact-size copy, so a read past the entry shows under the
// sanitizers. An accepted entry's text, arrays and names lie inside it and are terminated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > (1u << 20))
        return 0;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[uSize ? uSize : 1]);
    if (uSize)
        std::memcpy(copy.get(), pData, uSize);
    GX::GLShaderEntry entry;
    if (GX::ReadGLShaderEntry(copy.get(), uint32_t(uSize), entry))
        return 0;
    const char* pBegin = reinterpret_cast<const char*>(copy.get());
    FuzzRequire(entry.m_pText >= pBegin && entry.m_pText + entry.m_uTextLength <= pBegin + uSize, "the text lies inside");
    // Touch every byte of the text.
    size_t uSum = 0;
    for (uint32_t i = 0; i < entry.m_uTextLength; ++i)
        uSum += uint8_t(entry.m_pText[i]);
    (void)uSum;
    for (const GX::EffectSamplerState& s : entry.m_SamplerStates)
        FuzzRequire(std::memchr(s.m_szName, 0, sizeof(s.m_szName)) != nullptr, "sampler names are terminated");
    for (const GX::GLUniformBlock& b : entry.m_Blocks)
        FuzzRequire(std::strlen(b.m_szName) < sizeof(b.m_szName), "block names are terminated");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    GX::GLEntryContent full;
    full.m_sText = "#ifdef VertexShader\nin vec2 ATTR0;\nvoid main() { gl_Position = vec4(ATTR0, 0.0, 1.0); }\n#endif\n";
    full.m_RenderStates = {{38, 2}, {0, 1}, {35, 0x3A83126F}};
    full.m_SamplerStates = {GX::MakeGLSamplerState("DiffuseMap", 3, 4), GX::MakeGLSamplerState("tex", 0, 1)};
    full.m_Blocks = {{"Frame", 1}, {"Scene", 2}};
    GX::GLEntryContent empty;
    GX::GLEntryContent kind2 = full;
    kind2.m_nKind = 2;
    return {GX::WriteGLShaderEntry(full), GX::WriteGLShaderEntry(empty), GX::WriteGLShaderEntry(kind2)};
}
