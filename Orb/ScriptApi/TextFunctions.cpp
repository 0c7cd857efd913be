// The Utf8 table, number and colour conversions, the brightness slider, procall and the debug prints.
#include "Orb/ScriptApi/TextFunctions.h"

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaUtf8Lib.h"
#include "Platform/PlatformLocale.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crUtf8.h"
#include "lauxlib.h"
#include "lua.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

// The two exponents are inverses, 1 / 2.2 being about 0.4545, so one conversion undoes the other
// apart from truncation. Both are plain power curves, without the linear part near black that the
// sRGB standard has.
constexpr float kGammaToLinear = 2.2f;
constexpr float kGammaToSRGB = 0.45454544f;

// Compares characters directly, so it doesn't depend on the locale and accepts negative char
// values, which isdigit must not be given.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// --- Utf8 ---

int32_t Len(const char* szText)
{
    return int32_t(TAV::Utf8Length(szText));
}

int32_t Advance(const char* szText, int32_t nOffset, int32_t nCount)
{
    // An offset outside the text (negative ones included) would walk memory it does not own.
    if (nOffset < 0 || size_t(nOffset) >= strlen(szText))
        return 0;
    // The result counts bytes from the start of the text, not from nOffset, so it can be passed
    // back in as the next offset.
    return int32_t(TAV::Utf8Advance(szText + nOffset, nCount) - szText);
}

std::tuple<int32_t, int32_t> GetCharPos(const char* szText, int32_t nIndex)
{
    // Returns the byte offset where the character starts and the one just past its end. The index
    // counts from 0: in "aéb", index 1 gives 1 and 3, since "é" takes two bytes.
    const char* pStart = TAV::Utf8Advance(szText, nIndex);
    return {int32_t(pStart - szText), int32_t(TAV::Utf8Advance(pStart, 1) - szText)};
}

bool IsAlpha(const char* szText, int32_t nIndex)
{
    return Utf8CharIsAlpha(szText, nIndex);
}

// The last one-byte character equal to the first byte of szChar, 1-based; false when none.
int RFindChar(lua_State* L)
{
    const char* szText = nullptr;
    const char* szChar = nullptr;
    const LuaArgs args = ReadLuaArgs<const char*, const char*>(L, szText, szChar);
    if (args.m_szError)
        return LuaFail(L, "ORB::l_RFindChar", args.m_szError, LuaNeutral::Zero);
    // An empty szChar gives 0 here. It is excluded below because strrchr would find the text's own
    // terminator and report a position past the last character.
    const char c = szChar[0];
    // Bytes of 0x80 and above belong to longer characters, never to a one-byte one.
    if (c != 0 && uint8_t(c) < 0x80)
        if (const char* p = strrchr(szText, c))
            return LuaPushInt(L, int32_t(p - szText + 1));
    return LuaPushBool(L, false);
}

// --- numbers ---

std::optional<int32_t> ScaleArg(lua_State* L, int nIndex)
{
    // A missing argument means a scale of 1. An argument that is present but can't be read as an
    // integer gives nullopt, which callers report as a mismatch.
    if (lua_gettop(L) < nIndex)
        return 1;
    int32_t n = 0;
    if (LuaGetInt(nIndex, L, n))
        return std::nullopt;
    return n;
}

int ColorConvert(lua_State* L, float fExponent)
{
    // The defaults for a call that passes only a colour: components measured against 255, and the
    // curve applied once.
    int32_t nColor = 0, nMaximum = 255, nRepeat = 1;
    const int nTop = lua_gettop(L);
    LuaArgs args{nullptr, L};
    if (nTop == 1)
        args = ReadLuaArgs<int>(L, nColor);
    else if (nTop == 2)
        args = ReadLuaArgs<int, int>(L, nColor, nMaximum);
    else if (nTop == 3)
        args = ReadLuaArgs<int, int, int>(L, nColor, nMaximum, nRepeat);
    if (args.m_szError)
        return LuaFail(L, "ORB::ConvertColor", args.m_szError, LuaNeutral::Nil);
    return LuaPushInt(L, int32_t(ConvertColor(uint32_t(nColor), nMaximum, nRepeat, fExponent)));
}

// Exactly one integer argument.
bool OneInt(lua_State* L, int32_t& n)
{
    return ReadLuaArgs<int>(L, n).m_szError == nullptr;
}

}  // namespace

bool IsSingleFloatFormat(const char* szFormat)
{
    int nConversions = 0;
    for (const char* p = szFormat; *p; ++p) {
        if (*p != '%')
            continue;
        // For "%%" the pointer now stands on the second sign, and the loop's own step moves past
        // it.
        if (*++p == '%')
            continue;
        // The *p test is needed because strchr also finds the terminator of its list; without it
        // the scan would run past the end of the format.
        while (*p && strchr("-+ #0", *p))
            ++p;
        while (IsDigit(*p))
            ++p;
        if (*p == '.') {
            ++p;
            while (IsDigit(*p))
                ++p;
        }
        // The end of the text is tested first for the same reason, so "100%" is refused. "%.2f"
        // passes, "%d" fails on its letter, and "%f %f" fails when the count reaches 2.
        if (!*p || !strchr("feEgG", *p) || ++nConversions > 1)
            return false;
    }
    // A format with no conversion at all is accepted and prints as plain text.
    return true;
}

int32_t ScaleToInt(double dValue, int32_t nScale)
{
    // The product is formed in double and rounded to float before it is truncated. 0.29 × 100 is
    // 28.999999999999996 in double but 29 in float, so the result is 29 and not 28.
    return TAV::TruncToIntSat(float(dValue * nScale));
}

uint32_t ConvertColor(uint32_t uColor, int32_t nMaximum, int32_t nRepeat, float fExponent)
{
    // Repeats multiply the exponent instead of converting again, so truncation happens once. Two
    // repeats of 2.2 use 4.84; a count of 1 or less leaves the exponent as it is.
    float e = fExponent;
    for (int32_t i = 1; i < nRepeat; ++i)
        e *= fExponent;
    const float fMax = float(nMaximum);
    uint32_t uOut = uColor & 0xFF000000u;
    for (int nShift : {16, 8, 0}) {
        const float c = float((uColor >> nShift) & 0xFF);
        // With maximum 255 and exponent 2.2, a component of 128 gives 0.502 to the power 2.2,
        // about 0.2195, times 255 is 55.98, truncated to 55.
        const int32_t n = TAV::TruncToIntSat(std::pow(c / fMax, e) * fMax);
        // A component above the maximum can come out above 255. The mask keeps its low byte, so it
        // doesn't spill into the neighbouring channel.
        uOut |= (uint32_t(n) & 0xFF) << nShift;
    }
    return uOut;
}

int32_t SliderPosFromBrightness(int32_t nBrightness)
{
    // The brightness must be above 0, which the script function checks. 1000 gives position 0; 500
    // has the logarithm -0.693 and comes to about 1000 before truncation; values above 1000 give
    // negative positions.
    const float fLn = std::log(float(nBrightness) * 0.001f);
    const float fScaled = -(fLn * 1000.0f);
    return TAV::TruncToIntSat(fScaled / std::log(2.0f));
}

int32_t BrightnessFromSliderPos(int32_t nSlider)
{
    // The inverse of SliderPosFromBrightness: position 1000 gives 2 to the power -1, so 500, and
    // -1000 gives 2000. Both directions truncate, so a round trip can lose a step.
    const float fPower = float(std::pow(2.0, -double(nSlider) * 0.001));
    return TAV::TruncToIntSat(fPower * 1000.0f);
}

std::string EncodeNumbers(const int32_t* pValues, uint32_t uCount)
{
    std::string out;
    // The count is widened before it is multiplied, so a large one doesn't wrap at 32 bits.
    out.reserve(4 + 4 * size_t(uCount));
    // Shifting puts the low byte first whatever the host's byte order: 258 becomes 02 01 00 00.
    auto put = [&out](uint32_t u) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((u >> (8 * i)) & 0xFF));
    };
    put(uCount);
    // pValues isn't read when the count is 0, so an empty list may pass a null pointer and yields
    // just the four bytes of the count.
    for (uint32_t i = 0; i < uCount; ++i)
        put(uint32_t(pValues[i]));
    return out;
}

int l_RFindChar(lua_State* L)
{
    return RFindChar(L);
}

int l_EncodeNumbersToString(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 1 || !lua_istable(L, 1))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    const int nCount = int(lua_objlen(L, 1));
    // Starts at zero so that an element that isn't a number keeps its place in the list as 0.
    std::vector<int32_t> values(size_t(nCount), 0);
    for (int i = 0; i < nCount; ++i) {
        lua_rawgeti(L, 1, i + 1);
        // lua_isnumber also accepts strings that convert to a number, so "12" is encoded as 12.
        if (lua_isnumber(L, -1))
            values[size_t(i)] = int32_t(lua_tointeger(L, -1));
        // lua_rawgeti pushed one value; without this pop the stack would grow by one for each
        // element.
        lua_pop(L, 1);
    }
    return LuaPushStdString(L, EncodeNumbers(values.data(), uint32_t(nCount)));
}

int l_StringToNumber(lua_State* L, const char* szLabel)
{
    const std::optional<int32_t> scale = ScaleArg(L, 2);
    const int nType = lua_type(L, 1);
    if (!scale || (nType != LUA_TNUMBER && nType != LUA_TSTRING))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
    // Multiplied unsigned, so a product too large for 32 bits wraps instead of being undefined
    // signed overflow.
    if (nType == LUA_TNUMBER)
        return LuaPushInt(L, int32_t(uint32_t(lua_tointeger(L, 1)) * uint32_t(*scale)));
    // Strings may hold a fraction: "1.5" with scale 1000 gives 1500. Unlike the integer case
    // above, a product out of range saturates.
    return LuaPushInt(L, ScaleToInt(PLAT::ParseDoubleC(lua_tostring(L, 1)), *scale));
}

int l_NumberToString(lua_State* L, const char* szLabel)
{
    // Failures answer with the text "0", so a script that goes on still has a string in hand.
    auto zero = [](lua_State* S) { return LuaPushString(S, "0"); };
    const int nType = lua_type(L, 1);
    const std::optional<int32_t> scale = ScaleArg(L, 2);
    const char* szFormat = "%f";
    if (lua_gettop(L) >= 3 && LuaGetString(3, L, szFormat))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, zero);
    if (!scale || (nType != LUA_TNUMBER && nType != LUA_TSTRING))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, zero);
    // A string is read up to its first character that isn't part of an integer, so "12.7" counts
    // as 12.
    const int32_t nValue = nType == LUA_TSTRING ? atoi(lua_tostring(L, 1)) : int32_t(lua_tointeger(L, 1));
    // Keeps the division below away from zero.
    if (*scale <= 0)
        return LuaFail(L, szLabel, "scale > 0", zero);
    // The format may come from the script and is applied to a single double, so it has to pass
    // this check before the formatter sees it.
    if (!IsSingleFloatFormat(szFormat))
        return LuaFail(L, szLabel, "format", zero);
    char szOut[256];
    // A formatting failure returns an empty string. Otherwise 1500 with scale 1000 and "%.2f"
    // gives "1.50".
    if (PLAT::FormatDoubleC(szOut, sizeof(szOut), szFormat, double(float(nValue) / float(*scale))) < 0)
        szOut[0] = 0;
    return LuaPushString(L, szOut);
}

int l_ColorSRGB2Lin(lua_State* L)
{
    return ColorConvert(L, kGammaToLinear);
}

int l_ColorLin2SRGB(lua_State* L)
{
    return ColorConvert(L, kGammaToSRGB);
}

int l_CalcSliderPosFromBrightness(lua_State* L, const char* szLabel)
{
    int32_t n = 0;
    if (!OneInt(L, n))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    // The logarithm of 0 or less has no slider position.
    if (n <= 0)
        return LuaFail(L, szLabel, "brightness > 0", LuaNeutral::Nil);
    return LuaPushInt(L, SliderPosFromBrightness(n));
}

int l_CalcBrightnessFromSliderPos(lua_State* L, const char* szLabel)
{
    int32_t n = 0;
    if (!OneInt(L, n))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    return LuaPushInt(L, BrightnessFromSliderPos(n));
}

int l_procall(lua_State* L)
{
    // Raises a Lua error when there is no function to call, so nArgs can't become -1.
    luaL_checkany(L, 1);
    const int nArgs = lua_gettop(L) - 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
    int nHandler = 1;
    if (lua_isfunction(L, -1)) {
        // The handler goes below the function, because lua_pcall removes the function and its
        // arguments but not what lies under them. A call of f with a and b becomes handler, f, a,
        // b.
        lua_insert(L, 1);
    } else {
        // A state without the engine's handler: the error still comes back, unreported.
        lua_pop(L, 1);
        nHandler = 0;
    }
    const int nBase = nHandler + 1;  // the function's slot
    if (lua_pcall(L, nArgs, LUA_MULTRET, nHandler) != 0) {
        // A failed call leaves just the error value, and false is slipped in below it, so the
        // script receives false and the error.
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    // The results start where the function stood. With a handler and two results the top is 3 and
    // nBase is 2, which counts 2; true is inserted before them and three values are returned. The
    // handler in slot 1 isn't among them.
    const int nResults = lua_gettop(L) - nBase + 1;
    lua_pushboolean(L, 1);
    lua_insert(L, nBase);
    return nResults + 1;
}

int l_DebugPrint(lua_State* L, const char* szLabel)
{
    // A call without arguments does nothing and isn't an error.
    if (lua_gettop(L) == 0)
        return 0;
    const char* szText = nullptr;
    if (const char* szErr = LuaGetString(1, L, szText))
        return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
    if (*szText)
        TAV::Debug::WriteText(szText, (TAV::g_LogDebug.m_uFlags & 4) != 0);
    return 0;
}

int l_LogOnlyPrint(lua_State* L)
{
    luaL_checkstring(L, 1);
    return 0;
}

void LuaRegisterUtf8Table(lua_State* L)
{
    static const luaL_Reg kFuncs[] = {
        LuaBind<"len", Len, "ORB::l_Len", LuaNeutral::Zero>,
        LuaFn<"Advance", Advance, LuaNeutral::Zero>,
        LuaFn<"GetCharPos", GetCharPos, LuaNeutral::Zero>,
        LuaFn<"IsAlpha", IsAlpha, LuaNeutral::Zero>,
        {"rfind_char", l_RFindChar},
        {nullptr, nullptr},
    };
    luaL_register(L, "Utf8", kFuncs);
    // luaL_register leaves the table on the stack, so it is popped to leave the caller's stack as
    // it was.
    lua_pop(L, 1);
}

// The plain pairs are ordinary Lua C functions; those bound through LuaHand also take the label
// they use when reporting failures.
const luaL_Reg g_TextFunctionsExports[] = {
    {"procall", l_procall},
    LuaHand<"DebugPrint", l_DebugPrint>,
    {"LogOnlyPrint", l_LogOnlyPrint},
    LuaHand<"CalcBrightnessFromSliderPos", l_CalcBrightnessFromSliderPos>,
    LuaHand<"CalcSliderPosFromBrightness", l_CalcSliderPosFromBrightness>,
    {"ColorSRGB2Lin", l_ColorSRGB2Lin},
    {"ColorLin2SRGB", l_ColorLin2SRGB},
    {nullptr, nullptr}};

const luaL_Reg g_TextFunctionsEntityExports[] = {
    LuaHand<"EncodeNumbersToString", l_EncodeNumbersToString>,
    LuaHand<"StringToNumber", l_StringToNumber>,
    LuaHand<"NumberToString", l_NumberToString>,
    {nullptr, nullptr}};

}  // namespace ORB
