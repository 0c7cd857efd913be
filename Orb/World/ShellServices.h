// What the engine's script functions ask of the application shell above them (directories, render mode, frames, map change, saved-game load, binary assets, the cursor, the render engine), with a default that answers as a process without a shell.
#pragma once

#include <cstdint>
#include <string>

namespace ORB {

// Game thread, script lock held, unless an operation says otherwise.
class IShellServices {
public:
    virtual ~IShellServices() = default;

    // Sets up and mounts the per-user folder ("AppData", portable under the working directory)
    // and "AppData/dlc". False with the reason in sErr when it cannot.
    virtual bool SetupDirectories(bool bPortable, std::string& sErr);
    // The display name (the registry's "AppName", else the application identifier).
    virtual const char* GetDisplayName();

    // The render mode: false while a change is pending or for a name that is no mode; a mode
    // other than the current one becomes pending.
    virtual bool SetRenderMode(const char* szName);
    virtual const char* GetRenderModeName();
    virtual bool IsRenderModeChanging();
    // Submits a frame and returns, with the script lock held again, once one more frame was
    // presented (or the loops stop).
    virtual void SubmitFrame();

    // Replaces the realm by the map's (an empty path only removes it); the settings text is null
    // for none.
    virtual void ChangeMap(const char* szMapPath, const char* szSettings);
    // The saved-game load with the world detached around it: null or the error text.
    virtual const char* LoadGame(const char* szPath);
    // The last load's result (null before any load and after a successful one).
    virtual const char* GetLastLoadResult();

    // The binary assets: a reload of the root's assets that the game loop carries out, whether
    // it is still to come, and forgetting the folder last loaded so the next request reloads.
    virtual void RequestBinAssetsReload(const char* szRoot);
    virtual bool AreBinAssetsLoading();
    virtual void ForgetLoadedBinAssets();

    // The application's cursor files; the effective one is the wait cursor while the wait flag
    // is set, else the interface cursor when not empty, else the application cursor. Each
    // setter applies the effective cursor.
    enum class CursorFile { Wait, Interface, Application };
    virtual void SetCursorFile(CursorFile eFile, const char* szPath);
    virtual void SetWaitCursor(bool bWait);
    virtual const char* GetCursorFile();

    // The render engine.
    virtual bool HasRenderEngine();
    // False when it cannot be created.
    virtual bool InitRenderEngine();
    virtual void GetWindowDim(int32_t& nWidth, int32_t& nHeight);
    virtual bool IsVSync();
    // Draw calls, triangles, the device's third frame counter, ms between the last two presents.
    virtual void GetRenderPerformanceStats(int32_t (&stats)[4]);
    virtual uint32_t GetFrameMark();
    virtual uint32_t GetFrameNo();
    // Whether an accumulated screenshot is in progress.
    virtual bool IsAccumulatingScreenshot();

    // Re-reads the texture header caches ("*.hdrbin") of a folder into the renderer's texture
    // table. The default has no headers to read.
    virtual void ReloadTextureHeaders(const char* szFolder);
    // Queues a named event for the terminal's script handlers (the dynamic texture manager's
    // "OnDtmYield" and "OnDtmReclaim"); any thread. The default drops it.
    virtual void PostTerminalEvent(const char* szEvent);
    // The scripts' run-unfocused switch (ForceRunUnfocused), read by the game and render loops
    // beside config.RunUnfocused and the window's focus. The default, without loops, keeps nothing.
    virtual void SetRunUnfocused(bool bOn);
};

}  // namespace ORB
