// Base utilities for colours: packing, unpacking and editing 0xAARRGGBB integers and blending two colours over time.
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crUtf8.h"
#include "lua.h"

namespace ORB {

namespace {

uint32_t ClampComponent(int32_t n)
{
    return n < 0 ? 0u : n > 255 ? 255u : uint32_t(n);
}

int PushColor(lua_State* L, uint32_t u)
{
    return LuaPushInt(L, int32_t(u));
}

// The colour with the byte at nShift replaced by the clamped component.
int SetComponent(lua_State* L, int nShift, const char* szBinding)
{
    int32_t nColor = 0, nValue = 0;
    LuaArgs args = ReadLuaArgs<int, int>(L, nColor, nValue);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Zero);
    const uint32_t uColor = (uint32_t(nColor) & ~(0xFFu << nShift)) | (ClampComponent(nValue) << nShift);
    return PushColor(L, uColor);
}

// Red, green, blue and, with bAlpha, alpha of one colour argument.
int GetComponents(lua_State* L, bool bAlpha, const char* szBinding)
{
    int32_t nColor = 0;
    LuaArgs args = ReadLuaArgs<int>(L, nColor);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    const uint32_t u = uint32_t(nColor);
    LuaPushInt(L, int32_t((u >> 16) & 0xFF));
    LuaPushInt(L, int32_t((u >> 8) & 0xFF));
    LuaPushInt(L, int32_t(u & 0xFF));
    if (!bAlpha)
        return 3;
    return 3 + LuaPushInt(L, int32_t(u >> 24));
}

}  // namespace

int l_IntGetRGB(lua_State* L)
{
    return GetComponents(L, false, "ORB::l_IntGetRGB");
}

int l_IntGetRGBA(lua_State* L)
{
    return GetComponents(L, true, "ORB::l_IntGetRGBA");
}

int l_SetR(lua_State* L, const char* szLabel)
{
    return SetComponent(L, 16, szLabel);
}

int l_SetG(lua_State* L, const char* szLabel)
{
    return SetComponent(L, 8, szLabel);
}

int l_SetB(lua_State* L, const char* szLabel)
{
    return SetComponent(L, 0, szLabel);
}

int l_SetA(lua_State* L, const char* szLabel)
{
    return SetComponent(L, 24, szLabel);
}

int l_RGB(lua_State* L, const char* szLabel)
{
    int32_t r = 0, g = 0, b = 0;
    LuaArgs args = ReadLuaArgs<int, int, int>(L, r, g, b);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    return PushColor(L, 0xFF000000u | ClampComponent(r) << 16 | ClampComponent(g) << 8 | ClampComponent(b));
}

int l_RGBA(lua_State* L, const char* szLabel)
{
    int32_t r = 0, g = 0, b = 0, a = 0;
    LuaArgs args = ReadLuaArgs<int, int, int, int>(L, r, g, b, a);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    return PushColor(L, ClampComponent(a) << 24 | ClampComponent(r) << 16 | ClampComponent(g) << 8 | ClampComponent(b));
}

int l_InterpolateRGB(lua_State* L, const char* szLabel)
{
    int32_t nFrom = 0, nTo = 0, t = 0, nDuration = 0;
    LuaArgs args = ReadLuaArgs<int, int, int, int>(L, nFrom, nTo, t, nDuration);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    return PushColor(L, TAV::BlendColor(nDuration, t, uint32_t(nFrom), uint32_t(nTo)));
}

}  // namespace ORB
