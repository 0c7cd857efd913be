// Reading and writing the Direct3D 9 back end's compiled-program blob.
#include "Gx/Shader/gxD3D9Blob.h"

#include <cstring>

namespace GX {

namespace {

// Version tokens: the high word names the shader type.
constexpr uint32_t kVertexShaderType = 0xFFFE;
// Compared with the first token shifted right by 16: 0xFFFF0300, pixel shader model 3.0, gives
// 0xFFFF.
constexpr uint32_t kPixelShaderType = 0xFFFF;
constexpr uint32_t kEndToken = 0x0000FFFF;

// Copies the bytes because uOffset need not be a multiple of 4. Nothing is checked here; callers
// must have made sure that four bytes lie within the blob.
uint32_t Word(const uint8_t* p, uint64_t uOffset)
{
    uint32_t u;
    std::memcpy(&u, p + uOffset, 4);
    return u;  // little-endian on every target of this back end
}

// The sum is formed in 64 bits. In 32 bits an offset of 0xFFFFFFF0 plus 0x20 would wrap round to
// 0x10 and seem to fit.
bool Fits(uint64_t uOffset, uint64_t uBytes, uint32_t uSize) { return uOffset + uBytes <= uSize; }

// Code of one shader: whole tokens of its type, ending in the end token. Unaligned blob
// memory is fine for the check; the device gets an aligned copy where needed.
const char* CheckCode(const uint8_t* pBlob, uint32_t uOffset, uint32_t uBytes, uint32_t uSize, uint32_t uType,
                      const uint32_t*& pOut)
{
    pOut = nullptr;
    // No bytes means that this shader is absent, which is not an error: pOut stays null and the
    // offset is not looked at.
    if (uBytes == 0)
        return nullptr;
    if (!Fits(uOffset, uBytes, uSize))
        return "shader code reaches past the end of the blob";
    // Eight bytes is the least possible, one version token and one end token. The bounds test
    // above has to come first, since both tokens are read from the blob next.
    if (uBytes % 4 != 0 || uBytes < 8)
        return "shader code is not whole tokens";
    if (Word(pBlob, uOffset) >> 16 != uType)
        return "shader code is of the wrong shader type";
    if (Word(pBlob, uOffset + uBytes - 4) != kEndToken)
        return "shader code does not end in the end token";
    pOut = reinterpret_cast<const uint32_t*>(pBlob + uOffset);
    return nullptr;
}

// The guard matters because an empty vector may hand over a null pointer, on which no arithmetic
// should be done.
void Put(std::vector<uint8_t>& out, const void* p, size_t uBytes)
{
    if (uBytes)
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + uBytes);
}
void SetWord(std::vector<uint8_t>& out, size_t uAt, uint32_t u) { std::memcpy(out.data() + uAt, &u, 4); }

}  // namespace

// Returns null on success, else the reason. After a failure out may be partly filled and must not
// be used. The code pointers in out lead into pData, so the blob has to outlive them.
const char* ReadD3D9Blob(const void* pData, uint32_t uSize, D3D9BlobView& out)
{
    out = D3D9BlobView();
    const auto* p = static_cast<const uint8_t*>(pData);
    if (!p || uSize < kD3D9BlobHeaderSize)
        return "blob shorter than its header";
    if (Word(p, 0) != kD3D9BlobVersion)
        return "blob version is not 1";
    const uint32_t uParams = Word(p, 4), uRenderStates = Word(p, 8), uSamplerStates = Word(p, 12);
    const uint32_t uVSOffset = Word(p, 16), uVSBytes = Word(p, 20), uPSOffset = Word(p, 24), uPSBytes = Word(p, 28);
    const uint32_t uRSOffset = Word(p, 32), uSSOffset = Word(p, 36);

    // Each parameter takes 24 bytes: a 20-byte record and a 4-byte name offset. All records come
    // first, then all offsets, so for two parameters the offsets start 40 bytes after the header
    // and end at 48.
    const uint64_t uNamesAt = kD3D9BlobHeaderSize + uint64_t(uParams) * 24;
    if (!Fits(0, uNamesAt, uSize))
        return "parameter table reaches past the end of the blob";
    // The counts are checked against the blob's size before any resize, so a damaged count cannot
    // cause a huge allocation.
    if (!Fits(uRSOffset, uint64_t(uRenderStates) * sizeof(EffectRenderState), uSize))
        return "render states reach past the end of the blob";
    if (!Fits(uSSOffset, uint64_t(uSamplerStates) * sizeof(EffectSamplerState), uSize))
        return "sampler states reach past the end of the blob";

    out.m_Params.resize(uParams);
    if (uParams)
        std::memcpy(out.m_Params.data(), p + kD3D9BlobHeaderSize, size_t(uParams) * sizeof(D3D9ParamRecord));
    for (const D3D9ParamRecord& param : out.m_Params)
        if (param.m_nKind < kD3D9ParamInt || param.m_nKind > kD3D9ParamVertexSampler || param.m_nRegisters < 0)
            return "parameter of unknown kind";
    out.m_Names.reserve(uParams);
    for (uint32_t i = 0; i < uParams; ++i) {
        const uint32_t uAt = Word(p, kD3D9BlobHeaderSize + uint64_t(uParams) * 20 + uint64_t(i) * 4);
        if (uAt >= uSize)
            return "parameter name lies outside the blob";
        // The search is limited to the bytes left in the blob; uAt < uSize guarantees at least
        // one.
        const void* pEnd = std::memchr(p + uAt, 0, uSize - uAt);
        if (!pEnd)
            return "parameter name has no terminator inside the blob";
        out.m_Names.emplace_back(reinterpret_cast<const char*>(p + uAt),
                                 size_t(static_cast<const uint8_t*>(pEnd) - (p + uAt)));
    }
    if (const char* szError = CheckCode(p, uVSOffset, uVSBytes, uSize, kVertexShaderType, out.m_pVertexCode))
        return szError;
    out.m_uVertexBytes = out.m_pVertexCode ? uVSBytes : 0;
    if (const char* szError = CheckCode(p, uPSOffset, uPSBytes, uSize, kPixelShaderType, out.m_pPixelCode))
        return szError;
    out.m_uPixelBytes = out.m_pPixelCode ? uPSBytes : 0;

    out.m_RenderStates.resize(uRenderStates);
    if (uRenderStates)
        std::memcpy(out.m_RenderStates.data(), p + uRSOffset, size_t(uRenderStates) * sizeof(EffectRenderState));
    out.m_SamplerStates.resize(uSamplerStates);
    if (uSamplerStates)
        std::memcpy(out.m_SamplerStates.data(), p + uSSOffset, size_t(uSamplerStates) * sizeof(EffectSamplerState));
    // The names are fixed-size arrays, and without a zero inside the array a later string read
    // would run past it.
    for (const EffectSamplerState& state : out.m_SamplerStates)
        if (!std::memchr(state.m_szName, 0, sizeof(state.m_szName)))
            return "sampler state name has no terminator";
    return nullptr;
}

// Builds the layout that ReadD3D9Blob reads: header, records, name offsets, names, both codes,
// then the two state lists. The header starts as zeros and each offset is filled in once its
// position is known. names must hold an entry for each parameter.
std::vector<uint8_t> WriteD3D9Blob(const std::vector<D3D9ParamRecord>& params,
                                   const std::vector<std::string_view>& names, const void* pVertexCode,
                                   uint32_t uVertexBytes, const void* pPixelCode, uint32_t uPixelBytes,
                                   const std::vector<EffectRenderState>& renderStates,
                                   const std::vector<EffectSamplerState>& samplerStates)
{
    std::vector<uint8_t> out(kD3D9BlobHeaderSize, 0);
    const uint32_t uParams = uint32_t(params.size());
    SetWord(out, 0, kD3D9BlobVersion);
    SetWord(out, 4, uParams);
    SetWord(out, 8, uint32_t(renderStates.size()));
    SetWord(out, 12, uint32_t(samplerStates.size()));
    Put(out, params.data(), params.size() * sizeof(D3D9ParamRecord));
    // Kept as an index and not a pointer, since the vector may move its memory while the names are
    // appended.
    const size_t uOffsetsAt = out.size();
    out.resize(out.size() + size_t(uParams) * 4);
    for (uint32_t i = 0; i < uParams; ++i) {
        // The offset is noted before the name goes in. If the names start at N, "a" is at N and
        // "bc" at N + 2, and the vertex code begins at N + 5, so code can be unaligned.
        SetWord(out, uOffsetsAt + size_t(i) * 4, uint32_t(out.size()));
        Put(out, names[i].data(), names[i].size());
        out.push_back(0);
    }
    // The position is recorded even for an absent shader; the size of 0 is what tells the reader
    // to skip it.
    SetWord(out, 16, uint32_t(out.size()));
    SetWord(out, 20, uVertexBytes);
    Put(out, pVertexCode, uVertexBytes);
    SetWord(out, 24, uint32_t(out.size()));
    SetWord(out, 28, uPixelBytes);
    Put(out, pPixelCode, uPixelBytes);
    SetWord(out, 32, uint32_t(out.size()));
    Put(out, renderStates.data(), renderStates.size() * sizeof(EffectRenderState));
    SetWord(out, 36, uint32_t(out.size()));
    Put(out, samplerStates.data(), samplerStates.size() * sizeof(EffectSamplerState));
    return out;
}

}  // namespace GX
