// The answers of a process without an application shell: nothing to mount, no render modes to switch, no frames, no maps to change or games to load, no cursor and no render engine.
#include "Orb/World/ShellServices.h"

#include "Tav/Core/crError.h"
#include "Tav/Core/crOS.h"

namespace ORB {

// Answers shell requests with fixed values or does nothing, so engine code can run without
// checking for a shell. Operations that could fail report failure, with a reason where the
// interface has room for one, and the plain requests are dropped. No state is kept, so calls may
// come in any order and no answer depends on an earlier call.
bool IShellServices::SetupDirectories(bool, std::string& sErr)
{
    sErr = "no application shell";
    return false;
}

const char* IShellServices::GetDisplayName()
{
    return TAV::GetAppName();
}

// Refuses every name, so no change is ever pending, which agrees with IsRenderModeChanging.
bool IShellServices::SetRenderMode(const char*)
{
    return false;
}

const char* IShellServices::GetRenderModeName()
{
    return "st ui";
}

bool IShellServices::IsRenderModeChanging()
{
    return false;
}

// Returns at once, without waiting for a presented frame.
void IShellServices::SubmitFrame() {}

void IShellServices::ChangeMap(const char*, const char*) {}

const char* IShellServices::LoadGame(const char*)
{
    // Null would mean success, so an error text is required here.
    return TAV::FormatError(TAV::g_szErrFailed, "no application shell loads saved games");
}

const char* IShellServices::GetLastLoadResult()
{
    return nullptr;
}

void IShellServices::RequestBinAssetsReload(const char*) {}

bool IShellServices::AreBinAssetsLoading()
{
    return false;
}

void IShellServices::ForgetLoadedBinAssets() {}

void IShellServices::SetCursorFile(CursorFile, const char*) {}

void IShellServices::SetWaitCursor(bool) {}

const char* IShellServices::GetCursorFile()
{
    return "";
}

bool IShellServices::HasRenderEngine()
{
    return false;
}

bool IShellServices::InitRenderEngine()
{
    return false;
}

void IShellServices::GetWindowDim(int32_t& nWidth, int32_t& nHeight)
{
    // Callers that divide by the window size must expect zero.
    nWidth = nHeight = 0;
}

bool IShellServices::IsVSync()
{
    return false;
}

void IShellServices::GetRenderPerformanceStats(int32_t (&stats)[4])
{
    stats[0] = stats[1] = stats[2] = stats[3] = 0;
}

uint32_t IShellServices::GetFrameMark()
{
    // Constant, so a caller comparing marks sees no new frame.
    return 1;
}

uint32_t IShellServices::GetFrameNo()
{
    return 0;
}

bool IShellServices::IsAccumulatingScreenshot()
{
    return false;
}

void IShellServices::ReloadTextureHeaders(const char*) {}

void IShellServices::PostTerminalEvent(const char*) {}

void IShellServices::SetRunUnfocused(bool) {}

}  // namespace ORB
