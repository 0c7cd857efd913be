// The text and font functions of the script table "UIL": drawing, stretching with outline or shadow, measuring, trimming, and the font ids and descriptions.
#include <cstdlib>
#include <string>

#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILLua.h"
#include "Gx/UI/gxUILText.h"
#include "Gx/UI/gxUILTrim.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Reads the script's text calls from the Lua stack and passes them to the GX text and font
// functions. A font argument becomes either an id or a description, and that choice decides
// between a GX function and its ByName twin. Optional arguments are recognised by their position
// and by how many were passed, so their order is part of the script interface. The drawing
// functions check their arguments before they call GX, so a call that fails draws nothing. Errors
// are reported either under the function's label or as the bare reason.
const char g_szInvalidFont[] = "Invalid font";

// A font argument: an id (a number, or a string that converts to one, which the integer reader
// then refuses) or a description; the empty description is the current font.
struct FontArg {
    // Tells which of the two other members counts. Left untouched, the defaults select the current
    // font, so callers skip reading when the script passes no font.
    bool m_bId = false;
    int32_t m_nId = 0;
    const char* m_szDescription = "";
};

bool IsNumeric(lua_State* L, int nIndex)
{
    // Numbers leave here, before lua_tostring, which would turn a number on the stack into a
    // string in place.
    if (lua_type(L, nIndex) == LUA_TNUMBER)
        return true;
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return false;
    const char* sz = lua_tostring(L, nIndex);
    char* pEnd = nullptr;
    std::strtod(sz, &pEnd);
    // The whole string must be used up: "12" is numeric, "12pt" stops at the p and is a
    // description, and "" moves pEnd nowhere and is a description too.
    return pEnd != sz && *pEnd == '\0';
}

// Returns null when the argument was read, else the error text, like the value getters it calls.
const char* ReadFont(lua_State* L, int nIndex, FontArg& font)
{
    font.m_bId = IsNumeric(L, nIndex);
    if (font.m_bId)
        return LuaGetInt(nIndex, L, font.m_nId);
    return LuaGetString(nIndex, L, font.m_szDescription);
}

// The reason alone, no function name.
int FailBare(lua_State* L, const char* szReason)
{
    LuaReportError(1, L, szReason);
    // Callers return this 0 as their own result count, so the script gets no values.
    return 0;
}

// The optional trailing values of the text functions, read while present.
struct TextTail {
    // The layer is asked whenever a TextTail is made, so a colour or desaturation the script
    // leaves out is the one current at the time of the call.
    uint32_t m_uColor = GX::UILGetColor();
    int32_t m_nAngle = 0;
    int32_t m_nDesaturation = GX::UILGetDesaturation();
    // Used by the shadow function alone, to choose between its two kinds.
    bool m_bRendered = false;
};

// DrawText and StretchText: text, position or box, then font, colour, angle, desaturation and
// the animation table, each read only when present.
template <bool bStretch>
int l_uilText(lua_State* L, const char*)
{
    using Where = std::conditional_t<bStretch, TAV::Box*, TAV::Point*>;
    const int nTop = lua_gettop(L);
    const char* szText = "";
    Where pWhere = nullptr;
    LuaArgs args = ReadLuaArgsOpt<const char*, Where>(L, 2, szText, pWhere);
    if (args.m_szError)
        return FailBare(L, args.m_szError);
    FontArg font;
    TextTail tail;
    const char* szError = nullptr;
    // The positions are fixed: a script that wants to give an angle must give font and colour as
    // well. Once szError is set the later reads are skipped, so the first bad argument is the one
    // reported.
    if (nTop >= 3)
        szError = ReadFont(L, 3, font);
    if (!szError && nTop >= 4)
        szError = LuaGetUInt(4, L, tail.m_uColor);
    if (!szError && nTop >= 5)
        szError = LuaGetInt(5, L, tail.m_nAngle);
    if (!szError && nTop >= 6)
        szError = LuaGetInt(6, L, tail.m_nDesaturation);
    if (szError)
        return FailBare(L, szError);
    GX::UILAnimParams anim;
    // A script without an animation must leave this argument off, since the reader is declared to
    // raise an error for nil.
    const bool bAnim = nTop >= 7 && ReadUILAnimArg(L, 7, anim);
    // Only a font given as an id is tested; a description is resolved later by the ByName
    // functions.
    if (font.m_bId && font.m_nId == -1)
        return FailBare(L, g_szInvalidFont);
    const float fAngle = UILArcMinutesToRadians(tail.m_nAngle);
    // Keeps the low byte: 255 stays 255, while 256 becomes 0.
    const uint8_t uDesaturation = uint8_t(tail.m_nDesaturation);
    const GX::UILAnimParams* pAnim = bAnim ? &anim : nullptr;
    // Chosen at compile time, because pWhere points to a box in one form and to a point in the
    // other, and the branch not taken would not fit its type.
    if constexpr (bStretch) {
        if (font.m_bId)
            GX::UILStretchText(szText, *pWhere, font.m_nId, tail.m_uColor, uDesaturation, fAngle, nullptr, 0, pAnim);
        else
            GX::UILStretchTextByName(szText, *pWhere, font.m_szDescription, tail.m_uColor, uDesaturation, fAngle,
                                     pAnim);
    } else {
        if (font.m_bId)
            GX::UILDrawText(szText, *pWhere, font.m_nId, tail.m_uColor, uDesaturation, fAngle, pAnim);
        else
            GX::UILDrawTextByName(szText, *pWhere, font.m_szDescription, tail.m_uColor, uDesaturation, fAngle, pAnim);
    }
    return 0;
}

// Common end of the outline and shadow functions. The angle arrives in arc-minutes and is
// converted here, so 5400 means 90 degrees.
void RecordEffect(const char* szText, const TAV::Box& box, const FontArg& font, const TextTail& tail, int32_t nKind,
                  uint32_t uEffectColor, int32_t nSize, const TAV::Point& direction, const GX::UILAnimParams* pAnim)
{
    const float fAngle = UILArcMinutesToRadians(tail.m_nAngle);
    if (font.m_bId)
        GX::UILStretchTextEffect(szText, box, font.m_nId, tail.m_uColor, nKind, uEffectColor, nSize, direction,
                                 uint8_t(tail.m_nDesaturation), fAngle, pAnim);
    else
        GX::UILStretchTextEffectByName(szText, box, font.m_szDescription, tail.m_uColor, nKind, uEffectColor, nSize,
                                       direction, uint8_t(tail.m_nDesaturation), fAngle, pAnim);
}

int l_uilStretchTextOutline(lua_State* L, const char* szLabel)
{
    const int nTop = lua_gettop(L);
    // Too few arguments draw nothing and report nothing.
    if (nTop < 4)
        return 0;
    const char* szText = "";
    TAV::Box* pBox = nullptr;
    FontArg font;
    TextTail tail;
    uint32_t uOutline = 0;
    int32_t nWidth = 0;
    LuaArgs args{};
    // Four arguments are text, box, outline colour and width, drawn in the current font. From five
    // on, the third is the font.
    if (nTop == 4) {
        args = ReadLuaArgs<const char*, TAV::Box*, unsigned, int>(L, szText, pBox, uOutline, nWidth);
    } else {
        args = ReadLuaArgsOpt<const char*, TAV::Box*>(L, 2, szText, pBox);
        if (!args.m_szError && (args.m_szError = ReadFont(L, 3, font)) == nullptr) {
            // The longest form has the text colour before the outline's.
            int i = 4;
            // The index i moves with the form: of five arguments, 4 is the outline colour and 5
            // the width; of six or more, 4 is the text colour, 5 the outline colour and 6 the
            // width.
            if (nTop >= 6)
                args.m_szError = LuaGetUInt(i++, L, tail.m_uColor);
            if (!args.m_szError)
                args.m_szError = LuaGetUInt(i++, L, uOutline);
            if (!args.m_szError)
                args.m_szError = LuaGetInt(i, L, nWidth);
        }
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    const char* szError = nullptr;
    // Fixed positions work again from here, since seven or more arguments imply the form with a
    // text colour.
    if (nTop >= 7)
        szError = LuaGetInt(7, L, tail.m_nAngle);
    if (!szError && nTop >= 8)
        szError = LuaGetInt(8, L, tail.m_nDesaturation);
    if (szError)
        return FailBare(L, szError);
    GX::UILAnimParams anim;
    const bool bAnim = nTop >= 9 && ReadUILAnimArg(L, 9, anim);
    if (font.m_bId && font.m_nId == -1)
        return FailBare(L, g_szInvalidFont);
    // An outline spreads to all sides, so its direction is (0, 0).
    RecordEffect(szText, *pBox, font, tail, 1, uOutline, nWidth, TAV::Point(0, 0), bAnim ? &anim : nullptr);
    return 0;
}

int l_uilStretchTextShadow(lua_State* L, const char* szLabel)
{
    const int nTop = lua_gettop(L);
    if (nTop < 5)
        return 0;
    const char* szText = "";
    TAV::Box* pBox = nullptr;
    FontArg font;
    TextTail tail;
    uint32_t uShadow = 0;
    int32_t nSize = 0;
    TAV::Point* pDirection = nullptr;
    LuaArgs args{};
    // Five arguments are text, box, shadow colour, size and direction, again in the current font.
    if (nTop == 5) {
        args = ReadLuaArgs<const char*, TAV::Box*, unsigned, int, TAV::Point*>(L, szText, pBox, uShadow, nSize,
                                                                              pDirection);
    } else {
        args = ReadLuaArgsOpt<const char*, TAV::Box*>(L, 2, szText, pBox);
        if (!args.m_szError && (args.m_szError = ReadFont(L, 3, font)) == nullptr) {
            int i = 4;
            // Of six arguments, 4 to 6 are shadow colour, size and direction. From seven on, the
            // text colour takes place 4 and the others move to 5 to 7.
            if (nTop >= 7)
                args.m_szError = LuaGetUInt(i++, L, tail.m_uColor);
            if (!args.m_szError)
                args.m_szError = LuaGetUInt(i++, L, uShadow);
            if (!args.m_szError)
                args.m_szError = LuaGetInt(i++, L, nSize);
            if (!args.m_szError)
                args.m_szError = LuaGetPoint(i++, L, pDirection);
        }
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    const char* szError = nullptr;
    if (nTop >= 8)
        szError = LuaGetInt(8, L, tail.m_nAngle);
    // This flag has no counterpart in the outline function, so desaturation and animation stand
    // two places later here, at 10 and 11.
    if (!szError && nTop >= 9)
        szError = LuaGetBool(9, L, tail.m_bRendered);
    if (!szError && nTop >= 10)
        szError = LuaGetInt(10, L, tail.m_nDesaturation);
    if (szError)
        return FailBare(L, szError);
    GX::UILAnimParams anim;
    const bool bAnim = nTop >= 11 && ReadUILAnimArg(L, 11, anim);
    if (font.m_bId && font.m_nId == -1)
        return FailBare(L, g_szInvalidFont);
    // Kind 3 when the script set the flag, otherwise kind 2. The direction has been read by now in
    // either form, so it can be dereferenced.
    RecordEffect(szText, *pBox, font, tail, tail.m_bRendered ? 3 : 2, uShadow, nSize, *pDirection,
                 bAnim ? &anim : nullptr);
    return 0;
}

int l_uilMeasureText(lua_State* L, const char*)
{
    const char* szText = "";
    FontArg font;
    const char* szError = LuaGetString(1, L, szText);
    if (!szError && lua_gettop(L) == 2)
        szError = ReadFont(L, 2, font);
    if (szError)
        return FailBare(L, szError);
    const TAV::Point size = font.m_bId ? GX::UILMeasureText(font.m_nId, szText)
                                       : GX::UILMeasureTextByName(font.m_szDescription, szText);
    // The script gets x and y; the measured point's third value, z, is not passed on.
    lua_pushinteger(L, size.x);
    lua_pushinteger(L, size.y);
    return 2;
}

// What TrimText answers when called with too few arguments.
int MissingParams(lua_State* L)
{
    return LuaPushString(L, "Missing params");
}

int l_uilTrimText(lua_State* L, const char* szLabel)
{
    // The last argument of LuaFail supplies the answer, so the script receives the string "Missing
    // params" where the trimmed text would be.
    if (lua_gettop(L) < 4)
        return LuaFail(L, szLabel, "nargs >= 4", MissingParams);
    const char* szText = "";
    FontArg font;
    int32_t nMax = 0, nExtra = 0;
    const char* szEllipsis = "...";
    const char* szError = LuaGetString(1, L, szText);
    if (!szError)
        szError = ReadFont(L, 2, font);
    if (!szError)
        szError = LuaGetInt(3, L, nMax);
    if (!szError)
        szError = LuaGetInt(4, L, nExtra);
    if (!szError && lua_gettop(L) >= 5)
        szError = LuaGetString(5, L, szEllipsis);
    if (szError)
        return FailBare(L, szError);
    std::string sOut;
    const char* szFailure = font.m_bId ? GX::UILTrimText(szText, font.m_nId, nMax, nExtra, szEllipsis, sOut)
                                       : GX::UILTrimTextByName(szText, font.m_szDescription, nMax, nExtra,
                                                               szEllipsis, sOut);
    // Null means success, with the result in sOut.
    if (szFailure) {
        // luaL_error does not return, and a Lua built as C leaves by a long jump that runs no
        // destructors. The string gives up its memory first so that it does not leak.
        sOut.clear();
        sOut.shrink_to_fit();
        return luaL_error(L, "%s", szFailure);
    }
    // Lua makes its own copy of the bytes, so sOut may be destroyed on return.
    lua_pushlstring(L, sOut.data(), sOut.size());
    return 1;
}

int l_uilGetFontID(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 1 || (lua_type(L, 1) != LUA_TNUMBER && lua_type(L, 1) != LUA_TSTRING))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    // A number, or a string such as "12", already is an id and comes back as a number without any
    // font lookup. Only other strings are looked up.
    if (IsNumeric(L, 1)) {
        lua_pushnumber(L, lua_tonumber(L, 1));
        return 1;
    }
    return LuaPushInt(L, GX::GetFontID(lua_tostring(L, 1)));
}

const char* GetFontDescription(int nId)
{
    return GX::GetFontDescription(nId);
}

int l_uilSetFont(lua_State* L, const char* szLabel)
{
    FontArg font;
    // A wrong argument count is turned into an error text, so both kinds of failure share the
    // report below.
    const char* szError = lua_gettop(L) == 1 ? ReadFont(L, 1, font) : g_szLuaArgMismatch;
    if (szError)
        return LuaFail(L, szLabel, szError, LuaNeutral::Nil);
    // The layer is given an id in either case, so a description is resolved first.
    GX::UILSetFont(font.m_bId ? font.m_nId : GX::GetFontID(font.m_szDescription));
    return 0;
}

const char* GetFont()
{
    // Goes the other way from SetFont: the layer's id is turned back into a description.
    return GX::GetFontDescription(GX::UILGetFont());
}

void SetFontRasterizer(const char* szName)
{
    GX::SetFontRasterizer(szName);
}

const char* UTF8ToUpper(const char* szText, const char*)
{
    return szText;
}

bool AreGlyphsValid(int nFont, const char* szText)
{
    GX::IFontFace* pFace = GX::GetFontFaceById(nFont);
    // An id without a face gives false, and no glyph is looked at.
    return pFace && pFace->HasAllGlyphs(szText);
}

}  // namespace

// DrawText and StretchText are two instances of one template, so a change to l_uilText reaches
// both. The closing nulls mark the end for the code that walks the list.
const luaL_Reg g_UilTextFuncs[] = {
    UilLabels::Hand<"MeasureText", l_uilMeasureText>,
    UilLabels::Hand<"TrimText", l_uilTrimText>,
    UilLabels::Hand<"DrawText", l_uilText<false>>,
    UilLabels::Hand<"StretchText", l_uilText<true>>,
    UilLabels::Hand<"StretchTextOutline", l_uilStretchTextOutline>,
    UilLabels::Hand<"StretchTextShadow", l_uilStretchTextShadow>,
    UilLabels::Hand<"GetFontID", l_uilGetFontID>,
    UilLabels::Fn<"GetFontDescription", GetFontDescription, LuaNeutral::Nil>,
    UilLabels::Hand<"SetFont", l_uilSetFont>,
    UilLabels::Fn<"GetFont", GetFont, LuaNeutral::Nil>,
    UilLabels::Fn<"SetFontRasterizer", SetFontRasterizer, LuaNeutral::Nil>,
    UilLabels::Fn<"UTF8ToUpper", UTF8ToUpper, LuaNeutral::Nil>,
    UilLabels::Fn<"AreGlyphsValid", AreGlyphsValid, LuaNeutral::Nil>,
    {nullptr, nullptr},
};

}  // namespace ORB
