// The engine's application object: per-user folder and log, start-up, shut-down, the critical-error box, the registry values and the safe-mode check.
#pragma once
#include "Tav/Core/crAlloc.h"

#include <cstdint>
#include <string>

namespace TAV {
class IPersistStream;
}
namespace GX {
struct CursorCache;
}

namespace ORB {

class GameSession;
struct Realm;

// One instance per process, created by the entry point as the game's subclass. Init and Run
// are called once each, in that order; the destructor finishes the script and storage shut-down.
class CGameApp : public TAV::MemObject {
public:
    CGameApp();
    virtual ~CGameApp();

    // The per-user folder ("<application data>/<display name>/" with "logs/" and "crashes/"),
    // the run log, then this instance becomes the current application.
    virtual void Init(const char* szAppName);
    // Start-up, the game, shut-down; returns when the game has ended. Inside the crash guard
    // unless a debugger is attached.
    virtual void Run();
    // The process's exit status once Run returned: 0, kDisplayLostExitCode when the game ended
    // because the display server went away, kNoWindowExitCode when no window could be opened.
    int GetExitCode() const { return m_nExitCode; }
    static constexpr int kDisplayLostExitCode = 1;
    // The exit status when no window could be opened.
    static constexpr int kNoWindowExitCode = 1;
    // Mounts "Packs/Lua.qpk" as "Lua", held in memory and searched by unmounted paths.
    virtual void MountScriptPack();
    // The base class runs the engine's registration hub; games open their own libraries first.
    virtual void RegisterScriptLibraries();
    // The application's part of a saved game: nothing here. Null or the stream's error.
    virtual const char* PersistAppState(TAV::IPersistStream* pStream);
    // A new game session in its initial state (the loading phase makes the current one here).
    virtual GameSession* CreateGameSession();
    // A new realm for a map folder and the settings text (null for none); null when the map does
    // not load or memory runs out. Map changes make their realms here.
    virtual Realm* CreateRealm(const char* szMapPath, const char* szSettings);

    // The cursor file shown now: the wait cursor while active, else the override when set,
    // else the application cursor.
    const char* GetCurrentCursorFile() const;
    void SetWaitCursorFile(const char* szFile);
    void SetAppCursorFile(const char* szFile);
    void SetOverrideCursorFile(const char* szFile);
    void SetWaitCursorActive(bool bActive);
    // Once the render engine exists: the font files are loaded for the font rasterizer and the
    // cursor cache is made; from then on every cursor change is applied to the window.
    void OnRenderEngineCreated();

    // Start-up and shut-down in their fixed orders (Run calls them).
    void StartUp();
    void ShutDown();

    // Sets config.IOTaskThreads to 2, config.AudioTaskThreads to 1 and config.CPUTaskThreads to
    // uProcessors - 1 clamped to 0..3; a variable already holding its value is left alone, so
    // its callback does not run.
    static void SetTaskThreadCounts(uint32_t uProcessors);
    // Version, Path, LastRun and LastRunPath under "SOFTWARE\Corvida Games\"; failures ignored.
    static void WriteStartupRegistryValues(const char* szAppName);
    // The body of the script function CheckStartInSafeMode: decides safe mode from the
    // command line when the previous run ended normally, deletes the shader caches in safe
    // mode, and writes the marker "AppData/cvdata._cl" that a normal exit removes.
    static void CheckStartInSafeMode();
    // The critical-error box's text for an error kind raised at szFile/nLine.
    static std::string GetCriticalErrorText(const char* szKind, const char* szFile, int nLine);
    // Shows the critical-error box, closes the log and ends the process with exit code -1.
    [[noreturn]] static void OnCriticalError(const char* szKind, const char* szFile, int nLine);

private:
    int m_nExitCode = 0;
    bool m_bWaitCursorActive = false;
    std::string m_sWaitCursorFile;
    std::string m_sOverrideCursorFile;
    std::string m_sAppCursorFile;
    GX::CursorCache* m_pCursors = nullptr;
    bool m_bFontsRegistered = false;

    void ApplyCursor();
};

// The current application: set at the end of Init, cleared first thing in the destructor.
extern CGameApp* g_pGameApp;

extern const char g_szSafeModeMarker[];  // "AppData/cvdata._cl"

}  // namespace ORB
