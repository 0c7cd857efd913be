// An OpenGL device for tests: a private Xvfb with Mesa's software renderer, a small window, the GL back end as GX::g_pRenderDevice, 64 x 64 targets read back and compared with golden pictures under tests/data/gl.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/GL/glRenderDevice.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Orb/ScriptLib/TgaWriter.h"
#include "Platform/PlatformWindow.h"
#include "Tav/FS/fsBlock.h"
#include "support/GLDriverPin.h"
#include "support/GLShaderEntries.h"
#include "support/GoldenPicture.h"
#include "support/WholeFile.h"
#include "support/XvfbDisplay.h"

#include <stb/stb_image.h>

namespace TEST {

// One per test suite: the display, the window and the device live from SetUpTestSuite to
// TearDownTestSuite; each test starts from a reset state cache.
class GLDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDisplay = std::make_unique<XvfbDisplay>();
        if (!s_pDisplay->IsReady())
            return;
        std::string sErr;
        if (!PLAT::CreateGameWindow("gl test", 320, 240, false, 64, 64, &sErr))
            return;
        s_pDevice = GX::CreateGLRenderDevice();
        GX::g_pRenderDevice = s_pDevice;
        if (!s_pDevice->Init()) {
            delete s_pDevice;
            s_pDevice = nullptr;
            GX::g_pRenderDevice = nullptr;
        }
        PinGLDriver();
    }
    static void TearDownTestSuite()
    {
        delete s_pDevice;
        s_pDevice = nullptr;
        GX::g_pRenderDevice = nullptr;
        PLAT::DoneVideo();
        s_pDisplay.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_pDisplay && s_pDisplay->IsReady()) << "Xvfb did not start";
        ASSERT_NE(s_pDevice, nullptr) << "no OpenGL device";
        Dev().ResetStateCache();
    }

    static GX::RenderDevice& Dev() { return *s_pDevice; }

    // A 64 x 64 BGRA8 render target that can be sampled, bound as colour target 0.
    int32_t MakeTarget(int32_t nFormat = 3, int32_t nSize = kGoldenSize)
    {
        GX::RenderTargetDesc desc;
        desc.m_nWidth = desc.m_nHeight = nSize;
        desc.m_nFlags = GX::kRTTexture;
        desc.m_nFormat = nFormat;
        return Dev().CreateRenderTarget(&desc);
    }
    // The BGRA bytes of a whole BGRA8 target, rows as the device reads them.
    std::vector<uint8_t> ReadPixels(int32_t nTarget)
    {
        int32_t w = 0, h = 0;
        Dev().GetRenderTargetSize(nTarget, &w, &h);
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
        Dev().ReadTexture(nTarget, 0, 0, 0, 0, w, h, w * 4, out.data());
        return out;
    }

    // A program built from GLSL text as the shader cache builds it.
    static TAV::RefPtr<GX::GLShaderProgram> MakeProgram(const char* szGlsl)
    {
        GX::GLEntryContent content;
        content.m_sText = szGlsl;
        const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
        GX::GLShaderEntry entry;
        EXPECT_EQ(GX::ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry), nullptr);
        TAV::RefPtr<GX::GLShaderProgram> pProgram(new GX::GLShaderProgram);
        EXPECT_TRUE(pProgram->CreateFromData(&entry, 0));
        return pProgram;
    }
    // Triangles of coloured vertices through the bound program (and, with offsets, one instance
    // per pair of offset floats, read as ATTR1).
    void DrawColored(const std::vector<ColorVertex>& vertices, const std::vector<float>& offsets = {})
    {
        const GX::VertexElement elements[] = {{GX::kUsagePosition, 0, GX::kElemFloat2, 0, 0},
                                              {GX::kUsageColor0, 0, GX::kElemColor, 8, 0},
                                              {GX::kUsageBlendWeight, 1, GX::kElemFloat2, 0, 1}};
        const int32_t nDecl = Dev().CreateVertexDeclaration(offsets.empty() ? 2 : 3, elements);
        const int32_t nVB = Dev().CreateVertexBuffer(int32_t(vertices.size() * sizeof(ColorVertex)), 0);
        Dev().UpdateBuffer(nVB, 0, 0, 0, vertices.data());
        std::vector<uint16_t> indices(vertices.size());
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint16_t(i);
        const int32_t nIB = Dev().CreateIndexBuffer(int32_t(indices.size() * 2), 0);
        Dev().UpdateBuffer(nIB, 0, 0, 0, indices.data());
        int32_t nInstances = 1, nOB = GX::kNoResource;
        if (!offsets.empty()) {
            nOB = Dev().CreateVertexBuffer(int32_t(offsets.size() * sizeof(float)), 0);
            Dev().UpdateBuffer(nOB, 0, 0, 0, offsets.data());
            Dev().SetVertexBuffer(1, nOB, 0, 8);
            nInstances = int32_t(offsets.size() / 2);
        }
        Dev().SetVertexDeclaration(nDecl);
        Dev().SetVertexBuffer(0, nVB, 0, sizeof(ColorVertex));
        Dev().SetIndexBuffer(nIB, GX::kIndex16);
        Dev().DrawIndexed(GX::kPrimTriangleList, int32_t(indices.size()), 0, 0, nInstances);
        Dev().SetVertexBuffer(0, GX::kNoResource, 0, 0);
        Dev().SetVertexBuffer(1, GX::kNoResource, 0, 0);
        Dev().SetVertexDeclaration(GX::kNoResource);
        Dev().SetIndexBuffer(GX::kNoResource, GX::kIndex16);
        for (int32_t h : {nDecl, nVB, nIB, nOB})
            if (h >= 0)
                Dev().ReleaseResource(h);
    }

    // Compares BGRA pixels of a 64 x 64 picture with tests/data/gl/<name>.tga: exactly, or with
    // a per-channel tolerance and a number of pixels allowed to differ more (edges, which Mesa
    // versions may rasterise differently). ENGINE_UPDATE_GOLDENS=1 writes the golden instead.
    static void ExpectGolden(const char* szName, const std::vector<uint8_t>& bgra, int nTolerance = 0,
                             int nOutliers = 0)
    {
        ASSERT_EQ(bgra.size(), size_t(kGoldenSize) * kGoldenSize * 4);
        const std::filesystem::path path = GoldenFolder() / (std::string(szName) + ".tga");
        if (std::getenv("ENGINE_UPDATE_GOLDENS")) {
            TAV::RefPtr<TAV::IBlock> pBlock;
            TAV::CreateMemBlock(pBlock, 4096);
            ASSERT_EQ(ORB::SaveTga(bgra.data(), pBlock, kGoldenSize, kGoldenSize), nullptr);
            std::ofstream(path, std::ios::binary)
                .write(static_cast<const char*>(pBlock->GetData()), std::streamsize(pBlock->GetSize()));
            return;
        }
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadWholeFile(path, file)) << path << " missing";
        int w = 0, h = 0, n = 0;
        stbi_uc* pRgba = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
        ASSERT_NE(pRgba, nullptr);
        ASSERT_EQ(w, kGoldenSize);
        ASSERT_EQ(h, kGoldenSize);
        std::vector<uint8_t> golden(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            golden[i * 4 + 0] = pRgba[i * 4 + 2];
            golden[i * 4 + 1] = pRgba[i * 4 + 1];
            golden[i * 4 + 2] = pRgba[i * 4 + 0];
            golden[i * 4 + 3] = pRgba[i * 4 + 3];
        }
        stbi_image_free(pRgba);
        ExpectGoldenPixels(szName, golden.data(), bgra.data(), nTolerance, nOutliers);
    }

    static std::filesystem::path GoldenFolder() { return GoldenDataFolder("gl"); }

    static inline std::unique_ptr<XvfbDisplay> s_pDisplay;
    static inline GX::RenderDevice* s_pDevice = nullptr;
};

}  // namespace TEST
