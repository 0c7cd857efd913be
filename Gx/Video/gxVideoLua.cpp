// The video functions of the script table UIL, with videos passed to scripts as checked handles.
#include <cstring>
#include <string>

#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "lauxlib.h"

namespace ORB {

// Scripts hold a video as a light userdata carrying its handle (or a full userdata whose
// payload starts with the handle's pointer-sized value); a handle that names no live video is
// refused instead of being used as an address.
template <>
struct LuaArgTraits<GX::Video*> {
    using Dest = GX::Video*;
    // Returns null on success and the error text otherwise. d is assigned only after the argument
    // has passed the type test, so a wrong type leaves the caller's value as it was.
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        uintptr_t uValue = 0;
        if (lua_islightuserdata(L, i)) {
            uValue = reinterpret_cast<uintptr_t>(lua_touserdata(L, i));
        } else if (lua_type(L, i) == LUA_TUSERDATA && lua_objlen(L, i) >= sizeof(uintptr_t)) {
            // The length test above guarantees that the payload holds a whole pointer-sized value.
            // Copying the bytes makes no demand on the type or alignment of the script's data.
            std::memcpy(&uValue, lua_touserdata(L, i), sizeof(uValue));
        } else {
            return "video expected";
        }
        // The range test comes before the narrowing: 0x100000001 would otherwise be cut to 1 and
        // reach the video with handle 1. Zero finds nothing, as handles start at 1.
        d = uValue <= UINT32_MAX ? GX::FindVideo(uint32_t(uValue)) : nullptr;
        // FindVideo also refuses a video that is marked destroyed but not yet freed, so a second
        // videoDestroy on the same handle ends here with an error.
        return d ? nullptr : "not a live video";
    }
};

}  // namespace ORB

namespace GX {

namespace {

// Pushes the handle, not the address, which is the form the argument reader above looks up again.
// pVideo must not be null, because GetVideoHandle reads the handle out of it.
void PushVideo(lua_State* L, Video* pVideo)
{
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(GetVideoHandle(pVideo))));
}

int l_videoNew(lua_State* L, const char* szLabel)
{
    const char* szName = nullptr;
    ORB::LuaArgs args = ORB::ReadLuaArgs<const char*>(L, szName);
    if (args.m_szError) {
        return ORB::LuaFail(L, szLabel, args.m_szError, ORB::LuaNeutral::False);
    }
    std::string sError;
    Video* pVideo = CreateVideo(szName, sError);
    if (!pVideo) {
        ORB::LuaReportError(1, L, sError.c_str());
        lua_pushboolean(L, 0);
        return 1;
    }
    PushVideo(L, pVideo);
    return 1;
}

int l_videoDraw(lua_State* L, const char* szLabel)
{
    Video* pVideo = nullptr;
    TAV::Box box;
    int32_t nA = 0, nB = -1;
    ORB::LuaArgs args = ORB::ReadLuaArgsOpt<Video*, TAV::Box, int, int>(L, 3, pVideo, box, nA, nB);
    if (args.m_szError) {
        return ORB::LuaFail(L, szLabel, args.m_szError, ORB::LuaNeutral::False);
    }
    GetVideoDrawer().Draw(box, pVideo, nA, nB);
    return 0;
}

TAV::Point VideoSize(Video* pVideo)
{
    // Wraps the member call in a free function, the form in which the table below binds PlayVideo
    // and the others.
    return pVideo->GetSize();
}

int l_videoGetCurrentFrame(lua_State* L, const char* szLabel)
{
    // The null video answers -1, as a null pointer did.
    if (lua_gettop(L) == 1 && lua_islightuserdata(L, 1) && !lua_touserdata(L, 1)) {
        // Answered before the normal argument reading, which would look up handle 0 and report an
        // error.
        lua_pushinteger(L, GetVideoFrame(nullptr));
        return 1;
    }
    Video* pVideo = nullptr;
    ORB::LuaArgs args = ORB::ReadLuaArgs<Video*>(L, pVideo);
    if (args.m_szError)
        return ORB::LuaFail(L, szLabel, args.m_szError, ORB::LuaNeutral::False);
    lua_pushinteger(L, GetVideoFrame(pVideo));
    return 1;
}

int l_notImplemented(lua_State* L)
{
    const int nTop = lua_gettop(L);
    ORB::LuaPrepareCall(nullptr, L, "print");
    lua_pushstring(L, "not implemented, see source");
    ORB::LuaCall(1, L, "print", 0);
    // Drops whatever the call left on the stack; the script gets no result.
    lua_settop(L, nTop);
    return 0;
}

using GxLabels = ORB::LuaLabels<"GX::l_">;

const luaL_Reg s_VideoLib[] = {
    GxLabels::Hand<"videoNew", l_videoNew>,
    GxLabels::Fn<"videoPlay", PlayVideo, ORB::LuaNeutral::False>,
    GxLabels::Fn<"videoPause", PauseVideo, ORB::LuaNeutral::False>,
    GxLabels::Fn<"videoStop", StopVideo, ORB::LuaNeutral::False>,
    GxLabels::Fn<"videoDestroy", DestroyVideo, ORB::LuaNeutral::False>,
    GxLabels::Hand<"videoDraw", l_videoDraw>,
    GxLabels::Fn<"videoGetSize", VideoSize, ORB::LuaNeutral::False>,
    GxLabels::Hand<"videoGetCurrentFrame", l_videoGetCurrentFrame>,
    {"videoGetDuration", l_notImplemented},
    {"videoGetFrameCount", l_notImplemented},
    {nullptr, nullptr},
};

}  // namespace

void LuaRegisterVideo(lua_State* L)
{
    // luaL_register leaves the table on the stack, hence the pop that keeps the caller's stack
    // level.
    luaL_register(L, "UIL", s_VideoLib);
    lua_pop(L, 1);
}

}  // namespace GX
