// scripthost: runs one script file in the engine's script state, for tests and tools.
//
//   scripthost FILE.lua [ARG...]
//
// The arguments reach the script as "..." and as the global table arg (arg[0] is the file).
// Exit codes: 0 success, 1 script error (compile or run time), 2 usage error.
#include <cstdio>

#include "Orb/luaState.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

int Traceback(lua_State* L)
{
    const char* szMsg = lua_tostring(L, 1);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushstring(L, szMsg ? szMsg : "(error object is not a string)");
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: scripthost FILE.lua [ARG...]\n");
        return 2;
    }
    lua_State* L = ORB::CreateLuaState();
    if (!L) {
        std::fprintf(stderr, "scripthost: cannot create the script state\n");
        return 1;
    }
    ORB::g_pLuaState = L;

    std::FILE* pFile = std::fopen(argv[1], "rb");
    if (!pFile) {
        std::fprintf(stderr, "scripthost: cannot open %s\n", argv[1]);
        ORB::CloseLuaState();
        return 2;
    }
    std::fclose(pFile);

    lua_newtable(L);
    for (int i = 1; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");

    int nResult = 0;
    lua_pushcfunction(L, Traceback);
    if (luaL_loadfile(L, argv[1]) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        nResult = 1;
    } else {
        for (int i = 2; i < argc; ++i)
            lua_pushstring(L, argv[i]);
        if (lua_pcall(L, argc - 2, 0, 1) != 0) {
            const char* szErr = lua_tostring(L, -1);
            std::fprintf(stderr, "%s\n", szErr ? szErr : "(error object is not a string)");
            nResult = 1;
        }
    }
    std::fflush(stdout);
    ORB::CloseLuaState();
    return nResult;
}
