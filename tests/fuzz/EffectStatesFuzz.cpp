// Fuzz target of the effect state scanner, which reads the state blocks of effect files from shader packs, and its seeds.
#include "FuzzReplay.h"
#include "Gx/Shader/gxEffectStates.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

std::vector<uint8_t> Bytes(const char* sz) { return std::vector<uint8_t>(sz, sz + strlen(sz)); }

}  // namespace

// The input, cut at its first NUL, is scanned with and without a sampler map from an exact-size
// copy, so a read past the terminator shows under the sanitizers. A successful scan gives each
// render state once in id order, terminated sampler names and slots from the map (or -2).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    size_t uText = 0;
    while (uText < uSize && pData[uText])
        ++uText;
    std::unique_ptr<char[]> text(new char[uText + 1]);
    memcpy(text.get(), pData, uText);
    text[uText] = 0;

    GX::EffectSamplerMap map;
    map.Add("DiffuseMap", 3);
    map.Add("normalmap", 1);
    for (int nPass = 0; nPass < 2; ++nPass) {
        std::vector<GX::EffectRenderState> rs;
        std::vector<GX::EffectSamplerState> ss;
        if (!GX::ParseEffectStates(text.get(), nPass ? &map : nullptr, rs, ss))
            continue;
        for (size_t i = 0; i < rs.size(); ++i) {
            FuzzRequire(rs[i].m_nState >= 0 && rs[i].m_nState < GX::kEsCount, "render-state ids are in range");
            FuzzRequire(i == 0 || rs[i - 1].m_nState < rs[i].m_nState, "each render state once, in id order");
        }
        for (const GX::EffectSamplerState& s : ss) {
            FuzzRequire(memchr(s.m_szName, 0, sizeof(s.m_szName)) != nullptr, "sampler names are terminated");
            FuzzRequire(s.m_nState >= 0 && s.m_nState <= GX::kSsTexMS, "sampler-state ids are in range");
            FuzzRequire(nPass ? s.m_nSlot == 3 || s.m_nSlot == 1 : s.m_nSlot == -2, "sampler slots come from the map");
        }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {
        Bytes("technique T { pass P { DEPTH_FUNC = LessOrEqual; DEPTH_WRITE = False; CULL = CCW; } }"),
        Bytes("STENCIL_REF = 0x80; STENCIL_FRONT_FUNC = Equal; BLEND = True; BLEND_SRC = SrcAlpha;"
              " DEPTH_OFFSET = -0.0001; POINT_SIZE = 2.5 ; ALPHA_TO_COVERAGE = TRUE"),
        Bytes("__DEFSAM(Diffuse Map, FILTER = Trilinear; WRAP_S = Repeat; SRGB = True)\n"
              "__DEFSAM(NormalMap, LOD_BIAS = -0.5 ; TEX_MS = 1)\n__DEFSAM(Other, WRAP_T = Mirror)"),
        Bytes("// CULL = CW;\nCULL = None; /* DEPTH = True; */ COLOR_MASK0 = 15; CULLING = Backwards; /* open"),
    };
}
