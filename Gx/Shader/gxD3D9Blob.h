// The compiled-program blob of the Direct3D 9 back end: its layout, a reader that checks every offset, count and name against the blob's size, and the writer.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "Gx/Shader/gxEffectStates.h"

namespace GX {

constexpr uint32_t kD3D9BlobVersion = 1;
constexpr uint32_t kD3D9BlobHeaderSize = 40;

// Parameter kinds.
enum D3D9ParamKind : int32_t {
    kD3D9ParamInt = 0,
    kD3D9ParamFloat = 1,
    kD3D9ParamBool = 2,
    kD3D9ParamPixelSampler = 3,   // a sampler only the pixel shader uses
    kD3D9ParamVertexSampler = 4,  // a sampler the vertex shader uses (perhaps the pixel shader too)
};

// One parameter: the same five words in memory and in the blob; -1 for a register a shader
// does not use.
struct D3D9ParamRecord {
    int32_t m_nVSRegister;
    int32_t m_nPSRegister;
    int32_t m_nSampler;
    int32_t m_nRegisters;  // four-float registers (arrays: all of them)
    int32_t m_nKind;
};
static_assert(sizeof(D3D9ParamRecord) == 20);

// A blob taken apart. The names and the shader code point into the blob, which must outlive
// the view.
struct D3D9BlobView {
    std::vector<D3D9ParamRecord> m_Params;
    std::vector<std::string_view> m_Names;  // one per parameter
    const uint32_t* m_pVertexCode = nullptr;  // null when there is no vertex shader
    uint32_t m_uVertexBytes = 0;
    const uint32_t* m_pPixelCode = nullptr;  // null when there is no pixel shader
    uint32_t m_uPixelBytes = 0;
    std::vector<EffectRenderState> m_RenderStates;
    std::vector<EffectSamplerState> m_SamplerStates;
};

// Reads a blob of uSize bytes (at any alignment). Refused, with the reason, when the version is
// not 1, a count or offset reaches past the end, a name has no terminator inside the blob, a
// kind is unknown, a sampler record's name is not terminated, or shader code is not whole
// tokens of its own shader type ending in the end token (the API reads tokens up to that end
// without a length). Null on success. The view is only complete on success.
const char* ReadD3D9Blob(const void* pData, uint32_t uSize, D3D9BlobView& out);

// The blob of a program: the layout ReadD3D9Blob reads, names in parameter order, then the
// code, then the state records. The names must not hold a zero byte; params and names have one
// entry each per parameter.
std::vector<uint8_t> WriteD3D9Blob(const std::vector<D3D9ParamRecord>& params,
                                   const std::vector<std::string_view>& names, const void* pVertexCode,
                                   uint32_t uVertexBytes, const void* pPixelCode, uint32_t uPixelBytes,
                                   const std::vector<EffectRenderState>& renderStates,
                                   const std::vector<EffectSamplerState>& samplerStates);

}  // namespace GX
