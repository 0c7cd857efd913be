// What the application shell calls of the renderer, one global pointer to it, the default renderer that opens the window and presents black frames, and the render engine's renderer.
#pragma once

#include <atomic>
#include <cstdint>

namespace ORB {
class IMap;
class Terrain;
}  // namespace ORB

namespace GX {

// Every operation runs on the main thread unless it says otherwise. The shell calls them at
// fixed points of its loading phase, render loop and shut-down; the renderer owns what they mean.
class IShellRenderer {
public:
    virtual ~IShellRenderer() = default;

    // Start of the loading phase: creates the game window when none exists.
    virtual void OpenWindow() = 0;
    // The render device's can-draw-now query; a frame it refuses is skipped.
    virtual bool CanDrawNow() = 0;
    // gx.RenderWhileMinimized: frames are drawn while the window is minimised.
    virtual bool RenderWhileMinimized() = 0;
    // Handles a lost or reset device.
    virtual void OnDeviceReset() = 0;
    // The engine's frame-object update and the texture manager's per-frame work.
    virtual void UpdateFrameObjects() = 0;
    virtual void UpdateTextures() = 0;
    virtual void BeginDirectFrame() = 0;
    virtual void EndDirectFrame() = 0;
    // Replays the interface the game thread recorded.
    virtual void ReplayInterface() = 0;
    // Records this tick's interface (game thread, or the main thread in "st ui"), serving a
    // pending purge request first.
    virtual void RecordInterface() = 0;
    // Accumulates or saves a pending screenshot (ORB::g_ScreenshotRequest).
    virtual void ServeScreenshot() = 0;
    // Runs a pending terrain-scene job (splash frames only).
    virtual void RunTerrainSceneJob() = 0;
    // Presents the back buffer and reports the frame to the shell (ORB::OnFramePresented).
    virtual void Present() = 0;
    // Builds, draws and presents a full frame (reporting it like Present). The shell pumps the
    // window messages and decides to quit; the renderer does neither.
    virtual void RenderFullFrame() = 0;
    // Picks up changed renderer settings.
    virtual void RefreshSettings() = 0;
    // The dynamic texture manager's pending memory-yield and reclaim requests.
    virtual void ServeTextureMemoryRequests() = 0;
    virtual bool IsTextureManagerRestartRequested() = 0;
    virtual void RestartTextureManager() = 0;
    virtual bool IsFrameInProgress() = 0;
    // False while a texture read is still in progress.
    virtual bool AreTextureReadsDone() = 0;
    // A render-mode change was applied; bKeepScene when both modes draw the scene.
    virtual void OnRenderModeChanged(bool bKeepScene) = 0;
    virtual void SetMovieMode(bool bMovie) = 0;
    // Any thread: in "movie" only submitted frames are drawn.
    virtual void SetFrameSubmitted(bool bSubmitted) = 0;
    virtual bool IsShaderManagerBusy() = 0;
    // Flushes the engine, drops the terrain scene and, when either is given, creates the scene
    // for the map and terrain.
    virtual void SetWorld(ORB::IMap* pMap, ORB::Terrain* pTerrain) = 0;
    virtual void Flush() = 0;
    // The shader boot list, materials and particles: loaded once the world is ready.
    virtual bool AreWorldResourcesReady() = 0;
    virtual void LoadWorldResources() = 0;
    // The binary-assets load: started with its two paths, then polled.
    virtual void StartAssetLoad(const char* szPath, const char* szFallback) = 0;
    virtual bool IsAssetLoaderActive() = 0;
    virtual bool IsAssetLoadFinished() = 0;
    // End of the loading phase, under the script lock: the engine's frame objects.
    virtual void CreateFrameObjects() = 0;
    // Game thread, per presented frame: rebuilds post-processing when its settings changed.
    virtual void RebuildPostProcessing() = 0;
    // Shut-down: flush, collect deferred objects, drop the per-world state and the terrain scene.
    virtual void ReleaseWorld() = 0;
    // Shut-down: destroys the render engine and what it created (the window included).
    virtual void Destroy() = 0;

    // ---- The render engine as the engine's script functions see it (game thread) ----
    // Creates the render engine when it does not exist yet; false when it cannot be made.
    virtual bool InitRenderEngine() = 0;
    // The back buffer's size in pixels.
    virtual void GetWindowDim(int32_t& nWidth, int32_t& nHeight) = 0;
    virtual bool IsVSync() = 0;
    // The last presented frame: draw calls, triangles, the device's third frame counter and the
    // milliseconds between the last two presents.
    virtual void GetRenderPerformanceStats(int32_t (&stats)[4]) = 0;
    // Advanced as frame data is prepared; never 0 (0 is skipped when it wraps).
    virtual uint32_t GetFrameMark() = 0;
    // Full engine frames drawn.
    virtual uint32_t GetFrameNo() = 0;
    // The scripts' pixel request (ORB::g_PixelWorldPos), served once per presented frame: the
    // world position (metres) read back from the depth under its pixel.
    virtual void ServePixelRequest() = 0;
};

// The renderer the shell draws through; never null (the default until a renderer replaces it).
extern IShellRenderer* g_pShellRenderer;

// A renderer that draws nothing yet: the window is created when missing together with the render
// device of the configured graphics API (config.GraphicsApi) drawing into it and the texture
// manager (gx.UseDtm) with its atlases; every frame is the device's back buffer cleared black (a
// black window surface where the window has no OpenGL, as under SDL's dummy driver) and every
// query but the texture manager's answers "ready". With a device it keeps the mesh and animation
// caches, loads the material libraries with the world's resources and runs the asset load
// (meshes, animations, the entities' render data); without one that load finishes at once.
class DefaultShellRenderer : public IShellRenderer {
public:
    void OpenWindow() override;
    bool CanDrawNow() override { return true; }
    bool RenderWhileMinimized() override { return false; }
    void OnDeviceReset() override {}
    void UpdateFrameObjects() override {}
    // The texture manager's releases of the frame.
    void UpdateTextures() override;
    void BeginDirectFrame() override {}
    void EndDirectFrame() override {}
    void ReplayInterface() override {}
    // No interface to record; a purge request of the video player is served at once, as the
    // interface holds no video in its caches.
    void RecordInterface() override;
    // Writes a pending request of the scripts through GX::SaveScreenshot and clears it.
    void ServeScreenshot() override;
    void RunTerrainSceneJob() override {}
    void Present() override;
    // One message pump, as the renderer does between its stages, the frame mark and count, the
    // pending screenshot, the pending pixel request answered with 0 (no pixel is read), then the
    // present.
    void RenderFullFrame() override;
    void RefreshSettings() override {}
    void ServeTextureMemoryRequests() override;
    bool IsTextureManagerRestartRequested() override;
    // Splits the dynamic texture budget again.
    void RestartTextureManager() override;
    bool IsFrameInProgress() override { return false; }
    bool AreTextureReadsDone() override;
    void OnRenderModeChanged(bool) override {}
    void SetMovieMode(bool) override {}
    void SetFrameSubmitted(bool) override {}
    bool IsShaderManagerBusy() override { return false; }
    void SetWorld(ORB::IMap*, ORB::Terrain*) override {}
    void Flush() override {}
    bool AreWorldResourcesReady() override { return m_bWorldResources; }
    // The material libraries.
    void LoadWorldResources() override;
    // With a device: every mesh and animation, then the entities' render data, a few steps per
    // poll; without one the load is finished at once.
    void StartAssetLoad(const char*, const char*) override;
    bool IsAssetLoaderActive() override { return m_bAssetLoad; }
    bool IsAssetLoadFinished() override;
    void CreateFrameObjects() override {}
    void RebuildPostProcessing() override {}
    void ReleaseWorld() override {}
    // Nothing is drawn, so there is no depth to read: a pending request gets (0, 0, 0).
    void ServePixelRequest() override;
    void Destroy() override;

    bool InitRenderEngine() override { return true; }
    // The device's back buffer, else the window's client area.
    void GetWindowDim(int32_t& nWidth, int32_t& nHeight) override;
    bool IsVSync() override;
    void GetRenderPerformanceStats(int32_t (&stats)[4]) override;
    uint32_t GetFrameMark() override { return m_uFrameMark; }
    uint32_t GetFrameNo() override { return m_uFrameNo; }

protected:
    std::atomic<uint32_t> m_uFrameMark{1};
    std::atomic<uint32_t> m_uFrameNo{0};
    bool m_bWorldResources = false;
    bool m_bAssetLoad = false;
    bool m_bOwnsWindow = false;
    bool m_bOwnsDevice = false;
};

// The default renderer's one instance.
IShellRenderer* GetDefaultShellRenderer();

class Shader;
// While a video frame is drawn with the device's textures, Video::BindTextures binds its Y, Cb
// and Cr planes by parameter name on this shader, named by the id returned (0 for null: no
// shader, nothing bound). Render thread.
int32_t SetVideoDrawShader(Shader* pShader);

// The render engine behind the shell: the default renderer opens window, device and texture
// manager, then the engine is made on that device; the engine's frame objects come at the end of
// the loading phase, and from then on full frames are the engine's. A frame the engine drops (no
// camera yet, a refused device) is presented black, so the game thread keeps its pace.
// Without a window (the script host) there is no engine and it behaves as the default.
class EngineShellRenderer : public DefaultShellRenderer {
public:
    void OpenWindow() override;
    bool InitRenderEngine() override;
    void OnDeviceReset() override;
    void RenderFullFrame() override;
    void BeginDirectFrame() override;
    void EndDirectFrame() override;
    bool IsFrameInProgress() override;
    void OnRenderModeChanged(bool bKeepScene) override;
    void SetMovieMode(bool bMovie) override;
    void SetFrameSubmitted(bool bSubmitted) override;
    void SetWorld(ORB::IMap* pMap, ORB::Terrain* pTerrain) override;
    void Flush() override;
    void CreateFrameObjects() override;
    void ReleaseWorld() override;
    void Destroy() override;
    // The scripts' "PP_Rebuild" when a post-processing switch changed.
    void RebuildPostProcessing() override;
    // The interface layer's record when it is installed, else as the default.
    void RecordInterface() override;
    // The engine's scene loading: BeginLoading with the binary-assets path and the atlas folder,
    // then PollLoading per call until it answers true.
    void StartAssetLoad(const char* szPath, const char* szFallback) override;
    bool IsAssetLoadFinished() override;
};

// The engine renderer's one instance.
IShellRenderer* GetEngineShellRenderer();

}  // namespace GX
