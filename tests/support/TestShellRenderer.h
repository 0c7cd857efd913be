// A renderer double for the shell's loops: the default renderer with switchable answers and counts of what the shell asked of it.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "Gx/ShellApi/gxShellRenderer.h"
#include "Shell/appGameLoop.h"
#include "Orb/World/ViewsLayout.h"

namespace TEST {

// Installs itself as GX::g_pShellRenderer for its lifetime. The counters are read across threads.
class TestShellRenderer : public GX::DefaultShellRenderer {
public:
    TestShellRenderer() { GX::g_pShellRenderer = this; }
    ~TestShellRenderer() override { GX::g_pShellRenderer = GX::GetDefaultShellRenderer(); }

    bool CanDrawNow() override { return m_bCanDraw.load(); }
    bool AreTextureReadsDone() override { return m_bReadsDone.load(); }
    bool IsFrameInProgress() override { return m_bFrameInProgress.load(); }
    bool IsShaderManagerBusy() override { return m_bShadersBusy.load(); }
    void Present() override
    {
        if (ORB::g_bWorldReady.load())
            ++m_nPresentsAfterLoading;
        DefaultShellRenderer::Present();
    }
    void OnRenderModeChanged(bool bKeepScene) override { m_keepScene.push_back(bKeepScene); }
    void SetWorld(ORB::IMap* pMap, ORB::Terrain*) override
    {
        ++m_nWorldSwitches;
        m_pWorldMap = pMap;
    }
    void StartAssetLoad(const char* szPath, const char* szFallback) override
    {
        m_assetLoads.push_back(std::string(szPath) + "|" + szFallback);
    }
    // The pixel request is served with m_afPixelWorldPos (metres) instead of the default's zeros.
    void ServePixelRequest() override
    {
        if (ORB::g_PixelWorldPos.IsPending())
            ORB::g_PixelWorldPos.Serve(m_afPixelWorldPos[0], m_afPixelWorldPos[1], m_afPixelWorldPos[2]);
    }
    float m_afPixelWorldPos[3] = {0, 0, 0};

    // The render engine as the scripts see it.
    bool InitRenderEngine() override { return m_bEngineCreated.load(); }
    void GetWindowDim(int32_t& nWidth, int32_t& nHeight) override
    {
        nWidth = m_nWindowWidth.load();
        nHeight = m_nWindowHeight.load();
    }
    bool IsVSync() override { return m_bVSync.load(); }

    std::atomic<bool> m_bCanDraw{true};
    std::atomic<bool> m_bReadsDone{true};
    std::atomic<bool> m_bFrameInProgress{false};
    std::atomic<bool> m_bShadersBusy{false};
    std::atomic<int> m_nPresentsAfterLoading{0};
    std::atomic<int> m_nWorldSwitches{0};
    std::atomic<ORB::IMap*> m_pWorldMap{nullptr};
    std::atomic<bool> m_bEngineCreated{true};
    std::atomic<int32_t> m_nWindowWidth{1280};
    std::atomic<int32_t> m_nWindowHeight{720};
    std::atomic<bool> m_bVSync{false};
    std::vector<bool> m_keepScene;
    std::vector<std::string> m_assetLoads;  // "path|fallback", main thread only
};

}  // namespace TEST
