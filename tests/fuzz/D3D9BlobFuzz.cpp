// Fuzz target of the Direct3D 9 compiled-program blob reader, and its seeds made by the writer.
#include <cstring>
#include <memory>

#include "FuzzReplay.h"
#include "Gx/Shader/gxD3D9Blob.h"

// The input is read from an exact-size copy. An accepted blob's names, code and records lie
// inside it, and writing the view back gives a blob that reads the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // The limit also keeps the casts of the size to uint32_t exact.
    if (uSize > (1u << 20))
        return 0;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[uSize ? uSize : 1]);
    // An empty input may come with a null pointer, which memcpy must not be given.
    if (uSize)
        std::memcpy(copy.get(), pData, uSize);
    const uint8_t* pBegin = copy.get();
    const uint8_t* pEnd = pBegin + uSize;
    GX::D3D9BlobView view;
    // A true result means the blob was refused, so everything below deals with accepted blobs
    // only.
    if (GX::ReadD3D9Blob(pBegin, uint32_t(uSize), view))
        return 0;
    // The view points into the copy and owns none of these bytes, so the copy has to live until
    // the last check and the rewrite are done.
    auto inside = [&](const void* p, size_t uBytes) {
        const auto* q = static_cast<const uint8_t*>(p);
        return q >= pBegin && q + uBytes <= pEnd;
    };
    FuzzRequire(view.m_Names.size() == view.m_Params.size(), "one name per parameter");
    // The extra byte is the terminator. The range test stands first so that && stops before a byte
    // outside the copy is read.
    for (std::string_view name : view.m_Names)
        FuzzRequire(inside(name.data(), name.size() + 1) && name.data()[name.size()] == 0, "names end inside");
    // A null pointer is allowed and means the blob has no program for that stage.
    FuzzRequire(!view.m_pVertexCode || inside(view.m_pVertexCode, view.m_uVertexBytes), "vertex code inside");
    FuzzRequire(!view.m_pPixelCode || inside(view.m_pPixelCode, view.m_uPixelBytes), "pixel code inside");
    const std::vector<uint8_t> again =
        GX::WriteD3D9Blob(view.m_Params, view.m_Names, view.m_pVertexCode, view.m_uVertexBytes, view.m_pPixelCode,
                          view.m_uPixelBytes, view.m_RenderStates, view.m_SamplerStates);
    GX::D3D9BlobView second;
    FuzzRequire(!GX::ReadD3D9Blob(again.data(), uint32_t(again.size()), second), "a rewritten blob reads");
    // Names are compared by their text, since the two views point into different buffers.
    // Parameters and states are compared by count alone, so a changed field inside one would not
    // show here.
    FuzzRequire(second.m_Params.size() == view.m_Params.size() && second.m_Names == view.m_Names &&
                    second.m_RenderStates.size() == view.m_RenderStates.size() &&
                    second.m_SamplerStates.size() == view.m_SamplerStates.size(),
                "a rewritten blob reads the same");
    return 0;
}

// The first seed fills every section, the second has only a vertex program, and the third has only
// a pixel program and a parameter with an empty name.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    const uint32_t vs[] = {0xFFFE0300u, 0x0200001Fu, 0x80000000u, 0x900F0000u, 0x0000FFFFu};
    const uint32_t ps[] = {0xFFFF0300u, 0x0000FFFFu};
    // The braces zero the whole record, so fields not set below have known values in the seed.
    GX::EffectSamplerState sampler{};
    sampler.m_nSlot = 0;
    std::strcpy(sampler.m_szName, "Diffuse");
    return {
        GX::WriteD3D9Blob({{0, -1, -1, 4, GX::kD3D9ParamFloat}, {-1, -1, 0, 1, GX::kD3D9ParamPixelSampler}},
                          {"WorldViewProj", "Diffuse"}, vs, sizeof(vs), ps, sizeof(ps), {{38, 1}, {0, 1}}, {sampler}),
        GX::WriteD3D9Blob({}, {}, vs, sizeof(vs), nullptr, 0, {}, {}),
        GX::WriteD3D9Blob({{-1, 3, -1, 1, GX::kD3D9ParamBool}}, {""}, nullptr, 0, ps, sizeof(ps), {}, {}),
    };
}
