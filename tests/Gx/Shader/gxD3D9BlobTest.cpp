// Tests of the Direct3D 9 compiled-program blob: what the writer lays out reads back, and blobs that lie about their offsets, counts or names are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Gx/Shader/gxD3D9Blob.h"

namespace {

// vs_3_0 and ps_3_0 token streams: version, one instruction-like token, end.
const uint32_t kVertexCode[] = {0xFFFE0300u, 0x00000000u, 0x0000FFFFu};
const uint32_t kPixelCode[] = {0xFFFF0300u, 0x0000FFFFu};

uint32_t WordAt(const std::vector<uint8_t>& blob, size_t uAt)
{
    uint32_t u;
    std::memcpy(&u, blob.data() + uAt, 4);
    return u;
}
void SetWordAt(std::vector<uint8_t>& blob, size_t uAt, uint32_t u) { std::memcpy(blob.data() + uAt, &u, 4); }

// Two parameters (a float used by both shaders, a pixel sampler), one render state, one
// sampler state.
std::vector<uint8_t> SampleBlob()
{
    GX::EffectSamplerState sampler{};
    sampler.m_nSlot = 2;
    std::strcpy(sampler.m_szName, "DiffuseMap");
    sampler.m_nState = GX::kSsFilter;
    sampler.m_nValue = 4;
    return GX::WriteD3D9Blob({{4, 10, -1, 2, GX::kD3D9ParamFloat}, {-1, -1, 2, 1, GX::kD3D9ParamPixelSampler}},
                             {"WorldViewProj", "DiffuseMap"}, kVertexCode, sizeof(kVertexCode), kPixelCode,
                             sizeof(kPixelCode), {{GX::kEsCull, 1}}, {sampler});
}

TEST(gxD3D9Blob, WrittenBlobReadsBackAtAnyAlignment)
{
    const std::vector<uint8_t> blob = SampleBlob();
    // One byte in: the reader must not assume the blob is aligned.
    std::vector<uint8_t> shifted(blob.size() + 1);
    std::memcpy(shifted.data() + 1, blob.data(), blob.size());
    for (const uint8_t* p : {blob.data(), static_cast<const uint8_t*>(shifted.data() + 1)}) {
        GX::D3D9BlobView view;
        ASSERT_EQ(GX::ReadD3D9Blob(p, uint32_t(blob.size()), view), nullptr);
        ASSERT_EQ(view.m_Params.size(), 2u);
        EXPECT_EQ(view.m_Params[0].m_nVSRegister, 4);
        EXPECT_EQ(view.m_Params[0].m_nPSRegister, 10);
        EXPECT_EQ(view.m_Params[0].m_nRegisters, 2);
        EXPECT_EQ(view.m_Params[1].m_nSampler, 2);
        EXPECT_EQ(view.m_Params[1].m_nKind, GX::kD3D9ParamPixelSampler);
        ASSERT_EQ(view.m_Names.size(), 2u);
        EXPECT_EQ(view.m_Names[0], "WorldViewProj");
        EXPECT_EQ(view.m_Names[1], "DiffuseMap");
        EXPECT_EQ(view.m_uVertexBytes, sizeof(kVertexCode));
        EXPECT_EQ(std::memcmp(view.m_pVertexCode, kVertexCode, sizeof(kVertexCode)), 0);
        EXPECT_EQ(view.m_uPixelBytes, sizeof(kPixelCode));
        ASSERT_EQ(view.m_RenderStates.size(), 1u);
        EXPECT_EQ(view.m_RenderStates[0].m_nState, GX::kEsCull);
        ASSERT_EQ(view.m_SamplerStates.size(), 1u);
        EXPECT_STREQ(view.m_SamplerStates[0].m_szName, "DiffuseMap");
    }
    // The layout's fixed places: version, counts, names right after the name offsets.
    EXPECT_EQ(WordAt(blob, 0), 1u);
    EXPECT_EQ(WordAt(blob, 4), 2u);
    EXPECT_EQ(WordAt(blob, 40 + 20 * 2), 40u + 24 * 2);
}

// A program without a pixel shader, and one without any parameter, are whole blobs too.
TEST(gxD3D9Blob, EmptyPartsAreAllowed)
{
    const std::vector<uint8_t> blob =
        GX::WriteD3D9Blob({}, {}, kVertexCode, sizeof(kVertexCode), nullptr, 0, {}, {});
    GX::D3D9BlobView view;
    ASSERT_EQ(GX::ReadD3D9Blob(blob.data(), uint32_t(blob.size()), view), nullptr);
    EXPECT_TRUE(view.m_Params.empty());
    EXPECT_NE(view.m_pVertexCode, nullptr);
    EXPECT_EQ(view.m_pPixelCode, nullptr);
    EXPECT_EQ(view.m_uPixelBytes, 0u);
}

// Each case damages the sample blob in one way; the reader must refuse it without reading
// outside the blob (the sanitizer build checks the second half).
TEST(gxD3D9Blob, DamagedBlobsAreRefused)
{
    struct Case {
        const char* szWhat;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"version 2", [](auto& b) { SetWordAt(b, 0, 2); }},
        {"shorter than the header", [](auto& b) { b.resize(39); }},
        {"parameter count past the end", [](auto& b) { SetWordAt(b, 4, 0x10000000u); }},
        {"parameter count overflowing 32 bits", [](auto& b) { SetWordAt(b, 4, 0xFFFFFFFFu); }},
        {"render-state count past the end", [](auto& b) { SetWordAt(b, 8, 1000); }},
        {"sampler-state offset past the end", [](auto& b) { SetWordAt(b, 36, uint32_t(b.size())); }},
        {"name offset past the end", [](auto& b) { SetWordAt(b, 40 + 40, uint32_t(b.size())); }},
        {"last name without terminator",
         [](auto& b) {
             // Point the name at the blob's last byte, which is not zero.
             b.push_back('x');
             SetWordAt(b, 40 + 44, uint32_t(b.size() - 1));
         }},
        {"vertex code past the end", [](auto& b) { SetWordAt(b, 20, uint32_t(b.size())); }},
        {"vertex code of the pixel type", [](auto& b) { SetWordAt(b, WordAt(b, 16), 0xFFFF0300u); }},
        {"pixel code without the end token", [](auto& b) { SetWordAt(b, WordAt(b, 24) + 4, 0x12345678u); }},
        {"pixel code not whole tokens", [](auto& b) { SetWordAt(b, 28, 7); }},
        {"unknown parameter kind", [](auto& b) { SetWordAt(b, 40 + 16, 5); }},
        {"negative register count", [](auto& b) { SetWordAt(b, 40 + 12, 0xFFFFFFFFu); }},
        {"sampler name filling its field", [](auto& b) { std::memset(b.data() + WordAt(b, 36) + 4, 'a', 32); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::vector<uint8_t> blob = SampleBlob();
        c.damage(blob);
        // An exact-size copy, so any read beyond the blob is an overflow.
        std::vector<uint8_t> exact(blob);
        GX::D3D9BlobView view;
        EXPECT_NE(GX::ReadD3D9Blob(exact.data(), uint32_t(exact.size()), view), nullptr);
    }
    GX::D3D9BlobView view;
    EXPECT_NE(GX::ReadD3D9Blob(nullptr, 100, view), nullptr);
}

// The committed fixture, compiled by the Windows build's own compiler (tools/mkd3dblob), reads
// here as any blob does: its one parameter and both shaders.
TEST(gxD3D9Blob, PrecompiledFixtureReads)
{
    std::ifstream in(ENGINE_TEST_DATA_DIR "/d3d9/Fill.fxb", std::ios::binary);
    const std::vector<uint8_t> blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(blob.empty());
    GX::D3D9BlobView view;
    ASSERT_EQ(GX::ReadD3D9Blob(blob.data(), uint32_t(blob.size()), view), nullptr);
    ASSERT_EQ(view.m_Names.size(), 1u);
    EXPECT_EQ(view.m_Names[0], "Color");
    EXPECT_EQ(view.m_Params[0].m_nKind, GX::kD3D9ParamFloat);
    EXPECT_EQ(view.m_Params[0].m_nVSRegister, -1) << "only the pixel shader reads it";
    EXPECT_GE(view.m_Params[0].m_nPSRegister, 0);
    ASSERT_NE(view.m_pVertexCode, nullptr);
    ASSERT_NE(view.m_pPixelCode, nullptr);
    // The code may sit at any alignment inside the blob.
    uint32_t auVersions[2];
    std::memcpy(&auVersions[0], view.m_pVertexCode, 4);
    std::memcpy(&auVersions[1], view.m_pPixelCode, 4);
    EXPECT_EQ(auVersions[0], 0xFFFE0300u) << "vs_3_0";
    EXPECT_EQ(auVersions[1], 0xFFFF0300u) << "ps_3_0";
}

}  // namespace
