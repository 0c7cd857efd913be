// The application object: Init, Run with start-up and shut-down, the destructor, the critical-error handler, the start-up registry values and the safe-mode check.
#include "Shell/appGameApp.h"

#include "Gx/UI/gxCursor.h"
#include "Gx/UI/gxFontManager.h"
#include "Shell/appConfigVars.h"
#include "Shell/appGameLoop.h"
#include "Shell/appScriptHub.h"
#include "Shell/appServices.h"
#include "Shell/appStorage.h"
#include "Shell/appSteam.h"
#include "Shell/appTerminal.h"
#include "Shell/appUserFolder.h"
#include "Shell/appXInput.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/World/GameSession.h"
#include "Platform/PlatformSignals.h"
#include "Platform/PlatformDialog.h"
#include "Platform/PlatformWindow.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crText.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crRegistry.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsChangeNotify.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/Terminal/tmWindow.h"
#include "lua.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ORB {

// The texts of the critical-error message box; config.CriticalErrorText holds "%s1" for the
// error code.
static LuaStr g_sCriticalErrorTitle("Critical Error", "config.CriticalErrorTitle", nullptr);
static LuaStr g_sCriticalErrorText("Unspecified error occurred (code %s1). The game will now close.", "config.CriticalErrorText", nullptr);
static LuaStr g_sDirectXError("Failed to initialize graphics subsystem.\nPlease install DirectX 9.0c from the game CD.", "config.DirectXError", nullptr);
static LuaStr g_sVideoModeError("Failed to initialize video mode.", "config.VideoModeError", nullptr);

CGameApp* g_pGameApp = nullptr;
const char g_szSafeModeMarker[] = "AppData/cvdata._cl";

namespace {

const char kCompanyKey[] = "SOFTWARE\\Corvida Games";
const char kVersion[] = "1.09";
const char kScriptPack[] = "Packs/Lua.qpk";
constexpr uint32_t kSafeModeMarkerSize = 1024;
constexpr uint32_t kMaxCpuTaskThreads = 3;
// Longest source-file name the error code is built from.
constexpr size_t kMaxErrorFileName = 1024;
// The line reported when the marker cannot be written.
constexpr int kMarkerErrorLine = 101;
const char kDisplayLostLine[] = "The connection to the display was lost; the game has ended.";


// The message box of the shell: a dialog when a display is there, else standard error and the log.
void ShowShellMessageBox(const char* szCaption, const char* szText)
{
    if (PLAT::ShowMessageBox(szCaption, szText))
        return;
    std::fprintf(stderr, "%s: %s\n", szCaption, szText);
    TAV::g_LogSystem.Printf("%s: %s", szCaption, szText);
}

// The display's connection broke where the thread that met it cannot go on (the OpenGL driver
// faulted on a reply it never got, or Xlib would end the process on a connection the window
// layer does not guard): the game cannot shut down as it would, but says why and leaves its log
// complete.
int EndForLostDisplay()
{
    if (TAV::Terminal::HasWindow())
        ReportDisplayEnd(kDisplayLostLine);
    else
        ReportDisplayEnd(NoWindowLine("the connection to the display was lost"));
    TAV::Debug::FlushLog();
    return CGameApp::kDisplayLostExitCode;
}

void StartUpPhase(void* pApp)
{
    static_cast<CGameApp*>(pApp)->StartUp();
}

void GamePhase(void*)
{
    RunGame();
}

void ShutDownPhase(void* pApp)
{
    static_cast<CGameApp*>(pApp)->ShutDown();
}

}  // namespace

CGameApp::CGameApp()
    : m_sWaitCursorFile("CommonAssets/UI/waitcursor.tga"), m_sAppCursorFile("CommonAssets/UI/cursor.tga")
{
}

void CGameApp::Init(const char* szAppName)
{
    TAV::SetAppName(szAppName);
    TAV::InitErrors(TAV::GetExecName());
    std::string sFolder = GetUserFolder();
    // A folder that cannot be made is not fatal: the log then falls back to the temporary folder.
    CreateNativeFolder(sFolder.c_str());
    std::string sLogs = sFolder + "logs/";
    TAV::Debug::Init(sLogs.c_str(), (sFolder + "crashes/").c_str(), (sLogs + "default.dmp").c_str());
    TAV::SetMessageBoxHook(ShowShellMessageBox);
    InstallTerminalSettings();
    StartSteam();
    PLAT::SetDisplayLostExit(EndForLostDisplay);
    g_pGameApp = this;
}

void CGameApp::Run()
{
    if (PLAT::IsDebuggerAttached()) {
        StartUp();
        RunGame();
        ShutDown();
    } else {
        TAV::Debug::GuardedCall(StartUpPhase, this);
        TAV::Debug::GuardedCall(GamePhase, nullptr);
        TAV::Debug::GuardedCall(ShutDownPhase, this);
    }
    // A display that went away ended the game through the pump's ordinary quit; the process
    // still reports that it did not end as asked.
    if (HasWindowFailed())
        m_nExitCode = kNoWindowExitCode;
    if (PLAT::IsDisplayLost()) {
        ReportDisplayEnd(kDisplayLostLine);
        m_nExitCode = kDisplayLostExitCode;
    }
}

void CGameApp::SetTaskThreadCounts(uint32_t uProcessors)
{
    g_nIOTaskThreads.Set(2);
    g_nAudioTaskThreads.Set(1);
    uint32_t uCpu = uProcessors > 0 ? std::min(uProcessors - 1, kMaxCpuTaskThreads) : 0;
    g_nCPUTaskThreads.Set(int32_t(uCpu));
}

void CGameApp::StartUp()
{
    InstallEngineServices();
    SetTaskThreadCounts(TAV::GetProcessorCount());
    // An empty disk root is the current folder: the game runs from its installation folder. The
    // storage, the script state, the mount functions and the random generator come from the one
    // start-up scripthost shares.
    const char* szErr = nullptr;
    lua_State* L = StartStorageAndScripts("", &szErr);
    if (szErr)
        TAV::g_LogSystem.Printf("Start-up: %s", szErr);
    MountScriptPack();
    TAV::Debug::g_pCriticalErrorHook = OnCriticalError;
    WriteStartupRegistryValues(TAV::GetAppName());
    if (L)
        RegisterScriptLibraries();
    if (g_bDeveloperMode)
        TAV::Debug::SetCopyErrorsToDebugger(true);
}

void CGameApp::ShutDown()
{
    // The storage tree stays until the destructor: the final "Msg" and the removal of the
    // safe-mode marker still need it.
}

void CGameApp::MountScriptPack()
{
    // Start-up goes on without the pack (the loose files may serve), but the log says why the
    // scripts may be missing.
    if (const char* szErr = TAV::FS::MountPack("Lua", kScriptPack, "in_mem,in_multifs", 0))
        TAV::g_LogSystem.Printf("Mounting %s failed: %s (%s)", kScriptPack, szErr, TAV::GetThreadErrorText());
}

void CGameApp::RegisterScriptLibraries()
{
    RunScriptHub();
}

const char* CGameApp::PersistAppState(TAV::IPersistStream*)
{
    return nullptr;
}

GameSession* CGameApp::CreateGameSession()
{
    return NewGameSession();
}

Realm* CGameApp::CreateRealm(const char* szMapPath, const char* szSettings)
{
    return NewRealm(szMapPath, szSettings);
}

CGameApp::~CGameApp()
{
    g_pGameApp = nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    if (lua_State* L = g_pLuaState) {
        int nTop = lua_gettop(L);
        LuaPrepareCall(nullptr, L, "Msg");
        lua_pushstring(L, "Autodone");
        LuaCall(1, L, "Msg", 0);
        lua_settop(L, nTop);
    }
    StopSteam();
    ReleaseXInputController();
    TAV::DestroyChangeNotifications();
    TAV::Debug::Done();
    CloseLuaState();
    GX::ReleaseFonts();
    delete m_pCursors;
    m_pCursors = nullptr;
    TAV::Debug::g_pCriticalErrorHook = nullptr;
    if (!g_bDeveloperMode) {
        TAV::FS::LockGuard fsLock;
        if (TAV::FS::Exists(g_szSafeModeMarker))
            TAV::FS::Delete(g_szSafeModeMarker);
    }
    // Packs held in memory for writing go back to their files here, after the last script ran.
    TAV::FS::DestroyFileSystemTree();
    TAV::FS::Shutdown();
    DoneLuaVarRegistry();
    TAV::DoneStringPool();
}

const char* CGameApp::GetCurrentCursorFile() const
{
    if (m_bWaitCursorActive)
        return m_sWaitCursorFile.c_str();
    if (!m_sOverrideCursorFile.empty())
        return m_sOverrideCursorFile.c_str();
    return m_sAppCursorFile.c_str();
}

// The renderer loads the current cursor file once it has a cursor; until then only the choice is kept.
void CGameApp::SetWaitCursorFile(const char* szFile)
{
    m_sWaitCursorFile = szFile ? szFile : "";
    ApplyCursor();
}

void CGameApp::SetAppCursorFile(const char* szFile)
{
    m_sAppCursorFile = szFile ? szFile : "";
    ApplyCursor();
}

void CGameApp::SetOverrideCursorFile(const char* szFile)
{
    m_sOverrideCursorFile = szFile ? szFile : "";
    ApplyCursor();
}

void CGameApp::SetWaitCursorActive(bool bActive)
{
    m_bWaitCursorActive = bActive;
    ApplyCursor();
}

void CGameApp::OnRenderEngineCreated()
{
    if (!m_bFontsRegistered) {
        GX::RegisterFontsOnce();
        m_bFontsRegistered = true;
    }
    if (!m_pCursors)
        m_pCursors = GX::InitCursors();
    ApplyCursor();
}

void CGameApp::ApplyCursor()
{
    if (m_pCursors)
        GX::LoadCursorFromFile(m_pCursors, GetCurrentCursorFile());
}

void CGameApp::WriteStartupRegistryValues(const char* szAppName)
{
    std::string sExe = TAV::GetExecName();
    size_t uSlash = sExe.find_last_of("/\\");
    std::string sFolder = uSlash == std::string::npos ? std::string() : sExe.substr(0, uSlash + 1);
    TAV::RegKey key;
    std::string sAppKey = kCompanyKey;
    sAppKey.append("\\").append(szAppName ? szAppName : "");
    if (!key.Open(TAV::g_szRegCurrentUser, sAppKey.c_str(), TAV::kRegWrite)) {
        key.WriteString("Version", kVersion);
        key.WriteString("Path", sFolder.c_str());
    }
    if (!key.Open(TAV::g_szRegCurrentUser, kCompanyKey, TAV::kRegWrite)) {
        key.WriteString("LastRun", sExe.c_str());
        key.WriteString("LastRunPath", sFolder.c_str());
    }
}

void CGameApp::CheckStartInSafeMode()
{
    if (g_bDeveloperMode)
        return;
    // A marker left by the previous run means it did not end normally: the configured mode stays.
    if (!TAV::FS::Exists(g_szSafeModeMarker)) {
        for (int i = 0; i < TAV::GetCommandLineWordCount(); ++i) {
            if (TAV::EqualNoCaseAscii(TAV::GetCommandLineWord(i), "-safe")) {
                if (!g_bIsSafeMode)
                    g_bIsSafeMode.Set(true);
                break;
            }
        }
    }
    if (g_bIsSafeMode) {
        std::vector<std::string> caches;
        TAV::FS::FindFiles("AppData/ShaderCache", caches, "*.qpk", false);
        for (const std::string& sCache : caches) {
            TAV::FS::LockGuard lock;
            TAV::FS::Delete(sCache.c_str());
        }
    }
    TAV::RefPtr<TAV::IBlock> pMarker;
    const char* szErr = TAV::FS::Open(pMarker, g_szSafeModeMarker, 0x0E);
    if (!szErr)
        szErr = pMarker->SetSize(kSafeModeMarkerSize);
    if (szErr && TAV::Debug::GetCopyErrorsToDebugger()) {
        char szLine[5120];
        std::snprintf(szLine, sizeof(szLine), "%s%s(%d) :[ERROR] %s\n", TAV::GetErrorBaseFolder(), __FILE__,
            kMarkerErrorLine, TAV::GetThreadErrorText());
        TAV::Debug::OutputDebugText(szLine);
    }
}

std::string CGameApp::GetCriticalErrorText(const char* szKind, const char* szFile, int nLine)
{
    std::string sKind = szKind ? szKind : "";
    if (sKind == "VideoDriverError")
        return g_sVideoDriverError.m_strValue;
    if (sKind == "DirectXError")
        return g_sDirectXError.m_strValue;
    if (sKind == "VideoModeError")
        return g_sVideoModeError.m_strValue;
    // Only the last component counts, written the Windows way, so codes match that build's.
    std::string sFile = std::string(szFile ? szFile : "").substr(0, kMaxErrorFileName);
    size_t uSep = sFile.find_last_of("/\\");
    std::string sName = TAV::ToLower((uSep == std::string::npos ? sFile : "\\" + sFile.substr(uSep + 1)).c_str());
    char szCode[32];
    std::snprintf(szCode, sizeof(szCode), "%08X:%04X", TAV::HashString(sName.c_str()), unsigned(nLine));
    std::string sText = g_sCriticalErrorText.m_strValue;
    size_t uAt = sText.find("%s1");
    if (uAt != std::string::npos)
        sText.replace(uAt, 3, szCode);
    return sText;
}

void CGameApp::OnCriticalError(const char* szKind, const char* szFile, int nLine)
{
    std::string sText = GetCriticalErrorText(szKind, szFile, nLine);
    TAV::SystemMessageBox(g_sCriticalErrorTitle.c_str(), "%s", sText.c_str());
    TAV::Debug::Done();
    if (TAV::g_pAllocator)
        TAV::g_pAllocator->DumpLeaks();
    TAV::FS::Shutdown();
    std::fflush(nullptr);
    PLAT::ExitProcessNow(-1);
}

}  // namespace ORB
