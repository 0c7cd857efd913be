// The game's executable: the process entry point, the single-instance check and the application factory.
//
//   game [ARG...]
//
// Runs from the game's root folder (the current folder). A second copy started while one runs
// exits at once with code 0 and does nothing. A game ended by a lost display exits with code 1.
#include "Game/Palmora5App.h"
#include "Platform/PlatformSignals.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crTime.h"
#include "Tav/Core/crScopeStack.h"

#include <string>

namespace {

const char kInstanceLock[] = "Fefwleg9Spaxg";

Palmora5App* g_pApp = nullptr;

// The one function run under the crash guard: create the application and run it to the end.
void RunApplication()
{
    g_pApp = new Palmora5App;
    g_pApp->Init(g_szGameAppName);
    g_pApp->Run();
}

}  // namespace

int main(int argc, char** argv)
{
    TAV::Scope scope("Render");
    TAV::InitTimer();
    // Arguments are words of one line separated by single spaces, as the engine's splitter
    // expects: an argument that holds a space becomes two, as in the Windows build.
    std::string sLine;
    for (int i = 1; i < argc; ++i)
        sLine += (i > 1 ? " " : "") + std::string(argv[i]);
    TAV::SplitCommandLine(sLine.c_str());
    if (!TAV::CreateSingleInstanceMutex(kInstanceLock))
        return 0;

    if (PLAT::IsDebuggerAttached())
        RunApplication();
    else
        TAV::Debug::GuardedCall(RunApplication);
    const int nExitCode = g_pApp ? g_pApp->GetExitCode() : 0;
    delete g_pApp;
    g_pApp = nullptr;

    TAV::CloseSingleInstanceMutex();
    TAV::FreeCommandLine();
    return nExitCode;
}
