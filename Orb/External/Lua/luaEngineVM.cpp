// The engine's changes to its Lua VM: switches, debug-info stripping, integer number conversions.
#include "luaEngineVM.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>

#define LUA_CORE
#include "lua.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lstring.h"

int g_bKeepAssertCalls = 1;
int g_bKeepDbgCalls = 1;
int g_bBigEndianDump = 0;

namespace ORB {

bool g_bLuaDebugInfo = false;

void StripDebugInfo(lua_State* L, Proto* f)
{
    if (g_bLuaDebugInfo)
        return;
    f->source = luaS_newliteral(L, "");
    luaC_objbarrier(L, f, f->source);
    luaM_freearray(L, f->lineinfo, f->sizelineinfo, int);
    f->lineinfo = nullptr;
    f->sizelineinfo = 0;
    // The names stay alive as long as anything else refers to them; the collector owns them.
    luaM_freearray(L, f->locvars, f->sizelocvars, LocVar);
    f->locvars = nullptr;
    f->sizelocvars = 0;
    luaM_freearray(L, f->upvalues, f->sizeupvalues, TString*);
    f->upvalues = nullptr;
    f->sizeupvalues = 0;
}

} // namespace ORB

// Decimal part of the string-to-number rule: values beyond 32 bits saturate.
int luaE_str2int(const char* s, char** endptr)
{
    long long v = std::strtoll(s, endptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Hexadecimal part: the text as an unsigned 32-bit value (a minus sign negates it modulo 2^32);
// anything above 0xFFFFFFFF saturates there, which reads as -1.
int luaE_str2hex(const char* s, char** endptr)
{
    const char* p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool bNegative = *p == '-';
    errno = 0;
    unsigned long long v = std::strtoull(s, endptr, 16);
    const bool bRange = errno == ERANGE;
    unsigned long long uMagnitude = bNegative ? 0ull - v : v;
    if (bRange || uMagnitude > 0xFFFFFFFFull)
        return -1;
    unsigned int u = static_cast<unsigned int>(uMagnitude);
    return static_cast<int>(bNegative ? 0u - u : u);
}

// a ^ b through the C library's pow, truncated; out of range or not a number gives INT_MIN.
int luaE_intpow(int a, int b)
{
    double r = std::pow(static_cast<double>(a), static_cast<double>(b));
    if (!(r > -2147483649.0 && r < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(r);
}

void luaE_apicheckfailed(const char* check, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", check, file, line);
    std::fflush(stderr);
    std::abort();
}
