// The script table "UIL": its opener and registration order, the drawing and state functions, the animation-table reader and the script UI renderer.
#include "Gx/UI/gxUILLua.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "Gx/UI/gxUILFrame.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Tav/Terminal/tmInput.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

using GX::UILAnimParams;

// The whole image: the zero box with both z unset.
TAV::Box WholeImage()
{
    return TAV::Box(TAV::Point(0, 0, INT_MAX), TAV::Point(0, 0, INT_MAX));
}

// A negative desaturation argument stands for the current one.
uint8_t DesaturationOr(int32_t n)
{
    // Other values keep their low 8 bits, so 300 becomes 44.
    return n < 0 ? GX::UILGetDesaturation() : uint8_t(n);
}

// The number of arguments picks the reader, and whatever the script left out keeps its default:
// the whole image, white, the current desaturation and no rotation. Fewer than two arguments draw
// nothing and raise no error, while a wrong type goes through LuaFail.
int l_uilDrawImage(lua_State* L, const char* szLabel)
{
    const int nTop = lua_gettop(L);
    if (nTop < 2)
        return 0;
    const char* szName = "";
    TAV::Box* pBox = nullptr;
    TAV::Box* pSource = nullptr;
    uint32_t uColor = 0xFFFFFFFFu;
    int32_t nDesaturation = -1, nAngle = 0;
    LuaArgs args{};
    switch (nTop) {
    case 2: args = ReadLuaArgs<const char*, TAV::Box*>(L, szName, pBox); break;
    case 3: args = ReadLuaArgs<const char*, TAV::Box*, TAV::Box*>(L, szName, pBox, pSource); break;
    case 4: args = ReadLuaArgs<const char*, TAV::Box*, TAV::Box*, unsigned>(L, szName, pBox, pSource, uColor); break;
    case 5:
        args = ReadLuaArgs<const char*, TAV::Box*, TAV::Box*, unsigned, int>(L, szName, pBox, pSource, uColor,
                                                                            nDesaturation);
        break;
    default:
        // From six arguments on, the first six are read here; the seventh, the animation table, is
        // read separately below.
        args = ReadLuaArgsOpt<const char*, TAV::Box*, TAV::Box*, unsigned, int, int>(L, 6, szName, pBox, pSource,
                                                                                      uColor, nDesaturation, nAngle);
        break;
    }
    // This return has to stay ahead of the drawing call, which dereferences pBox.
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    UILAnimParams anim;
    // The table is read before the name is tested, so a bad seventh argument raises its error even
    // when the name is empty.
    const bool bAnim = nTop >= 7 && ReadUILAnimArg(L, 7, anim);
    if (!*szName)
        return 0;
    GX::UILDrawImage(*pBox, szName, pSource ? *pSource : WholeImage(), uColor, DesaturationOr(nDesaturation),
                     UILArcMinutesToRadians(nAngle), bAnim ? &anim : nullptr, false);
    return 0;
}

// Takes two to four arguments. The fourth is the angle, not a colour as in DrawImage; colour and
// desaturation are fixed at white and 0, and the last argument of UILDrawImage is true here where
// DrawImage passes false.
int l_uilDrawImageIndexed(lua_State* L, const char* szLabel)
{
    const char* szName = "";
    TAV::Box* pBox = nullptr;
    TAV::Box* pSource = nullptr;
    int32_t nAngle = 0;
    // Starting from the mismatch error makes the default case of the switch a failure: an argument
    // count without its own case never reaches the drawing call.
    LuaArgs args{g_szLuaArgMismatch, L};
    switch (lua_gettop(L)) {
    case 2: args = ReadLuaArgs<const char*, TAV::Box*>(L, szName, pBox); break;
    case 3: args = ReadLuaArgs<const char*, TAV::Box*, TAV::Box*>(L, szName, pBox, pSource); break;
    case 4: args = ReadLuaArgs<const char*, TAV::Box*, TAV::Box*, int>(L, szName, pBox, pSource, nAngle); break;
    default: break;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (*szName)
        GX::UILDrawImage(*pBox, szName, pSource ? *pSource : WholeImage(), 0xFFFFFFFFu, 0,
                         UILArcMinutesToRadians(nAngle), nullptr, true);
    return 0;
}

// An empty name draws nothing. With a name, all three pointers are dereferenced, so box, centre
// and scale must be set by the time this is called.
void DrawFrame(const char* szName, TAV::Box* pBox, TAV::Box* pCenter, bool bStretch, bool bNoCenter, TAV::Point* pScale)
{
    if (*szName)
        GX::UILDrawFrame(*pBox, szName, *pCenter, bStretch, bNoCenter, *pScale);
}

int l_uilDrawSolidRect(lua_State* L, const char* szLabel)
{
    TAV::Box* pBox = nullptr;
    // The current colour and desaturation are fetched before the arguments are read, so a script
    // that passes only the box draws with the state set by SetColor and SetDesaturation. The
    // triangle and the lines do the same, while the image functions start from white.
    uint32_t uColor = GX::UILGetColor();
    int32_t nDesaturation = GX::UILGetDesaturation();
    LuaArgs args{g_szLuaArgMismatch, L};
    switch (lua_gettop(L)) {
    case 1: args = ReadLuaArgs<TAV::Box*>(L, pBox); break;
    case 2: args = ReadLuaArgs<TAV::Box*, unsigned>(L, pBox, uColor); break;
    case 3: args = ReadLuaArgs<TAV::Box*, unsigned, int>(L, pBox, uColor, nDesaturation); break;
    default: break;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    GX::UILDrawSolidRect(*pBox, uColor, uint8_t(nDesaturation));
    return 0;
}

// Three points are required; colour and then desaturation may follow, so desaturation cannot be
// given without a colour.
int l_uilDrawSolidTriangle(lua_State* L, const char* szLabel)
{
    TAV::Point *p0 = nullptr, *p1 = nullptr, *p2 = nullptr;
    uint32_t uColor = GX::UILGetColor();
    int32_t nDesaturation = GX::UILGetDesaturation();
    LuaArgs args{g_szLuaArgMismatch, L};
    using P = TAV::Point*;
    switch (lua_gettop(L)) {
    case 3: args = ReadLuaArgs<P, P, P>(L, p0, p1, p2); break;
    case 4: args = ReadLuaArgs<P, P, P, unsigned>(L, p0, p1, p2, uColor); break;
    case 5: args = ReadLuaArgs<P, P, P, unsigned, int>(L, p0, p1, p2, uColor, nDesaturation); break;
    default: break;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    GX::UILDrawSolidTriangle(*p0, *p1, *p2, uColor, uint8_t(nDesaturation));
    return 0;
}

// The plain line (nFirst 1) and the antialiased one, whose first argument is the width.
template <bool bAntialiased>
int l_uilDrawLineOf(lua_State* L, const char* szLabel)
{
    // Is 1 for the antialiased line and 0 for the plain one. Taking it off the argument count lets
    // both switches use the same cases: width, two points and a colour are four arguments, and
    // nTop is 3.
    constexpr int nFirst = bAntialiased ? 1 : 0;
    // The plain line has no width argument and hands this -1 on to UILDrawLine.
    int32_t nWidth = -1;
    TAV::Point *pFrom = nullptr, *pTo = nullptr;
    uint32_t uColor = GX::UILGetColor();
    int32_t nDesaturation = GX::UILGetDesaturation();
    LuaArgs args{g_szLuaArgMismatch, L};
    using P = TAV::Point*;
    const int nTop = lua_gettop(L) - nFirst;
    if constexpr (bAntialiased) {
        switch (nTop) {
        case 2: args = ReadLuaArgs<int, P, P>(L, nWidth, pFrom, pTo); break;
        case 3: args = ReadLuaArgs<int, P, P, unsigned>(L, nWidth, pFrom, pTo, uColor); break;
        case 4: args = ReadLuaArgs<int, P, P, unsigned, int>(L, nWidth, pFrom, pTo, uColor, nDesaturation); break;
        default: break;
        }
    } else {
        switch (nTop) {
        case 2: args = ReadLuaArgs<P, P>(L, pFrom, pTo); break;
        case 3: args = ReadLuaArgs<P, P, unsigned>(L, pFrom, pTo, uColor); break;
        case 4: args = ReadLuaArgs<P, P, unsigned, int>(L, pFrom, pTo, uColor, nDesaturation); break;
        default: break;
        }
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    GX::UILDrawLine(nWidth, *pFrom, *pTo, uColor, uint8_t(nDesaturation));
    return 0;
}

// Draws by texture number instead of by name. The colour defaults to white rather than to the
// current one, and desaturation and angle are fixed at 0.
int l_uilDrawTexture(lua_State* L, const char* szLabel)
{
    int32_t nTexture = -1;
    TAV::Box* pBox = nullptr;
    uint32_t uColor = 0xFFFFFFFFu;
    LuaArgs args{g_szLuaArgMismatch, L};
    switch (lua_gettop(L)) {
    case 2: args = ReadLuaArgs<int, TAV::Box*>(L, nTexture, pBox); break;
    case 3: args = ReadLuaArgs<int, TAV::Box*, unsigned>(L, nTexture, pBox, uColor); break;
    default: break;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    GX::UILDrawTexture(nullptr, nTexture, uColor, 0, 0.0f, *pBox);
    return 0;
}

int l_uilDrawMinimap(lua_State* L, const char* szLabel)
{
    TAV::Box* pBox = nullptr;
    int32_t nAngle = 0;
    LuaArgs args{g_szLuaArgMismatch, L};
    switch (lua_gettop(L)) {
    case 1: args = ReadLuaArgs<TAV::Box*>(L, pBox); break;
    case 2: args = ReadLuaArgs<TAV::Box*, int>(L, pBox, nAngle); break;
    default: break;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // Scripts give the angle in arc minutes, but UILDrawMinimap expects radians.
    GX::UILDrawMinimap(*pBox, UILArcMinutesToRadians(nAngle));
    return 0;
}

void SetMinimapMask(const char* szName)
{
    GX::UILSetMinimapMask(szName);
}

// Every argument optional; type faults unwind with the standard argument errors.
int l_uilSetSecondTexture(lua_State* L)
{
    const int nTop = lua_gettop(L);
    const char* szName = nullptr;
    // A missing or nil name stays null and is passed on as such; any other value must be a string
    // or a number, which Lua converts.
    if (nTop >= 1 && !lua_isnil(L, 1))
        szName = luaL_checkstring(L, 1);
    TAV::Box source = WholeImage();
    if (nTop >= 2) {
        TAV::Box* pBox = nullptr;
        // luaL_argerror does not return, so pBox is dereferenced only after a successful read.
        if (LuaGetBox(2, L, pBox) != nullptr)
            luaL_argerror(L, 2, "'box' expected");
        source = *pBox;
    }
    // Both switches are on only when the argument is absent. An explicit nil counts as false, so a
    // script that wants to skip over them to the angle has to pass true.
    const bool bFit = nTop < 3 || lua_toboolean(L, 3);
    const bool bClamp = nTop < 4 || lua_toboolean(L, 4);
    const int32_t nAngle = nTop >= 5 ? int32_t(luaL_checkinteger(L, 5)) : 0;
    UILAnimParams anim;
    const bool bAnim = nTop >= 6 && ReadUILAnimArg(L, 6, anim);
    GX::UILSetSecondTexture(szName, source, bFit, bClamp, UILArcMinutesToRadians(nAngle), bAnim ? &anim : nullptr);
    return 0;
}

void SetColor(unsigned uColor)
{
    GX::UILSetColor(uColor);
}
unsigned GetColor()
{
    return GX::UILGetColor();
}
void SetDesaturation(int nValue)
{
    GX::UILSetDesaturation(uint8_t(nValue));
}
int GetDesaturation()
{
    return GX::UILGetDesaturation();
}
int GetBlendMode()
{
    return GX::UILGetBlendMode();
}
void SetClipRect(TAV::Box* pBox)
{
    GX::UILSetClipRect(*pBox);
}
TAV::Box GetClipRect()
{
    return GX::UILGetClipRect();
}
TAV::Point GetScreenSize()
{
    return GX::UILGetBackBufferSize();
}
TAV::Box GetSafeArea()
{
    TAV::Box box = TAV::Terminal::GetViewportBox();
    // A viewport without area is replaced by a 1024 x 768 box, so that scripts laying out against
    // the result always get a positive width and height.
    if (box.max.x - box.min.x <= 0 || box.max.y - box.min.y <= 0)
        return TAV::Box(TAV::Point(0, 0), TAV::Point(1024, 768));
    return box;
}
void Invalidate()
{
    GX::UILInvalidate();
}

int l_uilSetBlendMode(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return 0;
    // Testing the type, not whether the value converts, sends a numeric string such as "2" to the
    // name comparison below, where it matches nothing.
    if (lua_type(L, 1) == LUA_TNUMBER) {
        const int32_t nMode = int32_t(lua_tointeger(L, 1));
        // Mode 0 is ignored and the current mode stays.
        if (nMode != 0)
            GX::UILSetBlendMode(nMode);
        return 0;
    }
    // lua_tostring gives null for values such as nil or a table, hence the test of sz before each
    // comparison. An unknown name leaves the mode unchanged.
    const char* sz = lua_tostring(L, 1);
    if (sz && std::strcmp(sz, "blendNormal") == 0)
        GX::UILSetBlendMode(1);
    else if (sz && std::strcmp(sz, "blendAdditive") == 0)
        GX::UILSetBlendMode(2);
    return 0;
}

int l_uilEnableInvalidate(lua_State* L)
{
    // A call without an argument reads as false and so turns invalidation off.
    GX::UILEnableInvalidation(lua_toboolean(L, 1) != 0);
    return 0;
}

// The tuple becomes the three script results. Hue is scaled to 0..255 like the other components,
// not given in degrees: pure green (0, 255, 0) has a hue of 120 degrees, and 120 x 255 / 360 gives
// 85, so the result is (85, 255, 255).
std::tuple<int32_t, int32_t, int32_t> RGBtoHSV(int r, int g, int b)
{
    int32_t h = 0, s = 0, v = 0;
    GX::RGBtoHSV(r, g, b, h, s, v);
    return {h, s, v};
}
std::tuple<int32_t, int32_t, int32_t> HSVtoRGB(int h, int s, int v)
{
    int32_t r = 0, g = 0, b = 0;
    GX::HSVtoRGB(h, s, v, r, g, b);
    return {r, g, b};
}

bool EqualsNoCase(const char* a, const char* b)
{
    // The loop stops at the end of the shorter string, and the final comparison then holds only if
    // both ended together: "vert" against "vertical" compares the terminator with 'i' and fails.
    // The casts are needed because tolower is undefined for negative char values.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

int l_uilDrawHRect(lua_State* L, const char* szLabel)
{
    TAV::Box* pBox = nullptr;
    const char* szDirection = "";
    LuaArgs args = ReadLuaArgs<TAV::Box*, const char*>(L, pBox, szDirection);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (EqualsNoCase(szDirection, "horizontal") || EqualsNoCase(szDirection, "vertical"))
        return 0;
    const int nTop = lua_gettop(L);
    // A wrong direction is reported through the script's own print instead of an error, so the
    // calling script carries on. Restoring the saved top afterwards removes whatever the call left
    // on the stack.
    LuaPrepareCall(nullptr, L, "print");
    lua_pushstring(L, "bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"");
    LuaCall(1, L, "print", 0);
    lua_settop(L, nTop);
    return 0;
}

int l_uilDrawSVRect(lua_State* L, const char* szLabel)
{
    TAV::Box* pBox = nullptr;
    int32_t nValue = 0, nMax = 100;
    LuaArgs args{g_szLuaArgMismatch, L};
    switch (lua_gettop(L)) {
    case 2: args = ReadLuaArgs<TAV::Box*, int>(L, pBox, nValue); break;
    case 3: args = ReadLuaArgs<TAV::Box*, int, int>(L, pBox, nValue, nMax); break;
    default: break;
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    return 0;
}

// The two colour conversions are bound with this function where the other bindings name
// LuaNeutral::Nil; it pushes the number 0.
int ZeroNumber(lua_State* L)
{
    return LuaPushInt(L, 0);
}

// The registration order of the table's 65 functions.
const char* const s_szUilOrder[] = {
    "l_dbgDraw", "l_dbgLoad", "l_dbgSlotDesc", "l_dbgSlotCount", "l_dbgListUsedSlots", "l_dbgSetDebugTextures",
    "l_dbgDrawSlots", "InterpolationPush", "InterpolationGetTop", "InterpolationSetTop", "SetSecondTexture",
    "DrawImage", "DrawImageIndexed", "DrawFrame", "DrawSolidRect", "DrawSolidTriangle", "DrawLine",
    "DrawLineAntialised", "Invalidate", "EnableInvalidate", "Register", "MeasureImage", "RefetchImage",
    "GetCenterRectangle", "SetColor", "GetColor", "SetDesaturation", "GetDesaturation", "GetScreenSize",
    "GetOSScreenSize", "GetSafeArea", "SetClipRect", "GetClipRect", "SetBlendMode", "GetBlendMode", "MeasureText",
    "TrimText", "DrawText", "StretchText", "StretchTextOutline", "StretchTextShadow", "GetFontID",
    "GetFontDescription", "SetFont", "GetFont", "SetFontRasterizer", "UTF8ToUpper", "AreGlyphsValid", "DrawHRect",
    "DrawSVRect", "DrawMinimap", "SetMinimapMask", "RGBtoHSV", "HSVtoRGB", "DrawTexture", "BeginMask", "EndMask",
    "DisableMask", "HasWaitingItems", "RequestImage", "IsImageReady", "UnloadImage", "SetPalette",
    "GetImageCacheUsage", "GetTextCacheUsage",
};
// A name added to the list needs this count raised too, or the build stops here.
static_assert(std::size(s_szUilOrder) == 65);

const luaL_Reg* const s_UilParts[] = {g_UilDrawFuncs, g_UilTextFuncs, g_UilImageFuncs};
// Joins the three function lists into the single table that LuaRegisterUIL registers, in the order
// of s_szUilOrder.
const LuaTableInOrder s_UilFuncs(s_szUilOrder, s_UilParts);

}  // namespace

// Ties script names to the functions above. Entries written as plain pairs are functions that take
// only the Lua state; those taking a label as well go through Hand or LuaHandAs, and ordinary C++
// functions through Fn or LuaBind. GetScreenSize and GetOSScreenSize share one function, so both
// return the back buffer size. The null pair marks the end and must stay last.
const luaL_Reg g_UilDrawFuncs[] = {
    {"SetSecondTexture", l_uilSetSecondTexture},
    UilLabels::Hand<"DrawImage", l_uilDrawImage>,
    UilLabels::Hand<"DrawImageIndexed", l_uilDrawImageIndexed>,
    UilLabels::Fn<"DrawFrame", DrawFrame, LuaNeutral::Nil>,
    UilLabels::Hand<"DrawSolidRect", l_uilDrawSolidRect>,
    UilLabels::Hand<"DrawSolidTriangle", l_uilDrawSolidTriangle>,
    UilLabels::Hand<"DrawLine", l_uilDrawLineOf<false>>,
    LuaHandAs<"DrawLineAntialised", l_uilDrawLineOf<true>, "ORB::l_uilDrawLineAntialiased">,
    UilLabels::Fn<"Invalidate", Invalidate, LuaNeutral::Nil>,
    {"EnableInvalidate", l_uilEnableInvalidate},
    UilLabels::Fn<"SetColor", SetColor, LuaNeutral::Nil>,
    UilLabels::Fn<"GetColor", GetColor, LuaNeutral::Nil>,
    UilLabels::Fn<"SetDesaturation", SetDesaturation, LuaNeutral::Nil>,
    UilLabels::Fn<"GetDesaturation", GetDesaturation, LuaNeutral::Nil>,
    UilLabels::Fn<"GetScreenSize", GetScreenSize, LuaNeutral::Nil>,
    UilLabels::Fn<"GetOSScreenSize", GetScreenSize, LuaNeutral::Nil>,
    UilLabels::Fn<"GetSafeArea", GetSafeArea, LuaNeutral::Nil>,
    UilLabels::Fn<"SetClipRect", SetClipRect, LuaNeutral::Nil>,
    UilLabels::Fn<"GetClipRect", GetClipRect, LuaNeutral::Nil>,
    {"SetBlendMode", l_uilSetBlendMode},
    UilLabels::Fn<"GetBlendMode", GetBlendMode, LuaNeutral::Nil>,
    UilLabels::Hand<"DrawHRect", l_uilDrawHRect>,
    UilLabels::Hand<"DrawSVRect", l_uilDrawSVRect>,
    UilLabels::Hand<"DrawMinimap", l_uilDrawMinimap>,
    UilLabels::Fn<"SetMinimapMask", SetMinimapMask, LuaNeutral::Nil>,
    LuaBind<"RGBtoHSV", RGBtoHSV, "ORB::l_uilRGB2HSV", ZeroNumber>,
    LuaBind<"HSVtoRGB", HSVtoRGB, "ORB::l_uilHSV2RGB", ZeroNumber>,
    UilLabels::Hand<"DrawTexture", l_uilDrawTexture>,
    UilLabels::Fn<"BeginMask", GX::UILBeginMask, LuaNeutral::Nil>,
    UilLabels::Fn<"EndMask", GX::UILEndMask, LuaNeutral::Nil>,
    UilLabels::Fn<"DisableMask", GX::UILDisableMask, LuaNeutral::Nil>,
    {nullptr, nullptr},
};

// Sixty arc minutes make a degree, so 5400 is 90 degrees and gives about 1.5708. The arithmetic is
// done in double and rounded to float once, at the end.
float UILArcMinutesToRadians(int32_t nArcMinutes)
{
    return float(double(nArcMinutes) * std::numbers::pi * (1.0 / 180.0) * (1.0 / 60.0));
}

// An absent argument means no animation and returns false, but a nil or boolean actually passed is
// an error. Callers can therefore use anim only when this returns true; luaL_error never comes
// back to them.
bool ReadUILAnimArg(lua_State* L, int nIndex, GX::UILAnimParams& anim)
{
    if (lua_gettop(L) < nIndex)
        return false;
    if (lua_isnil(L, nIndex) || lua_isboolean(L, nIndex))
        luaL_error(L, "table with animation parameters expected.");
    ReadUILAnimParams(L, nIndex, anim);
    return true;
}

// Fills anim from a script table. The record is reset first, so a key the table lacks keeps its
// default, and the order of the reads below decides which key wins when two set the same field.
void ReadUILAnimParams(lua_State* L, int nIndex, GX::UILAnimParams& anim)
{
    if (!lua_istable(L, nIndex))
        luaL_error(L, "");
    // A negative index counts from the top and would shift with each push, so it is made absolute:
    // with three values on the stack, -1 becomes 3.
    nIndex = nIndex < 0 ? lua_gettop(L) + nIndex + 1 : nIndex;
    const LuaStackRef table{L, nIndex};
    // The integer narrowed to the field's type (its low bits).
    auto Number = [&](const char* szKey, auto& field) {
        int32_t n = 0;
        const bool bNumber = table.GetIntField(szKey, n);
        // A key without a number leaves the field untouched; the result tells the caller whether
        // the key was there.
        if (bNumber)
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
        return bNumber;
    };
    anim = GX::UILAnimParams();
    // Without a startTime the animation begins at the clock value read during this call, so a
    // script that passes the same table again without that key starts it anew.
    if (!Number("startTime", anim.startTime)) {
        int32_t nGameMs = 0;
        GX::UILReadClock(anim.startTime, nGameMs);
    }
    // Shorthand for a number of frames per 1000 ms. It has to come before the two interval keys,
    // which then override it separately: framesPerSecond 25 with intervalDuration 500 means 25
    // frames every 500 ms.
    if (Number("framesPerSecond", anim.intervalFrames))
        anim.intervalDuration = 1000;
    Number("intervalFrames", anim.intervalFrames);
    Number("intervalDuration", anim.intervalDuration);
    Number("startFrame", anim.startFrame);
    Number("loops", anim.loops);
    Number("columns", anim.columns);
    Number("rows", anim.rows);
    Number("active_frame", anim.activeFrame);
    Number("active_frames_total", anim.activeFramesTotal);
    // A sheet of no cells would divide by zero when its frames are counted.
    if (anim.columns < 1)
        anim.columns = 1;
    // Rows are tested as a signed 16-bit number, so a value with the sixteenth bit set counts as
    // negative and also becomes 1.
    if (int16_t(anim.rows) < 1)
        anim.rows = 1;
    // A strict flag accepts only the boolean true. The others follow Lua's truth rule, under which
    // everything except nil and false is true: sequential = 0 sets its flag, while realtime = 1
    // does not. The value is popped before the bit is set, which keeps the stack level from one
    // key to the next.
    auto Flag = [&](const char* szKey, uint16_t uBit, bool bStrict) {
        lua_getfield(L, nIndex, szKey);
        const bool bOn = bStrict ? lua_isboolean(L, -1) && lua_toboolean(L, -1) : lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (bOn)
            anim.flags |= uBit;
    };
    // The flags come from the table alone, so any default bits are dropped before the four keys
    // are read.
    anim.flags = 0;
    Flag("revert", GX::kAnimRevert, true);
    Flag("realtime", GX::kAnimRealtime, true);
    Flag("sequential", GX::kAnimSequential, false);
    Flag("reverse", GX::kAnimReverse, false);
}

// Remembers the global script state of this moment next to L, or L itself when there is none, so
// that Render can tell later whether that state is still the current one. A null function name is
// stored as an empty string.
CUilLuaRenderer::CUilLuaRenderer(lua_State* L, const char* szFunction)
    : m_pL(L), m_pMain(g_pLuaState ? g_pLuaState : L), m_sFunction(szFunction ? szFunction : "")
{
}

void CUilLuaRenderer::Render()
{
    // The lock is taken before g_pLuaState is compared and held until the script returns, so code
    // that takes the same lock cannot swap the state in between.
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    lua_State* L = m_pL;
    // Once the global state has been replaced or closed, L may no longer exist, so the renderer
    // does nothing instead of touching it.
    if (!L || g_pLuaState != m_pMain)
        return;
    const int nTop = lua_gettop(L);
    LuaPrepareCall(nullptr, L, m_sFunction.c_str());
    LuaCall(0, L, m_sFunction.c_str(), 1);
    // Drops any result of the script function; otherwise the stack would grow with every call of
    // Render.
    lua_settop(L, nTop);
}

// Makes the layer available to scripts: first the function table, then the constants, the renderer
// that calls the script function RenderUIL, and last the video functions.
void LuaRegisterUIL(lua_State* L)
{
    luaL_register(L, "UIL", s_UilFuncs);
    // luaL_register leaves the table on the stack, so it is popped to leave the caller's stack as
    // it was.
    lua_pop(L, 1);
    static const std::pair<const char*, int32_t> s_Consts[] = {
        {"intfInverse", GX::kIntfInverse},         {"intfPingPong", GX::kIntfPingPong},
        {"intfLooping", GX::kIntfLooping},         {"intfGameTime", GX::kIntfGameTime},
        {"intfBackToStart", GX::kIntfBackToStart}, {"intfIgnoreParent", GX::kIntfIgnoreParent},
        {"intRect", GX::kIntRect},                 {"intRotate", GX::kIntRotate},
        {"intAlpha", GX::kIntAlpha},               {"intColor", GX::kIntColor},
        {"intDesaturation", GX::kIntDesaturation},
    };
    // Gives scripts the same flag values that UILEvalInterpolation tests. kIntfFrozen is not in
    // the list, so it has no script name here.
    for (const auto& [szName, nValue] : s_Consts)
        LuaSetConst(L, szName, nValue, "const");
    // Nothing here deletes the renderer: UILShutdown deletes the renderers held in the layers.
    GX::UILRegisterRenderer(new CUilLuaRenderer(L, "RenderUIL"), -1);
    GX::LuaRegisterVideo(L);
}

}  // namespace ORB
