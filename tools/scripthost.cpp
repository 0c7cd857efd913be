// scripthost: runs one script file in the engine's script state, for tests and tools.
//
//   scripthost [--root DIR] FILE.lua [ARG...]
//
// DIR (default: the script's folder) becomes the root of the global file system, and the script
// runs under its path inside DIR. The arguments reach the script as "..." and as the global
// table arg (arg[0] is the file). Script errors go to the engine's reporter (the "Debug" log
// category, echoed to stderr).
// Exit codes: 0 success, 1 script error (compile or run time), 2 usage error.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Orb/luaError.h"
#include "Orb/luaState.h"
#include "Tav/fsFileSystem.h"
#include "Tav/fsWinFS.h"
#include "lua.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: scripthost [--root DIR] FILE.lua [ARG...]\n");
    return 2;
}

// The script's path inside the root, or "" when it lies outside.
std::string PathInRoot(const std::filesystem::path& root, const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::path rel = std::filesystem::relative(std::filesystem::absolute(file), root, ec);
    if (ec || rel.empty() || *rel.begin() == "..")
        return "";
    return rel.generic_string();
}

int RunScript(lua_State* L, const std::string& strPath, int argc, char** argv, int nFirstArg)
{
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    lua_newtable(L);
    for (int i = nFirstArg; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - nFirstArg);
    }
    lua_setglobal(L, "arg");

    lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
    int nStatus = ORB::LoadScriptFile(L, strPath.c_str());
    if (nStatus < 0) {
        std::fprintf(stderr, "scripthost: cannot open %s\n", strPath.c_str());
        return 2;
    }
    if (nStatus != 0) {
        char szValue[64];
        const char* szMsg = ORB::LuaErrorText(L, -1, szValue, sizeof(szValue));
        ORB::LuaReportError(0, L, szMsg ? szMsg : "unknown lua syntax error");
        return 1;
    }
    for (int i = nFirstArg + 1; i < argc; ++i)
        lua_pushstring(L, argv[i]);
    // The message handler below the chunk reports run-time errors with their call stack.
    return lua_pcall(L, argc - nFirstArg - 1, 0, -(argc - nFirstArg) - 1) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int nFirst = 1;
    std::filesystem::path root;
    if (nFirst < argc && std::string(argv[nFirst]) == "--root") {
        if (nFirst + 1 >= argc)
            return Usage();
        root = argv[nFirst + 1];
        nFirst += 2;
    }
    if (nFirst >= argc)
        return Usage();

    std::filesystem::path file = argv[nFirst];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "scripthost: cannot open %s\n", argv[nFirst]);
        return 2;
    }
    if (root.empty())
        root = std::filesystem::absolute(file).parent_path();
    root = std::filesystem::weakly_canonical(std::filesystem::absolute(root), ec);
    std::string strPath = PathInRoot(root, std::filesystem::weakly_canonical(std::filesystem::absolute(file), ec));
    if (strPath.empty()) {
        std::fprintf(stderr, "scripthost: %s is not inside the root %s\n", argv[nFirst], root.c_str());
        return 2;
    }
    TAV::RefPtr<TAV::IFileSystem> pFS;
    if (const char* szErr = TAV::CreateWinFS((root.generic_string() + "/").c_str(), pFS)) {
        std::fprintf(stderr, "scripthost: cannot mount %s: %s\n", root.c_str(), szErr);
        return 2;
    }
    TAV::FS::SetGlobalFS(pFS);

    ORB::SetLuaCommandLine(std::vector<std::string>(argv, argv + argc));
    lua_State* L = ORB::CreateLuaState();
    if (!L) {
        std::fprintf(stderr, "scripthost: cannot create the script state\n");
        return 1;
    }
    ORB::g_pLuaState = L;
    ORB::CreatePlatformTable();
    int nResult = RunScript(L, strPath, argc, argv, nFirst);
    std::fflush(stdout);
    ORB::CloseLuaState();
    TAV::FS::SetGlobalFS(nullptr);
    return nResult;
}
