// Fuzz target of the OpenGL shader-cache index reader and the define strings its lines carry, and its seeds.
#include <cstring>
#include <memory>
#include <string>

#include "FuzzReplay.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/Shader/gxShaderKey.h"

namespace {

std::vector<uint8_t> Bytes(const char* sz) { return std::vector<uint8_t>(sz, sz + strlen(sz)); }

}  // namespace

// The input is split from an exact-size copy (no terminator). Every line's effect name holds
// neither "|" nor "=", its defines start with "|", its entry name holds no "=" or line feed; the
// defines parse into a key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > (1u << 20))
        return 0;
    std::unique_ptr<char[]> copy(new char[uSize ? uSize : 1]);
    if (uSize)
        std::memcpy(copy.get(), pData, uSize);
    std::vector<GX::GLIndexLine> lines;
    GX::ReadGLShaderIndex(copy.get(), uSize, lines);
    for (const GX::GLIndexLine& line : lines) {
        FuzzRequire(!line.m_sEffect.empty() && line.m_sEffect.find_first_of("|=\n") == std::string::npos,
                    "effect names end at the first bar or equals sign");
        FuzzRequire(line.m_sDefines.empty() || line.m_sDefines[0] == '|', "defines begin with a bar");
        FuzzRequire(line.m_sEntry.find_first_of("=\n") == std::string::npos, "entry names follow the last equals sign");
        if (!line.m_sDefines.empty()) {
            GX::ShaderKey key;
            GX::ShaderKey::Parse(line.m_sDefines.c_str(), key);
        }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {
        Bytes("Quad.fx|RED=q1\nQuad.fx=q0\r\nMesh.fx|SKINNED|GLOSSMAP|VF 3=0123456789abcdef0123456789abcdef\n"),
        Bytes("Two.fx|A|B C=name=with=equals\n\n=nameless\nno equals\nLast.fx=l3"),
        Bytes("Water.fx|DEFERRED|POINTLIGHTS 4|SOMETHING_ELSE=w\n"),
    };
}
