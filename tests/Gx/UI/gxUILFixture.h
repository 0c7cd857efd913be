// The interface layer's test fixture: a recording device with a fake "UIL.fx", the layer started on it with a fresh frame, renderers that record what a test gives them, and clip-space positions read back in pixels.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Gx/UI/gxUILExecutor.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILayer.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace TEST {

// Records through a function of the test.
class FnUILRenderer : public GX::IUILRenderer {
public:
    explicit FnUILRenderer(std::function<void()> fn) : m_Fn(std::move(fn)) {}
    void Record() override { m_Fn(); }

private:
    std::function<void()> m_Fn;
};

class UILFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
        m_Device.SetShaderCache(&m_Cache);
        GX::UILInit();
        GX::UILSetClock([](int32_t& nReal, int32_t& nGame) { nReal = s_nRealMs, nGame = s_nGameMs; });
        s_nRealMs = s_nGameMs = 0;
        // An empty frame, so each test starts from the one disable-mask item.
        GX::UILInvalidate();
        GX::UILRecordFrame();
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        GX::UILShutdown();
        GX::UILSetClock(nullptr);
        GX::UILSetBlendMode(1);
        GX::UILSetSecondTexture(nullptr, TAV::Box(), true, true, 0.0f, nullptr);
        GX::g_pRenderDevice = nullptr;
    }

    // Registers fn as a renderer on nLayer and records one frame with it.
    void RecordWith(std::function<void()> fn, int32_t nLayer = -1)
    {
        GX::UILRegisterRenderer(new FnUILRenderer(std::move(fn)), nLayer);
        GX::UILInvalidate();
        GX::UILRecordFrame();
    }
    // A vertex's position in pixels of the 1024 x 768 back buffer.
    static float PixelX(const GX::UILVertex& v) { return (v.x + 1.0f) * 512.0f; }
    static float PixelY(const GX::UILVertex& v) { return (v.y + 1.0f) * 384.0f; }

    static std::vector<int32_t> BatchKinds()
    {
        std::vector<int32_t> out;
        for (const GX::UILBatch& b : GX::UILBatches())
            out.push_back(b.kind);
        return out;
    }

    RecordingRenderDevice m_Device{1024, 768};
    FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new FakeShaderProgram({{"tex", 1}, {"tex2wrap", 1}, {"tex2clamp", 1}, {"tex_indexed", 1}, {"tex_palette", 1}});
    }};
    static inline int32_t s_nRealMs = 0, s_nGameMs = 0;
};

}  // namespace TEST
